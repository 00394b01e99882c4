#include <gtest/gtest.h>

#include <pthread.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "bookengine/base/RefPtr.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/script/PageScriptScanner.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptInterpreter.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "tests/bookengine/script/ScriptTestSupport.h"
#include "tests/bookengine/script/ScriptTextRuns.h"
#include "tests/fixtures/script/ScriptUnitWriter.h"

using scripttest::Scripts;
using scripttest::textOf;
using scripttest::utf8;
using scripttest::wide;

namespace {

struct ScriptCase {
    const char* script;
    const char* expected;
};

// Each script, run on a context of its own within 2,000,000 instructions,
// gives its text.
void expectResults(std::initializer_list<ScriptCase> cases) {
    for (const ScriptCase& c : cases) {
        Scripts s;
        s.context.setInstructionBudget(2000000);
        EXPECT_EQ(s.run(c.script), c.expected) << c.script;
    }
}

TEST(ScriptRun, ScriptsAndTheirResults) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"function f(n) { if (n < 2) return n; return f(n-1) + f(n-2); } f(10)", "55"},
        {"x = 1; x === 1.0", "false"},
        {"x = 1; x == 1.0", "true"},
        {"\"10\" < \"9\"", "true"},
        {"\"10\" < 9", "false"},
        {"b = 1; c = 2; a = b = c; b", "1"},
        {"var n = 0; function inc() { n = n + 1; return true; } false && inc(); n", "1"},
        {"eval(\"1+2\")", "3"},
        {"eval(7)", "7"},
        {"eval()", "<status 10>"},
        {"eval(\"a\", \"b\")", "<status 10>"},
        {"eval(\"(\")", "<status 11>"},
        {"function g() { eval(\"var v = 1\"); return typeof v; } g() + typeof v",
         "numberundefined"},
        {"x += 1", "<status 15>"},
        {"a ? b : c", "<compile 13>"},
        {"setTimeout(\"x()\", 100)", "<status 14>"},
        {"setTimeout(\"x()\")", "<status 13>"},
        {"clearInterval(5)", "undefined"},
        {"\"aaa\".replace(\"a\", \"b\", 2)", "bba"},
        {"\"abcdef\".substring(4, 1)", "bcd"},
        {"\"abcdef\".slice(2, undefined) + \",\" + \"abcdef\".substring(2, undefined)",
         "cdef,cdef"},
        {"var u; v = undefined; \"abcdef\".slice(2, u) + \",\" + \"abcdef\".substring(2, v)",
         "cdef,cdef"},
        {"function none() {} \"abcdef\".slice(-3, none())", "def"},
        {"\"abc\".indexOf()", "<status 1>"},
        {"String.fromCharCode(72, 105)", "Hi"},
        {"typeof new String(\"x\")", "object"},
        {"typeof String(12)", "string"},
        {"s = new String(\"ab\"); s.length", "2"},
        {"function f() {} typeof f", "function"},
        {"typeof 1 + typeof 1.5 + typeof \"a\" + typeof true", "numbernumberstringboolean"},
        {"n = 1; n()", "<status 9>"},
        {"function g() { return 5; } typeof new g()", "object"},
        {"function h() { o = new Object(); o.k = 3; return o; } new h().k", "3"},
        {"o = new Object(); p = o; (o == p) + \",\" + (o === new Object())", "true,false"},
        // The host's sub-objects kept in a variable, a member or a parameter.
        {"n = navigator; n.language + device.language", "en-usneutral"},
        {"o = new Object(); o.d = device; o.d.language + typeof o.d", "neutralobject"},
        {"function lang(x) { return x.language; } lang(navigator)", "en-us"},
        {"Math.round(-2.5)", "-2"},
        {"Math.max(1)", "<status 13>"},
        {"parseInt(\"12\", 1)", "NaN"},
        {"parseInt(\"0x1f\") + parseFloat(\"2.5e1x\")", "56"},
        {"isFinite(1/0)", "false"},
        {"isNaN(\"q\")", "true"},
        {"\"a\".charAt(1e10)", ""},
        {"String.fromCharCode(0/0, 1e300).length", "2"},
        {"i = 2147483647; i++; i", "2147483648"},
        {"-(-2147483647 - 1)", "2147483648"},
        {"s = \"x\"; while (1) s = s + s;", "<status 1>"},
        {"while (1) {}", "<status 14>"},
        {"function r() { return r(); } r()", "<status 14>"},
        {"function e() { return eval(\"e()\"); } e()", "<status 14>"},
        // A variable that holds a reference to itself converts to nothing.
        {"x = x; x + 1", "<status 12>"},
        {"y = y; y++", "<status 12>"},
        {"z = z; if (z) 1;", "<status 1>"},
    };
    for (const auto& c : cases) {
        Scripts s;
        s.context.setInstructionBudget(2000000);
        EXPECT_EQ(s.run(c.script), c.expected) << c.script;
    }
}

