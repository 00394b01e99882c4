/*
 * Checks the enumerator adapter over a small generated book, then the plain value types and the
 * client callbacks of the reader. The fixture writes the book for each test, and each open() hands
 * a freshly opened book to an opener that answers an enumerator or null. The enumerator moves
 * among siblings, children and parents, while one entry object shows whatever entry it stands on.
 * The callback tests put a recording session and a recording client around the callbacks object,
 * so that what goes out through it can be compared afterwards, in order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bookengine/reader/BerylLinkTarget.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/vela/IndexEnumerator.h"
#include "bookengine/vela/IndexEnumeratorAdapter.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/bookengine/vela/ReaderTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

using readertest::narrow;

// The default book has "|", "|a" and "|b" at the top level and "|c" and "|d" below "|a". The
// entries start one text record of 4096 bytes apart, which is where the positions in the tests
// come from.
class ReaderIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::NcxBookSpec spec;
        spec.entries[0].second = "Second of bar"; // only the first entry has a second text
        book = fixtures::writeNcxBook(folder.path("ncx.vela"), spec);
        ASSERT_TRUE(book.written);
    }
    // The unique_ptr gives the book up here and the fixture keeps no pointer to it, so each call
    // yields a separate book that belongs to whoever receives it.
    VelaBook* open() { return fixtures::openVelaBookFile(folder.path("ncx.vela")).release(); }

    fixtures::TempFolder folder;
    fixtures::NcxBook book;
};

TEST_F(ReaderIndexTest, OpenAtTextPositions) {
    // The positions fall at the start of a record or a few bytes into it: 3 * 4096 + 5 = 12293
    // lies in the fourth record and gives "|c", the first of two children. The value 2^32 has 32
    // low bits of zero, so cutting it to 32 bits would wrongly find the entry at position 0.
    struct Case {
        BookPosition position;
        const char* label; // null: no enumerator
        int32_t index;
        int32_t siblings;
    } cases[] = {
        {BookPosition(0), "Label |", 0, 3},
        {BookPosition(4096 + 7), "Label |a", 1, 3},
        {BookPosition(3 * 4096 + 5), "Label |c", 0, 2},
        {BookPosition(4 * 4096), "Label |d", 1, 2},
        {BookPosition(-5), nullptr, 0, 0},
        {BookPosition(int64_t(1) << 32), nullptr, 0, 0},
        {BookPosition(), nullptr, 0, 0},
        {BookPosition(int64_t(1) << 31), nullptr, 0, 0}, // past the text
    };
    for (const Case& c : cases) {
        // Adds the position to each failure message, since all the cases share the same checks.
        SCOPED_TRACE(c.position.value());
        std::unique_ptr<IndexEnumeratorAdapter> e(openIndexEnumerator(open(), c.position));
        if (!c.label) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(narrow(e->entryInfo()->text()), c.label);
        EXPECT_EQ(e->indexInSiblings(), c.index);
        EXPECT_EQ(e->siblingCount(), c.siblings);
    }
    EXPECT_EQ(openIndexEnumerator(nullptr, BookPosition(0)), nullptr);
}

TEST_F(ReaderIndexTest, TheEntryObjectFollowsTheEnumerator) {
    std::unique_ptr<IndexEnumeratorAdapter> e(openIndexEnumeratorAt(-1, open(), true));
    ASSERT_NE(e, nullptr);
    // The pointer stays the same across moves but what it shows does not, so a caller that needs
    // an entry's texts later must copy them before moving on.
    IndexEntryInfo* first = e->entryInfo();
    EXPECT_EQ(narrow(first->text()), "Label |");
    EXPECT_EQ(narrow(first->secondText()), "Second of bar");
    EXPECT_EQ(first->position(), BookPosition(0));
    EXPECT_EQ(first->depth(), 0);
    ASSERT_TRUE(e->toNextSibling());
    IndexEntryInfo* second = e->entryInfo();
    EXPECT_EQ(second, first); // one object, new texts
    EXPECT_EQ(narrow(second->text()), "Label |a");
    EXPECT_EQ(narrow(second->secondText()), ""); // not the previous entry's
    EXPECT_EQ(second->position(), BookPosition(4096));
    EXPECT_TRUE(e->hasChildren());
    ASSERT_TRUE(e->toFirstChild());
    EXPECT_EQ(e->entryInfo()->depth(), 1);
    EXPECT_TRUE(e->hasParent());
    // Coming back from the child restores the place among the top-level entries: "|a" is again
    // number 1 of 0 to 2.
    EXPECT_TRUE(e->toParent());
    EXPECT_EQ(e->indexInSiblings(), 1);
    EXPECT_TRUE(e->toLastSibling());
    EXPECT_FALSE(e->toNextSibling());
    EXPECT_TRUE(e->toPreviousSibling());
    EXPECT_FALSE(e->toFirstSibling()); // root mode: moves, answers false
    EXPECT_TRUE(e->moveTo(2));
    EXPECT_EQ(narrow(e->entryInfo()->text()), "Label |b");
}

TEST_F(ReaderIndexTest, NamedFields) {
    std::unique_ptr<IndexEnumeratorAdapter> e(openIndexEnumeratorAt(1, open(), false));
    ASSERT_NE(e, nullptr);
    IndexEntryInfo* info = e->entryInfo();
    EXPECT_EQ(narrow(info->text()), "Label |a");
    // textField returns a new object that the caller must delete, unlike text(), whose result is
    // used here without being freed. A missing or null name gives null instead of an empty string.
    std::unique_ptr<WideCString> label(info->textField(u"label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(narrow(label->text()), "Label |a");
    EXPECT_EQ(info->textField(u"absent"), nullptr);
    EXPECT_EQ(info->textField(nullptr), nullptr);
    // In this book the number field holds the text position of the entry, 4096 for "|a". An absent
    // field gives -1, so a caller cannot tell it from a stored -1.
    EXPECT_EQ(info->numberField(u"number"), 4096);
    EXPECT_EQ(info->numberField(u"level"), 0);
    EXPECT_EQ(info->numberField(u"absent"), -1);
}

TEST_F(ReaderIndexTest, OpenersRefuseWhatTheEngineRefuses) {
    EXPECT_EQ(openIndexEnumeratorAt(-1, open(), false), nullptr); // -1 needs root mode
    // The book has five entries, numbered 0 to 4, so 5 is the first number refused.
    EXPECT_EQ(openIndexEnumeratorAt(5, open(), false), nullptr);  // past the end
    EXPECT_EQ(openIndexEnumeratorAt(0, nullptr, true), nullptr);
    // A book without a navigation index.
    fixtures::NcxBookSpec spec;
    // The other settings keep their defaults, so the two refusals below come from the navigation
    // missing in the header. Position 0 is one that finds an entry in the default book.
    spec.navigationInHeader = false;
    ASSERT_TRUE(fixtures::writeNcxBook(folder.path("plain.vela"), spec).written);
    EXPECT_EQ(openIndexEnumeratorAt(
                  -1, fixtures::openVelaBookFile(folder.path("plain.vela")).release(), true),
              nullptr);
    EXPECT_EQ(openIndexEnumerator(fixtures::openVelaBookFile(folder.path("plain.vela")).release(),
                                  BookPosition(0)),
              nullptr);
}

TEST(TocEntry, SetCopiesTextsAndMapsMinusOneToNoPosition) {
    TocEntry entry;
    EXPECT_EQ(narrow(entry.text()), "");
    EXPECT_FALSE(entry.start().isValid());
    std::u16string text = u"word";
    entry.set(text.c_str(), nullptr, -1, 40);
    // Changing the source after set() shows that the entry keeps its own copy of the text.
    text[0] = u'X';
    EXPECT_EQ(narrow(entry.text()), "word");
    EXPECT_EQ(narrow(entry.secondText()), "");
    EXPECT_EQ(entry.start(), kNoBookPosition);
    EXPECT_EQ(entry.end(), BookPosition(40));
    // 0 is a real position, the start of the text; only -1 turns into no position.
    entry.set(u"a", u"b", 0, -1);
    EXPECT_EQ(entry.start(), BookPosition(0));
    EXPECT_FALSE(entry.end().isValid());
}

TEST(BerylLinkTarget, SetReplacesAllThree) {
    BerylLinkTarget target;
    EXPECT_EQ(narrow(target.label()), "");
    EXPECT_FALSE(target.target().isValid());
    EXPECT_FALSE(target.secondPosition().isValid());
    target.set(u"fragment", BookPosition(3), BookPosition(9));
    EXPECT_EQ(narrow(target.label()), "fragment");
    EXPECT_EQ(target.target(), BookPosition(3));
    EXPECT_EQ(target.secondPosition(), BookPosition(9));
    // The new label is the target's own buffer, so set() has to take the text over before it lets
    // the old one go.
    target.set(target.label(), target.target(), BookPosition(12)); // its own label
    EXPECT_EQ(narrow(target.label()), "fragment");
    EXPECT_EQ(target.secondPosition(), BookPosition(12));
    target.set(nullptr, BookPosition(), BookPosition());
    EXPECT_EQ(narrow(target.label()), "");
}

// A session that records the commands it is given.
class RecordingSession : public ReaderClientHost {
public:
    // Keeps a copy of the characters, because the command is passed by reference and may not
    // outlive the call. The answer field decides what the sender gets back.
    bool runWidgetEvent(const WideString& command) override {
        commands.push_back(std::u16string(command.data(), command.length()));
        return answer;
    }
    std::vector<std::u16string> commands;
    bool answer = true;
};

// Both client slots write to one list, marked 0 and 1, so the order of calls across the slots is
// checked as well.
class RecordingClient : public IReaderClient {
public:
    void clientNotify(int32_t value, int32_t n) override { heard.push_back({0, value, n}); }
    void clientNotifySecond(int32_t value, int32_t n) override { heard.push_back({1, value, n}); }
    struct Heard {
        int operation;
        int32_t value;
        int32_t n;
        bool operator==(const Heard& o) const {
            return operation == o.operation && value == o.value && n == o.n;
        }
    };
    std::vector<Heard> heard;
};

TEST(ReaderClientCallbacks, DefaultsAndClientSlots) {
    // The session is declared before the callbacks objects and so is destroyed after them. They
    // need that, because a callbacks object removes its registration from the session when it goes
    // away.
    RecordingSession session;
    RecordingClient client;
    std::unique_ptr<ReaderClientCallbacks> c(newReaderClientCallbacks(&client, &session, 77));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->navigationFilter(WideString(u"a")) && c->forwardFilter() &&
                c->widgetLinkHook() && c->selectionHook() && c->markWillChange() &&
                c->reserved16());
    EXPECT_FALSE(c->offerLinkFirst());
    EXPECT_FALSE(c->offerLinkSecond());
    uint8_t id[16] = {};
    EXPECT_FALSE(c->readerId(id));
    // The client hears the argument less one, along with the 77 given at construction:
    // playVideo(5) arrives in the first slot as 4, playAudio(1) in the second as 0. INT32_MIN less
    // one wraps to INT32_MAX.
    c->playVideo(5);
    c->playAudio(1);
    c->playVideo(INT32_MIN); // wraps, no overflow
    ASSERT_EQ(client.heard.size(), 3u);
    EXPECT_EQ(client.heard[0], (RecordingClient::Heard{0, 77, 4}));
    EXPECT_EQ(client.heard[1], (RecordingClient::Heard{1, 77, 0}));
    EXPECT_EQ(client.heard[2].n, INT32_MAX);
    ReaderClientCallbacks noClient(&session, nullptr, 1);
    noClient.playVideo(3); // nobody to tell
}

TEST(ReaderClientCallbacks, RegistrationAndCommands) {
    RecordingSession session;
    session.registerClientCallbacks(nullptr, 5);
    // Constructing the object is enough to register it with the session. The 5 passed just before
    // does not show afterwards: the companion value reads 0.
    auto first = std::make_unique<ReaderClientCallbacks>(&session, nullptr, 1);
    EXPECT_EQ(session.registeredClientCallbacks(), first.get());
    EXPECT_EQ(session.clientCompanionValue(), 0);
    EXPECT_TRUE(first->runCommand(u"next"));
    session.answer = false;
    EXPECT_FALSE(first->runCommand(u"back"));
    // The session would answer false here anyway, so the list below is what shows that a null
    // command never reaches it: it holds two commands, not three.
    EXPECT_FALSE(first->runCommand(nullptr));
    EXPECT_EQ(session.commands, (std::vector<std::u16string>{u"next", u"back"}));
    // A second object replaces the registration; the first, destroyed, leaves it.
    auto second = std::make_unique<ReaderClientCallbacks>(&session, nullptr, 2);
    first.reset();
    EXPECT_EQ(session.registeredClientCallbacks(), second.get());
    session.registerClientCallbacks(second.get(), 9);
    // This time the object destroyed is the registered one, so the registration goes and the
    // companion value 9 falls back to 0.
    second.reset();
    EXPECT_EQ(session.registeredClientCallbacks(), nullptr);
    EXPECT_EQ(session.clientCompanionValue(), 0);
    ReaderClientCallbacks alone(nullptr, nullptr, 0);
    EXPECT_FALSE(alone.runCommand(u"next"));
}

} // namespace
