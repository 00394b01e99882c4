#pragma once

#include <string>

namespace TarvelDevice {
namespace Common {

// The built-in host of each maker service, kept in one place. Requests read a service's
// host as DynamicConfiguration's value of its key, with the built-in host as the default.
// The built-in hosts can be replaced at run time (a program or a test pointing the library
// at a local stand-in); a host may carry a port as "name:port".
class DefaultServiceHosts {
public:
    static constexpr const char* kRegistrationHostKey = "host.vrds";
    static constexpr const char* kTodoHostKey = "host.todo";
    static constexpr const char* kMetricsHostKey = "host.muv";

    // The built-in host for the key; empty for a key without one.
    static std::string getDefault(const char* key);
    // Replaces the built-in host of the key; false for a null or empty key or host.
    static bool setDefault(const char* key, const char* host);
    // Puts every built-in host back to the value the library ships with.
    static void resetDefaults();
    // The host in force: the configured value of the key, else its built-in host.
    static std::string getHost(const char* key);
};

} // namespace Common
} // namespace TarvelDevice
