// The hotspots of a drawn screen: links that wrap, links that meet, objects
// and controls, boxes that scroll; selecting, highlighting and hit-testing
// them; the controls told when their screen shows; the objects signalled.

#include "tests/bookengine/layout/DrawnScreen.h"

#include "bookengine/layout/Control.h"
#include "bookengine/markup/HtmlNameIds.h"

#include <gtest/gtest.h>

using namespace drawnscreen;

namespace {

std::vector<Rect> rectsOf(const RectRegion& region) {
    RectList list;
    region.rectangles(list);
    std::vector<Rect> out;
    for (uint32_t i = 0; i < list.count(); ++i)
        out.push_back(list.at(i));
    return out;
}

// A control that counts what it is told.
class ShownControl : public Control {
public:
    bool hitTest(const Point&) override { return false; }
    Rect layOut(const Rect& available) override { return available; }
    int32_t layer() override { return 0; }
    bool setShown(bool shown) override {
        (shown ? shows : hides) += 1;
        return true;
    }
    int shows = 0;
    int hides = 0;
};

// A form field: interactive, with a control of its own and a focus id.
class FieldObject : public CountingObject {
public:
    FieldObject() : CountingObject(ImageObject::kControlOrMarker) {}
    bool isInteractive() override { return true; }
    Control* control() override { return &field; }
    bool focusId(int32_t& id, int32_t&) override {
        id = 7;
        return true;
    }
    void fireEvent(int32_t code, const int32_t* args) override {
        events.push_back(code);
        argsZero = argsZero && args && args[0] == 0 && args[1] == 0;
    }
    ShownControl field;
    std::vector<int32_t> events;
    bool argsZero = true;
};

// A container that keeps the focus of its children, as a page view does.
class FocusScope : public ContainerControl {
public:
    bool isFocusScope() override { return true; }
    bool hitTest(const Point&) override { return false; }
    Rect layOut(const Rect& available) override { return available; }
    int32_t layer() override { return 0; }
};

class Hotspots : public DrawnScreenTest {};

} // namespace

TEST_F(Hotspots, ALinkThatWrapsIsOneHotspotWithARectanglePerLineAndItsHyphen) {
    LinkTarget* link = makeLink(LinkTarget::kUrl, u"next.html");
    ScreenWriter w = write();
    w.line(0);
    w.word(u"see");
    w.space();
    w.style(link);
    w.word(u"lin");
    w.hyphen(); // the linked word was broken here
    w.line(kLineHeight, 2, 1);
    w.word(u"ked");
    w.style();
    w.space();
    w.word(u"on");
    w.end();
    link->release();
    markDrawn();

    TypedSegmentedArray<RectRegion>* hotspots = context.currentHotspots();
    ASSERT_NE(hotspots, nullptr);
    ASSERT_EQ(hotspots->count(), 1u);
    const RectRegion& hotspot = hotspots->at(0);
    EXPECT_EQ(hotspot.kind(), RectRegion::kList);
    // "lin-" from the pen after "see ", then "ked" within the text area of a
    // line with space above and below.
    EXPECT_EQ(rectsOf(hotspot),
              (std::vector<Rect>{{40, 0, 40, kLineHeight}, {0, kLineHeight + 2, 30, kLineHeight}}));
    ASSERT_NE(hotspot.link(), nullptr);
    EXPECT_EQ(hotspot.link()->text, WideString(u"next.html"));
    WideString address;
    ASSERT_TRUE(context.selectHotspot(0));
    EXPECT_TRUE(context.focusedLinkAddress(address));
    EXPECT_EQ(address, WideString(u"next.html"));
}

