#include "devicesdk/authentication/RegisterDeviceError.h"

namespace TarvelDevice {
namespace Authentication {

RegisterDeviceError::RegisterDeviceError(RegisterDeviceErrorType type) : m_type(type) {}

RegisterDeviceError::RegisterDeviceError(const RegisterDeviceError& other) = default;

RegisterDeviceError& RegisterDeviceError::operator=(const RegisterDeviceError& other) = default;

RegisterDeviceError::~RegisterDeviceError() = default;

RegisterDeviceErrorType RegisterDeviceError::getType() const {
    return m_type;
}

const char* RegisterDeviceError::getTypeText(RegisterDeviceErrorType type) {
    switch (type) {
    case RegisterCustomerNotFound:
        return "Customer Not Found";
    case RegisterDeviceAlreadyRegistered:
        return "Device Already Registered";
    case RegisterDuplicateDeviceName:
        return "Duplicate Device Name";
    default:
        return "Unrecognized";
    }
}

} // namespace Authentication
} // namespace TarvelDevice
