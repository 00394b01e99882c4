#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bookengine/layout/RandomGenerator.h"

namespace {

TEST(RandomGenerator, DrawsTheSampleSequenceAfterASeed) {
    // The C standard's sample generator from seed 1.
    seedRandom(1);
    EXPECT_EQ(randomDraw(), 16838);
    EXPECT_EQ(randomDraw(), 5758);
    EXPECT_EQ(randomDraw(), 10113);
    seedRandom(1);
    EXPECT_EQ(randomInt32(), combineRandomDraws(16838, 5758, 10113));
    seedRandom(1);
    const uint32_t first = randomInt32();
    seedRandom(1);
    EXPECT_EQ(randomInt32(), first);
}

TEST(RandomGenerator, EachThreadDrawsItsOwnSequence) {
    // Books on other threads seeding and drawing at the same time leave this
    // thread's sequence as its seed made it.
    seedRandom(1);
    std::vector<std::thread> others;
    std::vector<int32_t> firstOfEach(4);
    for (int i = 0; i < 4; ++i)
        others.emplace_back([i, &firstOfEach] {
            seedRandom(1);
            firstOfEach[i] = randomDraw();
            for (int n = 0; n < 10000; ++n)
                randomDraw();
        });
    for (std::thread& t : others)
        t.join();
    for (int32_t first : firstOfEach)
        EXPECT_EQ(first, 16838);
    EXPECT_EQ(randomDraw(), 16838);
    EXPECT_EQ(randomDraw(), 5758);
}

TEST(RandomGenerator, CombinesThreeDraws) {
    EXPECT_EQ(combineRandomDraws(1, 2, 3), 0xC0008002u);
    EXPECT_EQ(combineRandomDraws(0x7FFF, 0x7FFF, 0x7FFF), 0xFFFFFFFFu);
}

TEST(RandomGenerator, ScramblesTheTime) {
    // t = 0: a = 1; a ^= rol(a,3) = 9; a ^= rol(a,5) = 0x129; seed = rol(a,7) ^ a.
    const uint32_t a = 0x129u;
    EXPECT_EQ(timeScrambledSeed(0), ((a << 7) | (a >> 25)) ^ a);
    EXPECT_NE(timeScrambledSeed(1000), timeScrambledSeed(1001));
}

} // namespace
