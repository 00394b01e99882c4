/*
 * Builds a unit of script code, checks it, and reads one back from its stored bytes. While a unit
 * is built, jumps name labels; link then turns these into code positions, after which the labels
 * are gone. Failures to grow set a broken flag that the builder calls leave behind, so callers can
 * emit freely and test once at the end. The loader is a state machine fed in pieces of any size:
 * version, header, symbols, functions, code words and strings, in that order. It fills the unit
 * through the same builder calls and has verifyScriptCode check the whole when the last section is
 * done.
 */
#include "bookengine/script/ScriptCode.h"

#include "bookengine/base/CodePage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

ScriptCode::ScriptCode() = default;

ScriptCode::~ScriptCode() = default;

// The last release deletes the object, so a counted unit must live on the heap and must not be
// touched by that caller afterwards.
void ScriptCode::release() {
    if (--m_refCount <= 0)
        delete this;
}

int32_t ScriptCode::newLabel() {
    // -1 marks a label not placed yet, which link refuses if a jump still uses it. When memory
    // runs out the caller gets 0, a harmless looking label, and the broken flag tells the truth.
    const int32_t index = m_labels.append(-1);
    if (index < 0)
        m_broken = true;
    return index < 0 ? 0 : index;
}

int32_t ScriptCode::newPlacedLabel() {
    const int32_t index = m_labels.append(static_cast<int32_t>(m_code.count()));
    if (index < 0)
        m_broken = true;
    return index < 0 ? 0 : index;
}

void ScriptCode::placeLabel(int32_t label) {
    // A label stands for the position of the next word to be emitted, so it must be placed before
    // the instruction it points to.
    if (label >= 0 && static_cast<uint32_t>(label) < m_labels.count())
        m_labels.at(static_cast<uint32_t>(label)) = static_cast<int32_t>(m_code.count());
    else
        m_broken = true;
}

void ScriptCode::emitOperand(uint32_t word) {
    changed();
    if (m_code.append(word) < 0)
        m_broken = true;
}

void ScriptCode::emitNumber(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The low half goes first: 1.0, whose bits are 0x3FF0000000000000, becomes the words 0 and
    // 0x3FF00000.
    emitOperand(static_cast<uint32_t>(bits));
    emitOperand(static_cast<uint32_t>(bits >> 32));
}

void ScriptCode::emitInstruction(uint32_t opcode) {
    // The operand count is packed into the instruction word beside the opcode. link and the
    // verifier rely on it to step from one instruction to the next, so it must match the words
    // that follow.
    emitOperand(scriptInstruction(opcode, 0));
}

void ScriptCode::emitInstruction(uint32_t opcode, uint32_t operand) {
    emitOperand(scriptInstruction(opcode, 1));
    emitOperand(operand);
}

void ScriptCode::emitInstruction(uint32_t opcode, uint32_t operand1, uint32_t operand2) {
    emitOperand(scriptInstruction(opcode, 2));
    emitOperand(operand1);
    emitOperand(operand2);
}

void ScriptCode::setPoolBlockSize(int32_t characters) {
    // A size of 0 turns pooling off, because internString uses the pool only for a positive size.
    m_poolBlockSize = std::clamp(characters, 0, kMaxPoolBlock);
    m_pool.reset(m_poolBlockSize);
}

int32_t ScriptCode::internString(const WideString& text, bool search, bool pool) {
    changed();
    if (search) {
        const uint32_t count = m_strings.count();
        // Only the last three strings are searched, which keeps the cost constant: with 10 strings
        // these are 9, 8 and 7. An equal string further back is stored again, so equal texts may
        // have different indices.
        for (uint32_t back = 1; back <= 3 && back <= count; ++back) {
            const WideString& candidate = m_strings.at(count - back);
            if (candidate.length() == text.length() && candidate.compare(text) == 0)
                return static_cast<int32_t>(count - back);
        }
    }
    WideString stored = text;
    if (pool && m_poolBlockSize > 0)
        m_pool.store(stored);
    // The pool empties a text it could not place: that is a failure unless
    // the text was empty to begin with.
    const int32_t index = stored.length() == text.length() ? m_strings.append(stored) : -1;
    if (index < 0) {
        // 0 may also be the index of a real string, so a caller can detect this failure only
        // through broken().
        m_broken = true;
        return 0;
    }
    return index;
}

