/*
 * Forwards typed reads and writes of settings to one process-wide storage, held in an atomic
 * pointer that starts at the built-in DefaultStorage. The setters check the key first and return
 * false without touching the storage, while the getters pass the key on unchecked.
 * processDynamicConfigMessage applies a parsed message to the storage object it is called on,
 * which need not be the global one.
 */
#include "devicesdk/common/DynamicConfiguration.h"

#include "devicesdk/common/DefaultStorage.h"
#include "devicesdk/common/DynamicConfigParser.h"
#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Common {

namespace {
// Constant-initialised together with the pointer to it, so it is usable from any static
// constructor.
DefaultStorage s_defaultStorage;
} // namespace

std::atomic<DynamicConfigurationStorage*> DynamicConfiguration::s_storage{&s_defaultStorage};

void DynamicConfiguration::setStorage(DynamicConfigurationStorage* storage) {
    // Null selects the built-in store, so callers of load() need no null check. The previous
    // storage is not deleted here, and a thread that has already loaded its pointer may still be
    // using it.
    s_storage.store(storage != nullptr ? storage : &s_defaultStorage);
}

std::string DynamicConfiguration::getString(const char* key, const char* defaultValue) {
    std::unique_ptr<char[]> value = s_storage.load()->getString(key);
    // Null, not emptiness, selects the default: a stored empty string is returned as it is. The
    // array is freed on return, hence the copy below.
    if (value == nullptr) {
        return StringHelpers::createString(defaultValue);
    }
    return std::string(value.get());
}

int DynamicConfiguration::getInt(const char* key, int defaultValue) {
    return s_storage.load()->getNum(key, defaultValue);
}

bool DynamicConfiguration::getBool(const char* key, bool defaultValue) {
    return s_storage.load()->getBool(key, defaultValue);
}

bool DynamicConfiguration::setString(const char* key, const char* value) {
    if (!validKey(key)) {
        Log::error("%s: setting string failed because the key was invalid.",
                   "TarvelDevice::Common::DynamicConfiguration::setString");
        return false;
    }
    // True means that the key was valid and the call was forwarded, not that the value was kept;
    // DefaultStorage drops it.
    s_storage.load()->setString(key, value);
    return true;
}

bool DynamicConfiguration::setInt(const char* key, int value) {
    if (!validKey(key)) {
        Log::error("%s: setting int failed because the key was invalid.",
                   "TarvelDevice::Common::DynamicConfiguration::setInt");
        return false;
    }
    s_storage.load()->setNum(key, value);
    return true;
}

bool DynamicConfiguration::setBool(const char* key, bool value) {
    if (!validKey(key)) {
        Log::error("%s: setting boolean failed because the key was invalid.",
                   "TarvelDevice::Common::DynamicConfiguration::setBool");
        return false;
    }
    s_storage.load()->setBool(key, value);
    return true;
}

void DynamicConfiguration::clear() {
    s_storage.load()->clear();
}

bool DynamicConfiguration::validKey(const char* key) {
    if (StringHelpers::isNullOrEmpty(key)) {
        Log::warn("%s: An invalid key was passed because it was null or empty.",
                  "TarvelDevice::Common::DynamicConfiguration::validKey");
        return false;
    }
    return true;
}

void DynamicConfigurationStorage::setGlobalStorage(DynamicConfigurationStorage* storage) {
    DynamicConfiguration::setStorage(storage);
}

bool DynamicConfigurationStorage::processDynamicConfigMessage(const char* message) {
    const DynamicConfigParser parser;
    const DynamicConfigKeyValueStore pairs = parser.parse(message);
    for (unsigned int i = 0; i < pairs.getNumKeys(); ++i) {
        // This is the object's own virtual setString. Each value arrives as text, so "count=5" is
        // stored through setString with "5", not through setNum.
        setString(pairs.getKey(i), pairs.getValue(i));
    }
    // Skipped lines are only logged, so the result is true even for a message without a usable
    // pair.
    return true;
}

} // namespace Common
} // namespace TarvelDevice
