#pragma once
// Qt Network as the program reaches it: the module libpwgnetwork.so, opened by the first
// web-service call (or the first need of a TLS helper) rather than at start, so Qt Network and the
// libraries it brings cost nothing until the program talks to a service. Once opened it stays
// for the life of the process.

#include <memory>
#include <string>
#include <vector>

#include "app/services/INetworkBackend.h"
#include "app/services/ModuleLoader.h"

namespace PWG {

class NetworkModule {
public:
    // The module's file name.
    static constexpr char FileName[] = "libpwgnetwork.so";
    // When set and not empty, the one file the process's module is loaded from, instead of the
    // search. Read once, by the process's first use.
    static constexpr char PathVariable[] = "PWG_NETWORK_MODULE";

    // The process's module, at PWG_NETWORK_MODULE or else where ModuleLoader's search finds it.
    static NetworkModule& instance();

    // A module looked for at each file in turn; nothing is loaded before the first use.
    explicit NetworkModule(std::vector<std::string> candidates);
    NetworkModule(const NetworkModule&) = delete;
    NetworkModule& operator=(const NetworkModule&) = delete;

    // A new backend, owned by the caller and used on the calling thread. The first call of any
    // thread loads the module; when it cannot be loaded or lacks the entry, that is logged once
    // and every call answers null.
    std::unique_ptr<INetworkBackend> createBackend();

    // Whether the module and its entry were found, and the file they were loaded from (empty
    // when they were not). Both load the module first if nothing has.
    bool isAvailable();
    std::string loadedFile();

private:
    ModuleLoader m_loader;
};

} // namespace PWG
