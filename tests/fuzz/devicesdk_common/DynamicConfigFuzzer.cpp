// The configuration message parser on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "devicesdk/common/DynamicConfigParser.h"
#include "devicesdk/common/DynamicConfiguration.h"
#include "devicesdk/common/Log.h"

using namespace TarvelDevice::Common;

namespace {
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Log::setLogLevel(LogLevelDebug);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const DynamicConfigParser parser;
    const DynamicConfigKeyValueStore store = parser.parse(text.c_str());
    std::set<std::string> keys;
    for (unsigned int i = 0; i < store.getNumKeys(); ++i) {
        const char* key = store.getKey(i);
        const char* value = store.getValue(i);
        check(key != nullptr && value != nullptr && *key != '\0');
        check(std::strchr(key, '=') == nullptr && std::strchr(key, '\n') == nullptr);
        check(std::strchr(value, '\n') == nullptr);
        check(keys.insert(key).second);
        check(std::strcmp(store.getValueByKey(key), value) == 0);
    }
    check(store.getKey(store.getNumKeys()) == nullptr);
    DynamicConfiguration::s_storage.load()->processDynamicConfigMessage(text.c_str());
    return 0;
}
