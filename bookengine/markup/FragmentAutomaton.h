#pragma once
// The fragment automaton: markup read as words, whitespace, character
// references and tag names, everything else inside tags passed over. The
// fragment scanner and the HTML text matcher read through it.
//
// Modes: 2 content (the start mode), 0 a tag's name, 1 the rest of a tag, 3
// the raw text of a script or style element, in which only "</" counts.

#include "bookengine/base/Lexer.h"

#include <cstdint>

const LexerTables& fragmentAutomaton();

constexpr uint32_t kFragmentContentMode = 2;
constexpr uint32_t kFragmentRawMode = 3;

// Token codes.
constexpr uint16_t kFragmentTagEnd = 1;      // ">", back to content
constexpr uint16_t kFragmentEndTagOpen = 4;  // "</" (in raw text, with the text before it)
constexpr uint16_t kFragmentTagOpen = 5;     // "<"
constexpr uint16_t kFragmentEmptyTagEnd = 9; // "/>", back to content
constexpr uint16_t kFragmentName = 11;       // a tag's name
constexpr uint16_t kFragmentReference = 16;  // "&" and "#", letters and digits, an optional ";"
constexpr uint16_t kFragmentWord = 17;       // a run of other characters
constexpr uint16_t kFragmentSpace = 18;      // whitespace
