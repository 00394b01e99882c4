/*
 * Compiles short script texts and compares the resulting unit with an expected listing, or the
 * failure with its status, detail, line and offset. The compile helper checks each successful unit
 * with the verifier and renders it through listing(), which prints one word per instruction and
 * numbers jump targets by instruction, so the expected strings do not depend on word positions. A
 * longer program is also written in the stored form and must load back into the same unit. The
 * last test scans number texts on its own, without the compiler.
 */
#include <gtest/gtest.h>

#include "bookengine/base/CodePage.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptNumbers.h"
#include "tests/bookengine/script/ScriptTestSupport.h"
#include "tests/fixtures/script/ScriptUnitWriter.h"

#include <cstring>
#include <map>

namespace {

using scripttest::utf8;
using scripttest::wide;

// The instructions of a unit as text, one word each: "name:x", "str:'a'",
// "int:5", "num:1000", "bool:1", "id:13", "resolve", an operator by its
// token name ("+", "- (neg)"), "call:2", "new:0", "pop", "ret:0", "line:2";
// jumps name the instruction they go to by its number ("jf>#4").
std::string listing(const ScriptCode& unit) {
    // Jump operands are word positions. This first pass gives the start of every instruction its
    // running number, so that a jump can be printed by the number of its target.
    std::map<uint32_t, uint32_t> ordinal;
    uint32_t n = 0;
    for (uint32_t p = 0; p < unit.codeLength(); p += 1 + instructionOperands(unit.word(p)))
        ordinal[p] = n++;
    // A jump may go to the end of the code, as after an if without else, so the end gets a number
    // as well.
    ordinal[unit.codeLength()] = n;
    std::string out;
    for (uint32_t p = 0; p < unit.codeLength(); p += 1 + instructionOperands(unit.word(p))) {
        const uint32_t word = unit.word(p);
        const uint32_t a = instructionOperands(word) >= 1 ? unit.word(p + 1) : 0;
        const uint32_t b = instructionOperands(word) >= 2 ? unit.word(p + 2) : 0;
        std::string s;
        auto target = [&](const char* what) {
            const auto it = ordinal.find(a);
            // A target that is no instruction start is printed with a question mark and its raw
            // position, so that a wrong jump shows in the comparison.
            return std::string(what) + ">" +
                   (it == ordinal.end() ? "?" + std::to_string(a)
                                        : "#" + std::to_string(it->second));
        };
        switch (instructionOpcode(word)) {
        case kOpReturn:
            s = "ret:" + std::to_string(a);
            break;
        case kOpOperate:
            // With two operands the token is 28 for a call, otherwise it is taken as new; the
            // second operand is the number of arguments.
            if (instructionOperands(word) == 2)
                s = (a == 28 ? "call:" : "new:") + std::to_string(b);
            else
                s = utf8(scriptTokenName(static_cast<int32_t>(a)));
            break;
        case kOpResolve:
            s = "resolve";
            break;
        case kOpPopResult:
            s = "pop";
            break;
        case kOpPushBoolean:
            s = "bool:" + std::to_string(a);
            break;
        case kOpPushNumber: {
            // The low word of the double comes first.
            const uint64_t bits = (static_cast<uint64_t>(b) << 32) | a;
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            char text[40];
            // Seventeen significant digits tell any two doubles apart, which is why 2.5e-3 is
            // expected as 0.0025000000000000001.
            std::snprintf(text, sizeof text, "num:%.17g", d);
            s = text;
            break;
        }
        case kOpPushInteger:
            s = "int:" + std::to_string(static_cast<int32_t>(a));
            break;
        case kOpPushString:
            s = "str:'" + utf8(unit.stringConstant(a)) + "'";
            break;
        case kOpPushName:
            s = "name:" + utf8(unit.stringConstant(a));
            break;
        case kOpPushIdentifier:
            s = "id:" + std::to_string(a);
            break;
        case kOpJump:
            s = target("jmp");
            break;
        case kOpJumpIfFalse:
            s = target("jf");
            break;
        case kOpJumpIfTrue:
            s = target("jt");
            break;
        case kOpLine:
            s = "line:" + std::to_string(a);
            break;
        default:
            s = "?" + std::to_string(word);
        }
        out += (out.empty() ? "" : " ") + s;
    }
    return out;
}

struct Compiled {
    bool ok = false;
    ScriptCompileResult result;
    RefPtr<ScriptCode> unit{new ScriptCode};
    std::string code;
};

// Without a function name the text is compiled as top-level code; with one it becomes the body of
// that function. The code is listed after a failure too.
Compiled compile(const std::string& text, const char* function = nullptr) {
    Compiled c;
    const WideString name = function ? wide(function) : WideString();
    c.ok = compileScriptText(wide(text), *c.unit, c.result, function ? &name : nullptr);
    c.code = listing(*c.unit);
    // Whatever the compiler accepts must also pass the verifier.
    if (c.ok) {
        EXPECT_EQ(verifyScriptCode(*c.unit), kScriptOk) << text;
    }
    return c;
}

struct CodeCase {
    const char* source;
    const char* code;
};

void expectCode(const CodeCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Compiled c = compile(cases[i].source);
        EXPECT_TRUE(c.ok) << cases[i].source << ": status " << c.result.status << " "
                          << utf8(c.result.detail);
        EXPECT_EQ(c.code, cases[i].code) << cases[i].source;
    }
}