TEST_F(Hotspots, LinksThatMeetObjectsAndControlsEachHaveTheirOwn) {
    LinkTarget* first = makeLink(LinkTarget::kUrl, u"a");
    LinkTarget* second = makeLink(LinkTarget::kUrl, u"b");
    auto* picture = new CountingObject(ImageObject::kPicture);
    auto* field = new FieldObject;
    ScreenWriter w = write();
    w.line(0);
    w.style(first);
    w.word(u"ab");
    w.style(second); // straight from one link to the next
    w.word(u"cd");
    w.object(picture, Rect{150, 40, 20, 20}, false); // a picture placed under the link
    w.style();
    w.word(u"ef");
    w.object(field, Rect{0, 0, 30, 12}, true);
    w.end();
    first->release();
    second->release();
    picture->release();
    markDrawn();

    TypedSegmentedArray<RectRegion>* hotspots = context.currentHotspots();
    ASSERT_NE(hotspots, nullptr);
    ASSERT_EQ(hotspots->count(), 4u);
    const RectRegion& a = hotspots->at(0);
    const RectRegion& placed = hotspots->at(1);
    const RectRegion& b = hotspots->at(2);
    const RectRegion& control = hotspots->at(3);
    EXPECT_EQ(rectsOf(a), std::vector<Rect>{Rect(0, 0, 20, kLineHeight)});
    EXPECT_EQ(a.link()->text, WideString(u"a"));
    // The picture is a hotspot of its own with the open link; the span it
    // sits in closes after it.
    EXPECT_EQ(rectsOf(placed), std::vector<Rect>{Rect(150, 40, 20, 20)});
    EXPECT_EQ(placed.link(), b.link());
    EXPECT_EQ(rectsOf(b), std::vector<Rect>{Rect(20, 0, 20, kLineHeight)});
    EXPECT_EQ(b.link()->text, WideString(u"b"));
    EXPECT_EQ(control.object(), field);
    EXPECT_EQ(control.link(), nullptr);
    EXPECT_EQ(control.flags(), 7);
    EXPECT_EQ(rectsOf(control), std::vector<Rect>{Rect(60, 0, 30, 12)});
    field->release();
}

TEST_F(Hotspots, ALinkInAScrolledBoxMovesWithTheScrollAndIsCutToTheBox) {
    LinkTarget* link = makeLink(LinkTarget::kUrl, u"in box");
    ScreenWriter w = write();
    const uint32_t id = w.box(Rect{0, 0, 100, 20}, Size{100, 60});
    w.line(0);
    w.word(u"top");
    w.line(kLineHeight);
    w.style(link);
    w.word(u"linked"); // laid out at y 13, scrolled up by 6: 7 .. 20
    w.style();
    w.line(2 * kLineHeight);
    w.word(u"below");
    w.breakItem(BreakItem::kBoxEnd);
    w.end();
    link->release();
    ScrollBoxEntry box;
    box.boxId = id;
    box.currentY = 6;
    box.largestY = 40;
    page().boxes.append(box);
    markDrawn();

    TypedSegmentedArray<RectRegion>* hotspots = context.currentHotspots();
    ASSERT_NE(hotspots, nullptr);
    ASSERT_EQ(hotspots->count(), 1u);
    EXPECT_EQ(rectsOf(hotspots->at(0)), std::vector<Rect>{Rect(0, 7, 60, kLineHeight)});

    // Scrolled further, the line is cut at the box's top.
    page().boxes.at(0).currentY = 20;
    context.invalidateCurrentScreen();
    hotspots = context.currentHotspots();
    ASSERT_NE(hotspots, nullptr);
    ASSERT_EQ(hotspots->count(), 1u);
    EXPECT_EQ(rectsOf(hotspots->at(0)), std::vector<Rect>{Rect(0, 0, 60, 6)});
}

