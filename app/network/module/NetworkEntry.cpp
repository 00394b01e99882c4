// The one export of libpwgnetwork.so; everything else of the module binds inside it.

#include "app/network/QtNetworkBackend.h"
#include "app/services/INetworkBackend.h"

extern "C" __attribute__((visibility("default"))) PWG::INetworkBackend*
PwgCreateNetworkBackend(int32_t options) {
    static_cast<void>(options);
    try {
        return new PWG::QtNetworkBackend();
    } catch (...) {
        // Nothing may unwind into the caller, which is not built with this module.
        return nullptr;
    }
}
