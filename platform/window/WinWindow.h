#pragma once
// Window activation in the shapes of the original platform's calls, over the
// windows of this process's Qt application. A window handle is the native id
// of a Qt window (QWidget::winId, QWindow::winId) carried in an HWND; only
// windows that already have a native window are found. A thread id is a
// number this layer gives each thread that owns windows.
//
// The calls take effect through Qt: the foreground window is the application's
// focus window, and bringing a window to the foreground raises it and asks the
// window system to activate it (deferred by the window system until the window
// is mapped). Input of all threads of a process is already shared here, so
// attaching thread input only checks its arguments.

#include "platform/base/WinTypes.h"

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// The window that has the keyboard focus, or null when none of this
// application's windows is active.
extern "C" HWND GetForegroundWindow();

// The id of the thread that owns the window, 0 (last error
// ERROR_INVALID_WINDOW_HANDLE) for an unknown window. The process id is
// written when asked for.
extern "C" DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// TRUE for two different, known thread ids; FALSE (ERROR_INVALID_PARAMETER)
// otherwise.
extern "C" BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL attach);

// Raises the window and requests its activation; FALSE
// (ERROR_INVALID_WINDOW_HANDLE) for an unknown window.
extern "C" BOOL SetForegroundWindow(HWND window);
