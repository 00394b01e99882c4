#pragma once

#include <thread>

namespace PWG {

// Loads the system's font configuration on a thread of its own, from the start of the program,
// while the main thread connects to the display and reads the settings. The first window needs
// it for its first line of text; loaded there, on the main thread, it would hold the window back
// for the whole time it takes to read the configuration files and font caches. The toolkit then
// finds the configuration loaded and takes it as it is.
class FontConfigurationPreload {
public:
    // Starts the loading; when no thread can be started, the toolkit loads the configuration
    // itself when it first needs it.
    FontConfigurationPreload();
    // Waits for the loading.
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload&) = delete;
    FontConfigurationPreload& operator=(const FontConfigurationPreload&) = delete;

    // Waits until the configuration is loaded. Called before the first widget is made, so that
    // the toolkit never loads a second copy beside this one.
    void wait();

private:
    std::thread m_thread;
};

} // namespace PWG