// Equal ranks group to the left, = included: a = b = c gives a, b, =, c, =. A name is pushed and
// then resolved, while one after a dot stays unresolved unless the object stood in parentheses, as
// in (a).b. A unary plus emits nothing.
TEST(ScriptCompiler, ExpressionsArePostfixAndGroupToTheLeft) {
    const CodeCase cases[] = {
        {"a + b * c", "name:a resolve name:b resolve name:c resolve * + pop"},
        {"a * b + c", "name:a resolve name:b resolve * name:c resolve + pop"},
        {"-a * b", "name:a resolve - (neg) name:b resolve * pop"},
        {"a = b = c", "name:a resolve name:b resolve = name:c resolve = pop"},
        {"a - b - c", "name:a resolve name:b resolve - (minus) name:c resolve - (minus) pop"},
        {"a += 1 << 2", "name:a resolve int:1 int:2 << += pop"},
        {"x = a && b || !c",
         "name:x resolve name:a resolve name:b resolve && name:c resolve ! || = pop"},
        {"a == b != c === d !== e", "name:a resolve name:b resolve == name:c resolve != name:d "
                                    "resolve === name:e resolve !== pop"},
        {"a < b | c & d ^ e",
         "name:a resolve name:b resolve < name:c resolve name:d resolve & name:e "
         "resolve ^ | pop"},
        {"a >>> 1 >> 2", "name:a resolve int:1 >>> int:2 >> pop"},
        {"(a + b) * c", "name:a resolve name:b resolve + name:c resolve * pop"},
        {"+a", "name:a resolve pop"},
        {"~a % b", "name:a resolve ~ name:b resolve % pop"},
        {"typeof a + 1", "name:a resolve typeof int:1 + pop"},
        {"++a; a--", "name:a resolve ++ (prefix) pop name:a resolve -- (postfix) pop"},
        {"a.b[c](1, 2)", "name:a resolve name:b . name:c resolve [ int:1 int:2 call:2 pop"},
        {"f()", "name:f resolve call:0 pop"},
        {"f(g(1), x)", "name:f resolve name:g resolve int:1 call:1 name:x resolve call:2 pop"},
        {"new Date", "name:Date resolve new:0 pop"},
        {"new a.b(1)", "name:a resolve name:b . int:1 new:1 pop"},
        {"new A(1).m()", "name:A resolve int:1 new:1 name:m . call:0 pop"},
        {"new A + 1", "name:A resolve new:0 int:1 + pop"},
        {"new a[f(1)]", "name:a resolve name:f resolve int:1 call:1 [ new:0 pop"},
        {"this.x = true", "id:13 resolve name:x . bool:1 = pop"},
        {"x = false", "name:x resolve bool:0 = pop"},
        {"(a).b", "name:a resolve name:b resolve . pop"},
        {"document.write('a\\'b\\n\\tc')",
         "name:document resolve name:write . str:'a'b\n\\tc' call:1 pop"},
        {"x = \"q\\\"\\\\\"", "name:x resolve str:'q\"\\' = pop"},
    };
    // In the string cases an escaped quote, \n and an escaped backslash are replaced, while \t
    // keeps its backslash. In new a[f(1)] the bracketed 1 goes to f, so new itself counts no
    // arguments.
    expectCode(cases, sizeof cases / sizeof cases[0]);
}

