/*
 * Places and raises windows, and holds work back until the first window has painted. For the
 * latter it looks at the current top-level windows: with none visible the work runs at once, with
 * one exposed it is queued on the event loop, and in between an event filter on the application
 * waits and deletes itself after the run. The application object must exist by then, and the calls
 * belong on the GUI thread.
 */
#include "app/windows/WidgetUtils.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include "platform/window/WinWindow.h"

namespace {

// Watches every window of the application until the first one is exposed or hidden.
class FirstWindowWatcher : public QObject {
public:
    explicit FirstWindowWatcher(std::function<void()> work)
        : QObject(QCoreApplication::instance()), m_work(std::move(work)) {
        QCoreApplication::instance()->installEventFilter(this);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &FirstWindowWatcher::run);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // isWindowType holds for QWindow objects and not for widgets, which makes the cast valid.
        // m_queued keeps a second exposure from queuing another run.
        if (!m_queued && watched->isWindowType() &&
            ((event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) ||
             event->type() == QEvent::Hide)) {
            // Queued: the window paints while it handles its exposure.
            m_queued = true;
            QMetaObject::invokeMethod(this, &FirstWindowWatcher::run, Qt::QueuedConnection);
        }
        return false;
    }

    void run() {
        if (!m_work) {
            return;
        }
        QCoreApplication::instance()->removeEventFilter(this);
        // Emptied before the call, because the queued run and aboutToQuit can both arrive, even
        // from inside the work; the later one then stops at the check above. A moved-from function
        // has no specified state, hence the explicit null.
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        work();
        deleteLater();
    }

private:
    std::function<void()> m_work;
    bool m_queued = false;
};

enum class FirstWindow { None, Shown, Exposed };

FirstWindow firstWindowState() {
    FirstWindow state = FirstWindow::None;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        if (!window->isVisible()) {
            continue;
        }
        // One exposed window settles the answer; a visible window that has no handle yet or is not
        // exposed counts as Shown.
        if (window->windowHandle() && window->windowHandle()->isExposed()) {
            return FirstWindow::Exposed;
        }
        state = FirstWindow::Shown;
    }
    return state;
}

} // namespace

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
    // An 800x600 widget in an available area of 1920x1040 at the origin lands at (560, 220).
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
    // winId creates the native window if there is none yet, so the calls below have a handle.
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

void runAfterFirstWindow(std::function<void()> work) {
    if (!work) {
        return;
    }
    switch (firstWindowState()) {
    case FirstWindow::None:
        work();
        return;
    case FirstWindow::Exposed:
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                  Qt::QueuedConnection);
        return;
    case FirstWindow::Shown:
        new FirstWindowWatcher(std::move(work));
        return;
    }
}

} // namespace Utils
} // namespace PWG
