#include "tests/bookengine/layout/PagesTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A list of: line record @10, style @10, run "a" @10, break @11, run "b" @12,
// embedded @13; end position 20.
void buildSample(DisplayList& list, ImageObject* object = nullptr) {
    LineRecord line;
    line.y = 5;
    ASSERT_TRUE(list.append(10, line));
    ASSERT_TRUE(list.appendStyle(10, TextStyle()));
    ASSERT_TRUE(list.appendTextRun(10, TextRun(0, 5, 8, 12, WideString(u"a"))));
    BreakItem space;
    space.type = BreakItem::kSpace;
    ASSERT_TRUE(list.append(11, space));
    ASSERT_TRUE(list.appendTextRun(12, TextRun(10, 5, 8, 12, WideString(u"b"))));
    EmbeddedItem item;
    item.record = 7;
    item.setObject(object);
    ASSERT_TRUE(list.appendEmbedded(13, item));
    list.setEndPosition(20);
}

// The list as "kind@position" words, generated entries marked with "*".
std::string describe(DisplayList& list) {
    std::string out;
    for (DisplayListMark mark(&list); !mark.atEnd(); mark.next()) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(mark.currentKind()) + "@" + std::to_string(mark.currentPosition());
        if (mark.currentEntry() & kDisplayGenerated)
            out += '*';
        if (mark.currentKind() == kDisplayTextRun) {
            const WideString& text = mark.entryOf<TextRun>()->text;
            out += '"';
            for (uint32_t i = 0; i < text.length(); ++i)
                out += static_cast<char>(text.data()[i]);
            out += '"';
        }
    }
    return out + " end@" + std::to_string(list.endPosition());
}

// The text the long list's run at a position holds.
std::u16string runText(uint32_t position) {
    std::u16string out = u"r";
    for (char c : std::to_string(position))
        out += static_cast<char16_t>(c);
    return out;
}

} // namespace

TEST(DisplayListTest, MarksWalkTheItemsAndFindEachRecordByItsKindCounter) {
    DisplayList list;
    buildSample(list);
    EXPECT_EQ(describe(list), "3@10 8@10 7@10\"a\" 2@11 7@12\"b\" 9@13 end@20");

    DisplayListMark mark(&list);
    for (int i = 0; i < 4; ++i)
        mark.next();
    EXPECT_EQ(mark.counter(kDisplayTextRun), 1u);
    ASSERT_EQ(mark.currentKind(), kDisplayTextRun);
    EXPECT_EQ(mark.entryOf<TextRun>()->x, 10);
    mark.next();
    EXPECT_EQ(mark.entryOf<EmbeddedItem>()->record, 7);
    EXPECT_FALSE(mark.atEnd());
    mark.next();
    EXPECT_TRUE(mark.atEnd());
    EXPECT_EQ(mark.currentEntry(), 20u); // the end position stands for the end
    EXPECT_EQ(mark.currentKind(), -1);
    EXPECT_FALSE(mark.next());

    DisplayListMark end(&list);
    end.set();
    EXPECT_EQ(end.index(), mark.index());
    for (int32_t kind = 0; kind < kDisplayKindCount; ++kind)
        EXPECT_EQ(end.counter(kind), mark.counter(kind));
    // Back to the start again.
    int steps = 0;
    while (end.previous())
        ++steps;
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(end.counter(kDisplayTextRun), 0u);
    EXPECT_EQ(end.currentKind(), kDisplayLineRecord);
}

TEST(DisplayListTest, ReadingPastAKindsCountFindsNothingAndLeavesTheListAsItWas) {
    DisplayList list;
    buildSample(list);
    DisplayListMark end(&list);
    end.set();
    EXPECT_EQ(end.entryOf<TableStart>(), nullptr);
    EXPECT_EQ(end.entryOf<TextRun>(), nullptr);
    EXPECT_EQ(list.kindCount(kDisplayTableStart), 0u);
    EXPECT_EQ(end.entryOfKind(kDisplayKindCount), nullptr);
    EXPECT_EQ(end.entryOfKind(-1), nullptr);

    // A mark set before items were removed reads past the new counts.
    DisplayListMark stale(&list);
    stale.set();
    DisplayListMark from(&list);
    from.next();
    list.removeRange(from, stale);
    const std::string before = describe(list);
    EXPECT_EQ(stale.entryOf<EmbeddedItem>(), nullptr);
    EXPECT_EQ(stale.entryOf<TextRun>(), nullptr);
    EXPECT_EQ(list.kindCount(kDisplayTextRun), 0u);
    EXPECT_EQ(list.kindCount(kDisplayEmbeddedItem), 0u);
    EXPECT_EQ(describe(list), before);
}

