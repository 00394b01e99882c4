/*
 * Keeps name and value pairs in the order they were added and hands them out by index. Entries are
 * only ever appended, so an index keeps its meaning for the life of the list unless the whole
 * object is assigned.
 */
#include "devicesdk/common/SoftwareVersions.h"

#include "devicesdk/common/Log.h"

namespace TarvelDevice {
namespace Common {

SoftwareVersions::SoftwareVersions() = default;

SoftwareVersions::SoftwareVersions(const SoftwareVersions& other) = default;

SoftwareVersions& SoftwareVersions::operator=(const SoftwareVersions& other) = default;

SoftwareVersions::~SoftwareVersions() = default;

bool SoftwareVersions::isValidVersion(const char* name, const char* value) {
    // Only null is refused; empty names and values are accepted. The check also protects the
    // std::string construction in addVersion, which may not be given null.
    return name != nullptr && value != nullptr;
}

bool SoftwareVersions::addVersion(const char* name, const char* value) {
    if (!isValidVersion(name, value)) {
        Log::warn("SoftwareVersions: addVersion: could not add version because it is invalid.");
        return false;
    }
    m_versions.emplace_back(name, value);
    return true;
}

unsigned int SoftwareVersions::getNumVersions() const {
    return static_cast<unsigned int>(m_versions.size());
}

const char* SoftwareVersions::getVersionName(unsigned int index) const {
    // An empty list refuses index 0 too, so callers should loop below getNumVersions.
    if (index >= m_versions.size()) {
        Log::error("SoftwareVersions: getVersionName: index is out of range");
        return nullptr;
    }
    // The pointer refers to the stored string. Adding a version may move the strings and
    // invalidate it, so copy the text if it must last longer.
    return m_versions[index].first.c_str();
}

const char* SoftwareVersions::getVersionValue(unsigned int index) const {
    if (index >= m_versions.size()) {
        Log::error("SoftwareVersions: getVersionValue: index is out of range");
        return nullptr;
    }
    return m_versions[index].second.c_str();
}

} // namespace Common
} // namespace TarvelDevice
