/*
 * Carries the kind of a service error from the parser to its caller; the kind is fixed at
 * construction.
 */
#pragma once

namespace TarvelDevice {
namespace Common {

enum LumoraWebserviceErrorType {
    FileNotFoundError = 0,
    DeviceAlreadyRegistered = 1,
    CredentialsRequired = 2,
    InvalidQrid = 3,
    InvalidOrder = 4,
    InsufficientFunds = 5,
    UnknownError = 6,
    UnBuyError = 7,
    DuplicateDeviceName = 8,
    InternalError = 9,
    // The parser's fallback when no known element matches, whereas UnknownError is itself an
    // element name it looks for.
    UnrecognizedError = 10,
};

// The error document of the catalogue web service.
class LumoraWebserviceError {
public:
    explicit LumoraWebserviceError(LumoraWebserviceErrorType type) : m_type(type) {}
    LumoraWebserviceErrorType getErrorType() const { return m_type; }

private:
    LumoraWebserviceErrorType m_type;
};

} // namespace Common
} // namespace TarvelDevice
