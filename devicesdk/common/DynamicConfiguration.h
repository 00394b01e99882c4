#pragma once

#include <atomic>
#include <string>

#include "devicesdk/common/DynamicConfigurationStorage.h"

namespace TarvelDevice {
namespace Common {

// The process-wide configuration the library's requests read their service hosts from.
// Until a store is installed, every lookup gives the caller's default.
class DynamicConfiguration {
public:
    // Not owned; null puts the built-in store back.
    static void setStorage(DynamicConfigurationStorage* storage);
    // The stored value, or the default (null counts as empty) when the key is absent.
    static std::string getString(const char* key, const char* defaultValue);
    static int getInt(const char* key, int defaultValue);
    static bool getBool(const char* key, bool defaultValue);
    // False (and nothing stored) for a null or empty key.
    static bool setString(const char* key, const char* value);
    static bool setInt(const char* key, int value);
    static bool setBool(const char* key, bool value);
    static void clear();

    // The store in force; read on every lookup.
    static std::atomic<DynamicConfigurationStorage*> s_storage;

private:
    static bool validKey(const char* key);
};

} // namespace Common
} // namespace TarvelDevice