// Whole numbers from -2^27 to 2^27-1 are held without a slot, others in one:
// numbers on either side of those edges, and across them, add, compare,
// convert to text and index members alike, and stay numbers (strict
// equality tells them from integers as it tells any number).
TEST(ScriptRun, NumbersAtTheEdgesOfTheWordAreNumbers) {
    expectResults({
        {"x = 134217726.5 + 0.5; x + \",\" + (x + 1) + \",\" + (x + 2)",
         "134217727,134217728,134217729"},
        {"x = -134217727.5 - 0.5; x + \",\" + (x - 1) + \",\" + (x - 2)",
         "-134217728,-134217729,-134217730"},
        {"a = 134217727 + 0; b = a + 1; (b > a) + \",\" + (b - a) + \",\" + (b - 1 == a)",
         "true,1,true"},
        {"a = -134217728 + 0; b = a - 1; (b < a) + \",\" + (a - b) + \",\" + (b + 1 === a)",
         "true,1,true"},
        {"a = 134217728 - 1; b = 134217727.5 - 0.5; (a === b) + \",\" + (a === 134217727.0)",
         "true,true"},
        {"x = 0.5 + 0.5; (x === 1) + \",\" + (x === 1.0) + \",\" + (x == 1) + typeof x",
         "false,true,truenumber"},
        {"(134217727 + 1) * 2 / 4 - 67108864", "0"},
        {"1 / (0 * -1)", "-Infinity"},
        {"z = 0 - 0; 1 / z", "Infinity"},
        {"x = 67108864 * 2; x + \",\" + (x - 134217728) + \",\" + (x / 2)", "134217728,0,67108864"},
        {"x = 3 - 1.5 * 2; if (x) 1; else x", "0"},
        {"x = 134217727 + 1; y = x - 1; (y < x) + \",\" + (y >= x) + \",\" + (x != y)",
         "true,false,true"},
        {"o = new Object(); o[\"134217727\"] = 1; o[\"134217728\"] = 2; "
         "k = 134217726 + 1; o[\"\" + k] + o[\"\" + (k + 1)]",
         "3"},
        {"function f(n) { if (n < 2) return n; return f(n - 1) + f(n - 2); } "
         "f(134217727 - 134217707) == 6765",
         "true"},
        // Sums and differences of whole numbers a call returns at once.
        {"function inc(n) { return n + 1; } function dec(n) { return n - 1; } "
         "inc(134217727) + \",\" + dec(-134217728) + \",\" + (inc(134217726) === 134217727.0) + "
         "\",\" + 1 / dec(1)",
         "134217728,-134217729,true,Infinity"},
        {"function add(a, b) { return a + b; } function sub(a, b) { return a - b; } "
         "add(134217727, 1) + \",\" + sub(-134217728, 1) + \",\" + sub(-134217727, -134217728) + "
         "\",\" + add(-134217728, 134217727)",
         "134217728,-134217729,1,-1"},
        {"function id(n) { return n; } function s(n) { return id(n) + id(1); } "
         "function d(n) { return id(n) - id(1); } "
         "s(134217727) + \",\" + s(-134217729) + \",\" + d(-134217728) + \",\" + d(134217728)",
         "134217728,-134217728,-134217729,134217727"},
    });
}

