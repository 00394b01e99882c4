/*
 * Checks units of script code from three sides: emitting with labels and shared constants, loading
 * from stored bytes, and verifying. The fault cases start from one small sample unit of nine
 * words, change one thing in it and compare the status. The load helper feeds bytes whole or in
 * slices, because the loader keeps its state between calls and must give the same result wherever
 * a slice ends. A unit is rendered as text by dump so that two of them can be compared at once.
 */
#include <gtest/gtest.h>

#include "bookengine/base/CodePage.h"
#include "bookengine/script/ScriptCode.h"
#include "tests/bookengine/script/ScriptTestSupport.h"
#include "tests/fixtures/script/ScriptUnitWriter.h"

#include <cstring>

namespace {

using scriptfixture::StoredUnit;
using scriptfixture::utf16Bytes;
using scriptfixture::writeStoredUnit;
using scripttest::utf8;
using scripttest::wide;

uint32_t op(uint32_t opcode, uint32_t operands) {
    return scriptInstruction(opcode, operands);
}

// Top level: x = 1 (as a call would leave it), a jump over function 0,
// function 0 returning undefined, then one more statement.
StoredUnit sampleUnit() {
    StoredUnit u;
    u.strings = {utf16Bytes(u"f"), utf16Bytes(u"x"), utf16Bytes(u"text \u00e9")};
    // The fields are owner, kind, name constant and function index. An owner of 0xFFFFFFFF reads
    // back as -1, the top level.
    u.symbols = {{0xFFFFFFFFu, kSymbolFunction, 0, 0}, {0xFFFFFFFFu, kSymbolVariable, 1, 0}};
    u.code = {op(kOpJump, 1),       5,  // 0
              op(kOpReturn, 1),     0,  // 2: function 0 is [2, 4)
              op(kOpResolve, 0),        // 4
              op(kOpPushString, 1), 2,  // 5
              op(kOpPopResult, 1),  1}; // 7
    // The target is word 4, the first one after function 0, in place of the 5 above, which is also
    // an instruction start.
    u.code[1] = 4;
    // The stored form holds first and length, so {2, 2} becomes the range [2, 4).
    u.functions = {{2, 2}};
    return u;
}

struct Loaded {
    ScriptStatus status = kScriptOk;
    bool complete = false;
    RefPtr<ScriptCode> unit{new ScriptCode};
};

// A chunk of 0 feeds all bytes in one call, and a total of -1 means that the length is unknown.
Loaded load(const std::vector<uint8_t>& bytes, uint32_t chunk = 0, int64_t total = -1) {
    Loaded out;
    ScriptCodeLoader loader;
    if (chunk == 0) {
        out.status = loader.feed(*out.unit, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                 kCodePageUtf16, total);
    } else {
        // Feeding stops at the first failure, so the status kept is that of the slice that caused
        // it.
        for (size_t at = 0; at < bytes.size() && out.status == kScriptOk; at += chunk) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, bytes.size() - at));
            out.status = loader.feed(*out.unit, bytes.data() + at, n, kCodePageUtf16, total);
        }
    }
    out.complete = loader.isComplete();
    return out;
}

// Everything a unit holds, as text, for comparisons.
std::string dump(const ScriptCode& unit) {
    std::string s;
    for (uint32_t i = 0; i < unit.codeLength(); ++i)
        s += std::to_string(unit.word(i)) + " ";
    s += "| ";
    for (uint32_t i = 0; i < unit.stringCount(); ++i)
        s += "'" + utf8(unit.stringConstant(i)) + "' ";
    s += "| ";
    for (uint32_t i = 0; i < unit.functionCount(); ++i)
        s += std::to_string(unit.function(i).first) + "-" + std::to_string(unit.function(i).end) +
             " ";
    s += "| ";
    for (uint32_t i = 0; i < unit.symbolCount(); ++i) {
        const ScriptSymbol& y = unit.symbol(i);
        s += std::to_string(y.owner) + "," + std::to_string(y.kind) + "," + std::to_string(y.name) +
             "," + std::to_string(y.function) + " ";
    }
    return s;
}