bool ScriptCode::appendFunction(const ScriptFunctionRange& range) {
    changed();
    if (m_functions.append(range) < 0) {
        m_broken = true;
        return false;
    }
    return true;
}

bool ScriptCode::appendSymbol(const ScriptSymbol& symbol) {
    changed();
    if (m_symbols.append(symbol) < 0) {
        m_broken = true;
        return false;
    }
    return true;
}

bool ScriptCode::isEmpty() const {
    return m_code.count() == 0 && m_strings.count() == 0 && m_symbols.count() == 0 &&
           m_functions.count() == 0;
}

void ScriptCode::link() {
    // A second call does nothing, since the labels are freed below. Otherwise it would take
    // positions already written for label numbers.
    if (m_broken || m_labels.count() == 0)
        return;
    changed();
    const uint32_t length = m_code.count();
    for (uint32_t p = 0; p < length;) {
        const uint32_t word = m_code.at(p);
        const uint32_t opcode = instructionOpcode(word);
        const uint32_t operands = instructionOperands(word);
        // Until now the operand is a label number: if label 2 was placed at position 14, a jump
        // with operand 2 gets operand 14.
        if ((opcode == kOpJump || opcode == kOpJumpIfFalse || opcode == kOpJumpIfTrue) &&
            operands >= 1 && p + 1 < length) {
            const uint32_t label = m_code.at(p + 1);
            if (label >= m_labels.count()) {
                m_broken = true;
            } else {
                const int32_t position = m_labels.at(label);
                // A position equal to the code length is a jump to the end.
                if (position < 0 || static_cast<uint32_t>(position) > length)
                    m_broken = true;
                else
                    m_code.at(p + 1) = static_cast<uint32_t>(position);
            }
        }
        p += 1 + operands;
    }
    m_labels.freeBlocks();
}

// ---------------------------------------------------------------------------
// Verifier

namespace {

// The operand count every opcode takes; -1 for an unknown opcode, -2 for
// Operate (one or two).
int32_t operandCountOf(uint32_t opcode) {
    // The verifier refuses an opcode that is not listed here or has another operand count, so this
    // switch must change together with the instructions that are emitted.
    switch (opcode) {
    case kOpOperate:
        return -2;
    case kOpResolve:
        return 0;
    case kOpPushNumber:
        return 2;
    case kOpReturn:
    case kOpPopResult:
    case kOpPushBoolean:
    case kOpPushInteger:
    case kOpPushString:
    case kOpPushName:
    case kOpPushIdentifier:
    case kOpJump:
    case kOpJumpIfFalse:
    case kOpJumpIfTrue:
    case kOpLine:
        return 1;
    default:
        return -1;
    }
}

constexpr uint32_t kFirstOperatorToken = 19;
constexpr uint32_t kLastOperatorToken = 73;
constexpr uint32_t kCallToken = 28;
constexpr uint32_t kNewToken = 71;

} // namespace

