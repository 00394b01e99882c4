#pragma once
// Shared helpers of the index tests: in-memory record databases made of
// fixture records, and the generated and hand-made indexes.

#include "bookengine/base/PdbFile.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/IndexReader.h"
#include "tests/fixtures/indx/IndxWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace indextest {

using fixtures::Bytes;

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An in-memory database holding the records (each a heap buffer of exactly
// its size), from index 0 on.
constexpr uint32_t kInMemoryFlags = 0x97;

inline std::unique_ptr<RecordDatabase> makeDatabase(const std::vector<Bytes>& records) {
    int32_t error = 0;
    std::unique_ptr<RecordDatabase> database(
        openRecordDatabase(nullptr, kInMemoryFlags, 0, 0, &error));
    EXPECT_TRUE(database);
    if (database) {
        EXPECT_TRUE(fixtures::addRecords(database.get(), records, 0));
    }
    return database;
}

// Records handed out by an in-memory database and not given back.
inline uint32_t recordsOut(RecordDatabase* database) {
    auto* file = dynamic_cast<PdbFile*>(database);
    return file ? file->recordsOut() : 0;
}

// Key of generated entry i: runs of three equal keys, so one run crosses
// the boundary of the first two data records (334 entries each).
inline std::string generatedKey(uint32_t i) {
    char key[16];
    std::snprintf(key, sizeof key, "w%04u", i / 3);
    return key;
}

constexpr uint32_t kGeneratedEntries = 1000;

// 1,000 entries over 3 data records; tag 1 holds the entry number, tag 2 a
// CNCX text ("text" and the entry number) in one of two CNCX records.
inline fixtures::IndxSpec generatedSpec() {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {0, 0, 0, 1}};
    spec.entriesPerRecord = 334;
    spec.name = "generated";
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (uint32_t i = 0; i < kGeneratedEntries; ++i)
        (i < 500 ? first : second).push_back("text" + std::to_string(i));
    std::vector<uint32_t> offsets1;
    std::vector<uint32_t> offsets2;
    spec.cncxRecords = {fixtures::cncxRecord(first, &offsets1),
                        fixtures::cncxRecord(second, &offsets2)};
    for (uint32_t i = 0; i < kGeneratedEntries; ++i) {
        const uint32_t cncx = i < 500 ? offsets1[i] : (1u << 16) | offsets2[i - 500];
        spec.entries.push_back({bytesOf(generatedKey(i)), fixtures::tagData({0x03}, {i, cncx})});
    }
    return spec;
}

} // namespace indextest
