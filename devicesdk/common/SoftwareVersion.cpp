/*
 * Holds a version number as text and guards it at construction: a string that fails isValidVersion
 * is dropped and the object stays empty. As an accepted version has at least one digit, isValid
 * needs only to test for emptiness.
 */
#include "devicesdk/common/SoftwareVersion.h"

#include <cstring>

#include "devicesdk/common/Log.h"

namespace TarvelDevice {
namespace Common {

namespace {
// The length warning repeats this number in its text.
constexpr size_t kMaxVersionLength = 37;
}

SoftwareVersion::SoftwareVersion() = default;

SoftwareVersion::SoftwareVersion(const char* version) {
    if (isValidVersion(version)) {
        m_version = version;
    } else {
        // Nothing is thrown, so callers learn of the refusal through isValid. This line follows
        // the warning that isValidVersion has already logged.
        Log::error("SoftwareVersion: constructed with invalid software version. Was not set.");
    }
}

SoftwareVersion::SoftwareVersion(const SoftwareVersion& other) = default;

SoftwareVersion& SoftwareVersion::operator=(const SoftwareVersion& other) = default;

SoftwareVersion::~SoftwareVersion() = default;

bool SoftwareVersion::isValidVersion(const char* version) {
    // Must come before strlen, which may not be given null.
    if (version == nullptr) {
        Log::warn("SoftwareVersion: isValidVersion: returning false because a null version was "
                  "given.");
        return false;
    }
    const size_t length = std::strlen(version);
    if (length < 1 || length > kMaxVersionLength) {
        Log::warn("SoftwareVersion: isValidVersion: returning false because an invalid length was "
                  "given (must be between 1 and 37 characters).");
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        // "1.2" is refused at the dot, while "0012" is accepted and keeps its leading zeros, since
        // the text is never converted to a number.
        if (version[i] < '0' || version[i] > '9') {
            Log::warn("SoftwareVersion: isValidVersion: returning false because version contains "
                      "invalid characters (can only contain digits)");
            return false;
        }
    }
    return true;
}

bool SoftwareVersion::isValid() const {
    if (m_version.empty()) {
        Log::warn("SoftwareVersion: isValid: returning false because a valid software version has "
                  "not been set.");
        return false;
    }
    return true;
}

const char* SoftwareVersion::getString() const {
    return m_version.c_str();
}

} // namespace Common
} // namespace TarvelDevice
