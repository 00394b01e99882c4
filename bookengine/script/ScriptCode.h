#pragma once
// A compiled script unit: instruction words, string constants (names of
// variables, members, parameters and functions among them) and the tables
// of the functions and names it declares; reference counted. The compiler
// fills one from text, the loader from the stored form a book may carry.
//
// An instruction word holds the opcode in its low 24 bits and the number of
// operand words that follow it in its high 8 bits; the next instruction
// starts after its operands, whatever the opcode.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptStatus.h"

#include <cstdint>
#include <memory>

enum ScriptOpcode : uint32_t {
    kOpReturn = 1,          // 1 operand: 1 returns the top value, 0 undefined
    kOpOperate = 2,         // an operator token; or 28 (call) / 71 (new) and the argument count
    kOpResolve = 3,         // the name on top becomes the reference it denotes
    kOpPopResult = 4,       // 1: the top value moves into the result register
    kOpPushBoolean = 5,     // 0 false, else true
    kOpPushNumber = 6,      // a double: low word, then high word
    kOpPushInteger = 7,     // a signed 32-bit integer
    kOpPushString = 8,      // a string constant (a literal)
    kOpPushName = 9,        // a string constant (an identifier or member name)
    kOpPushIdentifier = 10, // an identifier number
    kOpJump = 11,           // target position (a label number while compiling)
    kOpJumpIfFalse = 12,    // pops the condition
    kOpJumpIfTrue = 13,
    kOpLine = 14, // the source line of the instructions that follow
};

inline uint32_t scriptInstruction(uint32_t opcode, uint32_t operands) {
    return (operands << 24) | opcode;
}
inline uint32_t instructionOpcode(uint32_t word) {
    return word & 0xFFFFFFu;
}
inline uint32_t instructionOperands(uint32_t word) {
    return word >> 24;
}

// The body of a declared function: code words [first, end).
struct ScriptFunctionRange {
    int32_t first = 0;
    int32_t end = 0;
};

constexpr int32_t kSymbolParameter = 0;
constexpr int32_t kSymbolVariable = 1;
constexpr int32_t kSymbolFunction = 2;

// A declared name, in declaration order (a function's parameters in the
// order of its parameter list).
struct ScriptSymbol {
    int32_t owner = -1;   // the declaring function's index, -1 for the top level
    int32_t kind = 0;     // kSymbolParameter, kSymbolVariable, kSymbolFunction
    int32_t name = 0;     // a string constant
    int32_t function = 0; // the declared function's index (kind 2)
};

// What the interpreter works out from a unit once and keeps with it; the
// unit drops it whenever its code, constants or declarations change.
class ScriptCodeCache {
public:
    virtual ~ScriptCodeCache() = default;
};

class ScriptCode {
public:
    // The most characters of one string-pool block.
    static constexpr int32_t kMaxPoolBlock = 4096;

    // An empty unit: no code, constants or declarations, pooling off, not
    // broken, no references.
    ScriptCode();
    ~ScriptCode();
    ScriptCode(const ScriptCode&) = delete;
    ScriptCode& operator=(const ScriptCode&) = delete;

    // Reference counting (RefPtr): the unit deletes itself at the last release.
    void addRef() { ++m_refCount; }
    void release();
    int32_t references() const { return m_refCount; }

    // Labels, while the unit is compiled: a new unplaced one (-1), a new one
    // placed at the current code end, or placing one there.
    int32_t newLabel();
    int32_t newPlacedLabel();
    void placeLabel(int32_t label);
    uint32_t labelCount() const { return m_labels.count(); }
    int32_t labelPosition(uint32_t label) const { return m_labels.at(label); }

    // Appends one word (an instruction or an operand); a double is two
    // words, low half first. A failed append sets broken.
    void emitOperand(uint32_t word);
    void emitNumber(double value);
    void emitInstruction(uint32_t opcode);
    void emitInstruction(uint32_t opcode, uint32_t operand);
    void emitInstruction(uint32_t opcode, uint32_t operand1, uint32_t operand2);

    // The index of a string constant for the text: with search, the last
    // three constants are compared and an equal one reused; otherwise, and
    // when none is equal, the text is appended (copied into the pool when
    // pool is set and it is shorter than the pool block). A failed append
    // sets broken and gives 0.
    int32_t internString(const WideString& text, bool search, bool pool);
    // Appends a constant (no search, no pool); its index.
    int32_t addStringConstant(const WideString& text) { return internString(text, false, false); }
    // The characters of one pool block (clamped to kMaxPoolBlock; 0: no
    // pooling).
    void setPoolBlockSize(int32_t characters);
    int32_t poolBlockSize() const { return m_poolBlockSize; }

    // Declarations. False (and broken set) when a table cannot grow.
    bool appendFunction(const ScriptFunctionRange& range);
    bool appendSymbol(const ScriptSymbol& symbol);
    void setFunction(uint32_t index, const ScriptFunctionRange& range) {
        m_functions.at(index) = range;
        changed();
    }

    // Replaces the label numbers of the jumps by their code positions and
    // empties the label table. Does nothing for a broken unit or one without
    // labels; sets broken for a label out of range or placed past the code.
    void link();

