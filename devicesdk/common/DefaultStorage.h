#pragma once

#include "devicesdk/common/DynamicConfigurationStorage.h"

namespace TarvelDevice {
namespace Common {

// The built-in store: holds nothing, so every lookup yields the caller's default, and
// every write is logged and dropped.
class DefaultStorage : public DynamicConfigurationStorage {
public:
    // constexpr so the process-wide instance is constant-initialised.
    constexpr DefaultStorage() = default;
    ~DefaultStorage() override = default;

    std::unique_ptr<char[]> getString(const char* key) override;
    int getNum(const char* key, int defaultValue) override;
    bool getBool(const char* key, bool defaultValue) override;
    void setString(const char* key, const char* value) override;
    void setNum(const char* key, int value) override;
    void setBool(const char* key, bool value) override;
    void removeValue(const char* key) override;
    void clear() override;
};

} // namespace Common
} // namespace TarvelDevice
