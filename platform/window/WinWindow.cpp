/*
 * Answers window activation calls by translating handles to Qt windows and Qt threads to small
 * numeric ids. A handle is searched for among the application's current windows on each call, so
 * one whose window is gone is reported as unknown and not dereferenced. Thread ids come into being
 * in GetWindowThreadProcessId, and AttachThreadInput accepts only ids handed out there.
 */
#include "platform/window/WinWindow.h"

#include <mutex>
#include <vector>

#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QWindow>
#include <unistd.h>

namespace {

// The threads that were asked about, in order; a thread's id is its place plus one.
std::mutex s_threadsMutex;
// Entries are not removed, since that would shift the later ids. A QPointer turns null when its
// thread object is destroyed, so a new thread at the same address gets a fresh id.
std::vector<QPointer<QThread>> s_threads;

DWORD idOfThread(QThread* thread) {
    std::lock_guard<std::mutex> lock(s_threadsMutex);
    for (size_t i = 0; i < s_threads.size(); ++i) {
        if (s_threads[i] == thread) {
            return static_cast<DWORD>(i + 1);
        }
    }
    s_threads.emplace_back(thread);
    return static_cast<DWORD>(s_threads.size());
}

bool hasGuiApplication() {
    // The cast also gives null for a plain QCoreApplication, which has no windows to ask about.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool isKnownThreadId(DWORD id) {
    std::lock_guard<std::mutex> lock(s_threadsMutex);
    // The range test must come first, because it guards the index: id 1 is element 0, and id 0 is
    // refused.
    return id >= 1 && id <= s_threads.size() && !s_threads[id - 1].isNull();
}

// Only windows with a native window: asking a window for its id would create one.
QWindow* windowOf(HWND handle) {
    if (!handle || !hasGuiApplication()) {
        return nullptr;
    }
    const WId id = reinterpret_cast<WId>(handle);
    const auto windows = QGuiApplication::allWindows();
    for (QWindow* window : windows) {
        if (window->handle() && window->winId() == id) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

extern "C" HWND GetForegroundWindow() {
    if (!hasGuiApplication()) {
        return nullptr;
    }
    QWindow* focus = QGuiApplication::focusWindow();
    if (!focus || !focus->handle()) {
        return nullptr;
    }
    return reinterpret_cast<HWND>(focus->winId());
}

extern "C" DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    QWindow* found = windowOf(window);
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) {
        *processId = static_cast<DWORD>(::getpid());
    }
    return idOfThread(found->thread());
}

extern "C" BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL /*attach*/) {
    if (idAttach == idAttachTo || !isKnownThreadId(idAttach) || !isKnownThreadId(idAttachTo)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL SetForegroundWindow(HWND window) {
    QWindow* found = windowOf(window);
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    found->raise();
    found->requestActivate();
    // TRUE means that activation was requested, not that the window already has the focus.
    return TRUE;
}
