/*
 * Tests script objects through their own interface, with no script running. A lookup fills in a
 * ScriptMemberRef, and that reference is then handed to the same object to read, write or call the
 * member; find() and call() wrap these steps. The first tests cover the name table and status
 * texts, the middle ones plain objects and the Object constructor, the rest a host with built-in
 * members. Values obtained from a store are released by hand, and the host tests share one store
 * and host through a fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptHostBase.h"
#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptString.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::textOf;
using scripttest::utf8;
using scripttest::wide;

TEST(ScriptIdentifiers, EveryNameHasItsNumber) {
    uint32_t named = 0;
    for (uint32_t n = 0; n < kIdentifierTableSize; ++n) {
        const WideString text = identifierText(n);
        // Numbers without a name are gaps in the table and give an empty text.
        if (text.isEmpty())
            continue;
        ++named;
        // Counted but not looked up: the joined text is not a name in itself. Each half is a name,
        // and both halves lead to the same number, as checked below.
        if (n == 74 || n == 113)
            continue; // two names joined
        EXPECT_EQ(lookupIdentifier(text), n) << utf8(text);
    }
    EXPECT_EQ(named, 300u);
    EXPECT_EQ(utf8(identifierText(74)), "removeRemove");
    EXPECT_EQ(utf8(identifierText(113)), "Clearclear");
    for (const char* name : {"remove", "Remove"})
        EXPECT_EQ(lookupIdentifier(wide(name)), 74u);
    for (const char* name : {"Clear", "clear"})
        EXPECT_EQ(lookupIdentifier(wide(name)), 113u);
    EXPECT_EQ(lookupIdentifier(wide("BUL_BLUE")), 36u);
    EXPECT_EQ(lookupIdentifier(wide("LCID")), 317u);
    // 0 stands for an unknown name. The near misses check that a name must match in full length
    // and in case: one letter short, one letter more, and a capital.
    for (const char* other : {"", "windo", "windows", "Window", "x"})
        EXPECT_EQ(lookupIdentifier(wide(other)), 0u) << other;
    for (uint32_t none : {0u, 22u, 319u, 320u, 321u, 5000u})
        EXPECT_TRUE(identifierText(none).isEmpty()) << none;
    // Goes from number to text and then from text to number; both ways must agree on 283.
    const ScriptMemberName name = memberNameOf(283);
    EXPECT_EQ(utf8(name.text), "length");
    EXPECT_EQ(makeMemberName(wide("length")).number, 283u);
}

TEST(ScriptStatus, EveryCodeHasItsText) {
    EXPECT_EQ(utf8(WideString(scriptStatusText(0))), "No Error");
    EXPECT_EQ(utf8(WideString(scriptStatusText(kScriptCannotConvert))),
              "Internal error: Heap in invalid state");
    EXPECT_EQ(utf8(WideString(scriptStatusText(kScriptException))), "Error: exception not handled");
    // A code without a text, even a negative one, gives an empty string and must not index outside
    // the table.
    EXPECT_EQ(utf8(WideString(scriptStatusText(29))), "");
    EXPECT_EQ(utf8(WideString(scriptStatusText(-1))), "");
}

// A reference found on object for a name, with the status.
ScriptStatus find(ScriptObject& object, ScriptMemberRef& reference, const char* name,
                  bool create = false) {
    // Starts at a value that no success returns, so a lookup that forgets to set the status shows
    // up as a failure.
    ScriptStatus status = -1;
    object.findMember(status, makeMemberName(wide(name)), reference, create);
    return status;
}

TEST(ScriptPlainObject, MembersMadeByLookupHaveNoValueUntilAssigned) {
    ScriptValueStore store;
    ScriptPlainObject object;
    object.setStore(&store);
    ScriptMemberRef ref;
    EXPECT_EQ(find(object, ref, "x"), kScriptMemberUnknown);
    // The create flag makes the missing member, and as the first one it gets position 0. It exists
    // from here on but cannot be read until a value is assigned.
    ASSERT_EQ(find(object, ref, "x", true), kScriptOk);
    EXPECT_EQ(ref.object, &object);
    EXPECT_EQ(ref.memberIndex, 0);
    EXPECT_EQ(ref.memberFlag, 1);
    ScriptValue result;
    ScriptStatus status = -1;
    object.getValue(status, ref, store, result, kScriptHintAny);
    EXPECT_EQ(status, kScriptCannotGet);
    ScriptValue five;
    ASSERT_EQ(store.newIntegerValue(five, 5), kScriptOk);
    object.setValue(status, ref, store, five);
    ASSERT_EQ(status, kScriptOk);
    object.getValue(status, ref, store, result, kScriptHintAny);
    ASSERT_EQ(status, kScriptOk);
    EXPECT_EQ(textOf(store, result), "5");
    // A reference that is not of a plain member is refused.
    ScriptMemberRef odd;
    odd.memberIndex = 7;
    object.getValue(status, odd, store, result, kScriptHintAny);
    EXPECT_EQ(status, kScriptBadMemberCode);
    // x exists by now, so it is the index 7 already in the reference that makes this fail. A
    // lookup goes on from where the reference stands, and a plain object has nothing below its
    // members.
    EXPECT_EQ(find(object, odd, "x"), kScriptMemberUnknown);
    store.release(five);
    store.release(result);
}

TEST(ScriptPlainObject, RedeclaringKeepsTheOldValueUnderNoName) {
    ScriptValueStore store;
    ScriptPlainObject object;
    object.setStore(&store);
    ASSERT_TRUE(object.declareMember(wide("a"), false));
    ASSERT_TRUE(object.addMemberName(wide("a"))); // present already
    EXPECT_EQ(object.memberCount(), 1u);
    // A declared member reads as undefined, unlike one made by a lookup, which has no value yet.
    EXPECT_EQ(object.memberValue(0).tag(), ScriptValue::Undefined);
    ScriptMemberRef ref;
    ASSERT_EQ(find(object, ref, "a"), kScriptOk);
    ScriptValue one;
    ASSERT_EQ(store.newIntegerValue(one, 1), kScriptOk);
    ScriptStatus status = -1;
    object.setValue(status, ref, store, one);
    // The flag asks for a new member even though the name is taken. Position 0 keeps its value 1
    // but loses its name, and "a" now leads to position 1, so a reference made earlier still
    // reaches the old value.
    ASSERT_TRUE(object.declareMember(wide("a"), true));
    ASSERT_EQ(object.memberCount(), 2u);
    EXPECT_TRUE(object.memberName(0).isEmpty());
    EXPECT_EQ(textOf(store, object.memberValue(0)), "1");
    EXPECT_EQ(object.findMemberName(wide("a")), 1);
    EXPECT_FALSE(object.declareMember(WideString(), false));
    // Enumeration shows the empty name at the old position.
    ScriptMemberName name;
    object.findIndexedMember(status, 0, ref, name);
    ASSERT_EQ(status, kScriptOk);
    EXPECT_TRUE(name.text.isEmpty());
    object.findIndexedMember(status, 1, ref, name);
    EXPECT_EQ(utf8(name.text), "a");
    // Position 2 is one past the end; this status is how an enumeration learns that it is done.
    object.findIndexedMember(status, 2, ref, name);
    EXPECT_EQ(status, kScriptMemberUnknown);
    store.release(one);
}

// Calls a member with the given arguments pushed; the status, the result's
// text in *text.
ScriptStatus call(ScriptValueStore& store, ScriptObject& object, const ScriptMemberRef& ref,
                  std::vector<ScriptValue> arguments, std::string* text = nullptr,
                  ScriptValue* keep = nullptr) {
    // A stack for this call alone, so arguments cannot leak from one call into the next.
    ScriptValueStack stack(&store);
    ScriptStatus status = kScriptOk;
    const uint32_t count = static_cast<uint32_t>(arguments.size());
    for (ScriptValue& a : arguments)
        stack.pushValue(a, status);
    ScriptValue result;
    object.callMember(status, ref, count, stack, result);
    // Must come before the move below, which takes the value out of result. After a move the
    // caller has to release *keep; the release at the end then has nothing left to give up.
    if (text)
        *text = textOf(store, result);
    if (keep)
        store.moveValue(*keep, result);
    store.release(result);
    return status;
}

TEST(ScriptPlainObject, TheObjectConstructorMakesObjects) {
    ScriptValueStore store;
    ScriptValue constructorValue;
    ScriptPlainObject* constructor = ScriptPlainObject::newObjectConstructor(&store);
    ASSERT_EQ(store.newObjectValue(constructorValue, constructor), kScriptOk);
    ScriptMemberRef ref;
    // Unlike a plain object, the constructor takes no new members, even when asked to create one.
    EXPECT_EQ(find(*constructor, ref, "x", true), kScriptMemberUnknown);
    ScriptStatus status = -1;
    // Calling the object itself goes through this special identifier, not through a named member.
    constructor->findMember(status, memberNameOf(kIdentifierCallMember), ref, false);
    ASSERT_EQ(status, kScriptOk);
    EXPECT_EQ(ref.memberIdentifier, kIdentifierCallMember);

    ScriptValue five, half, text, made;
    store.newIntegerValue(five, 5);
    store.newNumberValue(half, 0.5);
    store.newStringValue(text, wide("s"));
    // What comes back depends on the single argument: numbers are not supported, a text is wrapped
    // in a ScriptString, and an object is returned as it is. Without an argument the result is a
    // new empty object.
    EXPECT_EQ(call(store, *constructor, ref, {five}), kScriptNotImplemented);
    EXPECT_EQ(call(store, *constructor, ref, {half}), kScriptNotImplemented);
    ASSERT_EQ(call(store, *constructor, ref, {text}, nullptr, &made), kScriptOk);
    auto* wrapper = dynamic_cast<ScriptString*>(store.objectOf(made));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(utf8(wrapper->text()), "s");
    ScriptValue same;
    ASSERT_EQ(call(store, *constructor, ref, {made}, nullptr, &same), kScriptOk);
    // The same pointer, so the object was passed through and not wrapped a second time.
    EXPECT_EQ(store.objectOf(same), wrapper);
    ScriptValue fresh;
    ASSERT_EQ(call(store, *constructor, ref, {}, nullptr, &fresh), kScriptOk);
    auto* empty = dynamic_cast<ScriptPlainObject*>(store.objectOf(fresh));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->memberCount(), 0u);
    EXPECT_EQ(call(store, *constructor, ref, {five, half}), kScriptBadParameterCount);
    ScriptPlainObject plain;
    // A plain object without the constructor's role cannot be called.
    EXPECT_EQ(call(store, plain, ScriptMemberRef(), {}), kScriptInvalidType);
    // made and same refer to one object, but each is a handle of its own and is released
    // separately.
    for (ScriptValue* v : {&five, &half, &text, &made, &same, &fresh, &constructorValue})
        store.release(*v);
}

class ScriptHost : public ::testing::Test {
protected:
    void SetUp() override {
        host = new TestHost;
        ASSERT_EQ(store.newObjectValue(hostValue, host), kScriptOk);
    }
    void TearDown() override {
        // The value is given up first and the host deleted afterwards, so nothing in the store
        // refers to it when it goes.
        store.release(hostValue);
        delete host;
    }
    // The text of a read of path ("navigator", "language") from the host.
    std::string read(std::initializer_list<const char*> path) {
        // One reference is carried through the whole path: "navigator" moves it to that object,
        // and "language" is then looked up from there. This is why "language" can give different
        // texts under navigator and device.
        ScriptMemberRef ref;
        for (const char* name : path)
            if (find(*host, ref, name) != kScriptOk)
                return "<not found>";
        ScriptValue result;
        ScriptStatus status = -1;
        host->getValue(status, ref, store, result, kScriptHintAny);
        std::string text =
            status == kScriptOk ? textOf(store, result) : "<status " + std::to_string(status) + ">";
        store.release(result);
        return text;
    }

    ScriptValueStore store;
    TestHost* host = nullptr;
    ScriptValue hostValue;
};

TEST_F(ScriptHost, AnswersItsBuiltInMembers) {
    // Taken from the platform at run time, so the expected text holds wherever the test runs.
    WideString version;
    ASSERT_TRUE(GenericPlatform::versionText(version));
    EXPECT_EQ(read({"navigator", "appVersion"}), utf8(version));
    EXPECT_EQ(read({"navigator", "language"}), "en-us");
    EXPECT_EQ(read({"device", "language"}), "neutral");
    EXPECT_EQ(read({"device", "platform"}), "GenericPlatform");
    EXPECT_EQ(read({"device", "screenWidth"}), "0");
    EXPECT_EQ(read({"device", "hasPointer"}), "false");
    EXPECT_EQ(read({"NaN"}), "NaN");
    EXPECT_EQ(read({"Infinity"}), "Infinity");
    EXPECT_EQ(read({"undefined"}), "undefined");
    // appVersion is navigator's only; getenv device's.
    EXPECT_EQ(read({"device", "appVersion"}), "<not found>");
    EXPECT_EQ(read({"navigator", "getenv"}), "<not found>");
    // window is another name of the host.
    ScriptMemberRef window;
    // Puts the reference where a lookup of window would leave it, so the next lookup starts from
    // there.
    window.memberIndex = kHostWindowIndex;
    ASSERT_EQ(find(*host, window, "NaN"), kScriptOk);
    ScriptValue result;
    ScriptStatus status = -1;
    host->getValue(status, window, store, result, kScriptHintAny);
    ASSERT_EQ(status, kScriptOk);
    double x = 0;
    store.toNumber(result, x);
    EXPECT_TRUE(std::isnan(x));
    store.release(result);
    // The type constants of derived hosts.
    ScriptMemberRef type;
    // Filled in by hand and read by index, with no lookup by name.
    type.object = host;
    type.memberIndex = 39;
    host->getValue(status, type, store, result, kScriptHintAny);
    EXPECT_EQ(textOf(store, result), "6");
    store.release(result);
}

TEST_F(ScriptHost, PlainMembersLiveFromPosition320) {
    ScriptMemberRef ref;
    ASSERT_EQ(find(*host, ref, "total", true), kScriptOk);
    // Members added by scripts are numbered after the built-in range, so the first one gets
    // exactly the base index.
    EXPECT_EQ(ref.memberIndex, kHostPlainIndexBase);
    ScriptValue v;
    store.newIntegerValue(v, 9);
    ScriptStatus status = -1;
    host->setValue(status, ref, store, v);
    ASSERT_EQ(status, kScriptOk);
    // Released before the read below, which still gives 9: the member does not depend on this
    // handle.
    store.release(v);
    EXPECT_EQ(read({"total"}), "9");
    // The same member through window.
    ScriptMemberRef window;
    window.memberIndex = kHostWindowIndex;
    ASSERT_EQ(find(*host, window, "total"), kScriptOk);
    EXPECT_EQ(window.memberIndex, kHostPlainIndexBase);
    // A miss through window keeps the index of window.
    ScriptMemberRef missing;
    missing.memberIndex = kHostWindowIndex;
    EXPECT_EQ(find(*host, missing, "nothing"), kScriptMemberUnknown);
    // The failed lookup must leave the reference usable, so that another name can still be tried
    // from window.
    EXPECT_EQ(missing.memberIndex, kHostWindowIndex);
    // Built-in members cannot be written.
    ScriptMemberRef nan;
    // Finding a built-in member succeeds; it is the write that is refused.
    ASSERT_EQ(find(*host, nan, "NaN"), kScriptOk);
    host->setValue(status, nan, store, v);
    EXPECT_EQ(status, kScriptCannotSet);
}

TEST_F(ScriptHost, CallsItsFunctions) {
    ScriptMemberRef ref;
    // A name outside the host's ranges stays on navigator; calling it fails.
    ASSERT_EQ(find(*host, ref, "navigator"), kScriptOk);
    // The lookup reports success although the reference does not move, so the unknown name shows
    // itself only when the call fails.
    ASSERT_EQ(find(*host, ref, "document"), kScriptOk);
    EXPECT_EQ(ref.memberIndex, kHostNavigatorIndex);
    EXPECT_EQ(call(store, *host, ref, {}), kScriptMemberUnknown);
    ScriptMemberRef device;
    ASSERT_EQ(find(*host, device, "device"), kScriptOk);
    ASSERT_EQ(find(*host, device, "getenv"), kScriptOk);
    // getenv is found and reached; the empty argument list is what it rejects.
    EXPECT_EQ(call(store, *host, device, {}), kScriptBadParameterCount);

    ScriptValue text, other;
    store.newStringValue(text, wide("a b/\xc3\xa9"));
    store.newStringValue(other, wide("x"));
    std::string out;
    ScriptMemberRef encode;
    ASSERT_EQ(find(*host, encode, "encodeURIComponent"), kScriptOk);
    ASSERT_EQ(call(store, *host, encode, {text}, &out), kScriptOk);
    EXPECT_EQ(out, "a%20b%2F%E9"); // the engine's escape writes units below 256 as one byte
    EXPECT_EQ(call(store, *host, encode, {text, other}), kScriptBadParameterCount);
    ScriptMemberRef decode;
    ASSERT_EQ(find(*host, decode, "decodeURI"), kScriptOk);
    ScriptValue encoded;
    store.newStringValue(encoded, wide("a%20b"));
    ASSERT_EQ(call(store, *host, decode, {encoded}, &out), kScriptOk);
    EXPECT_EQ(out, "a b");
    // The global number functions are the Math object's.
    ScriptMemberRef isNaN;
    ASSERT_EQ(find(*host, isNaN, "isNaN"), kScriptOk);
    // The text cannot be read as a number, so the answer is true.
    ASSERT_EQ(call(store, *host, isNaN, {text}, &out), kScriptOk);
    EXPECT_EQ(out, "true");
    ScriptMemberRef parseInt;
    ASSERT_EQ(find(*host, parseInt, "parseInt"), kScriptOk);
    // The text begins with a letter, which is no decimal digit, so not even a partial number can
    // be read.
    ASSERT_EQ(call(store, *host, parseInt, {encoded}, &out), kScriptOk);
    EXPECT_EQ(out, "NaN");
    for (ScriptValue* v : {&text, &other, &encoded})
        store.release(*v);
}

TEST(ScriptHostBase, ValuesOfADestroyedHostReadAsNull) {
    ScriptValueStore store;
    auto* host = new TestHost;
    ScriptValue a, b;
    ASSERT_EQ(store.newObjectValue(a, host), kScriptOk);
    // A second handle to the same host, to check that the deletion reaches both.
    store.copyValue(b, a);
    // Deleted while two values still refer to it, the reverse of the order in the fixture. Both
    // must then read as null instead of keeping a dangling pointer, and they are still released as
    // usual.
    delete host;
    EXPECT_EQ(store.objectOf(a), nullptr);
    EXPECT_EQ(textOf(store, b), "null");
    store.release(a);
    store.release(b);
}

} // namespace