// Instructions the machine runs as one step (a comparison and its jump, an
// assignment or increment and its statement's end, a call's parameters,
// arithmetic on a number only the stack holds) and the members of plain
// objects it reads and converts itself give what they give one by one.
TEST(ScriptRun, StepsRunTogetherGiveWhatTheyGiveApart) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"x = 1; if (x === 1.0) r = \"y\"; else r = \"n\"; r", "n"},
        {"x = 1; if (x == 1.0) r = \"y\"; else r = \"n\"; r", "y"},
        {"x = 1; if (x !== 1.0) r = \"y\"; else r = \"n\"; r", "y"},
        {"if (\"10\" < \"9\") r = \"y\"; else r = \"n\"; r", "y"},
        {"if (\"10\" < 9) r = \"y\"; else r = \"n\"; r", "n"},
        {"n = 0/0; if (n != n) r = \"y\"; else r = \"n\"; r", "y"},
        {"n = 0/0; if (n == n) r = \"y\"; else r = \"n\"; r", "n"},
        {"n = 0/0; if (n >= 1) r = \"y\"; else r = \"n\"; r", "n"},
        {"o = new Object(); if (o == o) r = \"y\"; else r = \"n\"; r", "y"},
        {"s = 0; i = 0; while (i < 10) { s = s + i; i++; } s", "45"},
        {"x = 5", "5"},
        {"eval(\"y = 3\") + y", "6"},
        {"a = 0.5; c = a * 2 + a; a + \",\" + c", "0.5,1.5"},
        {"a = 2.5; b = a; b = b + 1; a + \",\" + b", "2.5,3.5"},
        {"function g(x) { x = x + 1; return x; } a = 1.5; g(a) + \",\" + a", "2.5,1.5"},
        {"function f(a, a) { return a; } f(1, 2)", "2"},
        {"function f(a, a) { return a; } typeof f(1)", "undefined"},
        {"function f(a, b) { return a + b; } f(1, 2, 3)", "3"},
        {"function f(a, b) { return typeof b; } f(1)", "undefined"},
        {"while (1 < 2) {}", "<status 14>"},
        {"i = 5; j = i++; i + \",\" + j", "6,5"},
        {"i = 5; j = ++i; i + \",\" + j", "6,6"},
        {"i = 5; j = i--; i + \",\" + j", "4,5"},
        {"i = 1.5; i++; i", "2.5"},
        {"i = 3; i++", "3"},
        {"k = 7; --k", "6"},
        {"n = 5; n.k", "<status 4>"},
        {"var u; u.k", "<status 4>"},
        {"s = \"ab\"; s.length", "2"},
        // A text's length read at once is the wrapper's: a number, not an
        // integer; anything but a text answers for itself.
        {"function f(t) { var n; n = t.length; return (t.length - 1) + \",\" + n; } "
         "f(\"abc\") + \",\" + f(\"\")",
         "2,3,-1,0"},
        {"(\"ab\".length === 2) + \",\" + (\"ab\".length == 2) + \",\" + \"ab\".length * 2",
         "false,true,4"},
        {"function f() { var o; var s; o = new Object(); o.length = 7; s = new String(\"xyz\"); "
         "return (o.length + 1) + \",\" + (s.length + 1); } f()",
         "8,4"},
        {"function f() { var n; n = 5; return n.length + 1; } f()", "<status 4>"},
        {"a = 2; b = 3; Math.max(a, b)", "3"},
        {"t = true; s = \"4\"; Math.max(t, 0) + Math.max(s, 1)", "5"},
        // A variable met by a constant, in a call's scope.
        {"function f(x) { if (x === 1.0) return \"y\"; return \"n\"; } f(1) + f(1.0)", "ny"},
        {"function f(x) { if (x == 1) return \"y\"; return \"n\"; } f(1) + f(1.0)", "yy"},
        {"function f(x) { if (x < 1) return \"y\"; return \"n\"; } f(0/0) + f() + f(0)", "nny"},
        {"function f(x) { return x - 1; } f(\"5\") + f(2.5)", "5.5"},
        {"function f(x) { return x < 10; } f(\"9\") + \",\" + f(9) + \",\" + f(10.5)",
         "true,true,false"},
        {"function f(x) { return (x * 2) + \",\" + (x % 2) + \",\" + (x / 2) + \",\" + (x + 1); } "
         "f(3)",
         "6,1,1.5,4"},
        {"function f(a, b) { if (a < b) return a - b; return a * b; } f(1, 2) + \",\" + f(2, 1.5)",
         "-1,3"},
        {"function f(a, b) { return (a === b) + \",\" + (a == b) + \",\" + (a + b); } f(1, 1.0)",
         "false,true,2"},
        {"function f(a, b) { return a + b; } f(\"x\", 1) + f(1, \"y\") + f(1, 2)", "x11y3"},
        {"function f(x) { var o; o = new Object(); o.k = 5; x = o; return x - 1; } f(2)",
         "<status 25>"},
        // A callee looked up by its name, taken as its value at once when
        // nothing before the call can change it, with its this.
        {"function g() { return 1; } function h() { return 2; } g(g = h) + g(0)", "4"},
        {"function f() { this.z = 3; return z; } f() + \",\" + typeof this", "3,undefined"},
        {"function g() { return typeof this; } function f() { return g(); } f()", "object"},
        {"ev = eval; function f() { return ev(\"typeof this\"); } f()", "object"},
        {"function f(a) { return a * 2; } f = 5; f(1)", "<status 9>"},
        {"m = Math.max; m(1, 2) + m(4, 3)", "6"},
        {"function k() { return this; } k() == k()", "true"},
        // An increment statement on a scope's member, counted where the
        // member lies while it holds an integer that stays one.
        {"i = 2147483647; i++; i", "2147483648"},
        {"i = 2147483647; ++i", "2147483648"},
        {"i = -2147483648; i--; i", "-2147483649"},
        {"i = 5; --i", "4"},
        {"i = \"4\"; i++; i + 1", "6"},
        {"i = true; i++; i", "2"},
        {"q++", "<status 7>"},
        {"i = 10; function f() { var i; i = 1; i++; return i; } f() + \",\" + i", "2,10"},
        {"function f() { j++; return j; } j = 1; f() + \",\" + j", "2,2"},
        // A host object that a name holds, whose member a call takes.
        {"m = Math; m.max(1, 2)", "2"},
        {"Math = 5; Math.max(1, 2)", "<status 4>"},
        {"Math.nothing(1)", "<status 4>"},
        {"Math.PI(1)", "<status 9>"},
        {"o = new Object(); o.m = Math; o.m.max(3, 4)", "4"},
        {"function f() { return Math.max(5, 6); } f()", "6"},
        {"Math.max(Math.round(2.5), Math.max(1, 2))", "3"},
    };
    for (const auto& c : cases) {
        Scripts s;
        s.context.setInstructionBudget(2000000);
        EXPECT_EQ(s.run(c.script), c.expected) << c.script;
    }
}