TEST(ScriptCode, LabelsLinkToCodePositions) {
    ScriptCode unit;
    // The labels get the numbers 0 and 1. Until link() runs, a jump operand holds the label
    // number; link() puts the label's position there.
    const int32_t top = unit.newPlacedLabel();
    const int32_t end = unit.newLabel();
    unit.emitInstruction(kOpJumpIfFalse, static_cast<uint32_t>(end));
    unit.emitInstruction(kOpPushNumber, 1, 2); // operands that look like labels stay
    unit.emitInstruction(kOpJump, static_cast<uint32_t>(top));
    unit.placeLabel(end); // at the very end of the code
    unit.link();
    ASSERT_FALSE(unit.broken());
    // The code takes seven words, so the label at its end becomes 7. Words 3 and 4 hold 1 and 2,
    // which are number operands and not labels, so link() must go by the opcode and leave them.
    EXPECT_EQ(unit.word(1), 7u);
    EXPECT_EQ(unit.word(3), 1u);
    EXPECT_EQ(unit.word(4), 2u);
    EXPECT_EQ(unit.word(6), 0u);
    EXPECT_EQ(unit.labelCount(), 0u);
    EXPECT_EQ(verifyScriptCode(unit), kScriptOk);

    ScriptCode bad;
    bad.newLabel();
    bad.emitInstruction(kOpJump, 5); // no label 5
    bad.link();
    EXPECT_TRUE(bad.broken());
}

// The search covers the last three constants. With name, b and c stored, name is still found; d
// moves it to the fourth place back, and the next call appends it as constant 4. That makes five
// constants.
TEST(ScriptCode, InterningLooksBackThreeConstants) {
    ScriptCode unit;
    unit.setPoolBlockSize(32);
    const int32_t a = unit.internString(wide("name"), true, true);
    EXPECT_EQ(unit.internString(wide("name"), true, true), a);
    EXPECT_EQ(unit.internString(wide("name"), true, true), a);
    unit.internString(wide("b"), true, true);
    unit.internString(wide("c"), true, true);
    EXPECT_EQ(unit.internString(wide("name"), true, true), a); // three back
    unit.internString(wide("d"), true, true);
    const int32_t again = unit.internString(wide("name"), true, true);
    EXPECT_NE(again, a); // four back: a second constant
    EXPECT_EQ(unit.stringCount(), 5u);
    EXPECT_EQ(utf8(unit.stringConstant(static_cast<uint32_t>(again))), "name");
    // Without search an equal text is appended again.
    EXPECT_EQ(unit.internString(wide("name"), false, false), 5);
    unit.setPoolBlockSize(1 << 20);
    EXPECT_EQ(unit.poolBlockSize(), ScriptCode::kMaxPoolBlock);
}

