#pragma once

#include <string>
#include <vector>

#include "devicesdk/authentication/Cookie.h"
#include "devicesdk/authentication/RegisterDeviceError.h"

namespace TarvelDevice {
namespace Authentication {

class RegisterDeviceResponseParser;

// What a registration or credentials refresh returned: the device's token,
// key and names, or an error (then every text is empty).
class RegisterDeviceResponse {
public:
    // Null texts are stored as empty; the error (may be null) is copied.
    RegisterDeviceResponse(const char* qelToken, const char* deviceName, const char* privateKey,
                           const char* certificate, const char* userName,
                           const RegisterDeviceError* error);
    ~RegisterDeviceResponse();
    RegisterDeviceResponse(const RegisterDeviceResponse&) = delete;
    RegisterDeviceResponse& operator=(const RegisterDeviceResponse&) = delete;

    const char* getQelToken() const;
    const char* getDeviceName() const;
    const char* getPrivateKey() const;
    const char* getCertificate() const;
    const char* getUserName() const;
    unsigned int getNumCookies() const;
    // Owned by the response; null (with an error line) out of range.
    const Cookie* getCookie(unsigned int index) const;
    // Owned by the response; null for a successful registration.
    const RegisterDeviceError* getError() const;

private:
    friend class RegisterDeviceResponseParser;

    void setQelToken(const char* text);
    void setDeviceName(const char* text);
    void setPrivateKey(const char* text);
    void setCertificate(const char* text);
    void setUserName(const char* text);
    // Take ownership.
    void setError(RegisterDeviceError* error);
    void addCookie(Cookie* cookie);

    class Impl;
    Impl* m_impl;
};

} // namespace Authentication
} // namespace TarvelDevice
