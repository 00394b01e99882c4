// The table of contents of a VELA document.
#include "bookengine/vela/VelaTableOfContents.h"

#include <new>

#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookType.h"

namespace {

constexpr uint32_t kNavigationKind = 4;

// A tag's single value on the entry, -1 when absent.
int64_t tagValue(IndexTagReader& tags, IndexPosition entry, uint32_t tag) {
    uint32_t length = 0;
    uint32_t perEntry = 0;
    uint32_t value = 0;
    if (tags.setEntry(entry) || tags.findTag(tag, &length, &perEntry) || length == 0 ||
        perEntry != 1 || tags.readValues(&value, 1, false))
        return -1;
    return value;
}

} // namespace

int32_t velaTopLevelCount(IndexReader& navigation) {
    static const uint8_t bar[] = {'|'};
    IndexPosition at;
    IndexFindRequest request;
    request.key = bar;
    request.length = 1;
    request.position = &at;
    request.codePage = 65001;
    navigation.find(request);
    if (at.record < 0)
        return 0;
    WideString key;
    if (navigation.readEntryKey(key, at) || key.length() == 0 || key.data()[0] != u'|')
        return 0;
    const int64_t flat = navigation.entryNumber(at);
    const int64_t total = static_cast<int64_t>(navigation.entryTotal());
    if (flat < 0 || flat >= total)
        return 0;
    IndexTagReader tags(navigation);
    if (!tags.isValid())
        return 1;
    // The file gives the first child: keep the count within the index.
    const int64_t firstChild = tagValue(tags, at, 22);
    if (firstChild >= 0) {
        const int64_t count = firstChild - flat;
        if (count < 0)
            return 0;
        return static_cast<int32_t>(count < total - flat ? count : total - flat);
    }
    int32_t count = 1;
    IndexPosition next = at;
    while (count < total - flat && navigation.moveBy(1, next) == 0 &&
           tagValue(tags, next, 4) == 0)
        ++count;
    return count;
}

VelaTableOfContents::VelaTableOfContents(const char16_t* path, int32_t topLevelCount)
    : m_path(path), m_count(topLevelCount < 0 ? 0 : topLevelCount) {}

VelaBook* VelaTableOfContents::openBook() {
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (openVelaBook(&book, m_path.text(), &database) != 0)
        return nullptr;
    return book;
}

IIndexEnumerator* VelaTableOfContents::rootEnumerator() {
    VelaBook* book = openBook();
    return book ? openIndexEnumeratorAt(-1, book, true) : nullptr;
}

IIndexEnumerator* VelaTableOfContents::enumeratorAt(const BookPosition& position) {
    VelaBook* book = openBook();
    return book ? openIndexEnumerator(book, position) : nullptr;
}

IIndexEnumerator* VelaTableOfContents::topLevelEntry(int32_t index) {
    if (index < 0 || index >= m_count)
        return nullptr;
    VelaBook* book = openBook();
    return book ? openIndexEnumeratorAt(index, book, false) : nullptr;
}

ITableOfContents* VelaDocument::tableOfContents() {
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (openVelaBook(&book, m_path.text(), &database) != 0)
        return nullptr;
    int32_t count = -1;
    if (book->indexRecord(kNavigationKind) != 0xFFFF) {
        IndexReader navigation;
        if (book->openIndexByKind(kNavigationKind, navigation)) {
            count = velaTopLevelCount(navigation);
            navigation.close();
        }
    }
    delete book;
    if (count < 0)
        return nullptr;
    return new (std::nothrow) VelaTableOfContents(m_path.text(), count);
}