// Runs in passes that build on each other. The first proves that instructions and their operands
// lie inside the code, so the later ones can step and read operands without bounds checks. Then
// come the function ranges, the jumps, which need the owners found from those ranges, and the
// symbols.
ScriptStatus verifyScriptCode(const ScriptCode& unit) {
    const uint32_t length = unit.codeLength();
    const uint32_t strings = unit.stringCount();
    const uint32_t functions = unit.functionCount();
    std::vector<uint8_t> starts;
    std::vector<int32_t> owner; // innermost function of each position, -1 top level
    try {
        // One entry more than there are words, because the position just after the code is a valid
        // jump target and range end.
        starts.assign(static_cast<size_t>(length) + 1, 0);
        owner.assign(static_cast<size_t>(length) + 1, -1);
    } catch (const std::bad_alloc&) {
        return kScriptNoMemory;
    }
    // Instructions: known opcodes with their operand counts, inside the code.
    for (uint32_t p = 0; p < length;) {
        const uint32_t word = unit.word(p);
        const uint32_t operands = instructionOperands(word);
        const int32_t expected = operandCountOf(instructionOpcode(word));
        if (expected == -1 || (expected >= 0 && operands != static_cast<uint32_t>(expected)) ||
            (expected == -2 && operands != 1 && operands != 2))
            return kScriptCorrupted;
        // The sum is made in 64 bits, and must hold before any operand is read below.
        if (static_cast<uint64_t>(p) + 1 + operands > length)
            return kScriptCorrupted;
        starts[p] = 1;
        const uint32_t opcode = instructionOpcode(word);
        if (opcode == kOpOperate) {
            const uint32_t token = unit.word(p + 1);
            if (operands == 2 ? token != kCallToken && token != kNewToken
                              : token < kFirstOperatorToken || token > kLastOperatorToken)
                return kScriptCorrupted;
        } else if ((opcode == kOpPushString || opcode == kOpPushName) &&
                   unit.word(p + 1) >= strings) {
            return kScriptCorrupted;
        }
        p += 1 + operands;
    }
    starts[length] = 1; // the end is a place a jump or a range may name

    // Function ranges lie on instruction starts and nest.
    std::vector<uint32_t> order;
    try {
        order.resize(functions);
    } catch (const std::bad_alloc&) {
        return kScriptNoMemory;
    }
    for (uint32_t i = 0; i < functions; ++i) {
        const ScriptFunctionRange& r = unit.function(i);
        if (r.first < 0 || r.end < r.first || static_cast<uint32_t>(r.end) > length ||
            !starts[static_cast<uint32_t>(r.first)] || !starts[static_cast<uint32_t>(r.end)])
            return kScriptCorrupted;
        order[i] = i;
    }
    // Outer ranges come before inner ones: by start, and for equal starts the longer first. Ranges
    // 8-12, 0-5 and 0-20 are sorted to 0-20, 0-5, 8-12.
    std::sort(order.begin(), order.end(), [&unit](uint32_t a, uint32_t b) {
        const ScriptFunctionRange& x = unit.function(a);
        const ScriptFunctionRange& y = unit.function(b);
        return x.first != y.first ? x.first < y.first : x.end > y.end;
    });
    std::vector<uint32_t> open;
    for (uint32_t i : order) {
        const ScriptFunctionRange& r = unit.function(i);
        // Ranges that ended at or before this start can't enclose it, so the top of the stack is
        // then the innermost candidate. With 0-20, 0-5 and 8-12, the second is dropped before the
        // third is checked against the first.
        while (!open.empty() && unit.function(open.back()).end <= r.first)
            open.pop_back();
        // For example, 5-15 after 0-10 is refused, as it starts inside and ends outside.
        if (!open.empty() && unit.function(open.back()).end < r.end)
            return kScriptCorrupted; // overlaps without nesting
        open.push_back(i);
        // Inner ranges come later in this order and overwrite their part.
        for (int32_t p = r.first; p < r.end; ++p)
            owner[static_cast<uint32_t>(p)] = static_cast<int32_t>(i);
    }

    // Jumps stay in their function: an instruction start of it, or its end.
    for (uint32_t p = 0; p < length;) {
        const uint32_t word = unit.word(p);
        const uint32_t opcode = instructionOpcode(word);
        if (opcode == kOpJump || opcode == kOpJumpIfFalse || opcode == kOpJumpIfTrue) {
            const uint32_t target = unit.word(p + 1);
            // For a function at 4-10 in top-level code, a jump at 6 may go to 10, the function's
            // end, but not beyond it. A top-level jump may pass over the function but not land on
            // 4 to 9, which the function owns.
            const int32_t home = owner[p];
            const uint32_t end =
                home < 0 ? length
                         : static_cast<uint32_t>(unit.function(static_cast<uint32_t>(home)).end);
            if (target > length || !starts[target] || (target != end && owner[target] != home))
                return kScriptCorrupted;
        }
        p += 1 + instructionOperands(word);
    }

    for (uint32_t i = 0; i < unit.symbolCount(); ++i) {
        const ScriptSymbol& s = unit.symbol(i);
        // A name is an index of a string, and an owner is a function or -1 for the top level. The
        // function field is checked only for function symbols; for other kinds it may hold
        // anything.
        if (s.name < 0 || static_cast<uint32_t>(s.name) >= strings || s.kind < 0 || s.kind > 2 ||
            (s.owner != -1 && (s.owner < 0 || static_cast<uint32_t>(s.owner) >= functions)) ||
            (s.kind == kSymbolFunction &&
             (s.function < 0 || static_cast<uint32_t>(s.function) >= functions)))
            return kScriptCorrupted;
    }
    return kScriptOk;
}

