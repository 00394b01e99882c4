#pragma once

namespace TarvelDevice {
namespace Common {

// The field checks that device requests apply; each refusal is logged with its reason.
class RequestValidationHelper {
public:
    static bool isValidDeviceType(const char* deviceType);
    // Letters and digits only, at most 51 characters.
    static bool isValidDeviceSerialNumber(const char* serialNumber);
};

} // namespace Common
} // namespace TarvelDevice