    uint32_t codeLength() const { return m_code.count(); }
    uint32_t word(uint32_t i) const { return m_code.at(i); }
    void setWord(uint32_t i, uint32_t value) {
        m_code.at(i) = value;
        changed();
    }
    const TypedSegmentedArray<uint32_t>& codeWords() const { return m_code; }
    uint32_t stringCount() const { return m_strings.count(); }
    const WideString& stringConstant(uint32_t i) const { return m_strings.at(i); }
    uint32_t functionCount() const { return m_functions.count(); }
    const ScriptFunctionRange& function(uint32_t i) const { return m_functions.at(i); }
    uint32_t symbolCount() const { return m_symbols.count(); }
    const ScriptSymbol& symbol(uint32_t i) const { return m_symbols.at(i); }
    // No code, constants or declarations.
    bool isEmpty() const;

    bool broken() const { return m_broken; }
    void setBroken() { m_broken = true; }
    // The source the unit was compiled from, kept with it when given.
    const WideString& sourceText() const { return m_source; }
    void setSourceText(const WideString& text) { m_source = text; }

    // The interpreter's cache of the unit, null until one is set or after a
    // change.
    ScriptCodeCache* cache() const { return m_cache.get(); }
    void setCache(std::unique_ptr<ScriptCodeCache> cache) const {
        m_cache = std::move(cache);
        ++m_cacheChanges;
    }
    // Changes whenever the cache is set or dropped: what a caller keeps of
    // the cache holds while it stays the same.
    uint64_t cacheChanges() const { return m_cacheChanges; }

private:
    void changed() {
        m_cache.reset();
        ++m_cacheChanges;
    }

    TypedSegmentedArray<int32_t> m_labels;
    TypedSegmentedArray<ScriptFunctionRange> m_functions;
    TypedSegmentedArray<ScriptSymbol> m_symbols;
    TypedSegmentedArray<uint32_t> m_code;
    TypedSegmentedArray<WideString> m_strings;
    WideStringPool m_pool;
    int32_t m_poolBlockSize = 0;
    WideString m_source;
    bool m_broken = false;
    int32_t m_refCount = 0;
    mutable std::unique_ptr<ScriptCodeCache> m_cache;
    mutable uint64_t m_cacheChanges = 1;
};

// Checks a unit before it runs: every opcode is known with its operand
// count (Operate with two operands only for calls and construction, with
// one only for operator tokens), every instruction lies inside its
// function's range, jump targets are instruction starts (or the end) of the
// same function, constant and symbol indexes are in range and function
// ranges nest. Status 0, or 18.
ScriptStatus verifyScriptCode(const ScriptCode& unit);

// Reads the stored form of a unit, fed in pieces of any size: a 32-bit
// big-endian version (1), six varints (symbol, function, word and string
// counts, the strings' code page and the pool value), the symbol and
// function records as varints, the code words as big-endian 32-bit words
// and the strings as a varint length and their bytes. A varint has 7 bits
// a byte, least significant first, and bit 7 set on its last byte.
class ScriptCodeLoader {
public:
    ScriptCodeLoader() = default;
    ~ScriptCodeLoader() { releaseText(); }
    ScriptCodeLoader(const ScriptCodeLoader&) = delete;
    ScriptCodeLoader& operator=(const ScriptCodeLoader&) = delete;

    // Consumes the bytes into unit (empty at the first call). totalLength,
    // when the caller knows it (not -1), bounds the counts of the header.
    // Status 0 while all is well (complete or waiting for more); 1 memory,
    // 17 a newer version, 18 corrupt data (also bytes after the end, and a
    // unit the verifier refuses), 27 an unknown state, 28 a unit that was
    // not empty. A failure is answered again by every later call.
    ScriptStatus feed(ScriptCode& unit, const uint8_t* bytes, uint32_t count,
                      int32_t nativeCodePage, int64_t totalLength = -1);
    bool isComplete() const { return m_state == kComplete; }
    // Frees the bytes collected of the current string.
    void releaseText();

private:
    enum : uint8_t {
        kStart = 0,
        kVersion = 1,
        kHeader = 2,
        kSymbols = 3,
        kFunctions = 5,
        kCode = 8,
        kStrings = 9,
        kComplete = 11,
    };

    // Adds a byte to the varint being read; true when it ended.
    bool varintByte(uint8_t b);
    ScriptStatus fail(ScriptStatus status);
    ScriptStatus headerDone(ScriptCode& unit, int32_t nativeCodePage);
    ScriptStatus symbolDone(ScriptCode& unit);
    ScriptStatus functionDone(ScriptCode& unit);
    ScriptStatus stringDone(ScriptCode& unit);
    // The state after a section, skipping empty ones.
    void nextSection(ScriptCode& unit, uint8_t from);
    ScriptStatus complete(ScriptCode& unit);

    uint8_t m_state = kStart;
    uint32_t m_step = 0;       // the value within a record or the header
    uint32_t m_valueBytes = 0; // bytes of the current value so far
    uint32_t m_value = 0;
    uint32_t m_header[6] = {};
    uint32_t m_record[4] = {};
    uint32_t m_done = 0;        // records of the current section read
    uint32_t m_textMissing = 0; // bytes of the current string still to come
    uint8_t* m_text = nullptr;  // the bytes of the current string
    uint32_t m_textLength = 0;
    uint32_t m_textCapacity = 0;
    uint64_t m_consumed = 0;
    int64_t m_totalLength = -1;
    ScriptStatus m_failure = kScriptOk;
};