// ---------------------------------------------------------------------------
// Loader

namespace {

constexpr uint32_t kFormatVersion = 1;
// Seven bits a byte, so 32 bits need five bytes.
constexpr uint32_t kMaxVarintBytes = 5;

} // namespace

void ScriptCodeLoader::releaseText() {
    // free accepts null and the fields are cleared, so this may be called again after complete or
    // fail has already done it.
    std::free(m_text);
    m_text = nullptr;
    m_textLength = 0;
    m_textCapacity = 0;
}

ScriptStatus ScriptCodeLoader::fail(ScriptStatus status) {
    // The failure sticks: later calls of feed return it without reading their bytes.
    m_failure = status;
    releaseText();
    return status;
}

bool ScriptCodeLoader::varintByte(uint8_t b) {
    // The lowest seven bits come first, and the high bit says that more follow: AC 02 is 0x2C + (2
    // << 7) = 300. feed stops before a sixth byte, which keeps the shift at 28 or less.
    m_value |= static_cast<uint32_t>(b & 0x7F) << (7 * m_valueBytes);
    ++m_valueBytes;
    return (b & 0x80) != 0;
}

void ScriptCodeLoader::nextSection(ScriptCode& unit, uint8_t from) {
    (void)unit;
    m_done = 0;
    m_step = 0;
    // The order matches the first four header counts, index by index; both arrays must change
    // together.
    const uint8_t order[] = {kSymbols, kFunctions, kCode, kStrings};
    const uint32_t counts[] = {m_header[0], m_header[1], m_header[2], m_header[3]};
    bool after = from == kHeader;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!after) {
            after = order[i] == from;
            continue;
        }
        // An empty section must be skipped, because a section ends when m_done, raised after a
        // record, equals its count, and that never happens for 0. Counts 0, 0, 12, 3 lead from the
        // header to the code, then the strings, then completion.
        if (counts[i] != 0) {
            m_state = order[i];
            return;
        }
    }
    m_state = kComplete;
}

ScriptStatus ScriptCodeLoader::headerDone(ScriptCode& unit, int32_t nativeCodePage) {
    if (m_totalLength >= 0) {
        // Each record takes at least this many bytes; a header that asks for
        // more than the stored form holds is refused before anything grows.
        const uint64_t needed = 4ull * m_header[0] + 2ull * m_header[1] + 4ull * m_header[2] +
                                static_cast<uint64_t>(m_header[3]);
        if (m_consumed + needed > static_cast<uint64_t>(m_totalLength))
            return kScriptCorrupted;
    }
    const uint32_t pool = m_header[5];
    // The pool takes its full stored size only when the strings are in the native code page;
    // otherwise an eighth plus one, so 800 becomes 101. The minimum is taken in 64 bits, before
    // the value is narrowed.
    const int64_t block = static_cast<int64_t>(m_header[4]) == nativeCodePage
                              ? static_cast<int64_t>(pool)
                              : static_cast<int64_t>(pool / 8) + 1;
    unit.setPoolBlockSize(
        static_cast<int32_t>(std::min<int64_t>(block, ScriptCode::kMaxPoolBlock)));
    nextSection(unit, kHeader);
    return kScriptOk;
}

ScriptStatus ScriptCodeLoader::symbolDone(ScriptCode& unit) {
    ScriptSymbol symbol;
    symbol.owner = static_cast<int32_t>(m_record[0]);
    symbol.kind = static_cast<int32_t>(m_record[1]);
    symbol.name = static_cast<int32_t>(m_record[2]);
    symbol.function = static_cast<int32_t>(m_record[3]);
    const uint32_t functions = m_header[1];
    // An owner of -1 is stored as 0xFFFFFFFF. The limits are tested on the unsigned values, so a
    // large number can't pass as a negative one. They come from the header, as functions and
    // strings are read only after the symbols.
    if ((symbol.owner != -1 && m_record[0] >= functions) || m_record[1] >= 3 ||
        m_record[2] >= m_header[3] || (symbol.kind == kSymbolFunction && m_record[3] >= functions))
        return kScriptCorrupted;
    if (!unit.appendSymbol(symbol))
        return kScriptNoMemory;
    if (++m_done == m_header[0])
        nextSection(unit, kSymbols);
    return kScriptOk;
}

