// The table-driven lexer with a toy table of two modes over the input read
// as UTF-16 text, fed in chunks with small budgets, with a lead-unit table.
#include "bookengine/base/Lexer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Drives the lexer with a hand-made table: mode 0 handles runs of letters and of digits, and mode
// 1 covers what lies between '<' and '>'. Toy supplies the tables, and the entry point feeds text
// in growing pieces, calling scan again until the text is used up or no more can be offered. Its
// pointer arrays refer to its own members, so a copy would still point into the original; the
// single static instance avoids that.
struct Toy {
    static constexpr int32_t kWidth = 7;
    uint8_t classMap[256];
    // Three rows of seven columns. From row 0 a letter leads to row 1 and a digit to row 2, and
    // each of those stays put on its own column. classMap never assigns column 6.
    int8_t mode0[3 * kWidth] = {
        1, 2, -4, -1, -1, 1, -1, 1, -1, -1, -1, -2, 1, -2, -1, 2, -1, -1, -1, -1, -3,
    };
    // A single row that stays in place for each class except '>', column 3.
    int8_t mode1[kWidth] = {0, 0, 0, -5, 0, 0, -1};
    const int8_t* transitions[2] = {mode0, mode1};
    const uint8_t* classMaps[2] = {classMap, classMap};
    int32_t widths[2] = {kWidth, kWidth};
    uint32_t rows[2] = {3, 1};
    LexerInstruction instructions[4] = {{1, 0, 0, 0, {}},
                                        {1, 1, 0, 0, {}},
                                        {1 | kLexerSwitchMode, 2, 0, 1, {}},
                                        {1 | kLexerSwitchMode, 3, 0, 0, {}}};
    Toy() {
        for (int c = 0; c < 256; ++c) {
            uint8_t column = 4;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                column = 0;
            else if (c >= '0' && c <= '9')
                column = 1;
            else if (c == '<')
                column = 2;
            else if (c == '>')
                column = 3;
            else if (c == kLexerClassCjk)
                column = 5;
            classMap[c] = column;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Toy toy;
    if (size < 2)
        return 0;
    // Pieces are 1 to 16 units long: a first byte of 3 gives 4, so a text of 10 is offered up to
    // 4, 8 and then 10.
    const uint32_t chunk = data[0] % 16 + 1;
    const int32_t budgetStep = data[1] % 8;
    std::vector<char16_t> text((size - 2) / 2);
    if (!text.empty())
        std::memcpy(text.data(), data + 2, text.size() * 2);
    uint8_t leads[64] = {};
    // The lead table reuses the bytes that also form the text; the mask leaves at most four bits
    // set in each.
    for (size_t i = 0; i < 64 && 2 + i < size; ++i)
        leads[i] = data[2 + i] & 0x55;

    Lexer lexer;
    LexerTables t;
    t.modeCount = 2;
    t.transitions = toy.transitions;
    t.classMaps = toy.classMaps;
    t.rowWidths = toy.widths;
    t.rowCounts = toy.rows;
    t.instructions = toy.instructions;
    t.instructionCount = 4;
    if (!lexer.setTables(t))
        __builtin_trap();
    if (budgetStep & 1)
        lexer.setLeadUnitTable(leads);
    const uint32_t total = static_cast<uint32_t>(text.size());
    uint32_t position = 0;
    uint32_t available = chunk < total ? chunk : total;
    for (int guard = 0; guard < 100000 && position < total; ++guard) {
        // scan gets a fresh budget of 1 to 8 on each round.
        int32_t budget = budgetStep + 1;
        const uint32_t before = position;
        const bool ended = lexer.scan(text.data(), position, available, budget);
        // The scan must not pass the units offered so far, even when the text goes on.
        if (position > available)
            __builtin_trap();
        if (ended && lexer.lastResult() >= 0) {
            bool final = false;
            uint16_t operation = 0;
            lexer.instructionAt(static_cast<uint32_t>(lexer.lastResult()), &final, &operation);
        } else if (ended && position == before) {
            // Without this step the next scan would start at the same unit and make no progress.
            ++position; // no token starts here: skip the unit
            lexer.resetState();
        } else if (!ended) {
            // With the whole text already offered there is nothing to add, so the loop ends even
            // if units remain.
            if (available == total)
                break;
            available = available + chunk < total ? available + chunk : total;
        }
    }
    return 0;
}
