#pragma once
// The token reader of the SQL-like query parser: the script lexer's
// automaton run over query text, skipping blanks and line breaks.

#include <cstdint>

class Lexer;
class WideString;

// Results of nextQueryToken.
constexpr int32_t kQueryToken = 0;
constexpr int32_t kQueryNoToken = 1;
constexpr int32_t kQueryEndOfText = 2;

// Instruction flags of text the query reader skips.
constexpr uint16_t kQuerySkipFlags = 6;
// Token codes start here; the script automaton gives its blanks (an action
// that is not final) and its line ends operations below it.
constexpr uint16_t kFirstQueryToken = 19;

// Reads the next token of text from *start: on kQueryToken the token runs
// from *start to *end and *action is the lexer's action for it. Skipped
// text (instructions whose flags are kQuerySkipFlags, that are not final,
// or whose operation is no token code) is passed over; a
// skipped match that consumes nothing is no token, so the reader always
// ends.
int32_t nextQueryToken(Lexer& lexer, const WideString& text, uint32_t* start, uint32_t* end,
                       int32_t* action);
