/*
 * Builds, on first demand, the web request that tells the registration service to drop this
 * device, and keeps it for later calls. setDidDeleteContent must therefore run before the first
 * getWebRequest: afterwards it changes the flag but not the request already built.
 */
#include "devicesdk/authentication/DeregisterDeviceRequest.h"

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/Log.h"

namespace TarvelDevice {
namespace Authentication {

DeregisterDeviceRequest::DeregisterDeviceRequest()
    : m_didDeleteContent(false), m_webRequest(nullptr) {}

DeregisterDeviceRequest::~DeregisterDeviceRequest() {
    delete m_webRequest;
}

void DeregisterDeviceRequest::setDidDeleteContent(bool didDeleteContent) {
    m_didDeleteContent = didDeleteContent;
}

const Common::WebRequest* DeregisterDeviceRequest::getWebRequest() {
    if (m_webRequest != nullptr) {
        return m_webRequest;
    }
    Common::WebRequest* request = new Common::WebRequest;
    request->setProtocol(Common::https);
    request->setHost(
        Common::DefaultServiceHosts::getHost(Common::DefaultServiceHosts::kRegistrationHostKey)
            .c_str());
    request->setPath("/VrdsProxy/disownMerlo");
    request->setVerb(Common::GET);
    request->addQueryParameter("contentDeleted", m_didDeleteContent ? "true" : "false");
    request->setHeader("Content-Type", "text/xml");
    request->setAuthenticationRequired(true);
    // Kept for the early return above and for the destructor to delete; the caller gets a borrowed
    // pointer that ends with this object.
    m_webRequest = request;
    Common::Log::info("DeregisterDeviceRequest: getWebRequest: constructed a web request "
                      "with:\nContent Deleted: %s",
                      m_didDeleteContent ? "Yes" : "No");
    return request;
}

} // namespace Authentication
} // namespace TarvelDevice