TEST_F(Hotspots, SelectingClampsTheIndexBeforeDrawingAndHighlightsByInverting) {
    LinkTarget* links[3] = {makeLink(1, u"1"), makeLink(1, u"2"), makeLink(1, u"3")};
    ScreenWriter w = write();
    for (int i = 0; i < 3; ++i) {
        w.line(i * 20);
        w.style(links[i]);
        w.word(u"link");
        w.style();
        links[i]->release();
    }
    w.end();
    markDrawn();
    keepPage();
    const Rect third(0, 40, 40, kLineHeight);
    const Rect second(0, 20, 40, kLineHeight);

    struct Case {
        int32_t index;
        int32_t selected;
        std::vector<Rect> inverted;
    } cases[] = {
        {1000, 2, {third}}, // past the list: the last
        {-5, -1, {}},       // below -1: none, the highlight taken away
        {1, 1, {second}},   {2, 2, {third}}, {-1, -1, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(context.selectHotspot(c.index));
        EXPECT_EQ(context.selectedHotspot(), c.selected) << c.index;
        EXPECT_EQ(pixels(), pageWithInverted(c.inverted))
            << c.index << ": " << firstDifference(pixels(), pageWithInverted(c.inverted));
    }
    // The selected hotspot is drawn once more where page drawing asks for it.
    ASSERT_TRUE(context.selectHotspot(0));
    EXPECT_EQ(page().selectedHotspot, 0);
    window->beginPaint(0);
    context.drawHotspotsAndSelection(screen());
    window->endPaint();
    EXPECT_EQ(pixels(), untouched); // inverted twice
}

TEST_F(Hotspots, WithoutHotspotsTheIndexIsOnlyStored) {
    ScreenWriter w = write();
    w.line(0);
    w.word(u"plain");
    w.end();
    keepPage();
    // Not drawn yet: nothing to clamp against, nothing drawn.
    EXPECT_EQ(context.currentHotspots(), nullptr);
    ASSERT_TRUE(context.selectHotspot(1000));
    EXPECT_EQ(context.selectedHotspot(), 1000);
    ASSERT_TRUE(context.selectHotspot(-7));
    EXPECT_EQ(context.selectedHotspot(), -1);
    // Drawn, a screen without hotspots selects none.
    markDrawn();
    ASSERT_TRUE(context.selectHotspot(1000));
    EXPECT_EQ(context.selectedHotspot(), -1);
    EXPECT_EQ(pixels(), untouched);
}

TEST_F(Hotspots, HitTestsFindTheHotspotUnderThePointWithAMargin) {
    LinkTarget* link = makeLink(1, u"x");
    ScreenWriter w = write();
    w.line(0);
    w.word(u"ab");
    w.style(link);
    w.word(u"cd");
    w.style();
    w.end();
    link->release();
    markDrawn();
    EXPECT_EQ(context.hotspotAt(Point{25, 5}, 0), 0);
    EXPECT_EQ(context.hotspotAt(Point{18, 5}, 0), -1);
    EXPECT_EQ(context.hotspotAt(Point{18, 5}, 2), 0);
    EXPECT_EQ(context.hotspotAt(Point{17, 5}, 2), -1);
}

TEST_F(Hotspots, ControlsFollowTheirScreenAndObjectsAreSignalledShown) {
    auto* field = new FieldObject;
    auto* picture = new CountingObject(ImageObject::kPicture);
    ScreenWriter w = write();
    w.line(0);
    w.object(field, Rect{0, 0, 30, 12}, true);
    w.object(picture, Rect{100, 0, 20, 20}, false);
    w.end();
    // A screen never drawn tells its controls nothing.
    ASSERT_TRUE(context.showCurrentScreen());
    ASSERT_TRUE(context.setScreenState(0, kScreenHidden));
    EXPECT_EQ(field->field.shows + field->field.hides, 0);
    markDrawn();
    ASSERT_TRUE(context.showCurrentScreen());
    EXPECT_EQ(field->field.shows, 1);
    ASSERT_TRUE(context.setScreenState(0, kScreenHidden));
    EXPECT_EQ(field->field.hides, 1);
    ASSERT_TRUE(context.showCurrentScreen());

    // Every object of the screen shown hears event 4, and the references
    // handed out are given back.
    const int32_t before = field->references();
    ASSERT_TRUE(context.visitPageObjects(signalImageObject));
    EXPECT_EQ(field->events, std::vector<int32_t>{4});
    EXPECT_TRUE(field->argsZero);
    EXPECT_EQ(field->references(), before);
    picture->release();
    field->release();
}

namespace {

LayoutContext* g_moving = nullptr;
int g_visits = 0;

// A callback that leaves the page, as a script might.
void leaveThePage(ImageObject* object) {
    ++g_visits;
    g_moving->setCurrentPosition(12345);
    object->release();
}

} // namespace

TEST_F(Hotspots, VisitingStopsWhenTheCurrentScreenChanges) {
    ScreenWriter w = write();
    w.line(0);
    for (int i = 0; i < 3; ++i) {
        auto* object = new CountingObject(ImageObject::kPicture);
        w.object(object, Rect{i * 30, 0, 20, 20}, false);
        object->release();
    }
    w.end();
    g_moving = &context;
    g_visits = 0;
    EXPECT_TRUE(context.visitPageObjects(leaveThePage));
    EXPECT_EQ(g_visits, 1);
    EXPECT_FALSE(context.visitPageObjects(leaveThePage)); // no screen shows 12345
}

TEST_F(DrawnPage, HotspotsComeFromWhereTheRunsWereDrawn) {
    std::vector<uint32_t> runs;
    ScreenLayout* screen = layOut(kLinkedPage, runs);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(runs.size(), 4u);                     // "aaaa bbbb" and "cccc dddd"
    EXPECT_EQ(context->currentHotspots(), nullptr); // not drawn yet
    ASSERT_TRUE(draw());
    TypedSegmentedArray<RectRegion>* hotspots = context->currentHotspots();
    ASSERT_NE(hotspots, nullptr);
    ASSERT_EQ(hotspots->count(), 1u);
    EXPECT_EQ(rectsOf(hotspots->at(0)), (std::vector<Rect>{{70, 0, 40, 13}, {20, 13, 40, 13}}));
    ASSERT_NE(hotspots->at(0).link(), nullptr);
    EXPECT_EQ(hotspots->at(0).link()->kind, LinkTarget::kUrl);
}

TEST_F(DrawnPage, AnnotationMarksGiveNoteLinksAndFrames) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t style;
        bool withNote;
        size_t first, last; // the runs the mark covers
    } cases[] = {
        {"marker", 2, 0x10, false, 0, 0},
        {"note", 16, 0x10, true, 3, 3},
        {"margin bar", 32, 0x20, false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> runs;
        ScreenLayout* screen = layOut(kLinkedPage, runs);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(runs.size(), 4u);
        annotations->resetForLayoutMode(); // the marks of the case before go
        const uint32_t id =
            annotations->addMark(runs[c.first], runs[c.last] + 4, 0, 0, c.style, c.kind);
        ASSERT_NE(id, ~0u);
        if (c.withNote)
            annotations->setLinkedMark(id, annotations->addMark(0, 0, 0, 0, 0, 0x4000));
        ASSERT_TRUE(draw());
        TypedSegmentedArray<RectRegion>* hotspots = context->currentHotspots();
        ASSERT_NE(hotspots, nullptr);
        ASSERT_EQ(hotspots->count(), 2u);
        EXPECT_EQ(hotspots->at(0).link()->kind, LinkTarget::kUrl); // the page's own link first
        const RectRegion& mark = hotspots->at(1);
        ASSERT_NE(mark.link(), nullptr);
        EXPECT_EQ(mark.link()->kind, LinkTarget::kAnnotation);
        EXPECT_EQ(mark.link()->position, static_cast<int32_t>(id));
        EXPECT_EQ(mark.kind(), RectRegion::kSingle);
        const Rect r = mark.rect();
        if (c.withNote) {
            // The note's link over the marked text.
            EXPECT_EQ(mark.link()->objectId, 24);
            EXPECT_EQ(mark.link()->functionId, 80);
            EXPECT_EQ(r, Rect(70, 13, 40, 13));
        } else {
            // The frame: the mark's square at its first run, or the margin
            // bar left of the column over both lines.
            EXPECT_EQ(mark.link()->objectId, 25);
            EXPECT_EQ(mark.link()->functionId, 71);
            if (c.kind == 2) {
                EXPECT_EQ(r.x, 20);
                EXPECT_EQ(r.y, 0);
            } else {
                EXPECT_LE(r.x + r.width, 20);
                EXPECT_GT(r.width, 0);
                EXPECT_EQ(r.y, 0);
                EXPECT_EQ(r.height, 26);
            }
            EXPECT_EQ(mark.flags(), static_cast<int32_t>(c.style));
        }
    }
}

