// The PalmDOC decoder against a plain decoder written here byte by byte from
// the code rules: over compressed prose, generated code streams (with bad
// distances, cut codes and output past the record), references that overlap
// their own output, and random bytes, both give the same result, the same
// bytes and the same failure, and nothing is written past the record.

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/PalmDoc.h"
#include "tests/fixtures/vela/ByteWriter.h"
#include "tests/fixtures/vela/PalmDocCompressor.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using fixtures::Bytes;

namespace {

constexpr uint32_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

struct Outcome {
    bool ok = true;
    Bytes written;         // the record's bytes up to the decoded length
    uint64_t produced = 0; // bytes the codes gave up to where decoding stopped
    bool malformed = false;
};

// Decodes code by code into one growing output. A code whose bytes would go
// past the capacity stops decoding and is not written; what came before stays.
Outcome referenceDecode(const Bytes& in, uint64_t capacity) {
    Outcome result;
    Bytes out;
    size_t written = 0;
    size_t i = 0;
    bool refused = false;
    while (i < in.size()) {
        const uint8_t b = in[i++];
        if (b >= 0x80 && b < 0xC0) {
            if (i >= in.size()) {
                result.malformed = true;
                break;
            }
            const uint8_t b1 = in[i++];
            const size_t distance = ((b & 0x3Fu) << 5) | (b1 >> 3);
            if (distance == 0 || distance > out.size()) {
                result.malformed = true;
                break;
            }
            for (uint32_t k = 0; k < (b1 & 7u) + 3; ++k)
                out.push_back(out[out.size() - distance]);
        } else if (b >= 1 && b <= 8) {
            if (b > in.size() - i) {
                result.malformed = true;
                break;
            }
            out.insert(out.end(), in.begin() + static_cast<long>(i),
                       in.begin() + static_cast<long>(i + b));
            i += b;
        } else if (b >= 0xC0) {
            out.push_back(' ');
            out.push_back(b ^ 0x80);
        } else {
            out.push_back(b);
        }
        if (out.size() > capacity) {
            refused = true;
            break;
        }
        written = out.size();
    }
    result.produced = out.size();
    result.ok = !result.malformed && !refused;
    result.written.assign(out.begin(), out.begin() + static_cast<long>(written));
    return result;
}

struct Case {
    std::string what;
    Bytes data;
};

// A stream of codes of every kind, mostly sound: distances sometimes 0 or past
// the output, and a last code sometimes cut short.
Bytes generatedCodes(uint32_t seed, size_t codes) {
    std::mt19937 random(seed);
    Bytes in;
    uint64_t produced = 0;
    for (size_t n = 0; n < codes; ++n) {
        const uint32_t pick = random() % 100;
        if (pick < 55 && produced > 0) {
            const uint32_t count = random() % 8;
            uint32_t distance;
            const uint32_t shape = random() % 10;
            if (shape < 4)
                distance = 1 + random() % 9; // overlapping copies
            else if (shape < 9)
                distance = 1 + random() % static_cast<uint32_t>(std::min<uint64_t>(produced, 2047));
            else
                distance = random() % 2048; // now and then 0 or past the output
            in.push_back(static_cast<uint8_t>(0x80 | (distance >> 5)));
            in.push_back(static_cast<uint8_t>(((distance & 31) << 3) | count));
            produced += count + 3;
        } else if (pick < 80) {
            in.push_back(static_cast<uint8_t>(random() % 2 ? 0 : 9 + random() % 0x77));
            produced += 1;
        } else if (pick < 92) {
            in.push_back(static_cast<uint8_t>(0xC0 + random() % 0x40));
            produced += 2;
        } else {
            const uint32_t run = 1 + random() % 8;
            in.push_back(static_cast<uint8_t>(run));
            for (uint32_t k = 0; k < run; ++k)
                in.push_back(static_cast<uint8_t>(random()));
            produced += run;
        }
    }
    if (seed % 3 == 0 && !in.empty())
        in.pop_back(); // a reference without its second byte or a short run
    return in;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 300u, 2047u, 4096u}) {
        all.push_back({"prose of " + std::to_string(size),
                       fixtures::palmDocCompress(fixtures::generateProse(size, 3 + size))});
    }
    // Prose whose codes are damaged one byte at a time, all through the record.
    const Bytes prose = fixtures::palmDocCompress(fixtures::generateProse(4096, 5));
    for (size_t at = 0; at < prose.size(); at += prose.size() / 23 + 1) {
        for (uint8_t value : {uint8_t{0x80}, uint8_t{0xBF}, uint8_t{0x08}, uint8_t{0x00}}) {
            Bytes damaged = prose;
            damaged[at] = value;
            all.push_back(
                {"prose with " + std::to_string(value) + " at " + std::to_string(at), damaged});
        }
    }
    // Cut off anywhere near the end: the last codes are cut short.
    for (size_t cut = 1; cut <= 20; ++cut)
        all.push_back({"prose cut by " + std::to_string(cut),
                       Bytes(prose.begin(), prose.end() - static_cast<long>(cut))});
    for (uint32_t seed = 1; seed <= 60; ++seed)
        all.push_back({"codes " + std::to_string(seed), generatedCodes(seed, 20 + seed * 37)});
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        Bytes noise(seed * 13);
        for (uint8_t& byte : noise)
            byte = static_cast<uint8_t>(random());
        all.push_back({"random " + std::to_string(seed), noise});
    }
    // References that overlap their own output by 1, 2 and 3 bytes, of every
    // length: at the start, after a long prefix (where copies are wide) and
    // as the last code.
    for (uint32_t distance = 1; distance <= 3; ++distance) {
        for (uint32_t count = 3; count <= 10; ++count) {
            const Bytes reference = {static_cast<uint8_t>(0x80 | (distance >> 5)),
                                     static_cast<uint8_t>(((distance & 31) << 3) | (count - 3))};
            const std::string what =
                "overlap by " + std::to_string(distance) + ", " + std::to_string(count) + " bytes";
            Bytes start = {'x', 'y', 'z'};
            start.resize(distance);
            Bytes middle(prose.begin(), prose.begin() + 300);
            for (int k = 0; k < 12; ++k) {
                start.insert(start.end(), reference.begin(), reference.end());
                middle.insert(middle.end(), reference.begin(), reference.end());
                middle.push_back(static_cast<uint8_t>('a' + k));
            }
            middle.insert(middle.end(), prose.begin() + 300, prose.begin() + 400);
            Bytes last(prose.begin(), prose.begin() + 300);
            last.insert(last.end(), reference.begin(), reference.end());
            all.push_back({what + " at the start", start});
            all.push_back({what + " in the middle", middle});
            all.push_back({what + " at the end", last});
        }
    }
    // Runs of every length ending exactly at the input's end, after a long prefix.
    for (uint8_t run = 1; run <= 8; ++run) {
        Bytes in(prose.begin(), prose.begin() + 200);
        in.push_back(run);
        for (uint8_t k = 0; k < run; ++k)
            in.push_back(static_cast<uint8_t>('a' + k));
        all.push_back({"run of " + std::to_string(run) + " at the end", in});
    }
    return all;
}

