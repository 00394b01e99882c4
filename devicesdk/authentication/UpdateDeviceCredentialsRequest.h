#pragma once

#include <string>

#include "devicesdk/common/WebRequest.h"

namespace TarvelDevice {
namespace Authentication {

// Asks the registration service for fresh device credentials (a signed
// GET). The answer has the registration response's shape and is read with
// RegisterDeviceResponseParser.
class UpdateDeviceCredentialsRequest {
public:
    // The URL starts as the registration host's "getDeviceCredentials".
    UpdateDeviceCredentialsRequest();
    ~UpdateDeviceCredentialsRequest();
    UpdateDeviceCredentialsRequest(const UpdateDeviceCredentialsRequest&) = delete;
    UpdateDeviceCredentialsRequest& operator=(const UpdateDeviceCredentialsRequest&) = delete;

    static bool isValidURL(const char* url);
    static bool isValidReason(const char* reason);
    // An invalid URL also empties the stored one, so the request stays
    // invalid until a valid URL is set.
    bool setURL(const char* url);
    bool setReason(const char* reason);
    bool isValid() const;
    // Built on the first successful call and returned unchanged afterwards;
    // owned by this request. Null when the request is not valid.
    const Common::WebRequest* getWebRequest();

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Authentication
} // namespace TarvelDevice
