/*
 * Checks a DragDropWidget both by its properties and by the pixels it produces over a white
 * window. OverlayOnWhite builds that scene and picture() renders it, so translucent colours can be
 * compared as plain numbers. The pixel tests show the overlay themselves, because it starts
 * hidden.
 */
#include "app/windows/DragDropWidget.h"

#include "QtPrinters.h"

#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The overlay over a white window, as the user sees it.
struct OverlayOnWhite {
    // The window must be declared before the overlay, which takes it as parent when constructed.
    // The window then deletes the overlay.
    QWidget window;
    DragDropWidget* overlay;

    OverlayOnWhite() : overlay(new DragDropWidget(&window)) {
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.setAutoFillBackground(true);
        window.resize(320, 240);
        overlay->setGeometry(window.rect());
    }

    // Grabbing the window rather than the overlay blends the overlay's alpha with the white behind
    // it.
    QImage picture() { return window.grab().toImage(); }
};

TEST(DragDropWidget, StaysHiddenUntilItsOwnerShowsIt) {
    OverlayOnWhite view;
    view.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.window));
    // Qt shows children along with their parent unless they were hidden explicitly, so this fails
    // if the overlay does not hide itself.
    EXPECT_FALSE(view.overlay->isVisible());

    view.overlay->show();
    EXPECT_TRUE(view.overlay->isVisible());
}

TEST(DragDropWidget, ShowsTheArrowAndTheDropText) {
    DragDropWidget overlay;
    EXPECT_EQ(overlay.textFormat(), Qt::RichText);
    EXPECT_EQ(overlay.alignment(), Qt::AlignCenter);
    EXPECT_EQ(
        overlay.text(),
        "<img src=\":/Images/resources/images/pwgArrow.png\"/><br>"
        "<span style=\"font-size:28px;color:rgb(241,157,73);\">Drop files here</span><br>"
        "<span style=\"font-size:15px;color:rgb(241,157,73);\">to send to your Lumora</span>");
}

TEST(DragDropWidget, LightensWhileFilesAreDraggedOver) {
    OverlayOnWhite view;
    view.overlay->show();
    view.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.window));

    // rgb(55,55,55) over white: alpha 240 gives about 67, alpha 175 about 118.
    struct Expected {
        void (DragDropWidget::*apply)();
        const char* sheet;
        // For alpha 240 the sum is 55 * 240/255 + 255 * 15/255, about 52 + 15 = 67; for 175 it is
        // about 38 + 80 = 118.
        int grey;
    };
    // The drag style comes first so that the second round proves the normal style is restored, not
    // merely left over from construction.
    const Expected states[] = {
        {&DragDropWidget::setDragOverStyle, " background-color: rgba(55,55,55,175)", 118},
        {&DragDropWidget::setNormalStyle, " background-color: rgba(55,55,55,240)", 67},
    };
    EXPECT_EQ(view.overlay->styleSheet(), states[1].sheet) << "a new overlay rests";
    for (const Expected& state : states) {
        (view.overlay->*state.apply)();
        EXPECT_EQ(view.overlay->styleSheet(), state.sheet);
        // This point lies near the corner, away from the centred arrow and text.
        const QColor corner = view.picture().pixelColor(4, 4);
        EXPECT_NEAR(corner.red(), state.grey, 3) << state.sheet;
        EXPECT_EQ(corner.red(), corner.blue());
    }
}

TEST(DragDropWidget, DrawsTheOrangeArrowInTheMiddle) {
    OverlayOnWhite view;
    view.overlay->show();
    view.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.window));

    const QImage picture = view.picture();
    int orange = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The comparison adds 1 or 0. The text colour rgb(241,157,73) passes all four limits,
            // while the grey of about 67 fails the one on red.
            orange += c.red() > 200 && c.green() > 120 && c.green() < 190 && c.blue() < 110;
        }
    }
    // The arrow alone covers well over a thousand pixels; the text adds more.
    EXPECT_GT(orange, 1000);
}

} // namespace