// A leading 0x means hexadecimal and 017 is read as octal 15, but 019.5 is decimal. A whole number
// that fits a signed 32-bit integer becomes int, as 2147483647 does; 4294967296 and 0xffffffffff,
// which is 2 to the power of 40 less 1, become num. So does a form with a point or an exponent,
// even 5. or 1e3.
TEST(ScriptCompiler, NumbersTakeTheReaderTheirFormNames) {
    const CodeCase cases[] = {
        {"x = 0x10", "name:x resolve int:16 = pop"},
        {"x = 017", "name:x resolve int:15 = pop"},
        {"x = 0", "name:x resolve int:0 = pop"},
        {"x = 019.5", "name:x resolve num:19.5 = pop"},
        {"x = 2147483647", "name:x resolve int:2147483647 = pop"},
        {"x = 4294967296", "name:x resolve num:4294967296 = pop"},
        {"x = 1e3", "name:x resolve num:1000 = pop"},
        {"x = .5", "name:x resolve num:0.5 = pop"},
        {"x = 5.", "name:x resolve num:5 = pop"},
        {"x = 2.5e-3", "name:x resolve num:0.0025000000000000001 = pop"},
        {"x = 0xffffffffff", "name:x resolve num:1099511627775 = pop"},
    };
    expectCode(cases, sizeof cases / sizeof cases[0]);
}

// A for loop is emitted in source order, so its step stands before its body. In the i < 3 case the
// condition starts at 5, the step at 11 and the body at 16: a true condition jumps over the step
// to 16, the body ends with a jump to 11 and the step with one to 5.
TEST(ScriptCompiler, StatementsBecomeJumpsBetweenLabels) {
    const CodeCase cases[] = {
        {"if (a) b(); else c();",
         "name:a resolve jf>#8 name:b resolve call:0 pop jmp>#12 name:c resolve call:0 pop"},
        {"if (a) b;", "name:a resolve jf>#6 name:b resolve pop"},
        {"if (a) if (b) x; else y;", "name:a resolve jf>#13 name:b resolve jf>#10 name:x resolve "
                                     "pop jmp>#13 name:y resolve pop"},
        {"while (c) x;", "name:c resolve jf>#7 name:x resolve pop jmp>#0"},
        {"do x; while (c);", "name:x resolve pop name:c resolve jt>#0"},
        {"for (i = 0; i < 3; i++) x;",
         "name:i resolve int:0 = pop name:i resolve int:3 < jf>#20 jmp>#16 name:i resolve ++ "
         "(postfix) pop jmp>#5 name:x resolve pop jmp>#11"},
        {"for (;;) break;", "jmp>#2 jmp>#0"},
        {"for (var i = 1; ; ) continue;", "name:i resolve int:1 = pop jmp>#5 jmp>#5"},
        {"var a = 1, b; var c", "name:a resolve int:1 = pop"},
        {"while (1) { for (;;) { break; } continue; }", "int:1 jf>#6 jmp>#4 jmp>#2 jmp>#0 jmp>#0"},
        {"{ a; ; }", "name:a resolve pop"},
        {"a\nb", "name:a resolve line:2 pop name:b resolve pop"},
        {"a;\r\n\n\rb", "name:a resolve pop line:3 name:b resolve pop"},
        {"if (a)\n  b;\nc",
         "name:a resolve jf>#7 line:2 name:b resolve pop line:3 name:c resolve pop"},
    };
    expectCode(cases, sizeof cases / sizeof cases[0]);
}

