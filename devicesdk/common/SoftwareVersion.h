#pragma once

#include <string>

namespace TarvelDevice {
namespace Common {

// The program's version number: 1 to 37 decimal digits. Empty means not set.
class SoftwareVersion {
public:
    SoftwareVersion();
    // Keeps the text only when isValidVersion accepts it.
    SoftwareVersion(const char* version);
    SoftwareVersion(const SoftwareVersion& other);
    SoftwareVersion& operator=(const SoftwareVersion& other);
    ~SoftwareVersion();

    static bool isValidVersion(const char* version);
    bool isValid() const;
    // The empty text when not set; valid while this object lives unchanged.
    const char* getString() const;

private:
    std::string m_version;
};

} // namespace Common
} // namespace TarvelDevice
