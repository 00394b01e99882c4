#include <gtest/gtest.h>

#include <string>

#include "bookengine/base/OebUrl.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/script/ScriptValue.h"
#include "tests/bookengine/content/TablesTestSupport.h"

using tablestest::utf8;
using tablestest::wide;

namespace {

class Probe : public ScriptObject {
public:
    void onStoreEvent(int32_t event, ScriptValueStore*) override {
        (event == kStoreEventStored ? stored : released)++;
    }
    int stored = 0;
    int released = 0;
};

TEST(ScriptValueStore, ObjectValuesAreCountedAndTheObjectToldOnce) {
    ScriptValueStore store;
    Probe probe;
    ScriptValue a;
    ASSERT_EQ(store.newObjectValue(a, &probe), kScriptOk);
    EXPECT_EQ(a.tag(), ScriptValue::Reference);
    EXPECT_EQ(store.objectOf(a), &probe);
    ASSERT_NE(store.referenceOf(a), nullptr);
    EXPECT_EQ(store.referenceOf(a)->memberIndex, -1);
    EXPECT_EQ(probe.stored, 1);

    ScriptValue b;
    store.copyValue(b, a);
    // A second slot for the same object.
    ScriptValue c;
    ASSERT_EQ(store.newObjectValue(c, &probe), kScriptOk);
    EXPECT_EQ(store.liveReferences(ScriptValue::Reference), 3u);
    store.release(a);
    EXPECT_TRUE(a.isEmpty());
    store.release(b);
    EXPECT_EQ(probe.released, 0); // c still refers to it
    store.release(c);
    EXPECT_EQ(probe.released, 1);
    EXPECT_EQ(store.liveReferences(ScriptValue::Reference), 0u);
    EXPECT_EQ(store.referenceSlotCount(), 0u); // the pool empties with its last reference
}

TEST(ScriptValueStore, FreedSlotsAreReused) {
    ScriptValueStore store;
    Probe p1, p2, p3;
    ScriptValue keep, gone, again;
    ASSERT_EQ(store.newObjectValue(keep, &p1), kScriptOk);
    ASSERT_EQ(store.newObjectValue(gone, &p2), kScriptOk);
    const uint32_t index = gone.index();
    store.release(gone);
    ASSERT_EQ(store.newObjectValue(again, &p3), kScriptOk);
    EXPECT_EQ(again.index(), index);
    EXPECT_EQ(store.objectOf(again), &p3);
    store.release(keep);
    store.release(again);
}

TEST(ScriptValueStore, AFullPoolFailsWithoutTellingTheObject) {
    ScriptValueStore store;
    store.setReferenceSlotLimit(1);
    Probe probe;
    ScriptValue a, b;
    ASSERT_EQ(store.newObjectValue(a, &probe), kScriptOk);
    EXPECT_EQ(store.newObjectValue(b, &probe), kScriptNoMemory);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(probe.stored, 1);
    store.release(a);
}

TEST(ScriptValueStore, DestructionReleasesEveryObjectOnce) {
    Probe probe;
    {
        ScriptValueStore store;
        ScriptValue a, b;
        ASSERT_EQ(store.newObjectValue(a, &probe), kScriptOk);
        ASSERT_EQ(store.newObjectValue(b, &probe), kScriptOk);
    }
    EXPECT_EQ(probe.released, 1);
}

TEST(ScriptRecordSet, LivesWhileAValueRefersToIt) {
    ScriptValueStore store;
    auto* set = new ScriptRecordSet(nullptr, {3, 4}, nullptr);
    EXPECT_TRUE(set->atBof());
    EXPECT_TRUE(set->isKindOf(0));
    EXPECT_FALSE(set->isKindOf(1));
    set->setPosition({2, 5});
    EXPECT_EQ(set->position(), (IndexPosition{2, 5}));
    set->setPosition(kIndexPastEnd);
    EXPECT_TRUE(set->atEof());
    EXPECT_EQ(set->positions().size(), 2u);
    ScriptValue value;
    ASSERT_EQ(store.newObjectValue(value, set), kScriptOk);
    EXPECT_EQ(store.objectOf(value), set);
    store.release(value); // deletes the record set (checked under the sanitizers)
}

TEST(OebUrl, ParseAndFormat) {
    struct Case {
        const char* text;
        bool keepRaw;
        bool parses;
        int32_t kind;
        int32_t hostCode;
        const char* address;
        const char* withQuery;    // null: format fails
        const char* withoutQuery; // null: format fails
    } cases[] = {
        {"oeb:library", false, true, 8, 1, "", nullptr, nullptr},
        {"oeb:library?title=Emma", false, true, 4, 0, "?title=Emma", "oeb:redirect?title=Emma",
         "oeb:redirect"},
        {"oeb:library?x=1", false, true, 8, 1, "?x=1", nullptr, nullptr},
        {"oeb:redirect?title=x", false, true, 4, 0, "?title=x", "oeb:redirect?title=x",
         "oeb:redirect"},
        {"oeb:database?name=pagewisp_history", false, true, 5, 8, "?name=pagewisp_history",
         "oeb:database?name=pagewisp_history", "oeb:database"},
        {"oeb:database?name=pagewisp_history&x=1", false, true, 5, 0, "?name=pagewisp_history&x=1",
         "oeb:database?name=pagewisp_history&x=1", "oeb:database"},
        {"oeb:bookstore#top?x", false, true, 0, 2, "", "oeb:bookstore", "oeb:bookstore"},
        {"oeb:Library", false, false, 0, 0, "", nullptr, nullptr},
        {"OEB:library", false, true, 1, 0, "OEB%3Alibrary", "OEB%3Alibrary", "OEB:library"},
        {"http://x", false, false, 0, 0, "", nullptr, nullptr},
        {"https://x", true, true, 1, 0, "https://x", "https://x", "https://x"},
        {"C:\\a b?c.txt", false, true, 1, 0, "C%3A%5Ca%20b%3Fc.txt", "C%3A%5Ca%20b%3Fc.txt",
         "C:\\a b?c.txt"},
        {"C:\\a b?c.txt", true, true, 1, 0, "C:\\a b?c.txt", "C:\\a b?c.txt", "C:\\a b"},
        {"/books/50%.vela$tableid=3", true, true, 1, 0, "/books/50%.vela", "/books/50%.vela",
         "/books/50%.vela"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OebUrl url;
        ASSERT_EQ(OebUrl::parse(wide(c.text), url, c.keepRaw), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(url.kind, c.kind);
        EXPECT_EQ(url.hostCode, c.hostCode);
        EXPECT_EQ(utf8(url.address), c.address);
        WideString out(u"stale");
        EXPECT_EQ(OebUrl::format(out, url, true), c.withQuery != nullptr);
        EXPECT_EQ(utf8(out), c.withQuery ? c.withQuery : "");
        EXPECT_EQ(OebUrl::format(out, url, false), c.withoutQuery != nullptr);
        EXPECT_EQ(utf8(out), c.withoutQuery ? c.withoutQuery : "");
    }
}

TEST(OebUrl, FragmentForms) {
    OebUrl url;
    ASSERT_TRUE(OebUrl::setFromText(url, wide("/books/a.vela$special_table=naming")));
    EXPECT_EQ(utf8(url.fragment), "$special_table=naming");
    EXPECT_EQ(utf8(url.address), "/books/a.vela");
    WideString out;
    ASSERT_TRUE(OebUrl::formatWithFragment(out, url));
    EXPECT_EQ(utf8(out), "/books/a.vela$special_table=naming");
    ASSERT_TRUE(url.setDollarFragment(12));
    ASSERT_TRUE(OebUrl::formatWithFragment(out, url));
    EXPECT_EQ(utf8(out), "/books/a.vela$12");
    EXPECT_EQ(OebUrl::addressLength(wide("a#b$c")), 1u);
    EXPECT_EQ(OebUrl::addressLength(wide("abc")), 3u);
    // An empty address cannot be written back.
    OebUrl empty;
    EXPECT_FALSE(OebUrl::formatWithFragment(out, empty));
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