TEST(ScriptCompiler, FunctionsAreJumpedOverAndDeclared) {
    Compiled c = compile("function f(p, q) { var v; return p; }\nf(1, 2);");
    ASSERT_TRUE(c.ok);
    // The first jump skips the body, since top-level code must not run into it. The declaration of
    // v adds a symbol but no instruction.
    EXPECT_EQ(c.code, "jmp>#4 name:p resolve ret:1 line:2 name:f resolve int:1 int:2 call:2 pop");
    ASSERT_EQ(c.unit->functionCount(), 1u);
    EXPECT_EQ(c.unit->function(0).first, 2);
    // The body takes words 2 to 6: two for the name, one for resolve and two for the return. The
    // end is the word after it.
    EXPECT_EQ(c.unit->function(0).end, 7);
    ASSERT_EQ(c.unit->symbolCount(), 4u);
    const char* names[] = {"f", "p", "q", "v"};
    const int32_t kinds[] = {kSymbolFunction, kSymbolParameter, kSymbolParameter, kSymbolVariable};
    const int32_t owners[] = {-1, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        const ScriptSymbol& s = c.unit->symbol(i);
        EXPECT_EQ(utf8(c.unit->stringConstant(static_cast<uint32_t>(s.name))), names[i]);
        EXPECT_EQ(s.kind, kinds[i]);
        EXPECT_EQ(s.owner, owners[i]);
    }

    // Nested functions belong to the enclosing one; a loop outside does not
    // reach into a body.
    c = compile("function a() { function b() { return; } }");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.code, "jmp>#3 jmp>#3 ret:0");
    EXPECT_EQ(c.unit->symbol(1).owner, 0);
    EXPECT_EQ(c.unit->function(1).end, 6);
    EXPECT_EQ(c.unit->function(0).end, 6); // both end with the code: the verifier takes it
    EXPECT_EQ(compile("while (1) { function g() { break; } }").result.status,
              kCompileNoEnclosingLoop);
}

// No jump is emitted around the body, because the whole text is function 0 and its range is the
// entire code. That is also why return is accepted here and why y belongs to owner 0.
TEST(ScriptCompiler, TheFunctionModeCompilesABody) {
    const Compiled c = compile("if (x) return;\nvar y = 2; return y", "__widget_event");
    ASSERT_TRUE(c.ok) << c.result.status;
    EXPECT_EQ(c.code,
              "name:x resolve jf>#4 ret:0 line:2 name:y resolve int:2 = pop name:y resolve ret:1");
    ASSERT_EQ(c.unit->functionCount(), 1u);
    EXPECT_EQ(c.unit->function(0).first, 0);
    EXPECT_EQ(c.unit->function(0).end, static_cast<int32_t>(c.unit->codeLength()));
    EXPECT_EQ(utf8(c.unit->stringConstant(static_cast<uint32_t>(c.unit->symbol(0).name))),
              "__widget_event");
    EXPECT_EQ(c.unit->symbol(1).owner, 0); // y
}

