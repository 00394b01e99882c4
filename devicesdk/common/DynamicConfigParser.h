#pragma once

#include "devicesdk/common/DynamicConfigKeyValueStore.h"

namespace TarvelDevice {
namespace Common {

// Reads a configuration message: one "key=value" per line. Lines without "=", with an
// empty key or with a key seen before are logged and skipped.
class DynamicConfigParser {
public:
    DynamicConfigParser();
    ~DynamicConfigParser();
    DynamicConfigKeyValueStore parse(const char* message) const;
};

} // namespace Common
} // namespace TarvelDevice
