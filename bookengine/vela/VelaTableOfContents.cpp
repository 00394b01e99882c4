// The table of contents of a VELA document.
#include "bookengine/vela/VelaTableOfContents.h"

#include <new>

#include "bookengine/vela/IndexEnumerator.h"
#include "bookengine/vela/IndexEnumeratorAdapter.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"

namespace {

constexpr uint32_t kNavigationKind = 4;

} // namespace

int32_t velaTopLevelCount(IndexReader& navigation) {
    IndexPosition at;
    if (!findBarEntry(navigation, &at))
        return 0;
    const int64_t flat = navigation.entryNumber(at);
    const int64_t total = static_cast<int64_t>(navigation.entryTotal());
    if (flat < 0 || flat >= total)
        return 0;
    IndexTagReader tags(navigation);
    // Without usable tags neither children nor depth can be read, so the "|" entry alone is
    // counted.
    if (!tags.isValid())
        return 1;
    // The file gives the first child: keep the count within the index.
    const int64_t firstChild = singleTagValue(tags, at, 22);
    // With the "|" entry at 5, its first child at 9 and 50 entries in total, the count is 4. A
    // first child given as 80 would be cut to 45, the entries from "|" to the end.
    if (firstChild >= 0) {
        const int64_t count = firstChild - flat;
        if (count < 0)
            return 0;
        return static_cast<int32_t>(count < total - flat ? count : total - flat);
    }
    // Starts at 1 for the "|" entry itself. The walk moves a copy of the position and stops at the
    // first entry whose tag 4 is not 0, at a failed move or at the end of the index.
    int32_t count = 1;
    IndexPosition next = at;
    while (count < total - flat && navigation.moveBy(1, next) == 0 &&
           singleTagValue(tags, next, 4) == 0)
        ++count;
    return count;
}

// A negative count becomes 0, which makes topLevelEntry() refuse every index.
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
    // The enumerator takes the book over, so it is not deleted here. Position -1 with true asks
    // for the root, while topLevelEntry() passes an entry number with false.
    return book ? openIndexEnumeratorAt(-1, book, true) : nullptr;
}

IIndexEnumerator* VelaTableOfContents::enumeratorAt(const BookPosition& position) {
    VelaBook* book = openBook();
    return book ? openIndexEnumerator(book, position) : nullptr;
}

IIndexEnumerator* VelaTableOfContents::topLevelEntry(int32_t index) {
    // Checked before the file is opened, so a bad index costs no file access.
    if (index < 0 || index >= m_count)
        return nullptr;
    VelaBook* book = openBook();
    return book ? openIndexEnumeratorAt(index, book, false) : nullptr;
}

ITableOfContents* openVelaTableOfContents(const char16_t* path) {
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (openVelaBook(&book, path, &database) != 0)
        return nullptr;
    // Stays -1 when there is no navigation index or it does not open, which gives null below. A
    // count of 0 still yields a table of contents.
    int32_t count = -1;
    if (book->indexRecord(kNavigationKind) != 0xFFFF) {
        IndexReader navigation;
        if (book->openIndexByKind(kNavigationKind, navigation)) {
            count = velaTopLevelCount(navigation);
            navigation.close();
        }
    }
    // The book served only for counting and goes after the index is closed. The table keeps the
    // path and the count, and reopens the file on each request.
    delete book;
    if (count < 0)
        return nullptr;
    return new (std::nothrow) VelaTableOfContents(path, count);
}
