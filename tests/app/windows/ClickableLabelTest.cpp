/*
 * Feeds mouse events to a ClickableLabel and compares the names of the signals it emits, in order,
 * with an expected list. The table-driven test turns the steps of each case into QMouseEvents sent
 * straight to the label, while record() ties the signals to a string log that the test reads at
 * the end. Two plain tests cover what the table leaves out: enter and leave events, and a click
 * sent by QTest to a label in a shown window.
 */
#include "app/windows/ClickableLabel.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

namespace {

// These points are in the label's own coordinates, where x runs from 0 to 99 and y from 0 to 19.
const QPoint inside(10, 10);
const QPoint outside(150, 10);
// Since the last column inside is 99, x = 100 catches a bounds check that wrongly counts the width
// itself as inside.
const QPoint justOutside(100, 10); // the label is 100 pixels wide

struct Step {
    QEvent::Type type;
    Qt::MouseButton button;
    QPoint position;
};

Step press(Qt::MouseButton button = Qt::LeftButton, QPoint at = inside) {
    return {QEvent::MouseButtonPress, button, at};
}
Step release(Qt::MouseButton button = Qt::LeftButton, QPoint at = inside) {
    return {QEvent::MouseButtonRelease, button, at};
}
Step doubleClick(Qt::MouseButton button = Qt::LeftButton) {
    return {QEvent::MouseButtonDblClick, button, inside};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    // The trailing underscore is needed because Qt defines signals as a macro.
    QStringList signals_;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ClickableLabelEvents : public ::testing::TestWithParam<Case> {};

// Records every signal of the label by name, in the order they come.
QStringList* record(ClickableLabel& label) {
    // The log lives on the heap because the lambdas use it after this function returns. The
    // label's destruction frees it, so a caller may read it only while the label exists and must
    // not delete it.
    auto* log = new QStringList;
    QObject::connect(&label, &QObject::destroyed, [log] { delete log; });
    QObject::connect(&label, &ClickableLabel::pressed, [log] { *log << "pressed"; });
    QObject::connect(&label, &ClickableLabel::released, [log] { *log << "released"; });
    QObject::connect(&label, &ClickableLabel::clicked, [log] { *log << "clicked"; });
    QObject::connect(&label, &ClickableLabel::doubleClicked, [log] { *log << "doubleClicked"; });
    QObject::connect(&label, &ClickableLabel::mouseOver, [log] { *log << "mouseOver"; });
    QObject::connect(&label, &ClickableLabel::mouseOut, [log] { *log << "mouseOut"; });
    return log;
}

TEST_P(ClickableLabelEvents, EmitsSignalsInOrder) {
    const Case& c = GetParam();
    ClickableLabel label;
    label.resize(100, 20);
    QStringList* log = record(label);

    // Qt reports the buttons still down after the event, so a press counts its own button and a
    // release does not. For left press, right press, left release, this holds left, then both,
    // then right.
    Qt::MouseButtons held;
    for (const Step& step : c.steps) {
        if (step.type == QEvent::MouseButtonRelease) {
            held &= ~step.button;
        } else {
            held |= step.button;
        }
        QMouseEvent event(step.type, QPointF(step.position),
                          QPointF(label.mapToGlobal(step.position)), step.button, held,
                          Qt::NoModifier);
        // Sending directly skips hit testing and needs no visible window, so the label gets a
        // release at x = 150 just as it would while holding the mouse grab.
        QCoreApplication::sendEvent(&label, &event);
    }
    EXPECT_EQ(*log, c.signals_) << c.name;
}

// Qt sends a double click in place of the second press, so the left sequence expects doubleClicked
// and pressed from that one event. In each click, clicked comes before released.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ClickableLabelEvents,
    ::testing::Values(Case{"left press and release inside",
                           {press(), release()},
                           {"pressed", "clicked", "released"}},
                      Case{"release outside",
                           {press(), release(Qt::LeftButton, outside)},
                           {"pressed", "released"}},
                      Case{"release on the first pixel past the edge",
                           {press(), release(Qt::LeftButton, justOutside)},
                           {"pressed", "released"}},
                      Case{"release with no press before it", {release()}, {"released"}},
                      Case{"right button",
                           {press(Qt::RightButton), release(Qt::RightButton)},
                           {"pressed", "released"}},
                      Case{"right press cancels a left press",
                           {press(), press(Qt::RightButton), release()},
                           {"pressed", "pressed", "released"}},
                      Case{"left double click",
                           {press(), release(), doubleClick(), release()},
                           {"pressed", "clicked", "released", "doubleClicked", "pressed", "clicked",
                            "released"}},
                      Case{"right double click",
                           {press(Qt::RightButton), release(Qt::RightButton),
                            doubleClick(Qt::RightButton), release(Qt::RightButton)},
                           {"pressed", "released", "pressed", "released"}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // GoogleTest takes only letters, digits and underscores here, so "right button" becomes
        // "right_button". Names must stay distinct after this change.
        std::string name;
        for (const char* p = info.param.name; *p; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST(ClickableLabel, ReportsTheMouseEnteringAndLeaving) {
    ClickableLabel label;
    label.resize(100, 20);
    QStringList* log = record(label);

    QEnterEvent enter{QPointF(inside), QPointF(inside), QPointF(label.mapToGlobal(inside))};
    QCoreApplication::sendEvent(&label, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&label, &leave);

    EXPECT_EQ(*log, QStringList({"mouseOver", "mouseOut"}));
}

TEST(ClickableLabel, ClicksOnceThroughRealMouseInput) {
    QWidget window;
    auto* label = new ClickableLabel(&window);
    label->setText(QStringLiteral("Wi-Fi (FREE)"));
    label->setGeometry(10, 10, 100, 20);
    window.resize(200, 50);
    window.show();
    // The click below needs a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList* log = record(*label);

    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, inside);

    // The pointer may also enter the label on the way; only the buttons count here.
    log->removeAll("mouseOver");
    log->removeAll("mouseOut");
    EXPECT_EQ(*log, QStringList({"pressed", "clicked", "released"}));
}

} // namespace
