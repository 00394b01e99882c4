#pragma once

namespace TarvelDevice {
namespace Common {

enum VRDSErrorType {
    VrdsCustomerNotFound = 0,
    VrdsDeviceAlreadyRegistered = 1,
    VrdsDuplicateAccountName = 2,
    VrdsMessage = 3,
    VrdsUnrecognized = 4,
};

// The error element of the device registration service.
class VRDSError {
public:
    explicit VRDSError(VRDSErrorType type) : m_type(type) {}
    VRDSErrorType getErrorType() const { return m_type; }

private:
    VRDSErrorType m_type;
};

} // namespace Common
} // namespace TarvelDevice