TEST(DisplayListTest, InsertsAtMarksAndTellsGeneratedFromSourcePositions) {
    DisplayList list;
    list.setEndPosition(40);
    DisplayListMark start(&list);
    ASSERT_TRUE(list.insertAt(start, 30, LineRecord(), true)); // index 0 of an empty list
    EXPECT_FALSE(list.firstSourcePosition(nullptr));
    EXPECT_EQ(list.startPosition(), 40u); // only generated entries

    DisplayListMark end(&list);
    end.set();
    ASSERT_TRUE(list.insertTextRunAt(end, 31, TextRun(0, 0, 1, 1, WideString(u"x"))));
    end.set();
    ASSERT_TRUE(list.appendTextRun(32, TextRun(0, 0, 1, 1, WideString(u"y"))));
    // Before "y" (index 2, one run before it).
    DisplayListMark beforeY(&list);
    beforeY.next();
    beforeY.next();
    ASSERT_TRUE(list.insertTextRunAt(beforeY, 32, TextRun(0, 0, 1, 1, WideString(u"-"))));
    EXPECT_EQ(describe(list), "3@30* 7@31*\"x\" 7@32*\"-\" 7@32\"y\" end@40");
    uint32_t first = 0;
    ASSERT_TRUE(list.firstSourcePosition(&first));
    EXPECT_EQ(first, 32u);

    // Records of kinds 7-9 go only through their own operations.
    EXPECT_FALSE(list.append(kDisplayTextRun, 1, &first));
    EXPECT_FALSE(list.append(kDisplayParagraphFormat, 1, nullptr));
    // A mark of another list is refused.
    DisplayList other;
    DisplayListMark foreign(&other);
    EXPECT_FALSE(list.insertAt(foreign, 1, BreakItem(), false));
}

TEST(DisplayListTest, RemovingItemsReleasesTheirLinksAndObjects) {
    int destroyed = 0;
    auto* object = new CountingObject(ImageObject::kPicture, &destroyed);
    LinkTarget* link = makeLink(LinkTarget::kUrl, u"http://x");
    {
        DisplayList list;
        buildSample(list, object);
        ASSERT_TRUE(list.appendStyle(14, styleWithLink(link)));
        EXPECT_EQ(link->references(), 2);   // ours and the list's
        EXPECT_EQ(object->references(), 2); // ours and the list's

        // Remove the embedded item (index 5).
        DisplayListMark mark(&list);
        for (int i = 0; i < 5; ++i)
            mark.next();
        list.removeAt(mark);
        EXPECT_EQ(object->references(), 1);
        EXPECT_EQ(describe(list), "3@10 8@10 7@10\"a\" 2@11 7@12\"b\" 8@14 end@20");

        // Remove from the first run up to (not including) the second run.
        DisplayListMark from(&list);
        from.next();
        from.next();
        DisplayListMark to = from;
        to.next();
        to.next();
        list.removeRange(from, to);
        EXPECT_EQ(describe(list), "3@10 8@10 7@12\"b\" 8@14 end@20");
        EXPECT_EQ(list.kindCount(kDisplayTextRun), 1u);
        EXPECT_EQ(list.kindCount(kDisplayBreakItem), 0u);
        EXPECT_EQ(link->references(), 2);
    }
    // The list's end releases the rest.
    EXPECT_EQ(link->references(), 1);
    EXPECT_EQ(destroyed, 0);
    object->release();
    EXPECT_EQ(destroyed, 1);
    link->release();
}

