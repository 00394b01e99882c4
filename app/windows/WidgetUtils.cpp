#include "app/windows/WidgetUtils.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "platform/window/WinWindow.h"

namespace PWG {
namespace Utils {

void centerWidget(QWidget* widget) {
    if (!widget) {
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    widget->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, widget->size(),
                                            screen->availableGeometry()));
}

Qt::WindowFlags dialogWindowFlags() {
    // Naming any hint makes the flags explicit, so the close button is named as well.
    return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
           Qt::MSWindowsFixedSizeDialogHint;
}

void bringToFront(QWidget* widget) {
    if (!widget) {
        return;
    }
    HWND window = reinterpret_cast<HWND>(widget->window()->winId());
    HWND foreground = GetForegroundWindow();
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    const DWORD foregroundThread = GetWindowThreadProcessId(foreground, nullptr);
    if (windowThread != foregroundThread) {
        AttachThreadInput(foregroundThread, windowThread, TRUE);
        SetForegroundWindow(window);
        AttachThreadInput(foregroundThread, windowThread, FALSE);
    } else {
        SetForegroundWindow(window);
    }
}

} // namespace Utils
} // namespace PWG