TEST(ScriptCodeLoader, OneByteChunksLoadWhatTheWholeBufferLoads) {
    const std::vector<uint8_t> bytes = writeStoredUnit(sampleUnit());
    const Loaded whole = load(bytes);
    ASSERT_EQ(whole.status, kScriptOk);
    ASSERT_TRUE(whole.complete);
    // A header word holds the operand count in its top byte and the opcode at the bottom: 16777227
    // is 0x0100000B, opcode 11 with one operand, and the 4 after it is the jump target.
    EXPECT_EQ(dump(*whole.unit), "16777227 4 16777217 0 3 16777224 2 16777220 1 "
                                 "| 'f' 'x' 'text \xc3\xa9' | 2-4 | -1,2,0,0 -1,1,1,0 ");
    for (uint32_t chunk : {1u, 3u, 7u}) {
        const Loaded pieces = load(bytes, chunk, static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(pieces.status, kScriptOk) << chunk;
        EXPECT_TRUE(pieces.complete);
        EXPECT_EQ(dump(*pieces.unit), dump(*whole.unit)) << chunk;
    }
    // Incomplete while bytes are missing; more after the end is corrupt.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(load(cut).complete);
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(load(longer).status, kScriptCorrupted);
}

TEST(ScriptCodeLoader, AnotherCodePageIsConvertedAndSizesThePool) {
    StoredUnit u;
    u.codePage = 1252;
    u.pool = 80;
    u.strings = {"caf\xe9", ""};
    Loaded loaded = load(writeStoredUnit(u));
    ASSERT_EQ(loaded.status, kScriptOk);
    EXPECT_EQ(utf8(loaded.unit->stringConstant(0)), "caf\xc3\xa9");
    EXPECT_EQ(loaded.unit->stringConstant(1).length(), 0u);
    // The stored 80 is scaled for code page 1252, but it is taken as it is for 65002, whose text
    // is UTF-16 already.
    EXPECT_EQ(loaded.unit->poolBlockSize(), 11); // 80 / 8 + 1
    u.codePage = 65002;
    u.strings = {utf16Bytes(u"ab")};
    EXPECT_EQ(load(writeStoredUnit(u)).unit->poolBlockSize(), 80);
    u.pool = 0xFFFFFFFFu; // clamped
    EXPECT_EQ(load(writeStoredUnit(u)).unit->poolBlockSize(), ScriptCode::kMaxPoolBlock);
}

TEST(ScriptCodeLoader, AFiveByteVarintCarriesMinusOne) {
    // Symbol owner stored as 7F 7F 7F 7F 8F.
    std::vector<uint8_t> bytes = {0, 0, 0, 1};
    // The values are the counts of symbols, functions, code words and strings, then the code page
    // and the pool size.
    for (uint32_t v : {1u, 0u, 0u, 1u, 65002u, 0u})
        scriptfixture::appendVarint(bytes, v);
    // Each byte carries seven bits, lowest first, and a set high bit marks the last byte. Four
    // times 7F gives 28 ones and the low half of 8F four more: 0xFFFFFFFF, or -1.
    bytes.insert(bytes.end(), {0x7F, 0x7F, 0x7F, 0x7F, 0x8F});
    for (uint32_t v : {1u, 0u, 0u})
        scriptfixture::appendVarint(bytes, v);
    scriptfixture::appendVarint(bytes, 2);
    bytes.insert(bytes.end(), {'a', 0});
    const Loaded loaded = load(bytes, 1);
    ASSERT_EQ(loaded.status, kScriptOk);
    ASSERT_TRUE(loaded.complete);
    EXPECT_EQ(loaded.unit->symbol(0).owner, -1);
}

// Each check of the loader, on the sample unit with one thing changed.
TEST(ScriptCodeLoader, RefusesWhatItCannotTake) {
    struct Case {
        const char* what;
        void (*change)(StoredUnit&);
        ScriptStatus status;
    };
    const Case cases[] = {
        {"version 2", [](StoredUnit& u) { u.version = 2; }, kScriptFormatTooNew},
        {"function end at C",
         [](StoredUnit& u) {
             // The range becomes [2, 9) and takes in the rest of the code, with the jump target at
             // 4.
             u.functions[0] = {2, 7};
         },
         kScriptCorrupted},
        {"function first past C",
         [](StoredUnit& u) {
             u.functions[0] = {9, 0};
         },
         kScriptCorrupted},
        {"first + length wraps in 32 bits",
         [](StoredUnit& u) {
             // In 32 bits 2 + 0xFFFFFFFF is 1, which would pass for a small end if the sum were
             // not checked for overflow.
             u.functions[0] = {2, 0xFFFFFFFFu};
         },
         kScriptCorrupted},
        {"symbol kind 3", [](StoredUnit& u) { u.symbols[1][1] = 3; }, kScriptCorrupted},
        {"symbol name past N", [](StoredUnit& u) { u.symbols[1][2] = 3; }, kScriptCorrupted},
        {"symbol owner past F", [](StoredUnit& u) { u.symbols[1][0] = 1; }, kScriptCorrupted},
        {"declared function past F", [](StoredUnit& u) { u.symbols[0][3] = 1; }, kScriptCorrupted},
        {"odd 16-bit string", [](StoredUnit& u) { u.strings[1] = "abc"; }, kScriptCorrupted},
        {"verifier: unknown opcode", [](StoredUnit& u) { u.code[4] = op(15, 0); },
         kScriptCorrupted},
    };
    for (const Case& c : cases) {
        StoredUnit u = sampleUnit();
        c.change(u);
        const std::vector<uint8_t> bytes = writeStoredUnit(u);
        EXPECT_EQ(load(bytes).status, c.status) << c.what;
        EXPECT_EQ(load(bytes, 1).status, c.status) << c.what << " in 1-byte chunks";
    }
}

TEST(ScriptCodeLoader, CountsAreBoundByTheBytesThatCanCome) {
    StoredUnit u = sampleUnit();
    u.overrideCounts = true;
    u.counts = {2, 1, 0x0FFFFFFFu, 3}; // a quarter of a billion code words
    const std::vector<uint8_t> bytes = writeStoredUnit(u);
    // With the total known, a count that needs more bytes than can still come is refused at once.
    EXPECT_EQ(load(bytes, 0, static_cast<int64_t>(bytes.size())).status, kScriptCorrupted);
    // Without a known length it only grows by what arrives, and waits.
    const Loaded waiting = load(bytes);
    EXPECT_EQ(waiting.status, kScriptOk);
    EXPECT_FALSE(waiting.complete);
    // The bound shows that the unit has not been sized by the declared count.
    EXPECT_LT(waiting.unit->codeLength(), 16u);

    // A varint of six bytes.
    std::vector<uint8_t> longVarint = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0x81};
    // After the four version bytes come five bytes without the end mark, so the number runs into a
    // sixth. A 32-bit value needs five at most.
    EXPECT_EQ(load(longVarint).status, kScriptCorrupted);
}