// Inserts and removes at marks that jump back and forth over a long list,
// as a layout's do between a line's start and the list's end, checked
// against a plain model after every edit: every record stays in its
// place, and a removed style gives back its link.
TEST(DisplayListTest, EditsAtMarksMovingBackAndForthKeepEveryRecordInOrder) {
    LinkTarget* link = makeLink(LinkTarget::kUrl, u"http://x");
    {
        DisplayList list;
        std::vector<std::string> model; // "kind@position" plus the run's text
        auto word = [](int32_t kind, uint32_t position, bool generated = false) {
            std::string out = std::to_string(kind) + "@" + std::to_string(position);
            if (generated)
                out += '*';
            if (kind == kDisplayTextRun)
                out += "\"r" + std::to_string(position) + "\"";
            return out;
        };
        auto markAt = [&list](uint32_t index) {
            DisplayListMark mark(&list);
            for (uint32_t i = 0; i < index; ++i)
                mark.next();
            return mark;
        };
        auto joined = [&model, &list] {
            std::string out;
            for (const std::string& w : model)
                out += (out.empty() ? "" : " ") + w;
            return out + " end@" + std::to_string(list.endPosition());
        };
        // 300 items of four kinds, then edits at places that move up and down.
        for (uint32_t p = 0; p < 300; ++p) {
            const int32_t kind = p % 4 == 0   ? kDisplayTextStyle
                                 : p % 4 == 1 ? kDisplayTextRun
                                 : p % 4 == 2 ? kDisplayBreakItem
                                              : kDisplayLineRecord;
            if (kind == kDisplayTextStyle)
                ASSERT_TRUE(list.appendStyle(p, styleWithLink(link)));
            else if (kind == kDisplayTextRun)
                ASSERT_TRUE(
                    list.appendTextRun(p, TextRun(0, 0, 1, 1, WideString(runText(p).c_str()))));
            else if (kind == kDisplayBreakItem)
                ASSERT_TRUE(list.append(p, BreakItem()));
            else
                ASSERT_TRUE(list.append(p, LineRecord()));
            model.push_back(word(kind, p));
        }
        EXPECT_EQ(link->references(), 76);
        uint32_t position = 1000;
        const uint32_t places[] = {0, 299, 150, 151, 10, 290, 290, 5, 200, 0, 100, 101, 99};
        for (uint32_t step = 0; step < 40; ++step) {
            const uint32_t at = std::min<uint32_t>(places[step % 13] + step, list.entryCount());
            DisplayListMark mark = markAt(at);
            if (step % 3 == 2 && at < list.entryCount()) {
                list.removeAt(mark);
                model.erase(model.begin() + at);
            } else if (step % 3 == 1) {
                ASSERT_TRUE(list.insertTextRunAt(
                    mark, position, TextRun(0, 0, 1, 1, WideString(runText(position).c_str()))));
                model.insert(model.begin() + at, word(kDisplayTextRun, position, true));
            } else {
                ASSERT_TRUE(list.insertStyleAt(mark, position, TextStyle()));
                model.insert(model.begin() + at, word(kDisplayTextStyle, position, true));
            }
            ++position;
            ASSERT_EQ(describe(list), joined()) << "after edit " << step;
            ASSERT_TRUE(markAt(list.entryCount()).matchesList());
            // Only the styles in the list hold the link, besides us.
            uint32_t linked = 0;
            for (DisplayListMark m(&list); !m.atEnd(); m.next())
                if (m.currentKind() == kDisplayTextStyle && m.entryOf<TextStyle>()->link)
                    ++linked;
            ASSERT_EQ(link->references(), 1 + linked) << "after edit " << step;
        }
        // A range across the middle goes, with the links its styles held.
        const uint32_t before = link->references();
        DisplayListMark from = markAt(40);
        DisplayListMark to = markAt(120);
        uint32_t styles = 0;
        for (DisplayListMark m = from; m.index() < to.index(); m.next())
            if (m.currentKind() == kDisplayTextStyle && m.entryOf<TextStyle>()->link)
                ++styles;
        list.removeRange(from, to);
        model.erase(model.begin() + 40, model.begin() + 120);
        EXPECT_EQ(describe(list), joined());
        EXPECT_EQ(link->references(), before - styles);
    }
    EXPECT_EQ(link->references(), 1);
    link->release();
}

