/*
 * Builds the request with an empty JSON object as its body and keeps it, so that repeated calls
 * hand out one shared object.
 */
#include "app/services/GetDevicesRequest.h"

#include <json/json.h>

#include "app/services/ProductServiceRequest.h"

namespace PWG {

GetDevicesRequest::GetDevicesRequest() = default;

GetDevicesRequest::~GetDevicesRequest() = default;

TarvelDevice::Common::WebRequest* GetDevicesRequest::getWebRequest() {
    if (!m_webRequest) {
        m_webRequest =
            ProductService::makeRequest("/GetListOfOwnedDevices", Json::Value(Json::objectValue));
    }
    return m_webRequest.get();
}

} // namespace PWG
