#pragma once

#include <string>
#include <utility>
#include <vector>

namespace TarvelDevice {
namespace Common {

// An ordered list of (name, value) version pairs; duplicates remain.
class SoftwareVersions {
public:
    SoftwareVersions();
    SoftwareVersions(const SoftwareVersions& other);
    SoftwareVersions& operator=(const SoftwareVersions& other);
    ~SoftwareVersions();

    bool addVersion(const char* name, const char* value);
    unsigned int getNumVersions() const;
    // Null (with an error line) for an index out of range.
    const char* getVersionName(unsigned int index) const;
    const char* getVersionValue(unsigned int index) const;

    static bool isValidVersion(const char* name, const char* value);

private:
    std::vector<std::pair<std::string, std::string>> m_versions;
};

} // namespace Common
} // namespace TarvelDevice
