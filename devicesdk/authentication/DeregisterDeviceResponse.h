#pragma once

namespace TarvelDevice {
namespace Authentication {

enum DeregisterDeviceErrorType {
    DeregisterFailed = 0,
};

class DeregisterDeviceError {
public:
    explicit DeregisterDeviceError(DeregisterDeviceErrorType type);
    DeregisterDeviceError(const DeregisterDeviceError& other);
    DeregisterDeviceError& operator=(const DeregisterDeviceError& other);
    ~DeregisterDeviceError();

    DeregisterDeviceErrorType getType() const;

private:
    DeregisterDeviceErrorType m_type;
};

// The answer to a deregistration: an error, or none for success.
class DeregisterDeviceResponse {
public:
    DeregisterDeviceResponse();
    ~DeregisterDeviceResponse();
    DeregisterDeviceResponse(const DeregisterDeviceResponse&) = delete;
    DeregisterDeviceResponse& operator=(const DeregisterDeviceResponse&) = delete;

    // Owned by the response; null for success.
    const DeregisterDeviceError* getError() const;
    // Keeps a copy of a non-null error; null removes the held one.
    void setError(const DeregisterDeviceError* error);

private:
    DeregisterDeviceError* m_error;
};

} // namespace Authentication
} // namespace TarvelDevice
