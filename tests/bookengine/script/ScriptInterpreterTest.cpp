/*
 * Assembles small bytecode units by hand, runs them and compares the result as text. A Machine
 * joins a value store, a context, a message reporter and a scope object holding the built-ins; its
 * run() passes a unit to runScript and turns the outcome into the result register's text or
 * "<status N>". Names defined by one run stay in the Machine's scope, so a later unit on the same
 * Machine can use them, and tests that need a clean scope or fresh limits make a new Machine.
 * Tests of suspension, nesting and named handlers call the run functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bookengine/base/RefPtr.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptInterpreter.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "tests/bookengine/script/ScriptAssembler.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

using scripttest::Assembler;
using scripttest::textOf;
using scripttest::utf8;
using scripttest::wide;

namespace {

// Keeps reported messages as UTF-8 for tests to read. The two expectations apply to reports from
// every Machine, so a script that fails in an unrelated test is also held to code -1 and kind 2.
class Reporter : public ScriptMessageReporter {
public:
    void reportMessage(int32_t code, const WideString& text, int32_t kind) override {
        EXPECT_EQ(code, -1);
        EXPECT_EQ(kind, 2);
        messages.push_back(utf8(text));
    }
    std::vector<std::string> messages;
};

// Stands in for the message texts a context looks up by id. The first template has three places:
// the error text, where it happened and the line. An id not listed returns false and leaves out
// untouched.
class Texts : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        if (id == 5030)
            out = wide("%1 (%2, line %3)");
        else if (id == 5031)
            out = wide("no maths");
        else
            return false;
        return true;
    }
};

// A context whose outermost scope object has the built-ins.
struct Machine {
    // Declared before the context, which is built from its address. Members are destroyed in
    // reverse order, so the store is still alive while the context is torn down.
    ScriptValueStore store;
    ScriptContext context{&store};
    Reporter reporter;
    Texts texts;
    // A handle kept for the life of the Machine, since global() goes through it; the destructor
    // releases it while the store still exists.
    ScriptValue scope;
    ScriptErrorInfo error;

    // The order of the two append calls matters: the context's own global object goes in first and
    // the object with the built-ins second. The local handle to the global object is released as
    // soon as it has been appended.
    Machine() {
        context.setReporter(&reporter);
        context.setTextProvider(&texts);
        // A non-fatal check, because the ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(ScriptGlobal::installBuiltins(context, store, scope), kScriptOk);
        context.scopeOwner().setStore(&store);
        ScriptValue global;
        store.newObjectValue(global, &context.global());
        context.scopeOwner().append(global);
        store.release(global);
        context.scopeOwner().append(scope);
    }
    ~Machine() { store.release(scope); }

    // The result register's text, or "<status N>".
    std::string run(Assembler& code) {
        ScriptValue result;
        const ScriptStatus status = runScript(context, code.unit(), context.scopeOwner(),
                                              context.thisValue(), nullptr, &result, &error);
        std::string text = status == kScriptOk
                               ? (result.isEmpty() ? "<none>" : textOf(store, result))
                               : "<status " + std::to_string(status) + ">";
        // Done on both paths, after the text has been taken, so that no handle outlives the call.
        store.release(result);
        return text;
    }
    // The cast is unchecked and relies on installBuiltins having put a plain object into scope.
    ScriptPlainObject* global() { return static_cast<ScriptPlainObject*>(store.objectOf(scope)); }
};

TEST(ScriptMachine, RecursiveFunctionsPushFrames) {
    // function f(n) { if (n < 2) return n; return f(n-1) + f(n-2); } f(10)
    Assembler a;
    // Function bodies lie in line with the outer text, so the unit starts with a jump over the
    // body. Its target is not known yet and is patched once end() has closed the function. The
    // other tests that define functions this way use the same pattern.
    const uint32_t over = a.jump(kOpJump);
    const int32_t f = a.begin("f", {"n"});
    a.name("n").integer(2).op(61);
    // Taken when n is 2 or more. It is patched to the address just after the early return, where
    // the recursive part starts.
    const uint32_t skip = a.jump(kOpJumpIfFalse);
    a.name("n").ret(true);
    a.patch(skip, a.here());
    // The callee is pushed before its arguments, and call() is told how many there are. The value
    // of f(n-1) then waits on the stack while f(n-2) runs, so an inner frame that disturbed its
    // caller's values would spoil the sum. From f(0)=0 and f(1)=1 the calls build up to f(10)=55.
    a.name("f").name("n").integer(1).op(45).call(1);
    a.name("f").name("n").integer(2).op(45).call(1).op(48).ret(true);
    a.end(f);
    a.patch(over, a.here());
    a.name("f").integer(10).call(1).result();
    Machine m;
    EXPECT_EQ(m.run(a), "55");
}

TEST(ScriptMachine, OperatorsCompareAndCombineValues) {
    // Each case pairs a script with its expected text. Two texts compare by character, so "10" <
    // "9" holds because '1' comes before '9'; with a number on one side the comparison is numeric,
    // and 10 < 9 is false. Negating the smallest 32-bit integer gives 2147483648, which no longer
    // fits 32 bits, so the result must leave the integer range instead of wrapping.
    const struct {
        const char* what;
        std::function<void(Assembler&)> code;
        const char* expected;
    } cases[] = {
        {"x = 1; x === 1.0",
         [](Assembler& a) {
             // Op 53 tells an integer 1 from a floating-point 1.0 and answers false, while op 54
             // in the next case compares by value and finds them equal.
             a.name("x").integer(1).op(30).result().name("x").number(1).op(53).result();
         },
         "false"},
        {"x == 1.0", [](Assembler& a) { a.integer(1).number(1).op(54).result(); }, "true"},
        {"\"10\" < \"9\"", [](Assembler& a) { a.string("10").string("9").op(61).result(); },
         "true"},
        {"\"10\" < 9", [](Assembler& a) { a.string("10").integer(9).op(61).result(); }, "false"},
        {"NaN != NaN", [](Assembler& a) { a.number(NAN).number(NAN).op(49).result(); }, "true"},
        {"\"a\" + 1", [](Assembler& a) { a.string("a").integer(1).op(48).result(); }, "a1"},
        {"7 % -3", [](Assembler& a) { a.integer(-7).integer(3).op(42).result(); }, "-1"},
        {"typeof true", [](Assembler& a) { a.boolean(true).op(69).result(); }, "boolean"},
        {"typeof 1.5", [](Assembler& a) { a.number(1.5).op(69).result(); }, "number"},
        {"typeof \"a\"", [](Assembler& a) { a.string("a").op(69).result(); }, "string"},
        {"typeof Math", [](Assembler& a) { a.name("Math").op(69).result(); }, "object"},
        {"-(-2147483648)", [](Assembler& a) { a.integer(INT32_MIN).op(73).result(); },
         "2147483648"},
        {"x = 2147483647; x++; x",
         [](Assembler& a) {
             // One step past the largest 32-bit integer. The stored value has to become
             // 2147483648; wrapping would give -2147483648. The last statement reads x again, so
             // the case checks what was stored and not what the increment itself yields.
             a.name("x")
                 .integer(INT32_MAX)
                 .op(30)
                 .result()
                 .name("x")
                 .op(68)
                 .result()
                 .name("x")
                 .result();
         },
         "2147483648"},
        {"b = 1; c = 2; a = b = c; b",
         [](Assembler& a) {
             // The second line assigns from left to right, as (a = b) = c. The first assignment
             // merely reads b, so b keeps 1; grouping from the right would have made it 2.
             a.name("b").integer(1).op(30).result().name("c").integer(2).op(30).result();
             a.name("a").name("b").op(30).name("c").op(30).result().name("b").result();
         },
         "1"},
        {"o = new Object(); p = o; o == p",
         [](Assembler& a) {
             // Both names end up referring to one object, and op 54 compares objects by identity.
             // The next case makes two separate objects, which are not identical although both are
             // empty.
             a.name("o")
                 .name("Object")
                 .construct(0)
                 .op(30)
                 .result()
                 .name("p")
                 .name("o")
                 .op(30)
                 .result();
             a.name("o").name("p").op(54).result();
         },
         "true"},
        {"new Object() === new Object()",
         [](Assembler& a) {
             a.name("Object").construct(0).name("Object").construct(0).op(53).result();
         },
         "false"},
        {"\"abc\".length", [](Assembler& a) { a.string("abc").member("length").result(); }, "3"},
        {"\"aaa\".replace(\"a\", \"b\", 2)",
         [](Assembler& a) {
             // The object is pushed first, then the member is selected on it, then the arguments
             // follow. The third argument limits the number of replacements: with 2, the first two
             // letters of "aaa" change and the last stays.
             a.string("aaa").member("replace").string("a").string("b").integer(2).call(3).result();
         },
         "bba"},
        {"Math.round(-2.5)",
         [](Assembler& a) { a.name("Math").member("round").number(-2.5).call(1).result(); }, "-2"},
        {"eval(7)", [](Assembler& a) { a.name("eval").integer(7).call(1).result(); }, "7"},
        {"x += 1", [](Assembler& a) { a.name("x").integer(1).op(32).result(); }, "<status 15>"},
        {"n = 1; n()",
         [](Assembler& a) { a.name("n").integer(1).op(30).result().name("n").call(0).result(); },
         "<status 9>"},
        {"eval()", [](Assembler& a) { a.name("eval").call(0).result(); }, "<status 10>"},
        {"Math.max(1)",
         [](Assembler& a) { a.name("Math").member("max").integer(1).call(1).result(); },
         "<status 13>"},
        {"\"abc\".indexOf()",
         [](Assembler& a) { a.string("abc").member("indexOf").call(0).result(); }, "<status 1>"},
        {"__litteralstr 3", [](Assembler& a) { a.integer(3).op(72).result(); }, "<status 24>"},
        {"a pop below the base", [](Assembler& a) { a.result(); }, "<status 22>"},
        {"an unknown opcode", [](Assembler& a) { a.raw(99); }, "<status 23>"},
        {"a string constant out of range",
         [](Assembler& a) {
             // Writes the instruction by hand, followed by the index 50. This unit has added no
             // strings, so the index refers to nothing and the run has to end with a status
             // instead of reading past the constants.
             a.raw(scriptInstruction(kOpPushString, 1));
             a.raw(50);
         },
         "<status 24>"},
    };
    // A new Machine per case keeps names apart: a left-over x from an earlier script would give "x
    // += 1" a value to read, and its expected status 15 would not appear. The statuses also differ
    // by callee: a wrong argument count gives 13 from Math.max, 10 from eval and 1 from a text's
    // indexOf.
    for (const auto& c : cases) {
        Assembler a;
        c.code(a);
        Machine m;
        EXPECT_EQ(m.run(a), c.expected) << c.what;
    }
}

TEST(ScriptMachine, AFunctionRunsWhatItsUnitHoldsAfterAChange) {
    // function f(n) { return n + 1; }, called from another unit before and
    // after f's unit gives it an empty range.
    Assembler a;
    const uint32_t over = a.jump(kOpJump);
    const int32_t f = a.begin("f", {"n"});
    a.name("n").integer(1).op(48).ret(true);
    a.end(f);
    a.patch(over, a.here());
    a.name("f").integer(1).call(1).result();
    // A separate unit that has no f of its own. It finds f by name in the scope where the first
    // run left it, so a has to run before caller.
    Assembler caller;
    caller.name("f").integer(7).call(1).result();
    Machine m;
    EXPECT_EQ(m.run(a), "2");
    EXPECT_EQ(m.run(caller), "8");
    // Kept so that the range can be put back below.
    const ScriptFunctionRange range = a.unit()->function(static_cast<uint32_t>(f));
    // A range that ends where it starts holds no instructions, so the call falls off the end at
    // once and yields undefined. This shows that a function value refers to its unit and reads the
    // range when called, not when the function was created.
    a.unit()->setFunction(static_cast<uint32_t>(f), {range.first, range.first});
    EXPECT_EQ(m.run(caller), "undefined");
    // The instructions themselves were not touched, so restoring the range is enough to make f(7)
    // give 8 again.
    a.unit()->setFunction(static_cast<uint32_t>(f), range);
    EXPECT_EQ(m.run(caller), "8");
}

TEST(ScriptMachine, NewTakesTheObjectAFunctionReturns) {
    // function g() { return 5; } function h() { return new Object(); }
    Assembler a;
    const uint32_t over = a.jump(kOpJump);
    const int32_t g = a.begin("g", {});
    a.integer(5).ret(true);
    a.end(g);
    const int32_t h = a.begin("h", {});
    a.name("Object").construct(0).name("marker").integer(1).op(30).result().ret(true);
    a.end(h);
    a.patch(over, a.here());
    // g returns 5, which is not an object, so new ignores it and x becomes the newly made object.
    // If the returned value were taken, the type read on the next line would be "number".
    a.name("x").name("g").construct(0).op(30).result();
    a.name("x").op(69).result();
    Machine m;
    EXPECT_EQ(m.run(a), "object");
    Assembler b;
    const uint32_t over2 = b.jump(kOpJump);
    const int32_t k = b.begin("k", {"p"});
    // Stores the argument in a member of the object being constructed. k returns nothing, so new
    // yields that object and reading p from it gives 4.
    b.identifier(kIdentifierThis).member("p").name("p").op(30).result();
    b.end(k);
    b.patch(over2, b.here());
    b.name("k").integer(4).construct(1).member("p").result();
    // A second Machine, so b starts without the names that a defined.
    Machine n;
    EXPECT_EQ(n.run(b), "4");
}

TEST(ScriptMachine, MissingArgumentsAreUndefinedAndExtraOnesIgnored) {
    Assembler a;
    const uint32_t over = a.jump(kOpJump);
    const int32_t f = a.begin("f", {"p", "q"});
    a.name("q").op(69).ret(true);
    a.end(f);
    a.patch(over, a.here());
    // f returns the type of its second parameter. The first call passes one argument, so q is
    // undefined; the second passes three, so q is 2 and the 3 is dropped. The first text waits on
    // the stack during the second call and is then joined to the second text, so a surplus
    // argument left on the stack would get between them.
    a.name("f")
        .integer(1)
        .call(1)
        .name("f")
        .integer(1)
        .integer(2)
        .integer(3)
        .call(3)
        .op(48)
        .result();
    Machine m;
    EXPECT_EQ(m.run(a), "undefinednumber");
}

TEST(ScriptMachine, RunsEndWithinTheirBudget) {
    // while (1) {}
    Assembler loop;
    loop.boolean(true);
    // Both targets are written outright instead of being patched. The condition is a constant
    // true, so the exit to 6 is not taken and the jump to 0 repeats the loop until a budget runs
    // out.
    loop.jump(kOpJumpIfFalse, 6);
    loop.jump(kOpJump, 0);
    Machine m;
    m.context.setInstructionBudget(100000);
    EXPECT_EQ(m.run(loop), "<status 14>");
    ASSERT_EQ(m.reporter.messages.size(), 1u);
    EXPECT_EQ(m.reporter.messages[0],
              "Error: Insufficient system resources to fulfill request (global text, line 1)");
    // The time budget ends it too.
    Machine t;
    // A fresh Machine, so the instruction limit set above does not carry over. Running out of time
    // ends with the same status 14 as running out of instructions.
    t.context.setTimeBudgetMs(50);
    EXPECT_EQ(t.run(loop), "<status 14>");
    // function r() { r(); } r()
    Assembler recursion;
    const uint32_t over = recursion.jump(kOpJump);
    const int32_t r = recursion.begin("r", {});
    recursion.line(7).name("r").call(0).result();
    recursion.end(r);
    recursion.patch(over, recursion.here());
    recursion.name("r").call(0).result();
    Machine d;
    EXPECT_EQ(d.run(recursion), "<status 14>");
    EXPECT_EQ(d.error.line, 7);
    EXPECT_EQ(utf8(d.error.functionName), "r");
}

TEST(ScriptMachine, ADoublingStringStopsAtItsCap) {
    // s = "x"; while (1) s = s + s;
    Assembler a;
    a.name("s").string("x").op(30).result();
    // Taken after the first assignment; jumping back any earlier would reset s to "x" on each
    // pass.
    const uint32_t top = a.here();
    // Pushes s as the target, then s twice as operands, adds and assigns; result() takes the value
    // off so that the stack does not grow. The length doubles with each pass, so 30 passes would
    // already mean 2^30 characters. Status 1 shows that the text itself was refused, as an
    // exhausted budget would give 14.
    a.name("s").name("s").name("s").op(48).op(30).result();
    a.jump(kOpJump, top);
    Machine m;
    EXPECT_EQ(m.run(a), "<status 1>");
}

// A host member that runs another unit from inside a run.
class Nester : public ScriptPlainObject {
public:
    // Accepts whatever name is asked for and points the reference at this object, so the script
    // can call a member that was never declared.
    void findMember(ScriptStatus& status, const ScriptMemberName&, ScriptMemberRef& reference,
                    bool) override {
        reference.object = this;
        reference.memberIdentifier = 400;
        status = kScriptOk;
    }
    // A method: no value of its own.
    void getValue(ScriptStatus& status, const ScriptMemberRef&, ScriptValueStore&, ScriptValue&,
                  uint32_t) override {
        status = kScriptCannotGet;
    }
    void callMember(ScriptStatus& status, const ScriptMemberRef&, uint32_t, ScriptValueStack&,
                    ScriptValue&) override {
        // Counted before the nested run is tried, so the call whose run is refused is included.
        // With a limit of 3, runs 1 to 3 each make one call, the fourth run is refused, and depth
        // is 3, the limit itself.
        ++depth;
        // The status of the inner run becomes that of this call, which is how the refusal at the
        // deepest level reaches the outermost run.
        status = runScript(*context, code, context->scopeOwner(), context->thisValue());
    }
    // Borrowed pointers that the test must set before the script runs, because callMember uses
    // them unchecked.
    ScriptContext* context = nullptr;
    ScriptCode* code = nullptr;
    int depth = 0;
};

TEST(ScriptMachine, RunsNestedTooDeepAreRefused) {
    Machine m;
    Nester nester;
    nester.context = &m.context;
    ScriptValue value;
    m.store.newObjectValue(value, &nester);
    setScriptMember(*m.global(), wide("nest"), m.store, value);
    m.store.release(value);
    Assembler a;
    a.name("nest").member("again").call(0).result();
    // The unit calls the member, and the member runs the same unit again, so nesting goes on until
    // the interpreter refuses it.
    nester.code = a.unit();
    EXPECT_EQ(m.run(a), "<status 14>");
    EXPECT_EQ(nester.depth, static_cast<int>(kMaxNestedRuns));
    // The count is asked for without naming a context, so it is not tied to this Machine. It must
    // be back at zero after the refused run has unwound through all the outer ones.
    EXPECT_EQ(activeScriptRuns(), 0u);
    // nester is a local declared after m and so is destroyed before it, while m's scope still
    // holds it under "nest". It is taken out of the store here, before that can leave a dangling
    // pointer.
    m.store.replaceObject(nullptr, &nester);
}

TEST(ScriptMachine, AStopCallbackSuspendsAndResumes) {
    Machine m;
    Assembler a;
    for (int i = 0; i < 5; ++i)
        a.name("n").integer(i).op(30).result();
    ScriptStatus status = kScriptOk;
    // The three steps that runScript otherwise covers: prepare, execute as often as needed, then
    // finish. A null run means preparation failed, so it is checked before use.
    ScriptRun* run = prepareScriptRun(status, m.context, a.unit(), m.context.scopeOwner(),
                                      m.context.thisValue(), nullptr);
    ASSERT_NE(run, nullptr);
    int asked = 0;
    // Asks to stop on every fourth question. The counter is passed through data because a lambda
    // without captures can serve as a plain function pointer. It carries on across resumptions: 1
    // to 3 go on, 4 stops, 5 to 7 go on, 8 stops.
    auto stopEvery4 = [](void* data) { return ++*static_cast<int*>(data) % 4 == 0; };
    bool finished = false;
    int resumptions = 0;
    while (!finished) {
        // A stop is not an error: the status is still kScriptOk and finished stays false. The next
        // call has to continue where the last one stopped; starting over each time would not get
        // through five assignments.
        EXPECT_EQ(executeScript(*run, finished, stopEvery4, &asked), kScriptOk);
        ++resumptions;
    }
    EXPECT_GT(resumptions, 3);
    ScriptValue result;
    // Called once, after the run has finished, and the run is not used again. The result is the
    // value of the last statement, n = 4.
    EXPECT_EQ(finishScript(run, m.error, &result), kScriptOk);
    EXPECT_EQ(textOf(m.store, result), "4");
    m.store.release(result);
}

TEST(ScriptMachine, ANamedHandlerRunsAndDoesNotStayBehind) {
    Machine m;
    Assembler a;
    a.variable("hit");
    const int32_t f = a.begin("__widget_event", {});
    a.name("hit").integer(1).op(30).result();
    a.end(f);
    const WideString name = wide("__widget_event");
    // Passing a name makes the run call the unit's function of that name, which sets hit in the
    // outermost scope.
    EXPECT_EQ(runScript(m.context, a.unit(), m.context.scopeOwner(), m.context.thisValue(), &name),
              kScriptOk);
    const int32_t hit = m.global()->findMemberName(wide("hit"));
    // A missing name gives a negative index. Checked first, because the cast below would turn it
    // into a huge position.
    ASSERT_GE(hit, 0);
    EXPECT_EQ(textOf(m.store, m.global()->memberValue(static_cast<uint32_t>(hit))), "1");
    const int32_t handler = m.global()->findMemberName(name);
    ASSERT_GE(handler, 0);
    // The name keeps its place in the scope object, but its value is back to undefined, so a later
    // run cannot pick up this handler by accident.
    EXPECT_EQ(m.global()->memberValue(static_cast<uint32_t>(handler)).tag(),
              ScriptValue::Undefined);
}

TEST(ScriptGlobal, TimersAreNeverCreated) {
    // Counts requests to unregister a timer; the test expects that none arrives.
    struct Table : ScriptTimerTable {
        void unregisterTimer(int32_t) override { ++unregistered; }
        int unregistered = 0;
    } table;
    // Declared after table and so destroyed before it, which keeps the bound pointer valid for as
    // long as the context exists.
    Machine m;
    m.context.global().bind(&table, nullptr);
    Assembler set;
    // With the right number of arguments the call is refused and the timer list stays empty. With
    // one argument, below, the status is 13, so a wrong count can be told from the refusal.
    set.identifier(254).string("x()").integer(100).call(2).result();
    EXPECT_EQ(m.run(set), "<status 14>");
    EXPECT_EQ(m.context.global().timers().count(), 0u);
    Assembler one;
    one.identifier(254).string("x()").call(1).result();
    EXPECT_EQ(m.run(one), "<status 13>");
    Assembler clear;
    // No timer 5 exists. The call succeeds quietly with undefined and does not reach the bound
    // table.
    clear.identifier(257).integer(5).call(1).result();
    EXPECT_EQ(m.run(clear), "undefined");
    EXPECT_EQ(table.unregistered, 0);
}

// A string member called with arguments (texts in quotes, else numbers).
std::string stringCall(const char* text, const char* member, std::vector<std::string> arguments) {
    Assembler a;
    a.string(text).member(member);
    for (const std::string& argument : arguments) {
        // "\"c\"" is pushed as the text c, and "3" as the number 3. An empty text has to be
        // written with its quotes, as "\"\"", because a bare empty string would reach std::stod,
        // which throws on it.
        if (!argument.empty() && argument[0] == '"')
            a.string(argument.substr(1, argument.size() - 2).c_str());
        else if (argument == "undefined")
            a.identifier(253);
        else
            a.number(std::stod(argument));
    }
    a.call(static_cast<uint32_t>(arguments.size())).result();
    Machine m;
    return m.run(a);
}

TEST(ScriptString, MembersOfAText) {
    // Some pairs differ by design. slice(4, 1) is empty, while substring(4, 1) swaps its ends and
    // gives positions 1 to 3, "bcd". substring(-3, 99) is clamped to the whole text. An empty
    // search text is found at 0 but not at 3, the length of "abc". replace changes one occurrence
    // unless given a count, and does not search its own replacements.
    const struct {
        const char* text;
        const char* member;
        std::vector<std::string> arguments;
        const char* expected;
    } cases[] = {
        {"abc", "charAt", {"5"}, ""},
        {"abc", "charAt", {"1"}, "b"},
        {"abc", "charAt", {}, "a"},
        {"abc", "charAt", {"-1"}, ""},
        {"a", "charAt", {"1e10"}, ""},
        {"abc", "charAt", {"4294967297"}, "b"}, // reduced modulo 2^32
        {"abc", "charCodeAt", {"1"}, "98"},
        {"abc", "charCodeAt", {"-1"}, "NaN"},
        {"abcabc", "indexOf", {"\"c\"", "3"}, "5"},
        {"abc", "indexOf", {"\"\""}, "0"},
        {"abc", "indexOf", {"\"\"", "3"}, "-1"},
        {"abc", "indexOf", {"\"x\""}, "-1"},
        {"abcabc", "lastIndexOf", {"\"a\""}, "3"},
        {"abcabc", "lastIndexOf", {"\"a\"", "2"}, "0"},
        {"abcabc", "lastIndexOf", {"\"c\"", "5"}, "5"},
        {"abcdef", "slice", {"-2"}, "ef"},
        {"abcdef", "slice", {"1"}, "bcdef"},
        {"abcdef", "slice", {"4", "1"}, ""},
        {"abcdef", "substring", {"4", "1"}, "bcd"},
        {"abcdef", "substring", {"-3", "99"}, "abcdef"},
        {"abcdef", "substring", {"1", "2", "3"}, "<status 1>"},
        {"aaa", "replace", {"\"a\"", "\"b\""}, "baa"},
        {"aaa", "replace", {"\"a\"", "\"b\"", "2"}, "bba"},
        {"aaa", "replace", {"\"a\"", "\"bb\"", "1e9"}, "bbbbbb"},
        {"aaa", "replace", {"\"a\"", "\"b\"", "0"}, "aaa"},
        {"aaa", "replace", {"\"a\"", "\"b\"", "-1"}, "aaa"},
        {"aaa", "replace", {"\"\"", "\"b\"", "5"}, "aaa"},
        {"aaa", "replace", {"\"a\""}, "<status 1>"},
        {"a,b", "split", {"\",\""}, "<status 1>"},
        {"AbC\xc3\x89", "toLowerCase", {}, "abc\xc3\xa9"},
        {"abc\xc3\xa9", "toUpperCase", {}, "ABC\xc3\x89"},
        {"\xc3\x89t\xc3\xa9", "fold", {}, "ete"},
        {"x\xc5\x81", "toUpperCase", {}, "X\xc5\x81"}, // no entry: kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringCall(c.text, c.member, c.arguments), c.expected)
            << c.text << "." << c.member;
}

TEST(ScriptString, TheConstructorMakesTextsAndObjects) {
    Assembler chars;
    chars.name("String").member("fromCharCode").integer(72).integer(105).call(2).result();
    Machine m;
    EXPECT_EQ(m.run(chars), "Hi");
    Assembler odd;
    // Codes are reduced to 16 bits: NaN becomes 0, 1e300 is a multiple of 65536 and becomes 0, and
    // 65601 is 65536 + 65, which gives "A".
    odd.name("String")
        .member("fromCharCode")
        .number(NAN)
        .number(1e300)
        .number(65601)
        .call(3)
        .result();
    // The length is given because the text starts with zero characters; without it the expected
    // string would end before the first one.
    EXPECT_EQ(m.run(odd), std::string("\0\0A", 3));
    Assembler object;
    // With new the result is a wrapper object; the plain call further down converts 12 to a text
    // value instead.
    object.name("String").string("x").construct(1).op(69).result();
    EXPECT_EQ(m.run(object), "object");
    Assembler call;
    call.name("String").integer(12).call(1).op(69).result();
    EXPECT_EQ(m.run(call), "string");
}

} // namespace
