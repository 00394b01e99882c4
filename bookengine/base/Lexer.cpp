#include "bookengine/base/Lexer.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/CodePage.h"

Lexer::Lexer() : m_words(2, 4), m_pending(4) {
    m_input.setCodePage(kCodePageUtf16);
}

Lexer::~Lexer() {
    clearPending();
}

bool Lexer::setTables(const LexerTables& tables) {
    m_modeCount = 0;
    m_transition = nullptr;
    m_classMap = nullptr;
    m_rowWidth = 0;
    resetState();
    if (tables.modeCount == 0 || !tables.transitions || !tables.classMaps || !tables.rowWidths ||
        !tables.rowCounts || tables.startMode >= tables.modeCount ||
        (tables.instructionCount != 0 && !tables.instructions))
        return false;
    // Checked once here so that scanning never leaves a table.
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

void Lexer::selectMode(uint32_t mode) {
    if (mode == m_mode || mode >= m_modeCount)
        return;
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

int32_t Lexer::rowDefault(int32_t state) const {
    const int8_t entry = m_transition[state * m_rowWidth + m_rowWidth - 1];
    return entry <= -2 ? -entry - 2 : -1;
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
    return true;
}

void Lexer::clearPending() {
    m_pending.clear();
}

uint32_t Lexer::pendingTextLength() const {
    uint32_t total = 0;
    for (uint32_t i = 0; i < m_pending.count(); ++i)
        total += m_pending.at(i).length();
    return total;
}