ScriptStatus ScriptCodeLoader::functionDone(ScriptCode& unit) {
    const uint64_t first = m_record[0];
    // A range is stored as start and length: 10 and 5 give first 10 and end 15.
    const uint64_t end = first + m_record[1]; // in 64 bits, so no sum wraps
    const uint64_t words = m_header[2];
    if (first >= words || end >= words)
        return kScriptCorrupted;
    ScriptFunctionRange range;
    range.first = static_cast<int32_t>(first);
    range.end = static_cast<int32_t>(end);
    if (!unit.appendFunction(range))
        return kScriptNoMemory;
    if (++m_done == m_header[1])
        nextSection(unit, kFunctions);
    return kScriptOk;
}

ScriptStatus ScriptCodeLoader::stringDone(ScriptCode& unit) {
    const int32_t codePage = static_cast<int32_t>(m_header[4]);
    WideString text;
    bool pooled = false;
    // A text of length 0 skips the conversion and is stored as an empty string, so it still takes
    // up an index.
    if (m_textLength > 0) {
        if (codePage == kCodePageUtf16) {
            if (m_textLength % 2 != 0)
                return kScriptCorrupted;
            char16_t* units = nullptr;
            if (!text.lockBuffer(m_textLength / 2, &units))
                return kScriptNoMemory;
            for (uint32_t i = 0; i < m_textLength / 2; ++i)
                units[i] = static_cast<char16_t>(m_text[2 * i] | (m_text[2 * i + 1] << 8));
            pooled = true;
        } else {
            // No code page gives more units than bytes.
            char16_t* units = nullptr;
            // Sizes here are in bytes: the call gets the room and gives back what it wrote. From 3
            // bytes of text the room is 6, and a result of 4 means two units, so the text is cut
            // to that length.
            uint32_t size = m_textLength * 2;
            if (!text.lockBuffer(m_textLength, &units))
                return kScriptNoMemory;
            if (codePageToWide(m_textLength, m_text, codePage, units, &size) || size % 2 != 0)
                return kScriptCorrupted;
            WideString exact;
            text.substring(exact, 0, size / 2);
            text = exact;
        }
    }
    // Only the length is cleared; the buffer stays for the next string.
    m_textLength = 0;
    // Searching is off because code and symbols refer to strings by index: merging two equal
    // strings would shift the ones after them. The returned index can't show a failure, hence the
    // test of broken.
    unit.internString(text, false, pooled);
    if (unit.broken())
        return kScriptNoMemory;
    if (++m_done == m_header[3])
        nextSection(unit, kStrings);
    return kScriptOk;
}

ScriptStatus ScriptCodeLoader::complete(ScriptCode& unit) {
    // The checks on the whole unit have to wait until now, as jumps, ranges and names refer to one
    // another across sections.
    releaseText();
    return verifyScriptCode(unit);
}

