#pragma once
// Rewriting of 8-bit index keys through a table of ligature rules.

#include <cstdint>

// A rule of 4 bytes: text characters c0, c1 and stored codes c2, c3; a zero
// second byte of a pair means a single character.
constexpr uint32_t kLigatureRuleSize = 4;
constexpr int32_t kLigaturesToStored = 1; // (c0, c1) become (c2, c3)
constexpr int32_t kLigaturesToText = 0;   // (c2, c3) become (c0, c1)

// Copies source to destination, replacing at each byte the first rule whose
// pair of the direction starts there (its second byte, when not 0, must be
// the next source byte, which is then consumed too) by the rule's other pair.
// Rules are tried only while at least two bytes of room remain; copying
// stops when the destination is full. *length: in, the destination
// capacity; out, the bytes written. Gives the source bytes consumed. No
// source, no destination, or rules missing with a non-zero count write
// nothing.
uint32_t mapLigatures(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                      uint32_t* length, const uint8_t* rules, uint32_t ruleCount,
                      int32_t direction);
