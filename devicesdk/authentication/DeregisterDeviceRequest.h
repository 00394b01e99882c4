#pragma once

#include "devicesdk/common/WebRequest.h"

namespace TarvelDevice {
namespace Authentication {

// Removes this device from the user's account (a signed GET).
class DeregisterDeviceRequest {
public:
    DeregisterDeviceRequest();
    ~DeregisterDeviceRequest();
    DeregisterDeviceRequest(const DeregisterDeviceRequest&) = delete;
    DeregisterDeviceRequest& operator=(const DeregisterDeviceRequest&) = delete;

    void setDidDeleteContent(bool didDeleteContent);
    // Built on the first call and returned unchanged afterwards; owned by
    // this request.
    const Common::WebRequest* getWebRequest();

private:
    bool m_didDeleteContent;
    Common::WebRequest* m_webRequest;
};

} // namespace Authentication
} // namespace TarvelDevice
