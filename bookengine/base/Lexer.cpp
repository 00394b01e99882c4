#include "bookengine/base/Lexer.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/CodePage.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// The class of a unit from U+0080 up (every CJK character lies above U+1100).
inline unsigned wideClassOf(char16_t unit) {
    return unit < 0x1100 ? kLexerClassOther : Lexer::classOf(unit);
}

} // namespace

Lexer::Lexer() : m_pending(4), m_chunks(2) {
    m_input.setCodePage(kCodePageUtf16);
}

Lexer::~Lexer() {
    clearPending();
    releaseAllChunks();
}

namespace {

// Checked before use so that scanning never leaves a table.
bool tablesSound(const LexerTables& tables) {
    if (tables.modeCount == 0 || !tables.transitions || !tables.classMaps || !tables.rowWidths ||
        !tables.rowCounts || tables.startMode >= tables.modeCount ||
        (tables.instructionCount != 0 && !tables.instructions))
        return false;
    for (uint32_t m = 0; m < tables.modeCount; ++m) {
        const int32_t width = tables.rowWidths[m];
        const uint32_t rows = tables.rowCounts[m];
        if (!tables.transitions[m] || !tables.classMaps[m] || width < 1 || rows < 1)
            return false;
        for (unsigned c = 0; c <= kLexerClassCjk; ++c)
            if (tables.classMaps[m][c] >= width)
                return false;
        const uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint32_t>(width);
        for (uint64_t i = 0; i < cells; ++i)
            if (tables.transitions[m][i] >= 0 &&
                static_cast<uint32_t>(tables.transitions[m][i]) >= rows)
                return false;
    }
    return true;
}

} // namespace

bool checkLexerTables(LexerTables& tables) {
    tables.checked = tablesSound(tables);
    return tables.checked;
}

bool Lexer::setTables(const LexerTables& tables) {
    m_modeCount = 0;
    m_transition = nullptr;
    m_classMap = nullptr;
    m_rowWidth = 0;
    resetState();
    if (!tables.checked && !tablesSound(tables))
        return false;
    m_transitions = tables.transitions;
    m_classMaps = tables.classMaps;
    m_rowWidths = tables.rowWidths;
    m_instructions = tables.instructions;
    m_instructionCount = tables.instructionCount;
    m_startMode = tables.startMode;
    m_modeCount = tables.modeCount;
    m_mode = m_modeCount; // none current, so that the start mode loads
    selectMode(m_startMode);
    return true;
}

void Lexer::loadMode(uint32_t mode) {
    m_mode = mode;
    m_transition = m_transitions[mode];
    m_classMap = m_classMaps[mode];
    m_rowWidth = m_rowWidths[mode];
}

unsigned Lexer::classOf(char16_t unit) {
    if (unit == 0x200C || isCjkChar(unit))
        return kLexerClassCjk;
    return unit >= 128 ? kLexerClassOther : unit;
}

// 1. Nothing to scan: the current row's default result; ended when the
//    budget is used up.
// 2. Per character (its first unit classified by value, its continuation
//    units, as the lead-unit table gives them, as class 128): the next state
//    is the transition entry of its class in the current row.
// 3. A state (0 or more): consumed, one budget less, go on.
// 4. -1: ends before the character with the default result of the row it
//    met; -k: consumed, ends with instruction k - 2.
// 5. Text used up: the row's default result; ended only when the budget is
//    used up too, else the state is kept for the next call (wait). A
//    character whose units run past length also waits. Budget used up:
//    ended with the row's default result.
// An ended scan starts its next token from state 0.
bool Lexer::scan(const char16_t* text, uint32_t& position, uint32_t length, int32_t& budget) {
    if (!m_transition) {
        m_lastResult = -1;
        return true;
    }
    if (m_leadUnits || !text)
        return scanUnits(text, position, length, budget);
    // One unit a character: the run up to the budget or the text's end is
    // scanned in one loop that stays on a row while its state does.
    if (budget <= 0) {
        m_lastResult = rowDefault(m_state);
        m_state = 0;
        return true;
    }
    const int8_t* const table = m_transition;
    const uint8_t* const map = m_classMap;
    const int32_t width = m_rowWidth;
    int32_t state = m_state;
    const int8_t* row = table + state * width;
    const uint32_t from = position;
    const uint32_t limit = length - from > static_cast<uint32_t>(budget)
                               ? from + static_cast<uint32_t>(budget)
                               : length;
    uint32_t p = from;
    int32_t next = 0;
    while (p < limit) {
        const char16_t c = text[p];
        next = row[map[c < 128 ? c : wideClassOf(c)]];
        if (next < 0)
            break;
        ++p;
        if (next != state) {
            state = next;
            row = table + state * width;
        }
    }
    if (p < limit) {
        if (next == -1) {
            // Ends before the character.
            position = p;
            budget -= static_cast<int32_t>(p - from);
            m_lastResult = rowDefault(state);
            m_state = 0;
            return true;
        }
        ++p;
        position = p;
        budget -= static_cast<int32_t>(p - from);
        m_lastResult = -next - 2;
        m_state = 0;
        return true;
    }
    position = p;
    budget -= static_cast<int32_t>(p - from);
    m_lastResult = rowDefault(state);
    if (budget <= 0) {
        m_state = 0;
        return true;
    }
    m_state = state;
    return false;
}

