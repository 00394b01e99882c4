#pragma once
// Writing the lexer's automata: transition entries and class maps.
//
// A transition entry is the next state (0 or more), kStop (the token ends
// before the character, with the end action of the state: the row's last
// column) or token(i) (the character is consumed and the token ends with
// instruction i). The last column of a row is its end action: token(i), or
// kNoAction for a state in which a token cannot end (a lexical error).

#include "bookengine/base/Lexer.h"

#include <cstdint>

namespace automaton {

constexpr int8_t kStop = -1;
constexpr int8_t kNoAction = -1;

constexpr int8_t token(int instruction) {
    return static_cast<int8_t>(-(instruction + 2));
}

// The class map of a mode: the column of each lexer class (0-127 the
// characters themselves, kLexerClassOther, kLexerClassCjk).
template <class Column> void fillClassMap(uint8_t (&map)[256], Column column) {
    for (unsigned c = 0; c < 256; ++c)
        map[c] = c <= kLexerClassCjk ? static_cast<uint8_t>(column(c)) : 0;
}

inline bool isAsciiLetter(unsigned c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isAsciiDigit(unsigned c) {
    return c >= '0' && c <= '9';
}
inline bool isMarkupSpace(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// Control characters other than the markup whitespace.
inline bool isControl(unsigned c) {
    return c < 32 && !isMarkupSpace(c);
}

// The tables of one automaton, written state by state. Every entry starts
// as kStop and every end action as kNoAction. Kept where it was built (the
// lexer's description points into it): the description is made once the
// tables are written, and is checked then.
class Builder {
public:
    static constexpr uint32_t kMaxModes = 8;
    static constexpr uint32_t kMaxRows = 16;
    static constexpr uint32_t kMaxColumns = 23;

    Builder() = default;
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Mode m with columns columns (its end-action column follows them) and
    // rows states; column(c) gives the column of lexer class c.
    template <class Column>
    void addMode(uint32_t m, uint32_t columns, uint32_t rows, Column column) {
        m_widths[m] = static_cast<int32_t>(columns + 1);
        m_rows[m] = rows;
        for (uint32_t i = 0; i < kMaxRows * (kMaxColumns + 1); ++i)
            m_cells[m][i] = kStop;
        fillClassMap(m_maps[m], column);
        m_transitions[m] = m_cells[m];
        m_classMaps[m] = m_maps[m];
        if (m + 1 > m_modeCount)
            m_modeCount = m + 1;
    }
    // Every column of a state's row.
    void fill(uint32_t m, uint32_t state, int8_t entry) {
        for (int32_t c = 0; c + 1 < m_widths[m]; ++c)
            m_cells[m][state * m_widths[m] + c] = entry;
    }
    void set(uint32_t m, uint32_t state, uint32_t column, int8_t entry) {
        m_cells[m][state * m_widths[m] + column] = entry;
    }
    void endAction(uint32_t m, uint32_t state, int8_t entry) {
        m_cells[m][state * m_widths[m] + m_widths[m] - 1] = entry;
    }
    LexerTables tables(uint32_t startMode, const LexerInstruction* instructions,
                       uint32_t count) const {
        LexerTables t;
        t.modeCount = m_modeCount;
        t.transitions = m_transitions;
        t.classMaps = m_classMaps;
        t.rowWidths = m_widths;
        t.rowCounts = m_rows;
        t.startMode = startMode;
        t.instructions = instructions;
        t.instructionCount = count;
        // Checked once here, not by every lexer that is given them.
        checkLexerTables(t);
        return t;
    }

private:
    int8_t m_cells[kMaxModes][kMaxRows * (kMaxColumns + 1)] = {};
    uint8_t m_maps[kMaxModes][256] = {};
    const int8_t* m_transitions[kMaxModes] = {};
    const uint8_t* m_classMaps[kMaxModes] = {};
    int32_t m_widths[kMaxModes] = {};
    uint32_t m_rows[kMaxModes] = {};
    uint32_t m_modeCount = 0;
};

} // namespace automaton
