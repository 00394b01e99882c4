/*
 * Keeps one generator state per thread, which randomDraw steps and seedRandom replaces;
 * randomInt32 joins three draws into one number.
 */
#include "bookengine/layout/RandomGenerator.h"

#include <ctime>

namespace {

thread_local uint32_t t_next = 1;

// bits must be 1 to 31: 0 would shift right by 32, which is undefined.
uint32_t rotateLeft(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

void seedRandom(uint32_t seed) {
    t_next = seed;
}

int32_t randomDraw() {
    t_next = t_next * 1103515245u + 12345u;
    return static_cast<int32_t>((t_next / 65536u) % 32768u);
}

uint32_t combineRandomDraws(uint32_t r1, uint32_t r2, uint32_t r3) {
    // r3 moves up by 30 in all, so just its low two bits survive: draws 1, 2, 3 give 0xC0008002.
    return ((r3 << 15 | r1) << 15) | (r2 & 0x7FFFu);
}

uint32_t randomInt32() {
    const uint32_t r1 = static_cast<uint32_t>(randomDraw());
    const uint32_t r2 = static_cast<uint32_t>(randomDraw());
    const uint32_t r3 = static_cast<uint32_t>(randomDraw());
    return combineRandomDraws(r1, r2, r3);
}

uint32_t timeScrambledSeed(uint32_t seconds) {
    uint32_t a = seconds ^ 1u;
    a ^= rotateLeft(a, 3);
    a ^= rotateLeft(a, 5);
    return rotateLeft(a, 7) ^ a;
}

void seedRandomFromTime() {
    seedRandom(timeScrambledSeed(static_cast<uint32_t>(std::time(nullptr))));
}
