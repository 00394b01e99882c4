/*
 * Keeps a mutex-guarded map from service key to built-in host, and finds the host in force by
 * offering that entry to DynamicConfiguration as the fallback. Lookups, replacements and resets
 * lock the same table. Lookups return string copies, so no result refers into the map once the
 * lock is released.
 */
#include "devicesdk/common/DefaultServiceHosts.h"

#include <map>
#include <mutex>

#include "devicesdk/common/DynamicConfiguration.h"
#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Common {

namespace {

std::map<std::string, std::string> shippedHosts() {
    return {
        {DefaultServiceHosts::kRegistrationHostKey, "vrds.device.tarvel.com"},
        {DefaultServiceHosts::kTodoHostKey, "todo.device.tarvel.com"},
        {DefaultServiceHosts::kMetricsHostKey, "events.device.tarvel.com"},
    };
}

struct HostTable {
    std::mutex mutex;
    std::map<std::string, std::string> hosts = shippedHosts();
};

// Built on first use, with thread-safe initialisation by the language, so static constructors
// elsewhere can already ask for a host.
HostTable& table() {
    static HostTable instance;
    return instance;
}

} // namespace

std::string DefaultServiceHosts::getDefault(const char* key) {
    if (key == nullptr) {
        return std::string();
    }
    HostTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto found = t.hosts.find(key);
    return found != t.hosts.end() ? found->second : std::string();
}

bool DefaultServiceHosts::setDefault(const char* key, const char* host) {
    if (StringHelpers::isNullOrEmpty(key) || StringHelpers::isNullOrEmpty(host)) {
        Log::error("%s: the built-in host was not changed because the key or host was null or "
                   "empty.",
                   "TarvelDevice::Common::DefaultServiceHosts::setDefault");
        return false;
    }
    HostTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.hosts[key] = host;
    return true;
}

void DefaultServiceHosts::resetDefaults() {
    HostTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The whole map is replaced, so keys that setDefault added disappear too.
    t.hosts = shippedHosts();
}

std::string DefaultServiceHosts::getHost(const char* key) {
    // getDefault has released the table's lock by the time the configuration is asked, so a
    // storage may call back into this class without deadlocking.
    const std::string fallback = getDefault(key);
    return DynamicConfiguration::getString(key, fallback.c_str());
}

} // namespace Common
} // namespace TarvelDevice