// Steps that run several instructions together count each of them: a run
// needs the same budget as when it is asked to stop after every one.
TEST(ScriptRun, StepsRunTogetherCountEachInstruction) {
    const char* scripts[] = {
        "s = 0; i = 0; while (i < 10) { s = s + i; i++; } s",
        "function f(n) { var s; s = 0; while (n > 0) { s = s + n * 2; n = n - 1; } return s; } "
        "f(7)",
        "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } fib(7)",
        "function f(n) { var s; var i; s = 0; i = 0; while (i < n) { s = s + i; i = i + 1; } "
        "return s; } f(7)",
        "function add(a, b) { return a + b; } s = 0; i = 0; while (i < 7) { s = add(s, i); i++; } "
        "s",
        "a = 1.5; b = 2; s = 0; i = 0; while (i < 5) { s = s + Math.max(a, b) + Math.round(a); "
        "i++; --i; ++i; } s",
    };
    auto neverStop = [](void*) { return false; };
    for (const char* script : scripts) {
        uint64_t needed[2] = {0, 0};
        for (int asked = 0; asked < 2; ++asked) {
            // The smallest budget the run finishes within.
            uint64_t low = 1;
            uint64_t high = 100000;
            while (low < high) {
                const uint64_t mid = low + (high - low) / 2;
                Scripts s;
                s.context.setInstructionBudget(mid);
                RefPtr<ScriptCode> unit(new ScriptCode());
                ScriptCompileResult compiled;
                ASSERT_TRUE(compileScriptText(wide(script), *unit, compiled)) << script;
                ScriptStatus status = kScriptOk;
                ScriptRun* run =
                    prepareScriptRun(status, s.context, unit.get(), s.context.scopeOwner(),
                                     s.context.thisValue(), nullptr);
                ASSERT_NE(run, nullptr);
                bool finished = false;
                executeScript(*run, finished, asked ? +neverStop : nullptr, nullptr);
                ScriptErrorInfo error;
                if (finishScript(run, error) == kScriptOk)
                    high = mid;
                else
                    low = mid + 1;
            }
            needed[asked] = low;
        }
        EXPECT_EQ(needed[0], needed[1]) << script;
    }
}

