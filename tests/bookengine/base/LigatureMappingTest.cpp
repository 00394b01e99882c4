/*
 * Checks a byte mapping that turns one-byte ligatures into letter pairs and back, driven by a rule
 * table and a direction. The tests pass strings through a helper that supplies the output buffer
 * and trims it to the reported length; the null-pointer cases call the mapping directly.
 */
#include "bookengine/base/LigatureMapping.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string mapped(const std::string& source, const std::string& rules, int32_t direction,
                   uint32_t capacity, uint32_t* consumed = nullptr) {
    std::string out(capacity, '\0');
    // Carries the room in and the number of bytes written out, which is why the resize below can
    // use it.
    uint32_t length = capacity;
    // Each rule takes four bytes, so kAe + kOe, eight bytes, is passed as a count of 2.
    uint32_t used =
        mapLigatures(reinterpret_cast<const uint8_t*>(source.data()),
                     static_cast<uint32_t>(source.size()), reinterpret_cast<uint8_t*>(&out[0]),
                     &length, reinterpret_cast<const uint8_t*>(rules.data()),
                     static_cast<uint32_t>(rules.size() / 4), direction);
    if (consumed)
        *consumed = used;
    out.resize(length);
    return out;
}

// The ligature byte, a zero, then the two letters. The explicit length keeps the zero from ending
// the string early.
const std::string kAe("\xE6\0ae", 4);
const std::string kOe("\x9C\0oe", 4);

TEST(LigatureMapping, BothDirections) {
    const struct {
        std::string source;
        int32_t direction;
        std::string expected;
    } cases[] = {
        {"\xE6", kLigaturesToStored, "ae"},
        {"ae", kLigaturesToText, "\xE6"},
        {"c\xE6sar", kLigaturesToStored, "caesar"},
        {"caesar", kLigaturesToText, "c\xE6sar"},
        {"a", kLigaturesToText, "a"},   // second byte missing at the end
        {"ax", kLigaturesToText, "ax"}, // second byte differs
        {"\x9Cuvre", kLigaturesToStored, "oeuvre"},
    };
    // The longest result has six bytes, so a capacity of 64 never cuts one short.
    for (const auto& c : cases)
        EXPECT_EQ(mapped(c.source, kAe + kOe, c.direction, 64), c.expected) << c.source;
}

TEST(LigatureMapping, RoomAndConsumedBytes) {
    uint32_t consumed = 0;
    // Full destination: copying stops and the consumed count tells where.
    EXPECT_EQ(mapped("abcdef", kAe, kLigaturesToStored, 3, &consumed), "abc");
    EXPECT_EQ(consumed, 3u);
    // With one byte of room left the rules are not tried.
    EXPECT_EQ(mapped("x\xE6", kAe, kLigaturesToStored, 2, &consumed), "x\xE6");
    // After "x" one byte is left but "ae" needs two, so \xE6 is copied unchanged and still counts
    // as consumed.
    EXPECT_EQ(consumed, 2u);
    // Two input bytes consumed for one written.
    EXPECT_EQ(mapped("aeb", kAe, kLigaturesToText, 8, &consumed), "\xE6"
                                                                  "b");
    EXPECT_EQ(consumed, 3u);
}

TEST(LigatureMapping, MissingBuffersWriteNothing) {
    uint8_t out[8];
    uint32_t length = 8;
    const uint8_t in[2] = {'a', 'e'};
    // Both buffers are valid here; a count of 1 with null rules is enough to give zero.
    EXPECT_EQ(mapLigatures(in, 2, out, &length, nullptr, 1, kLigaturesToText), 0u);
    EXPECT_EQ(length, 0u);
    // The call before set the length to 0, so the room has to be given again.
    length = 8;
    EXPECT_EQ(mapLigatures(nullptr, 2, out, &length, nullptr, 0, kLigaturesToText), 0u);
    EXPECT_EQ(length, 0u);
    length = 8;
    EXPECT_EQ(mapLigatures(in, 2, nullptr, &length, nullptr, 0, kLigaturesToText), 0u);
    EXPECT_EQ(length, 0u);
    // No rules and no count: a plain copy.
    length = 8;
    EXPECT_EQ(mapLigatures(in, 2, out, &length, nullptr, 0, kLigaturesToText), 2u);
    EXPECT_EQ(length, 2u);
}

} // namespace
