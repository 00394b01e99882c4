/*
 * Exercises the script value store: a value is a word that, for most kinds, refers to a counted
 * slot in the pool of its tag, and copies share that slot until the last one is released. The
 * first tests follow slots and the stored and released events that objects receive; later ones
 * cover conversions between tags, and joins that extend a string's buffer only when nothing else
 * holds it. Values are released by hand, and a local object must be released before its scope ends
 * if the store outlives it. The last tests cover value lists, escaping, record sets and the
 * parsing and writing of addresses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bookengine/base/OebUrl.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/script/ScriptString.h"
#include "bookengine/script/ScriptValue.h"
#include "tests/bookengine/content/TablesTestSupport.h"
#include "tests/bookengine/script/ScriptTestSupport.h"
#include "tests/bookengine/script/ScriptTextRuns.h"

using scripttest::textOf;
using tablestest::utf8;
using tablestest::wide;

namespace {

// Stands in for a script object and counts what the store tells it, so a test can check how often
// an event arrives and not only whether it does.
class Probe : public ScriptObject {
public:
    // Any event other than the stored one is counted as a release, so an unexpected event would
    // show up as a wrong released count.
    void onStoreEvent(int32_t event, ScriptValueStore*) override {
        (event == kStoreEventStored ? stored : released)++;
    }
    int stored = 0;
    int released = 0;
};

// The object is told about its first slot and its last one, not about each value. Here a and b
// share one slot and c takes another, so there are three references but one stored event, and the
// released event waits for c.
TEST(ScriptValueStore, ObjectValuesAreCountedAndTheObjectToldOnce) {
    ScriptValueStore store;
    Probe probe;
    ScriptValue a;
    ASSERT_EQ(store.newObjectValue(a, &probe), kScriptOk);
    EXPECT_EQ(a.tag(), ScriptValue::Reference);
    EXPECT_EQ(store.objectOf(a), &probe);
    ASSERT_NE(store.referenceOf(a), nullptr);
    // A value made from an object alone carries the member index -1.
    EXPECT_EQ(store.referenceOf(a)->memberIndex, -1);
    EXPECT_EQ(probe.stored, 1);

    // The copy adds a reference to the slot a already uses, which is why releasing a alone frees
    // nothing.
    ScriptValue b;
    store.copyValue(b, a);
    // A second slot for the same object.
    ScriptValue c;
    ASSERT_EQ(store.newObjectValue(c, &probe), kScriptOk);
    EXPECT_EQ(store.liveReferences(ScriptValue::Reference), 3u);
    // Release also empties the word it is given, so the same variable can be filled again
    // afterwards.
    store.release(a);
    EXPECT_TRUE(a.isEmpty());
    store.release(b);
    EXPECT_EQ(probe.released, 0); // c still refers to it
    store.release(c);
    EXPECT_EQ(probe.released, 1);
    EXPECT_EQ(store.liveReferences(ScriptValue::Reference), 0u);
    EXPECT_EQ(store.referenceSlotCount(), 0u); // the pool empties with its last reference
}

TEST(ScriptValueStore, EachStoreTellsAnObjectWhenItsOwnLastSlotGoes) {
    // Two stores refer to one object, taking turns at its first slot; each
    // store tells it once, when its own slots are all gone.
    ScriptValueStore first;
    // Both stores are declared before the probe and so are destroyed after it. Every slot must
    // therefore be released inside the test, or a store's destructor would call an object that no
    // longer exists.
    ScriptValueStore second;
    Probe probe;
    ScriptValue a, b, c, d;
    ASSERT_EQ(first.newObjectValue(a, &probe), kScriptOk);
    ASSERT_EQ(second.newObjectValue(b, &probe), kScriptOk);
    // This was the only slot the first store had for the probe, so it is told now, although the
    // second store still refers to it through b.
    first.release(a);
    EXPECT_EQ(probe.released, 1);
    ASSERT_EQ(second.newObjectValue(c, &probe), kScriptOk);
    ASSERT_EQ(first.newObjectValue(d, &probe), kScriptOk);
    second.release(c);
    EXPECT_EQ(probe.released, 1); // b still refers to it
    second.release(b);
    EXPECT_EQ(probe.released, 2);
    // Slots handed to another object move the count with them.
    Probe other;
    // The new object comes first and the old one second. Slot d then answers with the new object,
    // and releasing it raises the count of other while the probe's stays at 2.
    first.replaceObject(&other, &probe);
    EXPECT_EQ(first.objectOf(d), &other);
    first.release(d);
    EXPECT_EQ(probe.released, 2);
    EXPECT_EQ(other.released, 1);
}

// A freed slot is handed out again before the pool grows. The value keep stays alive meanwhile,
// because an emptied pool starts over at index 0 and would hide whether the slot itself was
// reused.
TEST(ScriptValueStore, FreedSlotsAreReused) {
    ScriptValueStore store;
    Probe p1, p2, p3;
    ScriptValue keep, gone, again;
    ASSERT_EQ(store.newObjectValue(keep, &p1), kScriptOk);
    ASSERT_EQ(store.newObjectValue(gone, &p2), kScriptOk);
    // The index has to be read before the release, which empties the word.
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
    // With a limit of one slot the second value cannot be made: it stays empty, and the probe's
    // stored count remains 1 because the failed attempt is not reported.
    store.setReferenceSlotLimit(1);
    Probe probe;
    ScriptValue a, b;
    ASSERT_EQ(store.newObjectValue(a, &probe), kScriptOk);
    EXPECT_EQ(store.newObjectValue(b, &probe), kScriptNoMemory);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(probe.stored, 1);
    // The probe is destroyed before the store, so its slot must be given back here.
    store.release(a);
}

TEST(ScriptValueStore, DestructionReleasesEveryObjectOnce) {
    // The probe sits outside the block because it must outlive the store, whose destructor calls
    // it.
    Probe probe;
    {
        ScriptValueStore store;
        // Two separate slots for the same object are left unreleased on purpose. The destructor
        // has to clear both and still tell the object just once.
        ScriptValue a, b;
        ASSERT_EQ(store.newObjectValue(a, &probe), kScriptOk);
        ASSERT_EQ(store.newObjectValue(b, &probe), kScriptOk);
    }
    EXPECT_EQ(probe.released, 1);
}

// The text is rounded to fifteen significant digits and trailing zeros are dropped: 0.1 + 0.2 is
// 0.30000000000000004 and becomes 0.3, and 99.99999999999999 has sixteen digits and becomes 100.
// Plain notation runs up to 1e21 and down to 1e-6; 1e22 and 1e-7 take an exponent. Values too
// small for a normal double, such as 1e-310, are written as 0, and a negative one keeps its sign
// as -0, whereas negative zero itself is written as 0.
TEST(ScriptValueStore, NumbersAreWrittenWithFifteenDigits) {
    const double third = 1.0 / 3.0;
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {100, "100"},
        {9, "9"},
        {10, "10"},
        {99, "99"},
        {999999999, "999999999"},
        {1000000000, "1000000000"},
        {0.5, "0.5"},
        {1e21, "1000000000000000000000"},
        {1e22, "1e22"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1.5e17, "150000000000000000"},
        {2147483648.0, "2147483648"},
        {third, "0.333333333333333"},
        {-2.25, "-2.25"},
        {0.1 + 0.2, "0.3"},
        {99.99999999999999, "100"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-0.0, "0"},
        {1e-310, "0"},
        {-1e-310, "-0"},
        {1e-300, "1e-300"},
        {1e15, "1000000000000000"},
        {123456.789, "123456.789"},
        {-2147483648.0, "-2147483648"},
        {4294967295.0, "4294967295"},
        {1.7976931348623157e308, "1.79769313486232e308"},
        {2.2250738585072014e-308, "2.2250738585072e-308"},
    };
    ScriptValueStore store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WideString out;
        ASSERT_EQ(store.numberToText(c.x, out), kScriptOk);
        EXPECT_EQ(utf8(out), c.text);
    }
    // The constant texts share the store's buffer; other texts are appended.
    WideString nan;
    store.numberToText(std::nan(""), nan);
    EXPECT_EQ(nan.buffer(), store.constantNames().buffer());
    WideString appended(u"x=");
    store.numberToText(1.5, appended);
    EXPECT_EQ(utf8(appended), "x=1.5");
}

// A comma counts as a decimal point, so -1,5 is -1.5, but a second one makes the text invalid.
// Surrounding white space, including the no-break space, is skipped, and so is a space after the
// sign. An empty text or a lone sign reads as 0, hexadecimal is not accepted, and 1e400 overflows
// to infinity.
TEST(ScriptValueStore, TextsAreReadAsNumbers) {
    struct Case {
        const char* text;
        double x; // NaN: not a number
    } cases[] = {
        {" -1,5 ", -1.5},
        {"+", 0},
        {"", 0},
        {"abc", NAN},
        {"\xc2\xa0 3.25\t", 3.25},
        {"1e3", 1000},
        {"-.5", -0.5},
        {"5.", 5},
        {"1e", NAN},
        {"- 2", -2},
        {"0x10", NAN},
        {"1e400", INFINITY},
        {"0.1", 0.1},
        {"3,5,1", NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value is none of the expected results, so a conversion that left x untouched
        // would fail the check.
        double x = 99;
        ScriptValueStore::textToNumber(wide(c.text), x);
        // NaN compares unequal even to itself, so these rows need a test of their own.
        if (std::isnan(c.x))
            EXPECT_TRUE(std::isnan(x));
        else
            EXPECT_EQ(x, c.x);
    }
}

// A number is cut to a whole number and its low 32 bits are kept, so the conversion succeeds even
// when the value does not fit. The finite values in the loop are multiples of 2^32 and give 0, as
// do NaN and the infinities.
TEST(ScriptValueStore, IntegerConversionsStayInRange) {
    ScriptValueStore store;
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {std::nan(""), inf, -inf, 1e300, -1e300, 9223372036854775808.0}) {
        ScriptValue v;
        ASSERT_EQ(store.newNumberValue(v, x), kScriptOk);
        // Starting at 7 shows that the 0 is really written and not left over.
        int32_t i = 7;
        EXPECT_EQ(store.toInteger(v, i), kScriptOk);
        EXPECT_EQ(i, 0) << x;
        store.release(v);
    }
    EXPECT_EQ(toInt32(9223372036854775808.0 + 2147483648.0), INT32_MIN); // low word 0x80000000
    // The fraction goes first, leaving 4294967297, which is 2^32 + 1, and its low word is 1.
    EXPECT_EQ(toInt32(4294967297.5), 1);
    EXPECT_EQ(toInt32(-1.9), -1);
    EXPECT_EQ(toInt32(std::nan("")), 0);
    EXPECT_EQ(toInt32(-INFINITY), 0);
    // The range check shuts out -2^63 itself, although a 64-bit integer could hold it. The next
    // double towards zero, 1024 higher, is the lowest value that passes through unchanged.
    EXPECT_EQ(truncateToInt64(-9223372036854775808.0), 0);
    EXPECT_EQ(truncateToInt64(-9223372036854774784.0), -9223372036854774784ll);
}

// The same source value can convert to one type and fail for another: undefined has a text and a
// number but no boolean.
TEST(ScriptValueStore, ConversionsByTag) {
    ScriptValueStore store;
    ScriptValue undefinedValue = ScriptValue::undefined();
    bool b = true;
    EXPECT_EQ(store.toBoolean(undefinedValue, b), kScriptCannotConvert);
    double x = 0;
    EXPECT_EQ(store.toNumber(undefinedValue, x), kScriptOk);
    // The number of undefined is a NaN with its sign bit set, so both properties are checked;
    // comparing values could not tell them apart.
    EXPECT_TRUE(std::isnan(x) && std::signbit(x));
    EXPECT_EQ(textOf(store, undefinedValue), "undefined");
    EXPECT_EQ(textOf(store, ScriptValue::identifier(25)), "undefined");

    ScriptValue t, n, i, s, bad, null;
    ASSERT_EQ(store.newBooleanValue(t, true), kScriptOk);
    ASSERT_EQ(store.newNumberValue(n, 0), kScriptOk);
    ASSERT_EQ(store.newIntegerValue(i, -42), kScriptOk);
    ASSERT_EQ(store.newStringValue(s, wide("it's")), kScriptOk);
    ASSERT_EQ(store.newStringValue(bad, wide("12x")), kScriptOk);
    // Null is a value of the reference tag whose object is a null pointer. It reads as the text
    // null and as false.
    ASSERT_EQ(store.newObjectValue(null, nullptr), kScriptOk);
    EXPECT_EQ(textOf(store, t), "true");
    EXPECT_EQ(textOf(store, i), "-42");
    EXPECT_EQ(textOf(store, null), "null");
    ASSERT_EQ(store.toBoolean(n, b), kScriptOk);
    EXPECT_FALSE(b);
    ASSERT_EQ(store.toBoolean(null, b), kScriptOk);
    EXPECT_FALSE(b);
    int32_t k = 0;
    EXPECT_EQ(store.toInteger(bad, k), kScriptNoMemory); // not a decimal integer
    WideString quoted;
    ASSERT_EQ(store.toText(s, quoted, true), kScriptOk);
    // Quoting wraps the text in single quotes and escapes the apostrophe inside it, so the four
    // characters of it's become eight.
    EXPECT_EQ(utf8(quoted), "'it\\'s'");
    // The earlier text in quoted is replaced here, unlike with numberToText, which appends to what
    // is there.
    ASSERT_EQ(store.toText(i, quoted, true), kScriptOk);
    EXPECT_EQ(utf8(quoted), "-42"); // numbers are never quoted
    ScriptValue converted;
    // An integer has no conversion to a reference, and the failure leaves the target empty, so
    // there is nothing to release.
    EXPECT_EQ(store.convertInto(converted, ScriptValue::Reference, i), kScriptCannotConvert);
    EXPECT_TRUE(converted.isEmpty());
    for (ScriptValue* v : {&t, &n, &i, &s, &bad, &null})
        store.release(*v);
}

// Code that wants to write into a slot asks for it through resolveAs, which first separates the
// value from others sharing the slot and converts it if its tag differs. Writing through a shared
// slot would change every copy.
TEST(ScriptValueStore, ResolveAsGivesTheCallerItsOwnSlot) {
    ScriptValueStore store;
    ScriptValue a, b;
    ASSERT_EQ(store.newStringValue(a, wide("old")), kScriptOk);
    store.copyValue(b, a);
    ScriptStatus status = 1;
    auto* slot = static_cast<ScriptStringSlot*>(store.resolveAs(status, b, ScriptValue::String));
    ASSERT_EQ(status, kScriptOk);
    ASSERT_NE(slot, nullptr);
    // Before the call both words named one slot; b now has its own copy of the text, so the write
    // below leaves a as it was.
    EXPECT_NE(b.word, a.word);
    slot->value = wide("new");
    EXPECT_EQ(textOf(store, a), "old");
    EXPECT_EQ(textOf(store, b), "new");
    // An unshared value of the tag is its own slot.
    EXPECT_EQ(store.resolveAs(status, b, ScriptValue::String), slot);
    // A conversion replaces the word: the integer 12 from the text "12".
    ScriptValue twelve;
    ASSERT_EQ(store.newStringValue(twelve, wide("12")), kScriptOk);
    auto* integer =
        static_cast<ScriptIntegerSlot*>(store.resolveAs(status, twelve, ScriptValue::Integer));
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(twelve.tag(), ScriptValue::Integer);
    EXPECT_EQ(integer->value, 12);
    store.release(a);
    store.release(b);
    store.release(twelve);
    // The five tags are all checked, since the conversion of twelve moved it from the string pool
    // to the integer pool and the old string slot must have been given back.
    for (uint32_t tag = 0; tag < 5; ++tag)
        EXPECT_EQ(store.liveReferences(tag), 0u) << tag;
}

// References and slots are counted separately: keep has one slot and a, b and c share another,
// which makes four live references in two slots.
TEST(ScriptValueStore, SlotsAreCountedPerReference) {
    ScriptValueStore store;
    // Fractions: whole numbers are held in the word, without a slot.
    ScriptValue keep, a, b, c;
    ASSERT_EQ(store.newNumberValue(keep, 1.5), kScriptOk);
    ASSERT_EQ(store.newNumberValue(a, 2.5), kScriptOk);
    store.copyValue(b, a);
    store.copyValue(c, a);
    EXPECT_EQ(store.liveReferences(ScriptValue::Number), 4u);
    ScriptValue again;
    store.release(a);
    store.release(b);
    // Still in use: a new value takes a new slot.
    ASSERT_EQ(store.newNumberValue(again, 3.5), kScriptOk);
    // With a and b gone, c alone still protects the shared slot, so the new number must not land
    // on it.
    EXPECT_NE(again.index(), c.index());
    store.release(again);
    const uint32_t index = c.index();
    store.release(c); // the third release frees the slot
    ASSERT_EQ(store.newNumberValue(again, 4.5), kScriptOk);
    // Now that the slot has no references left, the next number gets that index again.
    EXPECT_EQ(again.index(), index);
    store.release(again);
    EXPECT_EQ(store.liveReferences(ScriptValue::Number), 1u);
    // The last value of a tag empties its pool; the next one starts at 0.
    store.release(keep);
    EXPECT_EQ(store.slotCount(ScriptValue::Number), 0u);
    ASSERT_EQ(store.newNumberValue(again, 5.5), kScriptOk);
    EXPECT_EQ(again.index(), 0u);
    store.release(again);
}

// Pointers to slots stay valid while the pool grows, which callers that hold the result of
// stringSlot or resolveAs depend on. Ten thousand further strings force the growth; a pool that
// moved its contents would leave the first pointer dangling.
TEST(ScriptValueStore, SlotsStayWhereTheyAreWhilePoolsGrow) {
    ScriptValueStore store;
    ScriptValue first;
    ASSERT_EQ(store.newStringValue(first, wide("first")), kScriptOk);
    ScriptStringSlot* slot = store.stringSlot(first);
    ASSERT_NE(slot, nullptr);
    std::vector<ScriptValue> more(10000);
    for (ScriptValue& v : more)
        ASSERT_EQ(store.newStringValue(v, wide("x")), kScriptOk);
    EXPECT_EQ(utf8(slot->value), "first");
    EXPECT_EQ(store.stringSlot(first), slot);
    for (ScriptValue& v : more)
        store.release(v);
    store.release(first);
}

// Each of the five pools has its own limit. With two slots allowed and three values asked for, the
// third must stay empty and the slot count must stop at 2.
TEST(ScriptValueStore, EveryPoolStopsAtItsSlotLimit) {
    for (uint32_t tag = 0; tag < 5; ++tag) {
        SCOPED_TRACE(tag);
        ScriptValueStore store;
        store.setSlotLimit(tag, 2);
        ScriptValue values[3];
        for (ScriptValue& v : values) {
            // References are made through newObjectValue with a null object; the other tags take a
            // slot directly, because a whole number, for one, would be held in the word and never
            // touch the pool.
            if (tag == ScriptValue::Reference)
                store.newObjectValue(v, nullptr);
            else
                store.allocSlot(v, tag);
        }
        EXPECT_FALSE(values[1].isEmpty());
        EXPECT_TRUE(values[2].isEmpty()); // status 1 left the word empty
        EXPECT_EQ(store.slotCount(tag), 2u);
        // The third value is empty, so this loop also relies on the release of an empty value
        // doing nothing.
        for (ScriptValue& v : values)
            store.release(v);
    }
}

// An object that releases a value of the same store when it is told it is
// released, and deletes itself.
class SelfDeleting : public ScriptObject {
public:
    // The object keeps a reference to the store, which must therefore outlive it. The counter
    // belongs to the test, because the object is gone by the time the count is read.
    SelfDeleting(ScriptValueStore& store, int* told) : m_store(store), m_told(told) {
        store.newStringValue(m_held, WideString(u"held"));
    }
    void onStoreEvent(int32_t event, ScriptValueStore*) override {
        // The stored event also arrives here and must be ignored, or the object would delete
        // itself as soon as a value refers to it.
        if (event != kStoreEventReleased)
            return;
        ++*m_told;
        // The held string has to be released while the member still exists. The call enters the
        // store again in the middle of its own release, and after the delete nothing may use a
        // member.
        m_store.release(m_held);
        delete this;
    }

private:
    ScriptValueStore& m_store;
    ScriptValue m_held;
    int* m_told;
};

// The store must finish a release correctly even though the object changes another pool and
// disappears during the call. Nothing in the store may depend on the object once it has been told.
TEST(ScriptValueStore, AnObjectMayDeleteItselfWhileItIsReleased) {
    ScriptValueStore store;
    int told = 0;
    auto* object = new SelfDeleting(store, &told);
    ScriptValue a, b;
    ASSERT_EQ(store.newObjectValue(a, object), kScriptOk);
    ASSERT_EQ(store.newObjectValue(b, object), kScriptOk);
    store.release(a);
    EXPECT_EQ(told, 0);
    store.release(b); // deletes the object, which empties the string pool
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store.liveReferences(ScriptValue::String), 0u);
    EXPECT_EQ(store.slotCount(ScriptValue::Reference), 0u);
    ScriptValue next;
    ASSERT_EQ(store.newObjectValue(next, nullptr), kScriptOk);
    // Index 0 shows that the reference pool was properly emptied by the nested release and starts
    // over.
    EXPECT_EQ(next.index(), 0u);
    store.release(next);
    // The store's own end tells a self-deleting object once as well.
    int again = 0;
    // The store is on the heap so that the test decides when it ends. Both values share one slot
    // and are left unreleased, so its destructor has to do the telling.
    auto* other = new ScriptValueStore;
    ScriptValue held, twice;
    ASSERT_EQ(other->newObjectValue(held, new SelfDeleting(*other, &again)), kScriptOk);
    other->copyValue(twice, held);
    delete other;
    EXPECT_EQ(again, 1);
}

// Plain objects belong to the store that made them. Strings become objects in place: toObject
// replaces the string in s with a reference to a wrapper holding the same text, while a number has
// no wrapper and is refused.
TEST(ScriptValueStore, PlainObjectsAndStringWrappers) {
    ScriptValueStore store;
    ScriptValue plain;
    ASSERT_EQ(store.newPlainObject(plain), kScriptOk);
    auto* object = dynamic_cast<ScriptPlainObject*>(store.objectOf(plain));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->ownedByStore());
    EXPECT_EQ(object->store(), &store);
    ScriptValue s;
    ASSERT_EQ(store.newStringValue(s, wide("abc")), kScriptOk);
    ASSERT_EQ(store.toObject(s), kScriptOk);
    auto* wrapper = dynamic_cast<ScriptString*>(store.objectOf(s));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(utf8(wrapper->text()), "abc");
    ScriptValue number;
    ASSERT_EQ(store.newNumberValue(number, 1), kScriptOk);
    EXPECT_EQ(store.toObject(number), kScriptInvalidType);
    store.release(number);
    store.release(s);     // keeps the wrapper, deleted with the store
    store.release(plain); // deletes the plain object
}

// The text of every kind of value, for joins.
std::vector<ScriptValue> valuesOfEveryKind(ScriptValueStore& store, Probe& probe) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<ScriptValue> values;
    auto add = [&](ScriptStatus status, ScriptValue value) {
        EXPECT_EQ(status, kScriptOk);
        values.push_back(value);
    };
    // The integers cover zero, one to three digits with both signs, and the two ends of the range;
    // the lowest has no positive counterpart in 32 bits, which matters when digits are written
    // from the absolute value.
    for (int32_t i : {0, 7, -1, 10, -99, 100, 2147483647, INT32_MIN}) {
        ScriptValue v;
        add(store.newIntegerValue(v, i), v);
    }
    for (double x : {0.5, -0.0, 0.0, std::nan(""), inf, -inf, 1e21, 1e22, 1e-7, 123456.789, -2.25,
                     4294967295.0, -2147483648.0, 1.0 / 3.0, 99.99999999999999, 1e-310, -1e-310}) {
        ScriptValue v;
        add(store.newNumberValue(v, x), v);
    }
    for (const char* text : {"", "item ", "\u00e9t\u00e9"}) {
        ScriptValue v;
        add(store.newStringValue(v, wide(text)), v);
    }
    ScriptValue v;
    add(store.newBooleanValue(v, true), v);
    add(store.newBooleanValue(v, false), v);
    add(store.newObjectValue(v, nullptr), v);
    add(store.newObjectValue(v, &probe), v); // its value cannot be had
    values.push_back(ScriptValue::undefined());
    values.push_back(ScriptValue::identifier(25));
    return values;
}

// Every value is joined with every other and with itself. The expected text comes from converting
// the two sides separately, so a shortcut inside the join that writes a number differently from
// toText would be caught.
TEST(ScriptValueStore, AJoinIsTheTextOfOneValueAfterTheOther) {
    ScriptValueStore store;
    Probe probe;
    std::vector<ScriptValue> values = valuesOfEveryKind(store, probe);
    for (const ScriptValue& a : values) {
        for (const ScriptValue& b : values) {
            WideString x;
            WideString y;
            // The probe has no text, so a pair with it on either side must fail as a whole and
            // leave the result empty.
            const bool converts =
                store.toText(a, x) == kScriptOk && store.toText(b, y) == kScriptOk;
            SCOPED_TRACE(utf8(x) + " + " + utf8(y));
            ScriptValue left;
            ScriptValue result;
            // A join may take over its left value, so it gets a copy and the list keeps the
            // original for the later rounds.
            store.copyValue(left, a);
            const ScriptStatus status = store.joinTexts(left, b, result);
            if (!converts) {
                EXPECT_EQ(status, kScriptConversionFailed);
                EXPECT_TRUE(result.isEmpty());
            } else {
                ASSERT_EQ(status, kScriptOk);
                EXPECT_EQ(result.tag(), ScriptValue::String);
                EXPECT_EQ(textOf(store, result), utf8(x) + utf8(y));
                EXPECT_EQ(textOf(store, a), utf8(x)); // the values joined stay
            }
            store.release(left);
            store.release(result);
        }
    }
    for (ScriptValue& v : values)
        store.release(v);
    for (uint32_t tag = 0; tag < 5; ++tag)
        EXPECT_EQ(store.liveReferences(tag), 0u) << tag;
}

// A join can append to the left string's buffer instead of copying, but only if no other word
// shares the slot and no other string shares the text. Each block below changes one of these
// conditions and checks that the earlier text survives.
TEST(ScriptValueStore, AJoinGrowsOnlyAStringNothingElseHolds) {
    ScriptValueStore store;
    const WideString constant = wide("item ");
    ScriptValue left, number, colon;
    // The slot shares its buffer with the local constant, which is what forbids growing in place
    // in the first join.
    ASSERT_EQ(store.newStringValue(left, constant), kScriptOk);
    ASSERT_EQ(store.newIntegerValue(number, 12), kScriptOk);
    ASSERT_EQ(store.newStringValue(colon, wide(": ")), kScriptOk);
    // The text that the new string shares is copied, not written over.
    ScriptValue first;
    ASSERT_EQ(store.joinTexts(left, number, first), kScriptOk);
    EXPECT_TRUE(left.isEmpty());
    EXPECT_EQ(utf8(constant), "item ");
    // The pointer is kept only to compare addresses after the next join.
    const WideStringBuffer* grown = store.stringSlot(first)->value.buffer();
    // The result, held by nothing else, takes the next text in place.
    ScriptValue second;
    ASSERT_EQ(store.joinTexts(first, colon, second), kScriptOk);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(store.stringSlot(second)->value.buffer(), grown);
    EXPECT_EQ(textOf(store, second), "item 12: ");
    // A string that another word holds (a variable's value) stays as it is.
    ScriptValue held;
    store.copyValue(held, second);
    ScriptValue third;
    // The words second and held refer to the same slot, so the result needs a slot of its own;
    // otherwise held would read item 12: 12 as well.
    ASSERT_EQ(store.joinTexts(second, number, third), kScriptOk);
    EXPECT_EQ(textOf(store, held), "item 12: ");
    EXPECT_EQ(textOf(store, third), "item 12: 12");
    EXPECT_NE(third.word, held.word);
    // So does one whose text another string shares.
    WideString shared = store.stringSlot(third)->value;
    ScriptValue fourth;
    ASSERT_EQ(store.joinTexts(third, colon, fourth), kScriptOk);
    EXPECT_EQ(utf8(shared), "item 12: 12");
    EXPECT_EQ(textOf(store, fourth), "item 12: 12: ");
    for (ScriptValue* v : {&number, &colon, &second, &held, &third, &fourth})
        store.release(*v);
    EXPECT_EQ(store.liveReferences(ScriptValue::String), 0u);
}

// The same rules seen from a running script, where variables, arguments and intermediate results
// hold the strings. In the second case a is p1 and b is p1!, and the call f(b) must return p1!!
// without altering either; the last case adds the length 9 to the text item 4: 8.
TEST(ScriptValueStore, JoinsInAScriptLeaveTheTextsTheyStartFrom) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"s = \"a\" + 1; t = s + \"b\"; u = s + \"c\"; s + \"|\" + t + \"|\" + u", "a1|a1b|a1c"},
        {"function f(x) { return x + \"!\"; } a = \"p\" + 1; b = f(a); a + b + f(b)", "p1p1!p1!!"},
        {"k = \"k\"; k + 2 + k + (2 * 1.5) + k", "k2k3k"},
        {"var u; \"n\" + -7 + 1.5 + true + u + (0 / 0) + (-1 / 0)",
         "n-71.5trueundefinedNaN-Infinity"},
        {"i = 4; t = \"item \" + i + \": \" + (i * 2); t + t.length", "item 4: 89"},
    };
    for (const auto& c : cases) {
        // A fresh context for each script keeps global variables of one case out of the next.
        scripttest::Scripts s;
        EXPECT_EQ(s.run(c.script), c.expected) << c.script;
    }
}

// When a joined string is released its buffer is kept, and the next join that needs one takes it
// over. That is allowed only if the released string was the buffer's last holder.
TEST(ScriptValueStore, AStringsBufferGoesToTheNextJoinOnlyWhenNothingElseHoldsIt) {
    ScriptValueStore store;
    ScriptValue keep, one, two, three, joined;
    ASSERT_EQ(store.newStringValue(keep, wide("keep")), kScriptOk); // the pool stays in use
    ASSERT_EQ(store.newStringValue(one, wide("item ")), kScriptOk);
    ASSERT_EQ(store.newIntegerValue(two, 12), kScriptOk);
    ASSERT_EQ(store.joinTexts(one, two, joined), kScriptOk);
    const WideStringBuffer* used = store.stringSlot(joined)->value.buffer();
    store.release(joined);
    // The first join took over this string and left the word empty, so it can be filled again
    // without a release.
    ASSERT_EQ(store.newStringValue(one, wide("next ")), kScriptOk);
    ASSERT_EQ(store.joinTexts(one, two, joined), kScriptOk);
    EXPECT_EQ(store.stringSlot(joined)->value.buffer(), used);
    EXPECT_EQ(textOf(store, joined), "next 12");
    // A text that another string still shares is not written over.
    const WideString shared = store.stringSlot(joined)->value;
    store.release(joined);
    ASSERT_EQ(store.newStringValue(one, wide("last ")), kScriptOk);
    ASSERT_EQ(store.newIntegerValue(three, 34), kScriptOk);
    ASSERT_EQ(store.joinTexts(one, three, joined), kScriptOk);
    EXPECT_NE(store.stringSlot(joined)->value.buffer(), shared.buffer());
    EXPECT_EQ(utf8(shared), "next 12");
    EXPECT_EQ(textOf(store, joined), "last 34");
    for (ScriptValue* v : {&keep, &two, &three, &joined})
        store.release(*v);
}

// The limit applies to the joined length: adding an empty text to the longest string succeeds, and
// adding the single digit 1 goes one unit too far.
TEST(ScriptValueStore, AJoinTooLongForAScriptTextFails) {
    ScriptValueStore store;
    WideString big;
    ASSERT_TRUE(big.appendFill(u'x', kMaxScriptTextUnits));
    ScriptValue left, right, result;
    ASSERT_EQ(store.newStringValue(left, big), kScriptOk);
    ASSERT_EQ(store.newStringValue(right, wide("")), kScriptOk);
    ASSERT_EQ(store.joinTexts(left, right, result), kScriptOk); // exactly the longest
    store.release(right);
    ASSERT_EQ(store.newIntegerValue(right, 1), kScriptOk);
    ScriptValue longer;
    EXPECT_EQ(store.joinTexts(result, right, longer), kScriptNoMemory);
    EXPECT_TRUE(longer.isEmpty());
    // The failed join must not have consumed or shortened its left value.
    EXPECT_EQ(store.stringSlot(result)->value.length(), kMaxScriptTextUnits);
    for (ScriptValue* v : {&left, &right, &result})
        store.release(*v);
}

// The store keeps one released wrapper and uses it for the next string that becomes an object,
// which saves an allocation. The object's address therefore stays the same while its text changes,
// so a pointer to a released wrapper must not be used further.
TEST(ScriptValueStore, AStringWrapperIsKeptForTheNextString) {
    ScriptValueStore store;
    const WideString abc = wide("abc");
    ScriptValue a, b;
    ASSERT_EQ(store.newStringValue(a, abc), kScriptOk);
    ASSERT_EQ(store.toObject(a), kScriptOk);
    auto* first = dynamic_cast<ScriptString*>(store.objectOf(a));
    ASSERT_NE(first, nullptr);
    store.release(a); // the wrapper goes back to the store without its text
    // Only the local abc may still hold the buffer; a kept wrapper that held on to its text would
    // make this 2.
    EXPECT_EQ(abc.buffer()->refCount, 1);
    ASSERT_EQ(store.newStringValue(a, wide("xyz")), kScriptOk);
    ASSERT_EQ(store.toObject(a), kScriptOk);
    ASSERT_EQ(store.newStringValue(b, wide("second")), kScriptOk);
    ASSERT_EQ(store.toObject(b), kScriptOk);
    // The kept wrapper serves the first request, and as there is only one, b gets a new object.
    EXPECT_EQ(store.objectOf(a), first);
    EXPECT_EQ(utf8(first->text()), "xyz");
    auto* other = dynamic_cast<ScriptString*>(store.objectOf(b));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(utf8(other->text()), "second");
    store.release(a);
    store.release(b); // one is kept, the other deleted (checked under the sanitizers)
}

// The counts follow ownership: one for v and two for the list make 3, the copy adds two for 5, the
// move changes nothing, and clearing both lists leaves the one held by v.
TEST(ScriptValueList, HoldsOneReferencePerElement) {
    ScriptValueStore store;
    ScriptValue v;
    ASSERT_EQ(store.newIntegerValue(v, 7), kScriptOk);
    ScriptValueList list(&store);
    ASSERT_EQ(list.append(v), kScriptOk);
    ASSERT_EQ(list.append(v, true), kScriptOk);
    EXPECT_EQ(list.markedIndex(), 1);
    EXPECT_EQ(store.liveReferences(ScriptValue::Integer), 3u);
    EXPECT_EQ(static_cast<ScriptIntegerSlot*>(list.lastValueSlot())->value, 7);
    // A list made without a store takes the store of the list it copies, along with the marked
    // index.
    ScriptValueList copy;
    ASSERT_EQ(copy.copyFrom(list), kScriptOk);
    EXPECT_EQ(copy.store(), &store);
    EXPECT_EQ(copy.markedIndex(), 1);
    EXPECT_EQ(store.liveReferences(ScriptValue::Integer), 5u);
    ScriptValueList moved;
    // A move hands over the references and cuts the source off from its store, leaving it empty,
    // so it needs no clearing.
    moved.moveFrom(copy);
    EXPECT_EQ(copy.store(), nullptr);
    EXPECT_EQ(copy.count(), 0u);
    EXPECT_EQ(moved.count(), 2u);
    EXPECT_EQ(store.liveReferences(ScriptValue::Integer), 5u);
    moved.clear();
    list.clear();
    EXPECT_EQ(store.liveReferences(ScriptValue::Integer), 1u);
    store.release(v);
}

// Quotes, backslashes and line ends are escaped so that the text can be read back unchanged. The
// two functions take their arguments in opposite order: escaping writes to the second one,
// unescaping to the first.
TEST(ScriptText, EscapesRoundTrip) {
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a'b\"c\\d", "a\\'b\\\"c\\\\d"},
        {"line\r\nend", "line\\r\\nend"},
    };
    for (const Case& c : cases) {
        WideString escaped, back;
        ASSERT_TRUE(escapeScriptText(wide(c.text), escaped));
        EXPECT_EQ(utf8(escaped), c.escaped);
        ASSERT_TRUE(unescapeScriptText(back, escaped));
        EXPECT_EQ(utf8(back), c.text);
    }
    // Another escaped character keeps the character; a last backslash goes.
    WideString out;
    // The sequence with t yields the letter and not a tab, as only some escapes have a special
    // meaning.
    ASSERT_TRUE(unescapeScriptText(out, wide("\\q\\t\\")));
    EXPECT_EQ(utf8(out), "qt");
}

// The store owns the record set through the value, so the pointer is valid only until the release
// at the end. Moving the position, even past the end, leaves the list of two positions as it is.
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

// A library address with a title query is turned into a redirect and written back as one. Scheme
// and name are case-sensitive. Without keepRaw a file path is percent-encoded, its question mark
// included, so leaving out the query gives the whole path back; with keepRaw the question mark
// starts a query and C:\a b?c.txt is cut to C:\a b.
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
        {"OEB:library", false, false, 0, 0, "", nullptr, nullptr},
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
        // The old content must not survive a failed format, which is expected to leave the text
        // empty.
        WideString out(u"stale");
        EXPECT_EQ(OebUrl::format(out, url, true), c.withQuery != nullptr);
        EXPECT_EQ(utf8(out), c.withQuery ? c.withQuery : "");
        EXPECT_EQ(OebUrl::format(out, url, false), c.withoutQuery != nullptr);
        EXPECT_EQ(utf8(out), c.withoutQuery ? c.withoutQuery : "");
    }
}

// The fragment is stored with its leading dollar sign and apart from the address, and
// formatWithFragment puts the two together again.
TEST(OebUrl, FragmentForms) {
    OebUrl url;
    ASSERT_TRUE(OebUrl::setFromText(url, wide("/books/a.vela$special_table=naming")));
    EXPECT_EQ(utf8(url.fragment), "$special_table=naming");
    EXPECT_EQ(utf8(url.address), "/books/a.vela");
    WideString out;
    ASSERT_TRUE(OebUrl::formatWithFragment(out, url));
    EXPECT_EQ(utf8(out), "/books/a.vela$special_table=naming");
    // A number replaces the whole earlier fragment, so the table name is gone and $12 remains.
    ASSERT_TRUE(url.setDollarFragment(12));
    ASSERT_TRUE(OebUrl::formatWithFragment(out, url));
    EXPECT_EQ(utf8(out), "/books/a.vela$12");
    // The address ends at the first of the two fragment signs: in a#b$c the hash comes at position
    // 1. Without either sign the full length counts.
    EXPECT_EQ(OebUrl::addressLength(wide("a#b$c")), 1u);
    EXPECT_EQ(OebUrl::addressLength(wide("abc")), 3u);
    // An empty address cannot be written back.
    OebUrl empty;
    // The text still holds the result of the previous call, so the check below shows that a
    // failure clears it.
    EXPECT_FALSE(OebUrl::formatWithFragment(out, empty));
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
