/*
 * Wraps a ModuleLoader and turns the symbol address it finds into a factory for network backends.
 * Constructing the object opens nothing; the three query methods trigger the load.
 */
#include "app/services/NetworkModule.h"

#include <utility>

namespace PWG {

NetworkModule& NetworkModule::instance() {
    // Never destroyed: the module is never closed, and a backend may go while statics go.
    static NetworkModule* module =
        new NetworkModule(ModuleLoader::candidatesFrom(PathVariable, FileName));
    return *module;
}

NetworkModule::NetworkModule(std::vector<std::string> candidates)
    : m_loader(std::move(candidates), PwgCreateNetworkBackendName, "PWG::NetworkModule::load",
               "network module") {}

std::unique_ptr<INetworkBackend> NetworkModule::createBackend() {
    // The loader yields a bare address, so nothing checks that the module's function really has
    // this signature.
    const auto create = reinterpret_cast<PwgCreateNetworkBackendFunction>(m_loader.entry());
    return std::unique_ptr<INetworkBackend>(create != nullptr ? create(0) : nullptr);
}

bool NetworkModule::isAvailable() {
    return m_loader.entry() != nullptr;
}

std::string NetworkModule::loadedFile() {
    return m_loader.loadedFile();
}

} // namespace PWG