// The detail is the offending token for an unexpected one and the missing token for an expected
// one; the other statuses here leave it empty.
TEST(ScriptCompiler, FailuresGiveTheirStatusDetailAndLine) {
    struct Case {
        const char* source;
        int32_t status;
        const char* detail;
        int32_t line;
    };
    // A comment is not skipped, so // note fails at its first slash. 09 starts like an octal
    // number but goes on with a 9 and fails, though 019.5 passes as a real number.
    const Case cases[] = {
        {"a ? b : c", kCompileNotImplemented, "", 1},
        {"switch (x) {}", kCompileNotImplemented, "", 1},
        {"x = 1;\ncase 1:", kCompileNotImplemented, "", 2},
        {"a !b", kCompileUnexpectedToken, "!", 1},
        {"\n\n{", kCompileExpectedToken, "}", 3},
        {"(1 +", kCompilePrematureEnd, "", 1},
        {"f(1,)", kCompileUnexpectedToken, ")", 1},
        {"f(1 2)", kCompileExpectedToken, ")", 1},
        {"// note", kCompileUnexpectedToken, "/", 1},
        {"\"abc\nx", kCompileNewLineInString, "", 1},
        {"'a\"", kCompileNewLineInString, "", 1},
        {"return;", kCompileReturnOutsideFunction, "", 1},
        {"break;", kCompileNoEnclosingLoop, "", 1},
        {"while (1) break x;", kCompileExpectedToken, ";", 1},
        {"x = 09;", kCompileNoSuchToken, "", 1},
        {"x = 1e;", kCompileNoSuchToken, "", 1},
        {"x = #", kCompileNoSuchToken, "", 1},
        {"x = $a", kCompileNoSuchToken, "", 1},
        {"x = 1e999999999999", kCompileBadNumber, "", 1},
        {"var if = 1", kCompileExpectedToken, "identifier", 1},
        {"var a b", kCompileExpectedToken, ";", 1},
        {"function (a) {}", kCompileExpectedToken, "identifier", 1},
        {"function f(a b) {}", kCompileExpectedToken, ")", 1},
        {"function f(a,) {}", kCompileExpectedToken, "identifier", 1},
        {"function f() x", kCompileExpectedToken, "{", 1},
        {"do x; until (1)", kCompileExpectedToken, "while", 1},
        {"if x", kCompileExpectedToken, "(", 1},
        {"x = {}", kCompileUnexpectedToken, "{", 1},
        {"x = [1]", kCompileUnexpectedToken, "[", 1},
        {"x = function", kCompileUnexpectedToken, "function", 1},
        {"delete x", kCompileUnexpectedToken, "delete", 1},
        {"a.if", kCompileExpectedToken, "identifier", 1},
        {"a[1;", kCompileUnexpectedToken, ";", 1},
        {"}", kCompileUnexpectedToken, "}", 1},
        {"if (a) }", kCompileUnexpectedToken, "}", 1},
        {"while (1)", kCompilePrematureEnd, "", 1},
    };
    for (const Case& c : cases) {
        const Compiled out = compile(c.source);
        EXPECT_FALSE(out.ok) << c.source;
        EXPECT_EQ(out.result.status, c.status) << c.source;
        EXPECT_EQ(utf8(out.result.detail), c.detail) << c.source;
        EXPECT_EQ(out.result.line, c.line) << c.source;
    }
    EXPECT_EQ(utf8(WideString(scriptCompileStatusText(kCompileNotImplemented))),
              "Internal error: Not yet implemented");
    EXPECT_EQ(utf8(WideString(scriptCompileStatusText(kCompileBadRule))),
              "Internal error: Bad rule specification");
}

TEST(ScriptCompiler, KeywordsAreTheFirstTwentyOneIdentifiers) {
    const char* keywords[] = {"break", "else",  "switch",       "case",   "return",   "continue",
                              "for",   "void",  "default",      "do",     "if",       "while",
                              "this",  "new",   "delete",       "typeof", "function", "var",
                              "true",  "false", "__litteralstr"};
    // Token numbers follow the base without a gap, so break is the base plus 1 and __litteralstr
    // the base plus 21. The order of the table is part of what is checked.
    for (int32_t i = 0; i < 21; ++i)
        EXPECT_EQ(utf8(scriptTokenName(kTokenKeywordBase + 1 + i)), keywords[i]);
    // A keyword where a name must stand is reported by its text.
    EXPECT_EQ(utf8(compile("x = else").result.detail), "else");
    // Names that merely contain keywords are names.
    EXPECT_EQ(compile("iff = fort").code, "name:iff resolve name:fort resolve = pop");
    // This word acts as a prefix operator on the value after it, the form in which the page
    // scanner writes its literals.
    EXPECT_EQ(compile("__litteralstr x").code, "name:x resolve __litteralstr pop");
}

TEST(ScriptCompiler, TheOffsetIsThatOfTheFailingToken) {
    const Compiled c = compile("x = 1;\n  y = )");
    EXPECT_EQ(c.result.status, kCompileUnexpectedToken);
    // The offset counts from the start of the text and not of the line: the first line takes 7
    // units with its line feed, and the bracket is 6 further on.
    EXPECT_EQ(c.result.offset, 13);
    EXPECT_EQ(c.result.line, 2);
}

TEST(ScriptCompiler, ConstantsAreSharedThroughTheLookBack) {
    // Names and string literals share one list of constants, and b is the one constant added after
    // a, well within the three that are searched.
    const Compiled c = compile("a = a + a; b = 'a'");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.unit->stringCount(), 2u); // "a" and "b": the literal 'a' reuses "a"
}

