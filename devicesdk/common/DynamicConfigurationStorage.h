#pragma once

#include <memory>

namespace TarvelDevice {
namespace Common {

// A replaceable key/value store behind DynamicConfiguration.
class DynamicConfigurationStorage {
public:
    virtual ~DynamicConfigurationStorage() = default;
    // A new NUL-terminated copy of the value (released by the unique_ptr with delete[]),
    // or null when the key is absent.
    virtual std::unique_ptr<char[]> getString(const char* key) = 0;
    virtual int getNum(const char* key, int defaultValue) = 0;
    virtual bool getBool(const char* key, bool defaultValue) = 0;
    virtual void setString(const char* key, const char* value) = 0;
    virtual void setNum(const char* key, int value) = 0;
    virtual void setBool(const char* key, bool value) = 0;
    virtual void removeValue(const char* key) = 0;
    virtual void clear() = 0;

    // Same as DynamicConfiguration::setStorage.
    static void setGlobalStorage(DynamicConfigurationStorage* storage);
    // Stores every valid "key=value" line of the message with setString, in line order.
    // Always returns true.
    bool processDynamicConfigMessage(const char* message);

protected:
    constexpr DynamicConfigurationStorage() = default;
};

} // namespace Common
} // namespace TarvelDevice
