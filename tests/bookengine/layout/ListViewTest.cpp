// The list view over an in-memory collection, laid out in a drawing window
// with the box font: rows, keys, commands, scrolling, the scroll buttons'
// repeat and the view state.

#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/bookengine/layout/MemoryCollection.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ListView.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"

#include <memory>
#include <vector>

namespace {

struct Chosen : ListViewListener {
    void itemChosen(const CollectionPosition& p) override { chosen.push_back(p.entry); }
    std::vector<int32_t> chosen;
};

// The list's owner: commands of a list that passes them up come back.
class Owner : public ContainerControl {
public:
    ~Owner() override { detachFromParent(); }
    void executeCommand(int32_t command) override {
        if (list)
            list->executeCommand(command);
    }
    ListView* list = nullptr;
};

// A button that reports its size and nothing else.
class StubButton : public Control {
public:
    ~StubButton() override { detachFromParent(); }
    bool hitTest(const Point&) override { return false; }
    Rect layOut(const Rect& r) override {
        placed = r;
        return r;
    }
    int32_t layer() override { return 0; }
    bool getBounds(Rect& out) override {
        out = Rect{0, 0, 10, 10};
        return true;
    }
    Rect placed;
};

class ButtonedList : public ListView {
public:
    using ListView::ListView;
    Control* makeScrollButton(bool) override { return new StubButton; }
};

class ListFixture : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        window = std::make_unique<GdiWindow>(&fonts);
        ASSERT_NE(window->makeBitmapSurface(&bitmap, Size{120, 80}), nullptr);
        window->attachTargetContext(&bitmap);
    }
    void TearDown() override {
        list.reset();
        owner.detachFromParent();
        window.reset();
        bitmap.releaseDC();
        FontFolderTest::TearDown();
    }
    // A list of n entries in a 120 x 52 window area: 4 rows of 13 pixels.
    ListView& make(int entries, int variant = 0, bool buttons = false) {
        auto* collection = new MemoryCollection(entries);
        if (buttons)
            list = std::make_unique<ButtonedList>(&platform, 0);
        else
            list = std::make_unique<ListView>(&platform, 0);
        list->setStyle(variant, variant);
        list->setFontSpec(FontSpec{-13, 0, 0});
        list->setCollection(collection);
        collection->release();
        owner.list = list.get();
        EXPECT_TRUE(owner.setParent(window.get()));
        EXPECT_TRUE(list->setParent(&owner));
        list->layOut(Rect{0, 0, 120, 52});
        list->setShown(true);
        return *list;
    }
    FontList fonts;
    GenericPlatform platform;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap bitmap;
    Owner owner;
    std::unique_ptr<ListView> list;
};

TEST_F(ListFixture, RowsFillTheListAndCommandsPageAndStep) {
    ListView& l = make(10);
    l.paint(nullptr);
    ASSERT_EQ(l.rowCount(), 4u);
    EXPECT_EQ(l.item(0).position.entry, 0);
    EXPECT_EQ(l.item(1).rowRect.y, 13);
    EXPECT_FALSE(l.moreBefore());
    EXPECT_TRUE(l.moreAfter());
    struct Step {
        int32_t command;
        int32_t first;
    };
    const Step steps[] = {{66, 4}, {66, 8}, {66, 8}, {67, 4},  {68, 5},
                          {69, 4}, {70, 7}, {71, 4}, {106, 0}, {69, 0}};
    for (const Step& s : steps) {
        l.executeCommand(s.command);
        EXPECT_EQ(l.item(0).position.entry, s.first) << s.command;
    }
    // Command 69 with the current row on the last row keeps it there.
    l.executeCommand(68);
    l.setCurrentItem(3, ListView::kTextPart);
    l.executeCommand(69);
    EXPECT_EQ(l.currentRow(), 3);
    int32_t first = 0, shown = 0, total = 0;
    EXPECT_TRUE(l.scrollInfo(first, shown, total));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(total, 10);
}

TEST_F(ListFixture, EmptyAndShortListsIgnoreKeysAndCommands) {
    ListView& empty = make(0);
    empty.paint(nullptr);
    EXPECT_EQ(empty.rowCount(), 0u);
    KeyEvent key;
    key.key = 1035;
    EXPECT_FALSE(empty.handleKey(key));
    empty.executeCommand(66);
    EXPECT_EQ(empty.rowCount(), 0u);
    ListView& two = make(2);
    two.paint(nullptr);
    ASSERT_EQ(two.rowCount(), 2u);
    two.executeCommand(70); // fewer than three rows
    EXPECT_EQ(two.item(0).position.entry, 0);
}