// The clock is read as often for instructions run together as for those
// run one by one: loops made of such steps, and calls, end by the time
// budget.
TEST(ScriptRun, StepsRunTogetherEndByTheTimeBudget) {
    const char* scripts[] = {
        "i = 0; while (i < 1000000000) i++; i",
        "s = 0; i = 0; while (i < 1000000000) { s = s + i; i++; } s",
        "function f(n) { var i; i = 0; while (i < n) i = i + 1; return i; } f(1000000000)",
        "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } fib(60)",
    };
    for (const char* script : scripts) {
        Scripts s;
        s.context.setInstructionBudget(uint64_t(1) << 40);
        s.context.setTimeBudgetMs(50);
        EXPECT_EQ(s.run(script), "<status 14>") << script;
    }
}

// A call's variables live in its own scope for as long as something can
// reach them (a function declared inside it, a name eval or an assignment
// made there), and every call starts with none of them; calls nest as deep
// as the limit allows.
TEST(ScriptRun, EachCallHasItsOwnVariables) {
    expectResults({
        {"function mk(v) { function get() { return v; } return get; } "
         "a = mk(1); b = mk(2); a() * 10 + b()",
         "12"},
        {"function f(x) { if (x) eval(\"var v = 5\"); return typeof v; } f(1) + f(0) + typeof v",
         "numberundefinedundefined"},
        {"function f(x) { if (x) w = 5; return typeof w; } f(1) + f(0) + typeof w",
         "numberundefinedundefined"},
        {"function f(a, b) { var c; c = a + b; return c; } f(1, 2) + f(3) + f(4, 5, 6)", "NaN"},
        {"function f(a, b) { var c; c = a + b; return c; } f(1, 2) * 100 + f(4, 5)", "309"},
        {"function g(n) { return n; } function f(n) { return g(n + 1) + n; } f(1) + f(10)", "24"},
        // A name found outside the call is looked for inside it again each time.
        {"g = 1; function f(x) { if (x) eval(\"var g = 2\"); return g; } "
         "f(0) * 100 + f(1) * 10 + f(0)",
         "121"},
        {"function f(x) { if (x) h = 3; return typeof h; } h = 1; f(0) + f(1) + f(0) + h",
         "numbernumbernumber3"},
        {"function d(n) { if (n == 0) return 0; return 1 + d(n - 1); } d(999)", "999"},
        {"function d(n) { if (n == 0) return 0; return 1 + d(n - 1); } d(1000)", "<status 14>"},
        {"function d(n) { if (n == 0) return 0; return 1 + d(n - 1); } d(1000); d(5)",
         "<status 14>"},
        {"function k() { return this; } o = new Object(); o.m = k; o.m() == o", "true"},
        // Arguments are read as the call starts: a variable without a value
        // stays a reference to it, a member of a string is asked of it.
        {"function f(a) { return typeof a; } f(q)", "undefined"},
        {"function f(a) { q = 2; return a; } f(q)", "2"},
        {"function f(a, b) { return a + b; } s = \"abc\"; f(s.length, \"x\".length)", "4"},
        {"function f(a, b) { return a + b; } i = 1; f(i, i++)", "3"},
        {"function t() { var i; function g() { i = 5; return 1; } "
         "function f(a, b) { return a + b; } i = 1; return f(i, g()) + f(i, i); } t()",
         "16"},
        {"function t() { var i; function g() { i = 5; return 1; } i = 1; "
         "return Math.max(i, g()); } t()",
         "5"},
        {"function c(n) { this.n = n; } a = new c(1); b = new c(2); a.n * 10 + b.n", "12"},
        // A method's object is its this; a member without a value is no function.
        {"function k(v) { this.v = v; return this.v; } o = new Object(); o.m = k; o.m(4) + o.v",
         "8"},
        {"o = new Object(); o.m()", "<status 9>"},
        // A function whose name is given another value while it runs keeps
        // its scopes to the end, and so do the functions declared in it.
        {"function f() { f = 0; return 5; } f() + f", "5"},
        {"function f() { f = 0; return nothing(); } f()", "<status 9>"},
        {"function out() { function inn() { return typeof out; } return inn; } "
         "x = out(); out = 0; x()",
         "number"},
        {"function f() { f = 0; return eval(\"typeof f\"); } f()", "number"},
    });
}

