#pragma once

#include <cstdint>

// The engine's one random generator: the C standard's sample linear
// congruential generator with 15-bit draws, so a seed gives the same numbers
// on every platform. Its state is per thread: each book's thread seeds and
// draws its own sequence, which no other book's draws disturb.

// Seeds the generator.
void seedRandom(uint32_t seed);
// One draw of 0-32767.
int32_t randomDraw();
// Three draws r1, r2, r3 as ((r3 << 15 | r1) << 15) | r2 in 32 bits.
uint32_t randomInt32();
uint32_t combineRandomDraws(uint32_t r1, uint32_t r2, uint32_t r3);
// The seed scrambled from a time in seconds since 1970.
uint32_t timeScrambledSeed(uint32_t seconds);
// Seeds the generator from the current time.
void seedRandomFromTime();
