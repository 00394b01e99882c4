// An INDX index opened from an in-memory record database made of the input:
// records framed by a 2-byte big-endian length, each a heap buffer of exactly
// its size. Every entry's key, text and tag walk is read, and a few keys of
// the input are looked up in each of the key code pages.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/SpellingTables.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Opens an index over records cut from the input, walks its entries forward with their keys and
// tags, then runs lookups with varied options. Keys gathered during the walk are searched for
// along with two slices of the raw input, so both present and arbitrary keys are tried. Failed
// calls are mostly accepted; the explicit check is that an entry's number leads back to its
// position. The database is created before the reader that uses it and outlives it.
constexpr int32_t kMaxEntries = 4000;

void walkTags(IndexTagReader& tags, IndexReader& reader, IndexPosition p) {
    if (tags.setEntry(p))
        return;
    uint32_t length = 0;
    uint32_t perEntry = 0;
    // Caps the walk at 64 tags, in case the end marker is not reached.
    for (int guard = 0; guard < 64; ++guard) {
        const uint32_t tag = tags.nextTag(&length, &perEntry);
        if (tag == kIndexTagEnd)
            break;
        uint32_t values[4] = {};
        // Zero means success. The values are then used as text offsets whatever the tag means, so
        // offsets that point nowhere useful are tried as well.
        if (!tags.readValues(values, 4, true)) {
            WideString text;
            tags.readCncxText(values[0], text, guard & 1);
            uint32_t textLength = 0;
            reader.cncxString(values[1], &textLength);
        }
        tags.countValuesBefore(length, perEntry);
    }
    uint32_t values[8];
    tags.readTagValuesFrom(1, 3, 1, 8, values);
    tags.readTagValuesFrom(2, 0, -2, 8, values);
    // Redirects move the position they are given, so they work on a copy and the caller's walk is
    // undisturbed.
    IndexPosition q = p;
    tags.followRedirects(q);
    tags.followEntryReference(q, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<RecordDatabase> database = fuzzsupport::databaseOf(data, size, 64, nullptr);
    if (!database)
        return 0;

    // The spelling tables are parsed straight from record 0, before the index is opened, so they
    // are exercised even when open fails.
    PdbRecord* first = database->getRecord(0, false);
    if (first) {
        SpellingTableInfo spelling;
        parseSpellingTables(first->data(), first->size(), &spelling);
        database->releaseRecord(first);
    }

    IndexReader reader;
    if (reader.open(database.get(), 0))
        return 0;
    IndexTagReader tags(reader);
    std::vector<std::vector<uint8_t>> keys;
    IndexPosition p = kNoIndexPosition;
    for (int32_t n = 0; n < kMaxEntries && reader.moveBy(1, p) == 0; ++n) {
        // A negative entry number is exempt from the round trip.
        if (reader.positionOf(reader.entryNumber(p)) != p && reader.entryNumber(p) >= 0)
            __builtin_trap();
        uint32_t length = 0;
        const uint8_t* key = reader.entryKey(p, &length);
        // Samples entries 0, 7, 14 and so on up to 49, copying the bytes because the lookups run
        // after the walk has moved on.
        if (key && keys.size() < 8 && (n % 7) == 0)
            keys.emplace_back(key, key + length);
        reader.expandedEntryKey(p, &length);
        WideString text;
        reader.readEntryKey(text, p);
        walkTags(tags, reader, p);
        IndexPosition q = p;
        reader.stepToSameKey(q, (n & 1) != 0);
    }
    reader.acquireRecord(1);
    reader.releaseRecord(1);
    WideString name;
    reader.getName(name);

    // Keys of the index and raw slices of the input, in each code page.
    keys.emplace_back(data, data + (size < 40 ? size : 40));
    // The second half of the input joins its first 40 bytes, making ten keys at most.
    keys.emplace_back(data + size / 2, data + size);
    const int32_t pages[] = {reader.codePage(), 65001, 1252, 65002};
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::vector<uint8_t>& key = keys[k];
        for (int32_t page : pages) {
            IndexPosition found;
            IndexFindRequest request;
            request.key = key.empty() ? nullptr : key.data();
            request.length = static_cast<uint32_t>(key.size());
            request.position = &found;
            request.codePage = page;
            // The bits of k vary the options: k = 5 sets exactBytes, firstOrLast and anyMatch,
            // with maximum 2. Bit 3 needs k of 8 or more, so alreadyEncoded takes at least seven
            // sampled keys, and then only in the index's own code page.
            request.exactBytes = (k & 1) != 0;
            request.firstOrLast = (k & 2) == 0;
            request.anyMatch = (k & 4) != 0;
            request.alreadyEncoded = page == reader.codePage() && (k & 8) != 0;
            request.maximum = static_cast<uint32_t>(k % 3);
            reader.setByteTieBreak((k & 1) != 0);
            reader.find(request);
            reader.significantKeyLength(request.key, request.length, page);
        }
    }
    reader.close();
    return 0;
}
