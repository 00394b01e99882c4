/*
 * Exercises the value stack, scope lookup, the runner's conversions and function binding directly
 * on a ScriptValueStore, with no script text compiled or run. Values are made in the store, handed
 * to the piece under test, and then released by hand. Ownership is checked through counts: the
 * stack tests expect no live integer references at the end, and the code unit's own count shows
 * who still holds it.
 */
#include <gtest/gtest.h>

#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

namespace {

using scripttest::textOf;
using scripttest::wide;

TEST(ScriptValueStack, PopValuesPutsTheDeepestFirst) {
    ScriptValueStore store;
    ScriptValueStack stack(&store);
    ScriptStatus status = -1;
    for (int32_t i = 1; i <= 4; ++i) {
        ScriptValue v;
        store.newIntegerValue(v, i);
        stack.pushValue(v, status);
        ASSERT_EQ(status, kScriptOk);
        // A pushed value is moved out of v, so the loop has nothing to release.
        EXPECT_TRUE(v.isEmpty());
    }
    ScriptValue out[3];
    store.newIntegerValue(out[0], 99); // released before it is overwritten
    // With 1, 2, 3, 4 pushed, taking three leaves 1 and fills out with 2, 3, 4, so the former top
    // lands in the last element.
    stack.popValues(out, 3);
    EXPECT_EQ(stack.valueCount(), 1u);
    EXPECT_EQ(textOf(store, out[0]), "2");
    EXPECT_EQ(textOf(store, out[2]), "4");
    EXPECT_EQ(textOf(store, stack.valueFromTop(0)), "1");
    for (ScriptValue& v : out)
        store.release(v);
    stack.popValues(nullptr, 5); // more than it holds
    EXPECT_EQ(stack.valueCount(), 0u);
    // Zero also covers the 99 that out[0] held and the value discarded through the null output;
    // either would still be counted if it were merely dropped.
    EXPECT_EQ(store.liveReferences(ScriptValue::Integer), 0u);
}

TEST(ScriptValueStack, FramesMoveOnAndOff) {
    ScriptValueStore store;
    ScriptValueStack stack(&store);
    ScriptScopeRecord current;
    EXPECT_FALSE(stack.popFrame(current)); // empty: nothing changes
    EXPECT_EQ(current.position, -1);

    RefPtr<ScriptCode> code(new ScriptCode);
    ScriptScopeRecord caller;
    caller.store = &store;
    caller.position = 12;
    caller.code = code;
    store.newIntegerValue(caller.thisValue, 3);
    caller.functionName = wide("f");
    ScriptStatus status = -1;
    stack.pushFrame(caller, status);
    ASSERT_EQ(status, kScriptOk);
    EXPECT_TRUE(caller.thisValue.isEmpty());
    EXPECT_FALSE(caller.code);
    // One reference is the local pointer, the other moved into the frame with caller.code; a copy
    // left in caller would make three.
    EXPECT_EQ(code->references(), 2);
    // The callee's call left the callee and two arguments on the stack.
    for (int i = 0; i < 4; ++i) {
        ScriptValue v;
        store.newIntegerValue(v, i);
        stack.pushValue(v, status);
    }
    current.store = &store;
    // popFrame uses this count to drop the callee's leftovers: two arguments plus the callee take
    // three of the four values, leaving one.
    current.argumentCount = 2;
    ASSERT_TRUE(stack.popFrame(current));
    EXPECT_EQ(stack.valueCount(), 1u);
    EXPECT_EQ(current.position, 12);
    EXPECT_EQ(textOf(store, current.thisValue), "3");
    EXPECT_EQ(scripttest::utf8(current.functionName), "f");
    EXPECT_EQ(stack.frameCount(), 0u);
    // The popped record owns a reference to the unit and the this value, so replacing it with a
    // fresh record brings the unit's count back to one.
    current = ScriptScopeRecord();
    EXPECT_EQ(code->references(), 1);
    stack.clear();
    EXPECT_EQ(store.liveReferences(ScriptValue::Integer), 0u);
}

TEST(ScriptNames, ResolveCreatesInTheLastScope) {
    ScriptValueStore store;
    ScriptValue outer, inner;
    ASSERT_EQ(store.newPlainObject(outer), kScriptOk);
    ASSERT_EQ(store.newPlainObject(inner), kScriptOk);
    auto* outerObject = static_cast<ScriptPlainObject*>(store.objectOf(outer));
    auto* innerObject = static_cast<ScriptPlainObject*>(store.objectOf(inner));
    // Only the outer scope gets this name, so finding it means the lookup went past the inner
    // scope without creating a member there.
    ASSERT_TRUE(outerObject->addMemberName(wide("shared")));
    ScriptValueList scopes(&store);
    scopes.append(outer);
    scopes.append(inner);
    ScriptValue ref;
    ScriptStatus status = -1;
    resolveName(status, makeMemberName(wide("shared")), ref, scopes);
    ASSERT_EQ(status, kScriptOk);
    EXPECT_EQ(store.objectOf(ref), outerObject);
    store.release(ref);
    resolveName(status, makeMemberName(wide("fresh")), ref, scopes);
    ASSERT_EQ(status, kScriptOk);
    EXPECT_EQ(store.objectOf(ref), innerObject);
    // Index 0 shows the name became the inner object's first member; -1 below means not found.
    EXPECT_EQ(innerObject->findMemberName(wide("fresh")), 0);
    EXPECT_EQ(outerObject->findMemberName(wide("fresh")), -1);
    // A member reference reads through its object; the fresh member has no value.
    EXPECT_EQ(readMemberReference(ref, store), kScriptCannotGet);
    store.release(ref);
    ScriptValueList none(&store);
    // With no scope in the list there is nowhere to create the name, so resolving fails.
    resolveName(status, makeMemberName(wide("x")), ref, none);
    EXPECT_EQ(status, kScriptMemberUnknown);
    // The list holds references of its own, so the two locals still have to be released after it
    // is cleared.
    scopes.clear();
    store.release(outer);
    store.release(inner);
}

TEST(ScriptRunner, KeepsTheFirstFailure) {
    ScriptValueStore store;
    ScriptRunner runner(store);
    ScriptValue undefinedValue = ScriptValue::undefined();
    ScriptBooleanSlot* boolean = nullptr;
    EXPECT_FALSE(runner.toBoolean(boolean, undefinedValue));
    EXPECT_EQ(runner.status(), kScriptCannotConvert);
    ScriptValue text;
    store.newStringValue(text, wide("2.5"));
    ScriptNumberSlot* number = nullptr;
    EXPECT_FALSE(runner.toNumber(number, text)); // converts, but the run already failed
    // The slot is filled even though the call returned false, so false here reports the state of
    // the run, not a missing result.
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->value, 2.5);
    ScriptValue integer;
    store.newIntegerValue(integer, 1);
    EXPECT_FALSE(runner.toObject(integer));
    // The status is still the one set by the boolean conversion; later calls do not replace it.
    EXPECT_EQ(runner.status(), kScriptCannotConvert);
    store.release(text);
    store.release(integer);
}