// A call whose variables only its own code names keeps them in its frame;
// once something else may see them (eval, reached by any name, or a name no
// scope has, which the call's scope takes) they are members of its scope,
// with the values they have, and targets already taken follow them there.
TEST(ScriptRun, VariablesKeptByTheCallBehaveAsMembersOfItsScope) {
    expectResults({
        {"function f(a) { var i; var t; t = typeof i; i = 0; i++; ++i; a--; "
         "return t + \",\" + (a + i) + \",\" + !a + \",\" + -i; } f(3)",
         "undefined,4,false,-2"},
        {"ev = eval; function f(n) { ev(\"n = n + 1\"); return n; } f(1)", "2"},
        {"ev = eval; function f(n) { var v; v = 3; return ev(\"n + v\"); } f(4)", "7"},
        {"ev = eval; function f(n) { n = ev(\"n = n * 10\") + n; return n; } f(2)", "40"},
        {"ev = eval; function f(n) { n++; ev(\"var w = n\"); n++; return w + \",\" + n; } "
         "f(1) + \",\" + f(5) + \",\" + typeof w",
         "2,3,6,7,undefined"},
        {"function f() { q = 5; q++; return q; } f() + \",\" + typeof q", "6,undefined"},
        {"q = 1; function f(x) { q = x; return q; } f(7) + \",\" + q", "7,7"},
        {"function f(a, b) { var a; return a + b; } f(2, 3)", "5"},
    });
}

// A call that returns one of its own variables hands its value out while
// the caller's values stay as they were.
TEST(ScriptRun, AReturnedVariableLeavesTheCallersValuesAsTheyWere) {
    expectResults({
        {"function id(v) { return v; } s = \"ab\"; t = id(s); s = s + \"c\"; t + \",\" + s",
         "ab,abc"},
        {"function id(v) { return v; } o = new Object(); o.k = 5; id(o).k + id(o).k + o.k", "15"},
        {"function f(n) { if (n < 2) return n; return f(n - 1) + n; } f(4) + f(1)", "11"},
        {"function g(a) { return a; } typeof g() + typeof g(g)", "undefinedfunction"},
        {"function h(a) { var b; b = a * 2; return b; } x = 3; h(x) + h(h(x)) + x", "21"},
    });
}