// May be called with pieces cut at any byte, since values, records, words and texts in progress
// are kept in members. Success means only that nothing was wrong so far; completion must be asked
// for separately.
ScriptStatus ScriptCodeLoader::feed(ScriptCode& unit, const uint8_t* bytes, uint32_t count,
                                    int32_t nativeCodePage, int64_t totalLength) {
    if (m_failure != kScriptOk)
        return m_failure;
    // The first known total length is kept, and later ones are ignored.
    if (m_totalLength < 0 && totalLength >= 0)
        m_totalLength = totalLength;
    if (m_state == kStart) {
        // Stored indices and positions count from 0, so they would be wrong in a unit that already
        // holds something.
        if (!unit.isEmpty())
            return fail(kScriptException);
        m_state = kVersion;
        m_value = 0;
        m_valueBytes = 0;
    }
    uint32_t at = 0;
    while (at < count) {
        ScriptStatus status = kScriptOk;
        switch (m_state) {
        case kVersion:
            // The version is four bytes, highest first, unlike the varints after it: 00 00 00 01
            // is version 1.
            m_value = (m_value << 8) | bytes[at++];
            ++m_consumed;
            if (++m_valueBytes == 4) {
                if (m_value != kFormatVersion)
                    return fail(kScriptFormatTooNew);
                m_state = kHeader;
                m_step = 0;
                m_value = 0;
                m_valueBytes = 0;
            }
            break;
        // These states read varints. The ones with + 1 mean that a symbol or function record has
        // begun and still lacks values.
        case kHeader:
        case kSymbols:
        case kSymbols + 1:
        case kFunctions:
        case kFunctions + 1:
        case kStrings: {
            if (m_valueBytes == kMaxVarintBytes)
                return fail(kScriptCorrupted); // a varint longer than 32 bits needs
            const bool ended = varintByte(bytes[at++]);
            ++m_consumed;
            if (!ended)
                break;
            const uint32_t value = m_value;
            m_value = 0;
            m_valueBytes = 0;
            if (m_state == kHeader) {
                m_header[m_step++] = value;
                if (m_step == 6)
                    status = headerDone(unit, nativeCodePage);
            } else if (m_state == kStrings) {
                m_textMissing = value;
                m_textLength = 0;
                // An empty string has to be finished at once: no text byte will follow, and if it
                // is the last string, no byte at all.
                if (value == 0)
                    status = stringDone(unit);
                else
                    m_state = kStrings + 1;
            } else {
                m_record[m_step++] = value;
                const bool symbol = m_state == kSymbols || m_state == kSymbols + 1;
                m_state = symbol ? kSymbols + 1 : kFunctions + 1;
                if (symbol && m_step == 4) {
                    m_step = 0;
                    m_state = kSymbols;
                    status = symbolDone(unit);
                } else if (!symbol && m_step == 2) {
                    m_step = 0;
                    m_state = kFunctions;
                    status = functionDone(unit);
                }
            }
            break;
        }
        case kCode: {
            // Whole words straight from the input; a split word byte by byte.
            while (m_valueBytes == 0 && count - at >= 4 && m_done < m_header[2]) {
                unit.emitOperand((static_cast<uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
                                 (bytes[at + 2] << 8) | bytes[at + 3]);
                at += 4;
                m_consumed += 4;
                ++m_done;
            }
            // Takes a single byte, and the outer loop returns here for the next. Once the word is
            // complete, the faster path can take over again.
            if (m_done < m_header[2] && at < count) {
                m_value = (m_value << 8) | bytes[at++];
                ++m_consumed;
                if (++m_valueBytes == 4) {
                    unit.emitOperand(m_value);
                    m_value = 0;
                    m_valueBytes = 0;
                    ++m_done;
                }
            }
            // emitOperand returns nothing, so the flag is tested once after a run of words.
            if (unit.broken())
                return fail(kScriptNoMemory);
            if (m_done == m_header[2])
                nextSection(unit, kCode);
            break;
        }
        case kStrings + 1: {
            const uint32_t take = std::min(m_textMissing, count - at);
            if (m_textLength + take > m_textCapacity) {
                // The buffer at least doubles, starting from 64, but never beyond what this string
                // needs, so memory follows the bytes that arrive and not the length the input
                // claims. With 100 of 1000 bytes present it is 100, and the next growth makes it
                // at least 200.
                uint64_t capacity = std::max<uint64_t>(64, 2ull * m_textCapacity);
                capacity = std::min<uint64_t>(std::max<uint64_t>(capacity, m_textLength + take),
                                              static_cast<uint64_t>(m_textLength) + m_textMissing);
                // On failure the old buffer is still held by m_text, and fail frees it.
                auto* grown = static_cast<uint8_t*>(std::realloc(m_text, capacity));
                if (!grown)
                    return fail(kScriptNoMemory);
                m_text = grown;
                m_textCapacity = static_cast<uint32_t>(capacity);
            }
            std::memcpy(m_text + m_textLength, bytes + at, take);
            m_textLength += take;
            m_textMissing -= take;
            at += take;
            m_consumed += take;
            if (m_textMissing == 0) {
                m_state = kStrings;
                status = stringDone(unit);
            }
            break;
        }
        // Reached when bytes come in a call after the one that completed the unit; extra bytes in
        // that same call are caught below.
        case kComplete:
            return fail(kScriptCorrupted); // bytes after the end
        default:
            return fail(kScriptUnreachableState);
        }
        if (status != kScriptOk)
            return fail(status);
        // Completion is noticed right after the byte that brought it, so the unit is verified
        // once, within the same call.
        if (m_state == kComplete) {
            const ScriptStatus verified = complete(unit);
            if (verified != kScriptOk)
                return fail(verified);
            if (at < count)
                return fail(kScriptCorrupted);
        }
    }
    return kScriptOk;
}
