/*
 * Checks the window helpers against real top-level widgets, so a running QApplication and a screen
 * are needed. Placement is compared with a rectangle computed here from the primary screen.
 * Showing, painting and activation are asynchronous, so the tests let the event loop run until the
 * state arrives before they read it. The last tests cross from Qt to the HWND calls by turning a
 * widget's window id into a handle.
 */
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/windows/RegistrationDialog.h"
#include "app/windows/WidgetUtils.h"
#include "platform/window/WinWindow.h"
#include "tests/app/registration/QtPrinters.h"

namespace {

// Asking for winId() creates the native window if the widget has none yet, so this call can change
// the widget.
HWND handleOf(QWidget* widget) {
    return reinterpret_cast<HWND>(widget->winId());
}

// Halves the area and the size separately: 200x120 in an available area of 1920x1040 at (0,0)
// gives x = 960 - 100 = 860 and y = 520 - 60 = 460.
QRect expectedCentre(const QSize& size) {
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size,
                               QGuiApplication::primaryScreen()->availableGeometry());
}

TEST(WindowHelpersTest, CenterWidgetKeepsTheSizeOnThePrimaryScreensAvailableArea) {
    PWG::Utils::centerWidget(nullptr);
    QWidget widget;
    widget.resize(200, 120);
    PWG::Utils::centerWidget(&widget);
    EXPECT_EQ(widget.geometry(), expectedCentre(QSize(200, 120)));
}

TEST(WindowHelpersTest, TheRegistrationDialogShowsCentredModalWithACloseButton) {
    RegistrationDialog dialog(nullptr);
    // Starts from the corner, so a centred result has to come from showDialog().
    dialog.move(0, 0);
    dialog.showDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.geometry(), expectedCentre(dialog.size()));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    const Qt::WindowFlags flags = dialog.windowFlags();
    // Window types share bits, so the whole type is compared instead of testing a single flag.
    EXPECT_EQ(dialog.windowType(), Qt::Dialog);
    for (const Qt::WindowType hint :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
          Qt::MSWindowsFixedSizeDialogHint}) {
        EXPECT_TRUE(flags.testFlag(hint)) << hint;
    }
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QPushButton*>("okButton"));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// A window that counts its paints.
class PaintedWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// What the first window does not need runs once that window is on the screen, painted; at once
// when no window shows; and also when the window goes before it was ever exposed.
TEST(WindowHelpersTest, WorkAfterTheFirstWindowWaitsForItsFirstPaint) {
    int runs = 0;
    PWG::Utils::runAfterFirstWindow([&runs] { ++runs; });
    EXPECT_EQ(runs, 1) << "no window is visible";

    PaintedWidget window;
    window.resize(120, 80);
    window.show();
    // Both values are captured inside the callback; read after the wait, they could describe a
    // later state and would not prove the order.
    bool exposedWhenRun = false;
    int paintsWhenRun = 0;
    runs = 0;
    PWG::Utils::runAfterFirstWindow([&] {
        ++runs;
        exposedWhenRun = window.windowHandle()->isExposed();
        paintsWhenRun = window.paints;
    });
    // No events have been processed since show(), so the work must still be pending here.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(QTest::qWaitFor([&runs] { return runs > 0; }, 5000));
    EXPECT_TRUE(exposedWhenRun);
    EXPECT_GE(paintsWhenRun, 1);
    // A further paint must not run the work a second time.
    window.update();
    QTest::qWait(50);
    EXPECT_EQ(runs, 1);

    // Asked for once the window is already on the screen: on the next turn of the loop.
    runs = 0;
    PWG::Utils::runAfterFirstWindow([&runs] { ++runs; });
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(QTest::qWaitFor([&runs] { return runs > 0; }, 5000));
    // Leaves no exposed window behind, so the next case depends on closedAtOnce alone.
    window.hide();

    PaintedWidget closedAtOnce;
    closedAtOnce.show();
    runs = 0;
    PWG::Utils::runAfterFirstWindow([&runs] { ++runs; });
    // Hidden before the event loop turns, so the pending work cannot rely on an expose or a paint
    // to release it.
    closedAtOnce.hide();
    EXPECT_TRUE(QTest::qWaitFor([&runs] { return runs > 0; }, 5000));
    // The wait above ends at the first run; this extra time would reveal a second one.
    QTest::qWait(20);
    EXPECT_EQ(runs, 1);
}

TEST(WindowHelpersTest, BringToFrontActivatesAWindowBehindAnother) {
    QWidget back;
    QWidget front;
    back.resize(100, 100);
    front.resize(100, 100);
    back.show();
    front.show();
    // Gives the front window activation first, so the later change can be credited to
    // bringToFront().
    front.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
    EXPECT_EQ(GetForegroundWindow(), handleOf(&front));

    PWG::Utils::bringToFront(&back);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&back));
    EXPECT_EQ(GetForegroundWindow(), handleOf(&back));
    PWG::Utils::bringToFront(nullptr);
}

TEST(WindowHelpersTest, WindowCallsKnowOnlyThisApplicationsWindows) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    DWORD processId = 0;
    const DWORD thread = GetWindowThreadProcessId(handleOf(&window), &processId);
    EXPECT_NE(thread, 0u);
    EXPECT_EQ(processId, static_cast<DWORD>(::getpid()));
    // One thread, one id.
    QWidget other;
    other.show();
    EXPECT_EQ(GetWindowThreadProcessId(handleOf(&other), nullptr), thread);

    HWND unknown = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7fffffff));
    EXPECT_EQ(GetWindowThreadProcessId(unknown, nullptr), 0u);
    // The error code is read straight after the failing call, before another call can replace it.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetWindowThreadProcessId(nullptr, nullptr), 0u);
    EXPECT_EQ(SetForegroundWindow(unknown), FALSE);
    EXPECT_EQ(SetForegroundWindow(nullptr), FALSE);

    // The input of one thread cannot be attached to itself or to an unknown thread.
    EXPECT_EQ(AttachThreadInput(thread, thread, TRUE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AttachThreadInput(0, thread, TRUE), FALSE);
    EXPECT_EQ(AttachThreadInput(thread + 1000, thread, TRUE), FALSE);
}

} // namespace
