#pragma once

#include "devicesdk/common/SoftwareVersion.h"
#include "devicesdk/common/SoftwareVersions.h"
#include "devicesdk/common/WebRequest.h"

namespace TarvelDevice {
namespace Authentication {

// Registers this computer as a device of the user's account: with a login
// and password, with a customer account token, or (use-exchange-token) as
// a device associated with an already registered one, which is signed.
class RegisterDeviceRequest {
public:
    RegisterDeviceRequest();
    ~RegisterDeviceRequest();
    RegisterDeviceRequest(const RegisterDeviceRequest&) = delete;
    RegisterDeviceRequest& operator=(const RegisterDeviceRequest&) = delete;

    static bool isValidLogin(const char* login);
    static bool isValidPassword(const char* password);
    static bool isValidCustomerAccountToken(const char* token);
    static bool isValidSecret(const char* secret);
    // At most 51 bytes.
    static bool isValidDeviceName(const char* name);
    static bool isValidDeviceType(const char* deviceType);
    static bool isValidDeviceSerialNumber(const char* serialNumber);

    // A customer account token excludes a login and a password: whichever
    // is set first wins.
    bool setLogin(const char* login);
    bool setPassword(const char* password);
    bool setCustomerAccountToken(const char* token);
    bool setDeviceType(const char* deviceType);
    bool setDeviceSerialNumber(const char* serialNumber);
    bool setSecret(const char* secret);
    bool setDesiredDeviceName(const char* name);
    void setVersionNumber(const Common::SoftwareVersion& version);
    void setSoftwareVersions(const Common::SoftwareVersions& versions);
    void setUseExchangeToken(bool useExchangeToken);

    const char* getDeviceType() const;
    const char* getDeviceSerialNumber() const;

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