TEST(ScriptFunction, BindCountsItsUnit) {
    ScriptValueStore store;
    RefPtr<ScriptCode> code(new ScriptCode);
    ScriptValue scope;
    store.newPlainObject(scope);
    ScriptValueList scopes(&store);
    scopes.append(scope);
    auto* function = new ScriptFunction;
    ScriptValue value;
    ASSERT_EQ(store.newObjectValue(value, function), kScriptOk);
    ScriptStatus status = -1;
    function->bind(status, code.get(), 3, scopes, wide("f"));
    ASSERT_EQ(status, kScriptOk);
    // The second reference belongs to the bound function and lasts until the function is deleted.
    EXPECT_EQ(code->references(), 2);
    EXPECT_EQ(function->kind(), kScriptKindFunction);
    EXPECT_EQ(function->scopeList().count(), 1u);
    ScriptMemberRef ref;
    function->findMember(status, memberNameOf(kIdentifierCallMember), ref, false);
    EXPECT_EQ(status, kScriptOk);
    // Passing true as the last argument does not make an unknown name succeed on a function.
    function->findMember(status, makeMemberName(wide("x")), ref, true);
    EXPECT_EQ(status, kScriptMemberUnknown);
    store.release(value); // deletes the function, which lets the unit go
    EXPECT_EQ(code->references(), 1);
    scopes.clear();
    store.release(scope);
}

TEST(ScriptRunSupport, SmallTables) {
    for (int32_t yes : {22, 27, 29, 73})
        EXPECT_TRUE(isHostCommandId(yes)) << yes;
    // 21 and 74 sit just outside accepted ids, and 28 is a gap between the accepted 27 and 29.
    for (int32_t no : {21, 28, 74, -1})
        EXPECT_FALSE(isHostCommandId(no)) << no;
    struct Case {
        // For 100 the result is 8, since 8 * 8 fits in 100 and 16 * 16 does not; 7 and 1u << 30
        // follow the same pattern, but 1024 gives 1024 rather than 32, and 0 still gives 2.
        uint32_t n;
        uint32_t perBlock;
    } cases[] = {{0, 2}, {100, 8}, {1024, 1024}, {7, 2}, {1u << 30, 1u << 15}};
    for (const Case& c : cases) {
        SegmentedArray array(4);
        chooseBlockSize(c.n, array);
        EXPECT_EQ(array.elementsPerBlock(), c.perBlock) << c.n;
    }
}

} // namespace