TEST(DisplayListTest, SplitsAtAMark) {
    struct Case {
        const char* name;
        int steps; // entries before the mark; -1 an empty source
        const char* head;
        const char* tail;
    };
    const Case cases[] = {
        {"at the start", 0, " end@10", "3@10 8@10 7@10\"a\" 2@11 7@12\"b\" 9@13 end@20"},
        {"in the middle", 4, "3@10 8@10 7@10\"a\" 2@11 end@12", "7@12\"b\" 9@13 end@20"},
        {"at the end", 6, "3@10 8@10 7@10\"a\" 2@11 7@12\"b\" 9@13 end@20", " end@20"},
        {"empty source", -1, " end@0", " end@0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayList source;
        if (c.steps >= 0)
            buildSample(source);
        DisplayList head;
        DisplayList tail;
        ASSERT_TRUE(tail.appendTextRun(1, TextRun())); // replaced by the split
        DisplayListMark mark(&source);
        for (int i = 0; i < c.steps; ++i)
            mark.next();
        ASSERT_TRUE(DisplayList::splitAt(source, head, tail, mark));
        // The head ends where the tail's first source position is.
        EXPECT_EQ(describe(head), c.head);
        EXPECT_EQ(describe(tail), c.tail);
        EXPECT_EQ(source.entryCount(), 0u);

        // The source may be its own tail, as a screen run keeps the rest
        // of its page: the records it keeps hold their references.
        int destroyed = 0;
        auto* object = new CountingObject(ImageObject::kAudio, &destroyed);
        DisplayList own;
        if (c.steps >= 0)
            buildSample(own, object);
        object->release();
        DisplayList ownHead;
        ASSERT_TRUE(ownHead.appendTextRun(1, TextRun()));
        DisplayListMark ownMark(&own);
        for (int i = 0; i < c.steps; ++i)
            ownMark.next();
        ASSERT_TRUE(DisplayList::splitAt(own, ownHead, own, ownMark));
        EXPECT_EQ(describe(ownHead), c.head);
        EXPECT_EQ(describe(own), c.tail);
        if (c.steps >= 0) {
            EXPECT_EQ(object->references(), 1);
            ownHead.clear();
            own.clear();
            EXPECT_EQ(destroyed, 1);
        }

        // So with an empty head, whichever part is the longer.
        destroyed = 0;
        object = new CountingObject(ImageObject::kAudio, &destroyed);
        DisplayList kept;
        if (c.steps >= 0)
            buildSample(kept, object);
        object->release();
        DisplayList emptyHead;
        DisplayListMark keptMark(&kept);
        for (int i = 0; i < c.steps; ++i)
            keptMark.next();
        ASSERT_TRUE(DisplayList::splitAt(kept, emptyHead, kept, keptMark));
        EXPECT_EQ(describe(emptyHead), c.head);
        EXPECT_EQ(describe(kept), c.tail);
        ASSERT_TRUE(kept.appendTextRun(30, TextRun(0, 0, 1, 1, WideString(u"c"))));
        if (c.steps >= 0) {
            EXPECT_EQ(object->references(), 1);
            emptyHead.clear();
            kept.clear();
            EXPECT_EQ(destroyed, 1);
        }
    }

    // The source may be its own head.
    DisplayList list;
    buildSample(list);
    DisplayList tail;
    DisplayListMark mark(&list);
    for (int i = 0; i < 3; ++i)
        mark.next();
    ASSERT_TRUE(DisplayList::splitAt(list, list, tail, mark));
    EXPECT_EQ(describe(list), "3@10 8@10 7@10\"a\" end@11");
    EXPECT_EQ(describe(tail), "2@11 7@12\"b\" 9@13 end@20");
}

TEST(DisplayListTest, AssignCopiesRecordsWithTheirReferences) {
    int destroyed = 0;
    auto* object = new CountingObject(ImageObject::kAudio, &destroyed);
    DisplayList list;
    buildSample(list, object);
    object->release(); // the list's reference is the only one now
    DisplayList copy;
    ASSERT_TRUE(copy.assign(list));
    EXPECT_EQ(describe(copy), describe(list));
    EXPECT_EQ(object->references(), 2);
    list.clear();
    EXPECT_EQ(list.entryCount(), 0u);
    EXPECT_EQ(list.endPosition(), 0u);
    EXPECT_EQ(destroyed, 0);
    copy.clear();
    EXPECT_EQ(destroyed, 1);
}

namespace {

std::vector<std::string> g_staleReports;

void noteStale(const char* edit, int32_t kind, uint32_t counter, uint32_t actual) {
    g_staleReports.push_back(std::string(edit) + " " + std::to_string(kind) + " " +
                             std::to_string(counter) + "/" + std::to_string(actual));
}

} // namespace

TEST(DisplayListTest, AnEditAtAMarkLeftBehindByAnEarlierEditIsReported) {
    // Seventy items over three blocks of entries; a mark at 50 is left
    // behind when a line record goes in at 10 through another mark.
    DisplayList list;
    for (uint32_t i = 0; i < 70; ++i) {
        BreakItem item;
        item.type = BreakItem::kSpace;
        if (i % 2)
            ASSERT_TRUE(list.append(i, item));
        else
            ASSERT_TRUE(list.appendTextRun(i, TextRun(0, 0, 8, 12, WideString(u"w"))));
    }
    g_staleReports.clear();
    DisplayList::setStaleMarkReporter(&noteStale);
    DisplayListMark early(&list);
    DisplayListMark late(&list);
    for (int i = 0; i < 10; ++i)
        early.next();
    for (int i = 0; i < 50; ++i)
        late.next();
    EXPECT_TRUE(late.matchesList());
    ASSERT_TRUE(list.insertAt(early, 5, LineRecord(), false)); // early matches: nothing reported
    EXPECT_FALSE(late.matchesList());
    list.removeAt(late);
    DisplayList::setStaleMarkReporter(nullptr);
    // The first kind it counts wrong: 25 breaks before it, where the list
    // now has 24.
    EXPECT_EQ(g_staleReports,
              std::vector<std::string>{"removeAt " + std::to_string(kDisplayBreakItem) + " 25/24"});
}
