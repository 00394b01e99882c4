#pragma once

#include <memory>

#include "devicesdk/common/WebRequest.h"

namespace PWG {

// The owned-device list request, "/GetListOfOwnedDevices".
class GetDevicesRequest {
public:
    GetDevicesRequest();
    ~GetDevicesRequest();
    GetDevicesRequest(const GetDevicesRequest&) = delete;
    GetDevicesRequest& operator=(const GetDevicesRequest&) = delete;

    // Built on the first call and owned; the same object on later calls.
    TarvelDevice::Common::WebRequest* getWebRequest();

private:
    std::unique_ptr<TarvelDevice::Common::WebRequest> m_webRequest;
};

} // namespace PWG
