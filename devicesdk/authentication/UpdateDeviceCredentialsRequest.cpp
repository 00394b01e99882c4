/*
 * Builds the GET that asks the registration host for new device credentials. The constructor fills
 * in a default URL, the setters check a value before storing it, and getWebRequest turns the
 * stored URL and reason into a WebRequest once and keeps it. Because that object is cached, the
 * URL and reason must be set before the first successful getWebRequest; later setter calls do not
 * rewrite it. The reason is optional: isValid looks only at the URL.
 */
#include "devicesdk/authentication/UpdateDeviceCredentialsRequest.h"

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Authentication {

using Common::Log;

namespace {

std::string qualified(const char* function) {
    return std::string("TarvelDevice::Authentication::UpdateDeviceCredentialsRequest::") + function;
}

} // namespace

class UpdateDeviceCredentialsRequest::Impl {
public:
    std::string url;
    std::string reason;
    Common::WebRequest* webRequest = nullptr;
};

UpdateDeviceCredentialsRequest::UpdateDeviceCredentialsRequest() : m_impl(new Impl) {
    // The host is looked up here, once per object, so a configuration change made later affects
    // only requests constructed after it.
    m_impl->url =
        "https://" +
        Common::DefaultServiceHosts::getHost(Common::DefaultServiceHosts::kRegistrationHostKey) +
        "/VrdsProxy/getDeviceCredentials";
}

UpdateDeviceCredentialsRequest::~UpdateDeviceCredentialsRequest() {
    // Pointers handed out by getWebRequest die with this object. If none was built, the pointer is
    // still null and the delete does nothing.
    delete m_impl->webRequest;
    delete m_impl;
}

bool UpdateDeviceCredentialsRequest::isValidURL(const char* url) {
    return Common::WebRequest::isValidUrl(url);
}

bool UpdateDeviceCredentialsRequest::isValidReason(const char* reason) {
    if (Common::StringHelpers::isNullOrEmpty(reason)) {
        Log::info("%s: returning false because a null or empty reason was given.",
                  qualified("isValidReason").c_str());
        return false;
    }
    return true;
}

bool UpdateDeviceCredentialsRequest::setURL(const char* url) {
    if (!isValidURL(url)) {
        Log::error("%s: url is invalid. Cannot be set. Invalidating default URL to prevent it "
                   "from being used.",
                   qualified("setURL").c_str());
        m_impl->url.clear();
        return false;
    }
    m_impl->url = url;
    return true;
}

bool UpdateDeviceCredentialsRequest::setReason(const char* reason) {
    // Unlike a refused URL, a refused reason leaves the earlier one in place.
    if (!isValidReason(reason)) {
        Log::error("%s: reason was invalid. Cannot be set.", qualified("setReason").c_str());
        return false;
    }
    m_impl->reason = reason;
    return true;
}

bool UpdateDeviceCredentialsRequest::isValid() const {
    if (m_impl->url.empty()) {
        Log::warn("%s: returning false because a valid url has not been set.",
                  qualified("isValid").c_str());
        return false;
    }
    return true;
}

const Common::WebRequest* UpdateDeviceCredentialsRequest::getWebRequest() {
    const std::string name = qualified("getWebRequest");
    // Validity is checked before the cache, so once setURL has emptied the URL, even an already
    // built request is withheld.
    if (!isValid()) {
        Log::error("%s: Cannot construct a WebRequest because the UpdateDeviceCredentialsRequest "
                   "is invalid. (See previous warnings from "
                   "UpdateDeviceCredentialsRequest::isValid for details.)",
                   name.c_str());
        return nullptr;
    }
    if (m_impl->webRequest != nullptr) {
        return m_impl->webRequest;
    }
    Common::WebRequest* request = new Common::WebRequest;
    request->setUrl(m_impl->url.c_str());
    request->setVerb(Common::GET);
    // setReason refuses empty text, so empty here means no reason was set, and the query parameter
    // is left out.
    if (!m_impl->reason.empty()) {
        request->addQueryParameter("reason", m_impl->reason.c_str());
    }
    request->setHeader("Content-Type", "text/xml");
    request->setAuthenticationRequired(true);
    m_impl->webRequest = request;
    Log::info("%s: constructed a web request with:\nReason: %s", name.c_str(),
              m_impl->reason.c_str());
    return request;
}

} // namespace Authentication
} // namespace TarvelDevice
