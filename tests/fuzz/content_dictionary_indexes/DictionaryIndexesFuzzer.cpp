// A reference book's interaction indexes: the number of records (at most
// 48), the records (each framed by a 2-byte big-endian length), three bytes that
// name the header records of the item, group and description indexes, then
// the item names (Latin-1, one a line, at most 8). The indexes are opened
// and every pair of items is looked up; the matches are read back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/DictionaryIndexes.h"
#include "tests/fuzz/support/FuzzFile.h"

namespace {

using fuzzsupport::check;

struct Release {
    void operator()(DictionaryIndexes* indexes) const { DictionaryIndexes::destroy(indexes); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (64u << 10))
        return 0;
    if (size < 1)
        return 0;
    size_t at = 0;
    std::unique_ptr<RecordDatabase> database =
        fuzzsupport::databaseOf(data + 1, size - 1, data[0] % 49, &at);
    at += 1;
    if (!database || at + 3 > size)
        return 0;
    const uint16_t itemIndex = data[at];
    const uint16_t groupIndex = data[at + 1];
    const uint16_t descriptionIndex = data[at + 2];
    at += 3;

    TypedSegmentedArray<WideString> items;
    std::u16string name;
    for (size_t i = at; i <= size && items.count() < 8; ++i) {
        if (i == size || data[i] == '\n') {
            check(items.append(WideString(name.c_str())) >= 0);
            name.clear();
        } else if (data[i] != 0) {
            name += static_cast<char16_t>(data[i]);
        }
    }

    {
        std::unique_ptr<DictionaryIndexes, Release> indexes(DictionaryIndexes::create());
        check(indexes != nullptr);
        indexes->open(database.get(), itemIndex, groupIndex, descriptionIndex);
        indexes->setItems(&items);
        bool error = false;
        const bool found = indexes->findInteractions(&error);
        const uint32_t count = indexes->matchCount();
        if (found)
            check(count > 0);
        for (uint32_t i = 0; i < count; ++i)
            check(indexes->match(i) != nullptr);
        check(indexes->match(count) == nullptr);
        // A second search finds nothing new.
        error = false;
        check(!indexes->findInteractions(&error) || error);
        check(indexes->matchCount() >= count);
        indexes->setCurrentMatch(static_cast<int32_t>(count) - 1);
        indexes->close();
    }
    return 0;
}
