#pragma once

namespace TarvelDevice {
namespace Authentication {

enum RegisterDeviceErrorType : int {
    RegisterCustomerNotFound = 0,
    RegisterDeviceAlreadyRegistered = 1,
    RegisterDuplicateDeviceName = 2,
    RegisterUnrecognized = 3,
};

// Why a registration or credentials refresh was refused.
class RegisterDeviceError {
public:
    explicit RegisterDeviceError(RegisterDeviceErrorType type);
    RegisterDeviceError(const RegisterDeviceError& other);
    RegisterDeviceError& operator=(const RegisterDeviceError& other);
    ~RegisterDeviceError();

    RegisterDeviceErrorType getType() const;
    // The text the parser logs for a type: "Customer Not Found" and so on.
    static const char* getTypeText(RegisterDeviceErrorType type);

private:
    RegisterDeviceErrorType m_type;
};

} // namespace Authentication
} // namespace TarvelDevice