TEST_F(Hotspots, AFieldTakesTheFocusInsteadOfAHighlight) {
    auto* field = new FieldObject;
    FocusScope scope;
    ASSERT_TRUE(field->field.setParent(&scope));
    LinkTarget* link = makeLink(LinkTarget::kUrl, u"a");
    ScreenWriter w = write();
    w.line(0);
    w.object(field, Rect{0, 0, 30, 12}, true);
    w.style(link);
    w.word(u"link");
    w.style();
    w.end();
    link->release();
    markDrawn();
    keepPage();

    ASSERT_TRUE(context.selectHotspot(0, false, true));
    EXPECT_TRUE(field->field.hasFocus());
    EXPECT_EQ(pixels(), untouched); // the field shows its own focus
    ASSERT_TRUE(context.selectHotspot(1, false, true));
    EXPECT_FALSE(field->field.hasFocus());
    EXPECT_EQ(pixels(), pageWithInverted({{30, 0, 40, kLineHeight}}));
    // Remembered, the old index comes back on reselecting.
    ASSERT_TRUE(context.selectHotspot(0, true, false));
    ASSERT_TRUE(context.selectHotspot(-1, true, false));
    context.reselectPendingHotspot();
    EXPECT_EQ(context.selectedHotspot(), 0);
    field->field.setParent(nullptr);
    field->release();
}

TEST(InsideTable, LooksForATableAmongTheOpenElements) {
    struct Case {
        const char* name;
        std::vector<uint32_t> open; // outermost first
        bool inside;
    } cases[] = {
        {"nothing open", {}, false},
        {"a paragraph", {kHtmlBody, kHtmlP}, false},
        {"a cell", {kHtmlBody, kHtmlTable, kHtmlTr, kHtmlTd}, true},
        {"a paragraph in a cell", {kHtmlBody, kHtmlTable, kHtmlTr, kHtmlTd, kHtmlP}, true},
        {"the table itself, outermost", {kHtmlTable}, true},
    };
    for (const Case& c : cases) {
        ElementTable elements;
        for (uint32_t id : c.open) {
            markuptest::FakeTag tag(id, {});
            ASSERT_TRUE(elements.addElement(tag, ElementState())) << c.name;
        }
        EXPECT_EQ(LayoutContext::insideTable(elements), c.inside) << c.name;
    }
}