// scan for text whose characters may take several units.
bool Lexer::scanUnits(const char16_t* text, uint32_t& position, uint32_t length, int32_t& budget) {
    for (;;) {
        if (budget <= 0) {
            m_lastResult = rowDefault(m_state);
            m_state = 0;
            return true;
        }
        if (position >= length || !text) {
            m_lastResult = rowDefault(m_state);
            return false;
        }
        const char16_t first = text[position];
        uint32_t units = 1;
        if (m_leadUnits)
            units += (m_leadUnits[(first & 0xFF) >> 2] >> ((first & 3) * 2)) & 3u;
        if (units > length - position) {
            m_lastResult = rowDefault(m_state);
            return false;
        }
        int32_t state = m_state;
        int32_t next = 0;
        for (uint32_t u = 0; u < units; ++u) {
            const unsigned cls = u == 0 ? classOf(first) : kLexerClassOther;
            next = m_transition[m_classMap[cls] + state * m_rowWidth];
            if (next < 0)
                break;
            state = next;
        }
        if (next == -1) {
            m_lastResult = rowDefault(state);
            m_state = 0;
            return true;
        }
        position += units;
        --budget;
        if (next < -1) {
            m_lastResult = -next - 2;
            m_state = 0;
            return true;
        }
        m_state = state;
    }
}

bool Lexer::instructionAt(uint32_t n, bool* final, uint16_t* operation) {
    if (n >= m_instructionCount)
        return false;
    const LexerInstruction& instruction = m_instructions[n];
    if (instruction.flags & kLexerSwitchMode)
        selectMode(instruction.targetMode);
    const uint16_t kind = instruction.flags & static_cast<uint16_t>(~kLexerSwitchMode);
    if (kind > 1)
        return false;
    if (final)
        *final = kind == 1;
    if (operation)
        *operation = instruction.operation;
    return true;
}

bool Lexer::joinPending(WideString& target) const {
    for (uint32_t i = 0; i < m_pending.count(); ++i)
        if (!target.append(m_pending.at(i)))
            return false;
    if (m_spanEntry >= 0 && m_spanLength > 0 &&
        !target.append(m_chunks.at(static_cast<uint32_t>(m_spanEntry)).text.data() + m_spanFrom,
                       m_spanLength))
        return false;
    return true;
}

uint32_t Lexer::pendingTextLength() const {
    uint32_t total = m_spanEntry >= 0 ? m_spanLength : 0;
    for (uint32_t i = 0; i < m_pending.count(); ++i)
        total += m_pending.at(i).length();
    return total;
}

bool Lexer::storeLastPiece() {
    const int32_t entry = m_spanEntry;
    if (entry < 0)
        return true;
    m_spanEntry = -1;
    return appendPiece(m_chunks.at(static_cast<uint32_t>(entry)), m_spanFrom,
                       m_spanFrom + m_spanLength);
}

// ---------------------------------------------------------------------------
// Input

void Lexer::attach(TextSource* source, int32_t argument) {
    clearPending();
    releaseAllChunks();
    m_source = source;
    m_argument = argument;
    setInputPosition(0);
    m_state = 0;
    m_lastResult = -1;
}

void Lexer::setInputPosition(int32_t position) {
    m_nextPosition = position < 0 ? 0 : position;
    m_current = -1;
    m_index = 0;
}

int32_t Lexer::currentPosition() {
    if (m_current < 0 || !m_source)
        return m_nextPosition;
    return m_source->runEnd(m_currentStart, static_cast<int32_t>(m_index), m_argument);
}

