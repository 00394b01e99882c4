// The frame container: extents by size rule along either axis, content-sized
// frames, the focus link through nested containers, and removal with the
// deleter.

#include <gtest/gtest.h>

#include "bookengine/layout/FrameContainer.h"

#include <memory>
#include <vector>

namespace {

class Pane : public Control {
public:
    ~Pane() override { detachFromParent(); }
    bool hitTest(const Point&) override { return false; }
    Rect layOut(const Rect& available) override {
        area = available;
        return available;
    }
    int32_t layer() override { return 0; }
    Rect area;
};

struct View : FrameView {
    int32_t setViewSize(int32_t width, int32_t height) override {
        asked.push_back({width, height});
        return pageHeight;
    }
    int32_t pageHeight = 0;
    std::vector<std::vector<int32_t>> asked;
};

TEST(FrameContainer, ExtentsFollowTheSizeRules) {
    struct Case {
        bool vertical;
        std::vector<std::vector<int32_t>> frames; // size type, size
        int32_t unit;
        std::vector<int32_t> extents;
    };
    const Case cases[] = {
        // 25 %, 100 px and shares 1 and 2 of the 275 left: the remainder
        // of 275 / 3 goes to the last share.
        {true, {{0, 25}, {1, 100}, {3, 1}, {3, 2}}, 0, {125, 100, 91, 184}},
        {false, {{2, 3}, {3, 1}}, 40, {120, 180}},
        // Without shares nothing is corrected.
        {true, {{1, 600}, {0, 10}}, 0, {600, 50}},
    };
    for (const Case& c : cases) {
        // The panes outlive the container, which lets them go first.
        std::vector<std::unique_ptr<Pane>> panes;
        FrameContainer box;
        box.setVertical(c.vertical);
        box.setUnit(c.unit);
        for (const auto& f : c.frames) {
            panes.push_back(std::make_unique<Pane>());
            ASSERT_TRUE(box.addFrame(panes.back().get(), nullptr, WideString(u"f")));
            box.frame(box.frameCount() - 1).sizeType = f[0];
            box.frame(box.frameCount() - 1).size = f[1];
        }
        const Rect area = c.vertical ? Rect{10, 20, 300, 500} : Rect{10, 20, 300, 500};
        EXPECT_EQ(box.layOut(area), area);
        int32_t at = c.vertical ? 20 : 10;
        for (size_t i = 0; i < panes.size(); ++i) {
            const Rect& r = panes[i]->area;
            EXPECT_EQ(c.vertical ? r.height : r.width, c.extents[i]) << i;
            EXPECT_EQ(c.vertical ? r.y : r.x, at) << i;
            EXPECT_EQ(c.vertical ? r.width : r.height, c.vertical ? 300 : 500);
            at += c.extents[i];
        }
    }
}

TEST(FrameContainer, ContentSizedFramesTakeTheirPageHeightAndHugeSizesClamp) {
    FrameContainer box;
    Pane top, rest;
    View view;
    view.pageHeight = 70;
    ASSERT_TRUE(box.addFrame(&top, &view, WideString(u"top")));
    ASSERT_TRUE(box.addFrame(&rest, nullptr, WideString(u"_main")));
    box.frame(0).flags |= FrameContainer::kContentSized;
    box.layOut(Rect{0, 0, 200, 300});
    EXPECT_EQ(view.asked, (std::vector<std::vector<int32_t>>{{200, 300}}));
    EXPECT_EQ(top.area.height, 70);
    EXPECT_EQ(rest.area, (Rect{0, 70, 200, 230}));
    // A view without a layout gives 0; units far beyond 32 bits clamp.
    view.pageHeight = 0;
    box.frame(0).flags |= FrameContainer::kContentSized;
    box.frame(1).sizeType = FrameContainer::kUnits;
    box.frame(1).size = 70000;
    box.setUnit(70000);
    box.layOut(Rect{0, 0, 200, 300});
    EXPECT_EQ(top.area.height, 0);
    EXPECT_EQ(rest.area.height, INT32_MAX);
    box.removeAllFrames();
}

TEST(FrameContainer, TheFocusedFrameIsFoundTwoContainersDown) {
    auto outer = std::make_unique<FrameContainer>();
    auto* middle = new FrameContainer;
    auto* inner = new FrameContainer;
    Pane a, b;
    View viewA, viewB;
    ASSERT_TRUE(outer->addFrame(middle, nullptr, WideString(u"m")));
    outer->frame(0).flags = FrameContainer::kNested; // owned
    ASSERT_TRUE(middle->addFrame(inner, nullptr, WideString(u"i")));
    middle->frame(0).flags = FrameContainer::kNested;
    ASSERT_TRUE(inner->addFrame(&a, &viewA, WideString(u"a")));
    ASSERT_TRUE(inner->addFrame(&b, &viewB, WideString(u"b")));
    EXPECT_EQ(outer->focusedFrame(), nullptr);
    inner->focusChild(&b);
    EXPECT_EQ(outer->focusedFrame(), &viewB);
    inner->focusChild(&a);
    EXPECT_EQ(outer->focusedFrame(), &viewA);
    a.dropFocus();
    EXPECT_EQ(outer->focusedFrame(), nullptr);
    // Removing all frames deletes the owned nested containers; the panes,
    // not owned, leave their parent.
    outer->removeAllFrames();
    EXPECT_EQ(outer->frameCount(), 0u);
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(b.parent(), nullptr);
    EXPECT_EQ(outer->childCount(), 0u);
}

} // namespace
