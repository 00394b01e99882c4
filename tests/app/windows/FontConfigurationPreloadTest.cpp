#include "app/windows/FontConfigurationPreload.h"

#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The program leaves main early on a failed start without waiting: the preload must then join
// its thread itself instead of ending the process.
TEST(FontConfigurationPreloadTest, IsJoinedWhetherOrNotItWasWaitedFor) {
    { PWG::FontConfigurationPreload unwaited; }
    PWG::FontConfigurationPreload waited;
    waited.wait();
    waited.wait();
}

// The toolkit takes the preloaded configuration: text is measured with a real face.
TEST(FontConfigurationPreloadTest, TheToolkitMeasuresTextAfterThePreload) {
    PWG::FontConfigurationPreload preload;
    preload.wait();
    QLabel label(QStringLiteral("Register"));
    EXPECT_GT(QFontMetrics(label.font()).horizontalAdvance(label.text()), 0);
    EXPECT_GT(label.sizeHint().height(), 0);
}

} // namespace