// A compiled unit written in the stored form loads back, fed a byte at a
// time, into the same words, constants and declarations.
TEST(ScriptCompiler, ACompiledUnitComesBackFromItsStoredForm) {
    // The source mixes a function, a loop with continue, a real number and a letter beyond ASCII,
    // so that code, symbols, ranges and text are all put to use.
    const Compiled c =
        compile("function add(a, b) { return a + b; }\n"
                "var total = 0;\n"
                "for (var i = 0; i < 10; i++) { if (i == 5) continue; total += add(i, 1.5); }\n"
                "document.write('sum \u00e9 ' + total);");
    ASSERT_TRUE(c.ok);
    const std::vector<uint8_t> bytes =
        scriptfixture::writeStoredUnit(scriptfixture::storedFormOf(*c.unit));
    RefPtr<ScriptCode> loaded(new ScriptCode);
    ScriptCodeLoader loader;
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(
            loader.feed(*loaded, &bytes[i], 1, kCodePageUtf16, static_cast<int64_t>(bytes.size())),
            kScriptOk)
            << i;
    ASSERT_TRUE(loader.isComplete());
    EXPECT_EQ(listing(*loaded), c.code);
    // The listing shows jumps by instruction number; the raw words are compared as well to pin the
    // exact positions.
    ASSERT_EQ(loaded->codeLength(), c.unit->codeLength());
    for (uint32_t i = 0; i < c.unit->codeLength(); ++i)
        EXPECT_EQ(loaded->word(i), c.unit->word(i));
    ASSERT_EQ(loaded->stringCount(), c.unit->stringCount());
    for (uint32_t i = 0; i < c.unit->stringCount(); ++i)
        EXPECT_EQ(utf8(loaded->stringConstant(i)), utf8(c.unit->stringConstant(i)));
    ASSERT_EQ(loaded->symbolCount(), c.unit->symbolCount());
    for (uint32_t i = 0; i < c.unit->symbolCount(); ++i) {
        EXPECT_EQ(loaded->symbol(i).owner, c.unit->symbol(i).owner);
        EXPECT_EQ(loaded->symbol(i).kind, c.unit->symbol(i).kind);
        EXPECT_EQ(loaded->symbol(i).name, c.unit->symbol(i).name);
    }
    ASSERT_EQ(loaded->functionCount(), 1u);
    EXPECT_EQ(loaded->function(0).first, c.unit->function(0).first);
    EXPECT_EQ(loaded->function(0).end, c.unit->function(0).end);
}

TEST(ScriptNumberScan, FindsTheNumberAtTheStart) {
    struct Case {
        const char16_t* text;
        int32_t base;
        bool real;
        uint32_t start;
        uint32_t length;
        int32_t baseAfter;
    };
    // Base 0 lets the text choose: 0x gives 16, 017 gives 8, and 10 is left otherwise, even for
    // abc, where nothing is found. With base 10 the scan of 0x1F stops after the 0. Leading
    // blanks, the no-break space included, are skipped and show in start; a sign counts in length,
    // so -0x1F has 5. An exponent without digits is left out, so 1.5e gives the 3 units of 1.5.
    const Case cases[] = {
        {u"  42abc", 0, false, 2, 2, 10}, {u"\xa0-0x1Fg", 0, false, 1, 5, 16},
        {u"0x1F", 16, false, 0, 4, 16},   {u"0x1F", 10, false, 0, 1, 10},
        {u"017", 0, false, 0, 3, 8},      {u"+1.5e+3x", 0, true, 0, 7, 0},
        {u"1.5e", 0, true, 0, 3, 0},      {u"abc", 0, false, 0, 0, 10},
        {u"", 0, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t base = c.base;
        const uint32_t n = static_cast<uint32_t>(std::char_traits<char16_t>::length(c.text));
        const ScannedNumber s = scanNumberText(c.text, n, base, c.real);
        EXPECT_EQ(s.start, c.start) << utf8(WideString(c.text));
        EXPECT_EQ(s.length, c.length) << utf8(WideString(c.text));
        if (!c.real) {
            EXPECT_EQ(base, c.baseAfter) << utf8(WideString(c.text));
        }
    }
}

} // namespace
