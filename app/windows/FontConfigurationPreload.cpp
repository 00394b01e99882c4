#include "app/windows/FontConfigurationPreload.h"

#include <system_error>

#include <fontconfig/fontconfig.h>

namespace PWG {

FontConfigurationPreload::FontConfigurationPreload() {
    try {
        // The library publishes the configuration it loads as the current one atomically: should
        // the toolkit ask for it while this thread still reads, both load one and the later copy
        // is dropped.
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: nothing is preloaded.
    }
}

FontConfigurationPreload::~FontConfigurationPreload() {
    wait();
}

void FontConfigurationPreload::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

} // namespace PWG