// A host object's member that a call takes straight away, found through
// the object's value, a variable holding it or a plain object's member, or
// with a call between.
TEST(ScriptRun, AHostMemberCalledAtOnceGivesWhatItsReferenceGives) {
    expectResults({
        {"a = 1.5; b = 2; i = 0; s = 0; "
         "while (i < 3) { s = s + Math.max(a, b) + Math.round(a); i++; } s",
         "12"},
        {"m = Math; m.max(3, 4 * 2)", "8"},
        {"function f(m, x) { return m.round(x) + m.abs(-x); } f(Math, 2.5)", "5.5"},
        {"o = new Object(); o.m = Math; o.m.max(1, 2)", "2"},
        {"Math.max(Math.min(1, 5), 0)", "1"},
        {"Math.max(\"7\", 2)", "7"},
        {"s = \"ab\"; s.charAt(1)", "b"},
        {"Math.PI()", "<status 9>"},
        {"Math.nope(1)", "<status 4>"},
        {"Math.max(1, 2, 3)", "<status 13>"},
        {"new Math.max(1, 2)", "<status 9>"},
    });
}

// A name stands in several constants of a unit when other texts lie
// between its uses, and an eval text or the built-ins hold it in texts of
// their own: every one of them finds the same member, and names of the same
// length stay apart.
TEST(ScriptRun, EveryTextOfANameFindsItsOneMember) {
    expectResults({
        {"ab = 1; x1 = 'p'; x2 = 'q'; x3 = 'r'; x4 = 's'; ab = ab + 1; i = 0; "
         "while (i < 3) { ab = ab * 2; i++; } ab + x4",
         "16s"},
        {"ab = 1; ba = 2; i = 0; while (i < 3) { ab = ab + ba; ba = ba * 10; i++; } ab + ',' + ba",
         "223,2000"},
        {"v = 1; i = 0; while (i < 4) { v = eval(\"v + 1\") + v; i++; } v", "31"},
        {"s = 0; i = 0; while (i < 5) { s = s + Math.max(i, 2); i++; } Math = 7; s + Math", "20"},
    });
}

TEST(ScriptRun, ErrorsReportTheLineTheyFailOnCountingFromOne) {
    const struct {
        const char* script;
        int32_t line;
        const char* function;
    } cases[] = {
        {"x()", 1, ""},
        {"a = 1;\nx()", 2, ""},
        {"function f() { y(); }\nf()", 1, "f"},
        {"a = 1;\nfunction f() { y(); }\nf()", 2, "f"},
        {"function f() {\n\ny(); }\nf()", 3, "f"},
        {"a = 1;\n\neval(\"q()\")", 1, "__eval_text"},
    };
    for (const auto& c : cases) {
        Scripts s;
        RefPtr<ScriptCode> unit(new ScriptCode());
        ScriptCompileResult compiled;
        ASSERT_TRUE(compileScriptText(wide(c.script), *unit, compiled)) << c.script;
        ScriptErrorInfo error;
        EXPECT_EQ(runScript(s.context, unit.get(), s.context.scopeOwner(), s.context.thisValue(),
                            nullptr, nullptr, &error),
                  kScriptInvalidType)
            << c.script;
        EXPECT_EQ(error.line, c.line) << c.script;
        EXPECT_EQ(utf8(error.functionName), c.function) << c.script;
    }
}