TEST_F(ListFixture, KeysMoveTheCurrentRowAndPageAtTheEnds) {
    ListView& l = make(10);
    Chosen owner;
    l.setListener(&owner);
    l.paint(nullptr);
    KeyEvent down;
    down.key = 1035;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(l.handleKey(down));
    // Past the fourth row the list pages: entry 4 is the first and current.
    EXPECT_EQ(l.item(0).position.entry, 4);
    EXPECT_EQ(l.currentRow(), 0);
    EXPECT_EQ(owner.chosen, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // A key from a row of codes: variant 0 reads column 8, variant 1 column 6.
    uint32_t row[9] = {0, 0, 0, 0, 0, 0, 23, 0, 1036};
    KeyEvent coded;
    coded.flags = KeyEvent::kKeyFromRow;
    coded.keyRow = row;
    EXPECT_TRUE(l.handleKey(coded));
    EXPECT_EQ(l.keyColumn(), 8);
    EXPECT_EQ(l.item(0).position.entry, 0); // stepped back over the page
    ListView& styled = make(10, 1);
    EXPECT_EQ(styled.keyColumn(), 6);
}

TEST_F(ListFixture, AViewStateRestoredBeforeTheFirstLayoutShowsItsRow) {
    ByteStream saved;
    {
        ListView& l = make(10);
        l.paint(nullptr);
        l.executeCommand(66);
        l.setCurrentItem(2, ListView::kTextPart);
        ASSERT_TRUE(l.saveViewState(saved));
    }
    ListView& fresh = make(10);
    saved.rewind();
    ASSERT_TRUE(fresh.restoreViewState(saved));
    EXPECT_EQ(fresh.rowCount(), 0u);
    fresh.paint(nullptr);
    EXPECT_EQ(fresh.item(0).position.entry, 4);
    EXPECT_EQ(fresh.currentRow(), 2);
    CollectionPosition current;
    ASSERT_TRUE(fresh.currentItemKey(current));
    EXPECT_EQ(current.entry, 6);
    // Refused: a first entry beyond the count, a row below -1, a bad part,
    // too few bytes; a refusal changes nothing.
    const uint32_t refused[][3] = {{10, 0, 1}, {3, 0xFFFFFFFE, 1}, {3, 0, 3}};
    for (const auto& words : refused) {
        ByteStream s;
        for (uint32_t w : words)
            s.writeUInt32(w);
        EXPECT_FALSE(fresh.restoreViewState(s));
        EXPECT_EQ(fresh.firstShown().entry, 4);
    }
    ByteStream shortStream;
    shortStream.writeUInt32(1);
    EXPECT_FALSE(fresh.restoreViewState(shortStream));
    // A row beyond the rows shown is cleared by the layout.
    ByteStream far;
    far.writeUInt32(0);
    far.writeUInt32(40);
    far.writeUInt32(1);
    ASSERT_TRUE(fresh.restoreViewState(far));
    fresh.paint(nullptr);
    EXPECT_EQ(fresh.currentRow(), -1);
}

TEST_F(ListFixture, WithoutButtonsTheColumnIsDroppedAndAHeldButtonAccelerates) {
    ListView& plain = make(10, 1);
    EXPECT_FALSE(plain.scrollButtons());
    EXPECT_EQ(plain.upButton(), nullptr);
    ListView& l = make(40, 1, true);
    ASSERT_TRUE(l.scrollButtons());
    ASSERT_NE(l.downButton(), nullptr);
    l.paint(nullptr);
    EXPECT_EQ(l.item(0).rowRect.width, 120 - 16); // the buttons' column
    // Each repeat scrolls repeatCount / 8 + 1 rows.
    const int32_t expectedCounts[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12};
    const int32_t expectedFirst[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13};
    for (int i = 0; i < 10; ++i) {
        l.controlEvent(l.downButton(), ListView::kButtonRepeat);
        EXPECT_EQ(l.repeatCount(), expectedCounts[i]) << i;
        EXPECT_EQ(l.firstShown().entry, expectedFirst[i]) << i;
    }
    l.controlEvent(l.downButton(), ListView::kButtonReleased);
    EXPECT_EQ(l.repeatCount(), 0);
    l.controlEvent(l.upButton(), ListView::kButtonRepeat);
    EXPECT_EQ(l.firstShown().entry, 12);
}

TEST_F(ListFixture, APressAndReleaseOnARowChoosesItsEntry) {
    ListView& l = make(10);
    Chosen owner;
    l.setListener(&owner);
    l.paint(nullptr);
    const Rect text = l.item(1).textRect;
    const Point p{text.x + 1, text.y + 1};
    EXPECT_TRUE(window->pointerDownAt(p));
    EXPECT_EQ(l.currentRow(), 1);
    EXPECT_TRUE(window->pointerUpAt(p));
    EXPECT_EQ(owner.chosen, (std::vector<int32_t>{1}));
    // showPosition centres an entry and makes it current.
    l.showPosition(nullptr, CollectionPosition::at(7), true);
    CollectionPosition current;
    ASSERT_TRUE(l.currentItemKey(current));
    EXPECT_EQ(current.entry, 7);
    EXPECT_GE(l.currentRow(), 1);
}

} // namespace