TEST(ScriptCodeLoader, AFailureIsAnsweredAgain) {
    RefPtr<ScriptCode> unit(new ScriptCode);
    // The loader wants an empty unit, and this one already holds a word.
    unit->emitInstruction(kOpResolve);
    ScriptCodeLoader loader;
    const std::vector<uint8_t> bytes = writeStoredUnit(sampleUnit());
    EXPECT_EQ(loader.feed(*unit, bytes.data(), 4, kCodePageUtf16), kScriptException);
    EXPECT_EQ(loader.feed(*unit, bytes.data() + 4, 4, kCodePageUtf16), kScriptException);

    const std::vector<uint8_t> version2 = {0, 0, 0, 2};
    ScriptCodeLoader second;
    RefPtr<ScriptCode> empty(new ScriptCode);
    EXPECT_EQ(second.feed(*empty, version2.data(), 4, kCodePageUtf16), kScriptFormatTooNew);
    EXPECT_EQ(second.feed(*empty, bytes.data(), 1, kCodePageUtf16), kScriptFormatTooNew);
}

// One unit per rule of the verifier: the rule's fault in the sample unit.
TEST(ScriptCodeVerifier, RefusesEachFault) {
    struct Case {
        const char* what;
        void (*change)(ScriptCode&);
    };
    // In the sample, word 1 is the jump target, 4 the resolve, 6 the constant index and 7 the last
    // header. A jump to 6 lands in an operand, 10 is past the end and 2 is inside function 0. Two
    // operands after word 7 would need word 9, but the code ends at 8.
    const Case cases[] = {
        {"unknown opcode", [](ScriptCode& c) { c.setWord(4, op(0, 0)); }},
        {"operand count", [](ScriptCode& c) { c.setWord(4, op(kOpResolve, 1)); }},
        {"two-operand operate that is no call",
         [](ScriptCode& c) {
             // Words 6 and 7 become the operands. The form with two is kept for the tokens 28 and
             // 71, a call and new, so 43 is refused.
             c.setWord(5, op(kOpOperate, 2));
             c.setWord(6, 43);
         }},
        {"operate token outside the table",
         [](ScriptCode& c) {
             c.setWord(5, op(kOpOperate, 1));
             c.setWord(6, 1000);
         }},
        {"constant past the count", [](ScriptCode& c) { c.setWord(6, 3); }},
        {"jump into an operand", [](ScriptCode& c) { c.setWord(1, 6); }},
        {"jump past the code", [](ScriptCode& c) { c.setWord(1, 10); }},
        {"jump into a function", [](ScriptCode& c) { c.setWord(1, 2); }},
        {"jump out of a function",
         [](ScriptCode& c) {
             // Word 7 is a real instruction start, but it lies outside [2, 4), where this jump
             // stands.
             c.setWord(2, op(kOpJump, 1));
             c.setWord(3, 7);
         }},
        {"function range inside an instruction",
         [](ScriptCode& c) {
             // Here the second number is an end and not a length: 6 is the operand of the
             // instruction at 5.
             c.setFunction(0, {2, 6});
         }},
        {"instruction running past the code",
         [](ScriptCode& c) { c.setWord(7, op(kOpPushNumber, 2)); }},
    };
    const std::vector<uint8_t> bytes = writeStoredUnit(sampleUnit());
    for (const Case& c : cases) {
        Loaded loaded = load(bytes);
        ASSERT_EQ(loaded.status, kScriptOk);
        // The unit must pass first, so that the refusal below comes from the change alone.
        ASSERT_EQ(verifyScriptCode(*loaded.unit), kScriptOk);
        c.change(*loaded.unit);
        EXPECT_EQ(verifyScriptCode(*loaded.unit), kScriptCorrupted) << c.what;
    }
    // A unit whose last function ends with the code (function mode) passes.
    ScriptCode unit;
    unit.internString(wide("__widget_event"), false, false);
    unit.appendSymbol({-1, kSymbolFunction, 0, 0});
    unit.emitInstruction(kOpReturn, 0);
    unit.appendFunction({0, 2});
    EXPECT_EQ(verifyScriptCode(unit), kScriptOk);
    // The unit holds one constant, so name index 5 points past it.
    ScriptSymbol badName{-1, kSymbolVariable, 5, 0};
    unit.appendSymbol(badName);
    EXPECT_EQ(verifyScriptCode(unit), kScriptCorrupted);
}

} // namespace
