// The columns of an index's entries read by every mode and kind, and the
// entries formatted through their display templates, over an index opened
// from the input (records framed by a 2-byte big-endian length: the header,
// data and CNCX records). The index is also its own naming index and other
// table.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexEntryCursor.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Reads the same entries along two routes: field by field through a shared cursor, then whole
// through the id lookup, which is given the same reader as its naming reader. Only output length
// is checked, so the field values themselves may be anything. The cap bounds the work, as each
// entry costs hundreds of reads.
constexpr int32_t kMaxEntries = 200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<RecordDatabase> database = fuzzsupport::databaseOf(data, size, 64, nullptr);
    if (!database)
        return 0;
    IndexReader reader;
    if (reader.open(database.get(), 0))
        return 0;
    reader.setBaseRecord(0);
    const int64_t total = static_cast<int64_t>(reader.entryTotal());
    // Compared in 64 bits before narrowing, so a huge total gives 200 and not a wrapped count.
    const int32_t entries = total < kMaxEntries ? static_cast<int32_t>(total) : kMaxEntries;

    IndexEntryCursor cursor(&reader);
    KeyTableList none;
    static const uint32_t kModes[] = {kFieldModeText, kFieldModeRelative, kFieldModeNumber,
                                      kFieldModePair, 7};
    static const uint32_t kKinds[] = {kFieldKindCncx, kFieldKindOtherKey, 0};
    for (int32_t n = 0; n < entries; ++n) {
        const IndexPosition position = reader.positionOf(n);
        // The step depends on the low two bits, giving tags 0, 1, 3, 7, 11 and so on by fours to
        // 31: ten tags, each with 15 mode and kind pairs.
        for (uint32_t tag = 0; tag < 32; tag += 1 + (tag & 3)) {
            for (uint32_t mode : kModes) {
                for (uint32_t kind : kKinds) {
                    WideString out;
                    int32_t number = 0;
                    int32_t second = 0;
                    bool noValue = false;
                    const uint32_t code = makeFieldCode(tag, mode, kind, -1);
                    for (uint32_t index = 0; index < 3; ++index)
                        readField(position, cursor, code, &reader, index, out, &number, &second,
                                  &noValue);
                    // Going back to index 0 after index 2 makes the cursor serve an earlier value,
                    // with the outputs still holding the last results.
                    readField(position, cursor, code, &reader, 0, out, &number, &second, &noValue);
                    fuzzsupport::check(out.length() < (1u << 20));
                }
            }
        }
        // readEntryField takes no position, so the cursor must be placed on the entry first.
        cursor.setPosition(position);
        FieldDescriptor headword;
        headword.kind = kFieldKindSpecial;
        headword.specialCode = (n & 1) ? kFieldHeadword : kFieldHeadwordWithMark;
        WideString out;
        int32_t number = 0;
        int32_t second = 0;
        bool noValue = false;
        readEntryField(cursor, headword, 0, out, &number, &second, none, &noValue);
    }

    DictionaryIdLookup lookup(&reader, nullptr);
    lookup.setNamingReader(&reader);
    const WideString query(u"orth");
    for (int32_t n = 0; n < entries; ++n) {
        WideString out;
        // Odd entries are read with the query, even ones with an empty string.
        lookup.readEntryById(out, reader.positionOf(n), (n & 1) ? query : WideString());
        fuzzsupport::check(out.length() <= DictionaryIdLookup::kOutputCapacity);
        lookup.readEntryKey(out, reader.positionOf(n));
    }
    return 0;
}