bool Lexer::inputAvailable() {
    return m_current >= 0 || refill();
}

int32_t Lexer::entryCovering(int32_t position) const {
    if (m_overlapping) {
        for (uint32_t i = 0; i < m_chunks.count(); ++i) {
            const SourceChunk& e = m_chunks.at(i);
            const int64_t start = e.chunk.start;
            if (e.inUse() && position >= start && position < start + e.chunk.textUnits)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    auto it = m_byStart.upper_bound(position);
    if (it == m_byStart.begin())
        return -1;
    --it;
    const SourceChunk& e = m_chunks.at(it->second);
    return position < static_cast<int64_t>(e.chunk.start) + e.chunk.textUnits
               ? static_cast<int32_t>(it->second)
               : -1;
}

void Lexer::indexEntry(uint32_t index) {
    const TextChunk& chunk = m_chunks.at(index).chunk;
    const int64_t end = static_cast<int64_t>(chunk.start) + chunk.textUnits;
    auto next = m_byStart.lower_bound(chunk.start);
    if (next != m_byStart.end() && next->first < end)
        m_overlapping = true;
    if (next != m_byStart.begin()) {
        const TextChunk& before = m_chunks.at(std::prev(next)->second).chunk;
        if (static_cast<int64_t>(before.start) + before.textUnits > chunk.start)
            m_overlapping = true;
    }
    if (next != m_byStart.end() && next->first == chunk.start)
        return;
    if (m_spareNodes.empty()) {
        m_byStart.emplace_hint(next, chunk.start, index);
        return;
    }
    auto node = std::move(m_spareNodes.back());
    m_spareNodes.pop_back();
    node.key() = chunk.start;
    node.mapped() = index;
    m_byStart.insert(next, std::move(node));
}

bool Lexer::findChunk(int32_t position, uint32_t* entry, uint32_t* index) {
    if (!m_source || position < 0)
        return false;
    const int32_t covering = entryCovering(position);
    if (covering >= 0) {
        const SourceChunk& e = m_chunks.at(static_cast<uint32_t>(covering));
        const int32_t before = m_source->runStart(e.chunk.start, position, m_argument);
        *entry = static_cast<uint32_t>(covering);
        *index = before <= 0 ? 0u : static_cast<uint32_t>(before);
        return true;
    }
    uint32_t free = 0;
    if (!m_freeEntries.empty()) {
        std::pop_heap(m_freeEntries.begin(), m_freeEntries.end(), std::greater<uint32_t>());
        free = m_freeEntries.back();
        m_freeEntries.pop_back();
    } else {
        const int32_t added = m_chunks.appendEmpty();
        if (added < 0)
            return false;
        free = static_cast<uint32_t>(added);
    }
    SourceChunk& e = m_chunks.at(free);
    TextChunk chunk;
    bool loaded = m_source->textChunkAt(position, &chunk, m_argument, 0);
    // A chunk that does not hold the position cannot be read from.
    if (loaded && (!chunk.text || position < chunk.start ||
                   position >= static_cast<int64_t>(chunk.start) + chunk.textUnits ||
                   !e.text.attach(const_cast<char16_t*>(chunk.text), chunk.length))) {
        m_source->releaseTextChunk(chunk.number);
        loaded = false;
    }
    if (!loaded) {
        m_freeEntries.push_back(free);
        std::push_heap(m_freeEntries.begin(), m_freeEntries.end(), std::greater<uint32_t>());
        return false;
    }
    e.chunk = chunk;
    ++m_inUse;
    indexEntry(free);
    const int32_t before = m_source->runStart(chunk.start, position, m_argument);
    *entry = free;
    *index = before <= 0 ? 0u : static_cast<uint32_t>(before);
    return true;
}

void Lexer::releaseEntry(uint32_t index, bool copyShared) {
    SourceChunk& entry = m_chunks.at(index);
    if (!entry.inUse())
        return;
    const WideStringBuffer* buffer = entry.text.buffer();
    if (buffer && buffer->refCount > 1 && (!copyShared || !entry.text.ownAttachedText()))
        return; // still shared: it stays loaded
    if (m_current >= 0 && static_cast<uint32_t>(m_current) == index) {
        m_nextPosition = currentPosition();
        m_current = -1;
        m_index = 0;
    }
    auto indexed = m_byStart.find(entry.chunk.start);
    if (indexed != m_byStart.end() && indexed->second == index)
        m_spareNodes.push_back(m_byStart.extract(indexed));
    const uint16_t number = entry.chunk.number;
    entry.text.clear();
    entry.chunk = TextChunk();
    m_freeEntries.push_back(index);
    std::push_heap(m_freeEntries.begin(), m_freeEntries.end(), std::greater<uint32_t>());
    if (--m_inUse == 0)
        m_overlapping = false;
    if (m_source)
        m_source->releaseTextChunk(number);
}

void Lexer::releaseChunks(int32_t except) {
    keepLastPiece();
    for (uint32_t i = 0; i < m_chunks.count(); ++i)
        if (static_cast<int32_t>(i) != except)
            releaseEntry(i, false);
    m_checkAt = std::max(kChunksAlwaysChecked, 2 * m_inUse);
}

void Lexer::releaseAllChunks() {
    keepLastPiece();
    for (uint32_t i = 0; i < m_chunks.count(); ++i)
        releaseEntry(i, true);
    m_current = -1;
    m_checkAt = std::max(kChunksAlwaysChecked, 2 * m_inUse);
}

uint32_t Lexer::chunksInUse() const {
    return m_inUse;
}

// The chunk that holds the next input position becomes current; the next
// input position moves past it. A position past the chunk's text (an empty
// chunk) goes on to the next chunk. When no chunk can be loaded, the chunks
// nothing shares are given back and the load tried again; then, while
// pieces are collected, the pieces get a copy of their own and the chunks
// are given back before the load is tried once more. Chunks nothing shares
// any longer are given back on the way (see kChunksAlwaysChecked), so that
// reading a long text keeps only the chunks its tokens still hold.
bool Lexer::refill() {
    if (!m_source)
        return false;
    m_current = -1;
    bool released = m_inUse <= kChunksAlwaysChecked || m_inUse >= m_checkAt;
    if (released)
        releaseChunks(-1);
    bool copied = false;
    for (uint32_t guard = 0; guard < 64; ++guard) {
        uint32_t entry = 0;
        uint32_t index = 0;
        if (!findChunk(m_nextPosition, &entry, &index)) {
            if (!released) {
                released = true;
                releaseChunks(-1);
                continue;
            }
            if (copied || m_pending.count() == 0)
                return false;
            copied = true;
            if (!copyPendingPieces())
                return false;
            releaseChunks(-1);
            continue;
        }
        const SourceChunk& e = m_chunks.at(entry);
        const int64_t next = static_cast<int64_t>(e.chunk.start) + e.chunk.textUnits;
        if (next > INT32_MAX)
            return false;
        m_nextPosition = static_cast<int32_t>(next);
        if (index < e.chunk.length) {
            m_current = static_cast<int32_t>(entry);
            m_currentText = e.chunk.text;
            m_currentString = &e.text;
            m_currentLength = e.chunk.length;
            m_currentStart = e.chunk.start;
            m_index = index;
            return true;
        }
    }
    return false;
}

bool Lexer::appendPiece(const SourceChunk& entry, uint32_t from, uint32_t to) {
    WideString piece;
    entry.text.substring(piece, from, to - from);
    return m_pending.append(piece) >= 0;
}

// The automaton restarts in the current mode. Each time the chunk ends
// before the token does, what was consumed becomes a piece and the next
// chunk is loaded; when none can be, the token ends there with the end
// action of its state.
// The instruction the scanned token reached.
inline int32_t Lexer::finishToken(uint16_t* code) {
    if (m_lastResult < 0 || static_cast<uint32_t>(m_lastResult) >= m_instructionCount)
        return kNoToken;
    const LexerInstruction& instruction = m_instructions[m_lastResult];
    if (instruction.flags & kLexerSwitchMode)
        selectMode(instruction.targetMode);
    const uint16_t kind = instruction.flags & static_cast<uint16_t>(~kLexerSwitchMode);
    if (kind > 1)
        return kNoToken;
    m_lastFinal = kind == 1;
    if (code)
        *code = instruction.operation;
    return kToken;
}

// The common case in one loop over the current chunk: a token of one-unit
// characters that ends (with a token, a stop or the budget) before the
// chunk does becomes a span of the chunk. Anything else (the chunk ends
// first, characters of several units) takes the general path from the
// token's start.
int32_t Lexer::nextToken(uint16_t* code, int32_t budget) {
    clearPending();
    m_lastFinal = true;
    if (code)
        *code = 0;
    if (!m_transition)
        return kNoToken;
    m_state = 0;
    m_lastResult = -1;
    if (m_current < 0 || m_leadUnits || budget <= 0 || m_index >= m_currentLength)
        return nextTokenAcrossChunks(code, budget);
    const char16_t* const text = m_currentText;
    const uint32_t from = m_index;
    const uint32_t length = m_currentLength;
    const int8_t* const table = m_transition;
    const uint8_t* const map = m_classMap;
    const int32_t width = m_rowWidth;
    const uint32_t limit = length - from > static_cast<uint32_t>(budget)
                               ? from + static_cast<uint32_t>(budget)
                               : length;
    int32_t state = 0;
    const int8_t* row = table;
    uint32_t p = from;
    int32_t next = 0;
    for (;;) {
        // The characters that keep the state, then one that changes it.
        while (p < limit) {
            const char16_t c = text[p];
            next = row[map[c < 128 ? c : wideClassOf(c)]];
            if (next != state)
                break;
            ++p;
        }
        if (p >= limit || next < 0)
            break;
        ++p;
        state = next;
        row = table + state * width;
    }
    int32_t result = 0;
    if (p < limit) {
        if (next == -1) {
            result = rowDefault(state);
        } else {
            ++p;
            result = -next - 2;
        }
    } else if (limit < length) {
        result = rowDefault(state); // the budget is used up
    } else {
        return nextTokenAcrossChunks(code, budget); // the chunk ends first
    }
    if (p > from) {
        m_spanEntry = m_current;
        m_spanFrom = from;
        m_spanLength = p - from;
    }
    m_index = p;
    if (p >= length)
        m_current = -1;
    m_lastResult = result;
    return finishToken(code);
}

int32_t Lexer::nextTokenAcrossChunks(uint16_t* code, int32_t budget) {
    bool started = false;
    for (;;) {
        if (m_current < 0 && !refill()) {
            if (!started)
                return kEndOfInput;
            m_lastResult = rowDefault(m_state);
            m_state = 0;
            break;
        }
        const int32_t entry = m_current;
        SourceChunk& e = m_chunks.at(static_cast<uint32_t>(entry));
        const uint32_t from = m_index;
        uint32_t position = m_index;
        const bool ended = scan(e.chunk.text, position, e.chunk.length, budget);
        if (position > from) {
            started = true;
            if (!storeLastPiece()) {
                m_state = 0;
                return kOutOfMemory;
            }
            m_spanEntry = entry;
            m_spanFrom = from;
            m_spanLength = position - from;
        }
        m_index = position;
        if (m_index >= e.chunk.length)
            m_current = -1;
        if (ended)
            break;
        if (m_current >= 0) {
            // The scan waits inside the chunk: a character whose units run
            // past it. Nothing more can be read.
            m_lastResult = rowDefault(m_state);
            m_state = 0;
            break;
        }
    }
    return finishToken(code);
}

void Lexer::dropLastPiece() {
    if (m_spanEntry >= 0) {
        m_spanEntry = -1;
        return;
    }
    if (m_pending.count() > 0)
        m_pending.removeRange(m_pending.count() - 1, 1);
}

bool Lexer::copyPendingPieces() {
    if (!storeLastPiece())
        return false;
    if (m_pending.count() == 0)
        return true;
    WideString joined;
    if (!joined.reserve(pendingTextLength()) || !joinPending(joined))
        return false;
    if (joined.isEmpty())
        joined.clear();
    else if (!joined.detach())
        return false;
    m_pending.clear();
    return m_pending.append(joined) >= 0;
}

bool Lexer::resynchronise() {
    clearPending();
    m_state = 0;
    const int32_t from = currentPosition();
    if (from > 0)
        setInputPosition(from - 1);
    bool haveSpace = false;
    int32_t space = 0;
    for (uint32_t read = 0;; ++read) {
        const int32_t c = peekChar();
        if (c < 0)
            return true;
        if (c == '>') {
            skipChar();
            return true;
        }
        if (c == '<' || (haveSpace && read >= kResyncLookahead)) {
            if (haveSpace)
                setInputPosition(space);
            return true;
        }
        if (!haveSpace && isResyncSpace(c)) {
            space = currentPosition();
            haveSpace = true;
        }
        skipChar();
    }
}
