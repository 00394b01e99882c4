/*
 * Checks the device type and serial number of a request and logs why a value is refused. Both
 * methods test for null or empty text first, then for the characters, and return at the first
 * failure, so a refused value gives one log call.
 */
#include "devicesdk/common/RequestValidationHelper.h"

#include <cstring>

#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Common {

namespace {
// The warning below spells out this limit as text, so the two must change together.
constexpr size_t kMaxSerialNumberLength = 51;
}

bool RequestValidationHelper::isValidDeviceType(const char* deviceType) {
    static const char* const kName =
        "TarvelDevice::Common::RequestValidationHelper::isValidDeviceType";
    // isAlphaNumeric refuses empty text as well; the separate test exists to log the more exact
    // reason.
    if (StringHelpers::isNullOrEmpty(deviceType)) {
        Log::info("%s: returning false because a null or empty device type was given.", kName);
        return false;
    }
    if (!StringHelpers::isAlphaNumeric(deviceType)) {
        Log::info("%s: returning false because a non alpha numeric device type was given.", kName);
        return false;
    }
    return true;
}

bool RequestValidationHelper::isValidDeviceSerialNumber(const char* serialNumber) {
    static const char* const kName =
        "TarvelDevice::Common::RequestValidationHelper::isValidDeviceSerialNumber";
    if (StringHelpers::isNullOrEmpty(serialNumber)) {
        Log::info("%s: returning false because a null or empty device serial number was given.",
                  kName);
        return false;
    }
    if (!StringHelpers::isAlphaNumeric(serialNumber)) {
        Log::info("%s: returning false because a non alpha numeric serial number was given.",
                  kName);
        return false;
    }
    // Safe to measure here because null was refused above. A serial number of 51 characters passes
    // and one of 52 fails; the device type has no such limit.
    if (std::strlen(serialNumber) > kMaxSerialNumberLength) {
        Log::warn("%s: returning false because a serial number that is too long (more than 51 "
                  "characters) was given.",
                  kName);
        return false;
    }
    return true;
}

} // namespace Common
} // namespace TarvelDevice