TEST(PalmDocAgainstPlainDecoder, SameBytesAndSameFailureForEveryInput) {
    for (const Case& c : cases()) {
        const Outcome unbounded = referenceDecode(c.data, UINT64_MAX);
        bool malformed = false;
        const uint32_t length =
            palmDocDecodedLength(c.data.data(), static_cast<uint32_t>(c.data.size()), &malformed);
        EXPECT_EQ(malformed, unbounded.malformed) << c.what;
        EXPECT_EQ(length, unbounded.produced) << c.what;

        // Capacities around where the output ends: exactly at the record's
        // end and a byte either side; the code that would pass the end fails
        // the record and is not written.
        const auto full = static_cast<uint32_t>(unbounded.produced);
        for (uint32_t capacity :
             {full, full + 1, full > 0 ? full - 1 : 0u, full / 2, 53u, 64u, 4096u}) {
            const Outcome expected = referenceDecode(c.data, capacity);
            std::vector<uint8_t> buffer(capacity + kGuard, kGuardByte);
            PdbRecord record(nullptr, 0, buffer.data(), capacity, true, false);
            uint32_t produced = 12345;
            const bool ok = palmDocDecode(&record, c.data.data(),
                                          static_cast<uint32_t>(c.data.size()), &produced);
            EXPECT_EQ(ok, expected.ok) << c.what << ", capacity " << capacity;
            ASSERT_EQ(produced, expected.written.size()) << c.what << ", capacity " << capacity;
            EXPECT_TRUE(
                std::equal(expected.written.begin(), expected.written.end(), buffer.begin()))
                << c.what << ", capacity " << capacity;
            for (uint32_t k = capacity; k < buffer.size(); ++k)
                ASSERT_EQ(buffer[k], kGuardByte) << c.what << ": written past the record";
        }
    }
}

} // namespace
