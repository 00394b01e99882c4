/*
 * Behaves as a permanently empty configuration store: reads give null or the caller's default, and
 * writes, removals and clearing only log a warning. It keeps no state, so calls cannot affect one
 * another.
 */
#include "devicesdk/common/DefaultStorage.h"

#include "devicesdk/common/Log.h"

namespace TarvelDevice {
namespace Common {

namespace {
// A null argument for "%s" is undefined in printf-style formatting, so a null key is logged as
// empty text.
const char* printable(const char* key) {
    return key != nullptr ? key : "";
}
} // namespace

// Null is how a storage says it has no value; DynamicConfiguration::getString then substitutes the
// caller's default.
std::unique_ptr<char[]> DefaultStorage::getString(const char*) {
    return nullptr;
}

int DefaultStorage::getNum(const char*, int defaultValue) {
    return defaultValue;
}

bool DefaultStorage::getBool(const char*, bool defaultValue) {
    return defaultValue;
}

// The warning names the key but leaves out the value, so the dropped setting's content does not
// reach the log from here.
void DefaultStorage::setString(const char* key, const char*) {
    Log::warn("%s: Ignore setting string with key %s because a valid dynamic configuration storage "
              "has not been set.",
              "TarvelDevice::Common::DefaultStorage::setString", printable(key));
}

void DefaultStorage::setNum(const char* key, int) {
    Log::warn("%s: Ignore setting num with key %s because a valid dynamic configuration storage "
              "has not been set.",
              "TarvelDevice::Common::DefaultStorage::setNum", printable(key));
}

void DefaultStorage::setBool(const char* key, bool) {
    Log::warn("%s: Ignore setting bool with key %s because a valid dynamic configuration storage "
              "has not been set.",
              "TarvelDevice::Common::DefaultStorage::setBool", printable(key));
}

void DefaultStorage::removeValue(const char* key) {
    Log::warn("%s: Ignore removing key %s because a valid storage has not been set.",
              "TarvelDevice::Common::DefaultStorage::removeValue", printable(key));
}

void DefaultStorage::clear() {
    Log::warn("%s: Ignore clear storage because a valid storage has not been set.",
              "TarvelDevice::Common::DefaultStorage::clear");
}

} // namespace Common
} // namespace TarvelDevice