// Runs the work on a thread with a small stack, so that a release that
// recursed once per object would overflow it.
template <class Work> void onSmallStack(Work work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* data) -> void* {
                      (*static_cast<Work*>(data))();
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(ScriptRun, ALongChainOfObjectsIsBuiltAndDroppedWithinTheDefaultBudget) {
    // Each link is made, reached through the one before it, and all of them
    // are released when the head goes; then a chain left to the store's end.
    std::string built;
    std::string dropped;
    onSmallStack([&] {
        // The default instruction budget; the time budget is widened so
        // that a slow or loaded machine (or a sanitized build) cannot fail
        // the run: its time is the benchmark's to measure.
        Scripts s;
        s.context.setTimeBudgetMs(600000);
        built = s.run("h = new Object(); p = h; i = 0; "
                      "while (i < 200000) { p.n = new Object(); p = p.n; i++; } "
                      "p = h; n = 0; while (n < 200000) { p = p.n; n++; } typeof p + n");
        dropped = s.run("p = 0; h = 0; i = 0; c = new Object(); q = c; "
                        "while (i < 200000) { q.n = new Object(); q = q.n; i++; } i");
    });
    EXPECT_EQ(built, "object200000");
    EXPECT_EQ(dropped, "200000");
}

TEST(ScriptRun, OneUnitFindsItsNamesWhereEachScopeHoldsThem) {
    // The same unit on innermost scopes that hold its names at other
    // positions (each member's value is its position from 1), each run
    // twice.
    Scripts s;
    RefPtr<ScriptCode> unit(new ScriptCode());
    ScriptCompileResult compiled;
    ASSERT_TRUE(compileScriptText(wide("a + \",\" + b"), *unit, compiled));
    const struct {
        std::vector<const char*> names;
        const char* expected;
    } layouts[] = {{{"a", "b"}, "1,2"}, {{"b", "a"}, "2,1"}, {{"x", "b", "a"}, "3,2"}};
    for (const auto& layout : layouts) {
        ScriptValue inner;
        ASSERT_EQ(s.store.newPlainObject(inner), kScriptOk);
        ScriptObject& object = *s.store.objectOf(inner);
        for (size_t i = 0; i < layout.names.size(); ++i) {
            ScriptValue value;
            s.store.newIntegerValue(value, static_cast<int32_t>(i + 1));
            ASSERT_EQ(setScriptMember(object, wide(layout.names[i]), s.store, value), kScriptOk);
            s.store.release(value);
        }
        ScriptValueList scopes(&s.store);
        scopes.copyFrom(s.context.scopeOwner());
        scopes.append(inner);
        s.store.release(inner);
        for (int run = 0; run < 2; ++run) {
            ScriptValue result;
            ASSERT_EQ(
                runScript(s.context, unit.get(), scopes, s.context.thisValue(), nullptr, &result),
                kScriptOk)
                << layout.expected;
            EXPECT_EQ(textOf(s.store, result), layout.expected);
            s.store.release(result);
        }
    }
}

TEST(ScriptRun, MathRandomRepeatsAfterASeed) {
    Scripts s;
    seedRandom(11);
    const std::string first = s.run("Math.random() + \",\" + Math.random()");
    seedRandom(11);
    EXPECT_EQ(s.run("Math.random() + \",\" + Math.random()"), first);
    EXPECT_EQ(s.run("r = Math.random(); r >= 0 && r < 1"), "true");
}

TEST(ScriptRun, StoredUnitsRunAndNewerVersionsAreRefused) {
    Scripts s;
    RefPtr<ScriptCode> compiled(new ScriptCode());
    ScriptCompileResult result;
    ASSERT_TRUE(
        compileScriptText(wide("function f(a) { return a * 2; } f(21)"), *compiled, result));
    scriptfixture::StoredUnit stored = scriptfixture::storedFormOf(*compiled);
    const std::vector<uint8_t> bytes = scriptfixture::writeStoredUnit(stored);
    RefPtr<ScriptCode> loaded(new ScriptCode());
    ScriptErrorInfo error;
    ASSERT_EQ(loadScriptResource(bytes.data(), static_cast<uint32_t>(bytes.size()), *loaded, error),
              kScriptOk);
    EXPECT_EQ(s.runUnit(loaded.get()), "42");
    // The same resource as plain script text (16-bit units).
    const std::string text = scriptfixture::utf16Bytes(u"x = 6; x * 7");
    RefPtr<ScriptCode> fromText(new ScriptCode());
    ASSERT_EQ(loadScriptResource(reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<uint32_t>(text.size()), *fromText, error),
              kScriptOk);
    EXPECT_EQ(s.runUnit(fromText.get()), "42");
    stored.version = 2;
    const std::vector<uint8_t> newer = scriptfixture::writeStoredUnit(stored);
    RefPtr<ScriptCode> refused(new ScriptCode());
    EXPECT_EQ(
        loadScriptResource(newer.data(), static_cast<uint32_t>(newer.size()), *refused, error),
        kScriptFormatTooNew);
    RefPtr<ScriptCode> cut(new ScriptCode());
    EXPECT_EQ(
        loadScriptResource(bytes.data(), static_cast<uint32_t>(bytes.size() - 3), *cut, error),
        kScriptCorrupted);
}

} // namespace
