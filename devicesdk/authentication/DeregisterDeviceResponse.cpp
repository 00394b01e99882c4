/*
 * Holds the outcome of a deregistration as an optional error object. A new response starts with
 * none, which stands for success; setError swaps in a private copy that the destructor frees, so a
 * caller may pass a local error and let it go.
 */
#include "devicesdk/authentication/DeregisterDeviceResponse.h"

namespace TarvelDevice {
namespace Authentication {

DeregisterDeviceError::DeregisterDeviceError(DeregisterDeviceErrorType type) : m_type(type) {}
DeregisterDeviceError::DeregisterDeviceError(const DeregisterDeviceError& other) = default;
DeregisterDeviceError&
DeregisterDeviceError::operator=(const DeregisterDeviceError& other) = default;
DeregisterDeviceError::~DeregisterDeviceError() = default;

DeregisterDeviceErrorType DeregisterDeviceError::getType() const {
    return m_type;
}

DeregisterDeviceResponse::DeregisterDeviceResponse() : m_error(nullptr) {}

DeregisterDeviceResponse::~DeregisterDeviceResponse() {
    delete m_error;
}

const DeregisterDeviceError* DeregisterDeviceResponse::getError() const {
    return m_error;
}

void DeregisterDeviceResponse::setError(const DeregisterDeviceError* error) {
    // Copy first: the argument may be the error held now.
    DeregisterDeviceError* copy = error == nullptr ? nullptr : new DeregisterDeviceError(*error);
    // Deleting null has no effect, so the first call needs no special case.
    delete m_error;
    m_error = copy;
}

} // namespace Authentication
} // namespace TarvelDevice
