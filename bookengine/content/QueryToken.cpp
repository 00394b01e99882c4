/*
 * Rescans from the end of each skipped match until the lexer yields a token, matches nothing or
 * runs out of text.
 */
#include "bookengine/content/QueryToken.h"

#include "bookengine/base/Lexer.h"
#include "bookengine/base/WideString.h"

#include <limits>

int32_t nextQueryToken(Lexer& lexer, const WideString& text, uint32_t* start, uint32_t* end,
                       int32_t* action) {
    const uint32_t length = text.length();
    *end = *start;
    // The first pass starts at the caller's offset because *end was seeded with *start.
    for (;;) {
        lexer.resetState();
        *start = *end;
        uint32_t position = *end;
        int32_t budget = std::numeric_limits<int32_t>::max();
        const bool ended = lexer.scan(text.data(), position, length, budget);
        *end = position;
        if (!ended && *start >= length)
            return kQueryEndOfText;
        if (lexer.lastResult() < 0)
            return kQueryNoToken;
        *action = lexer.lastResult();
        const LexerInstruction* instruction = lexer.instruction(static_cast<uint32_t>(*action));
        // An action without an instruction gets kind 1 and is returned as a token; with one,
        // operation 18 is skipped, while 19 is returned unless its flags say otherwise.
        const uint16_t kind = instruction ? instruction->flags & ~kLexerSwitchMode : 1;
        const bool skipped = instruction && (instruction->flags == kQuerySkipFlags || kind == 0 ||
                                             instruction->operation < kFirstQueryToken);
        if (!skipped)
            return kQueryToken;
        if (*end == *start)
            return kQueryNoToken;
    }
}
