#pragma once
// The widget application of a fuzz target that shows the program's windows: on the offscreen
// platform unless the environment names another, and ended as at the end of the program's main,
// before the statics that came after it (the database's, the fonts'). Include it once in a
// target: it also tells the leak check about the allocations fontconfig keeps for the life of
// the process, hung off its mapped caches where the check cannot see them held.
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QtGlobal>

namespace fuzzsupport {

inline void makeWidgetApplication(int* argc, char*** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
}

// Called at the end of every input: the first call has the application (after what the target
// ends first) deleted at exit, before everything that the inputs brought to life.
inline void endApplicationAtExit(std::function<void()> first = {}) {
    static std::function<void()>* before = nullptr;
    if (before != nullptr)
        return;
    before = new std::function<void()>(std::move(first));
    std::atexit([] {
        if (*before)
            (*before)();
        delete qApp;
    });
}

} // namespace fuzzsupport

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
