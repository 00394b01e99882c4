#pragma once
// The table of contents of a VELA book: enumerators over its navigation
// index. Each call opens the book file again and hands the book to the
// enumerator, which owns it from then on.

#include <cstdint>

#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/reader/ReaderTypes.h"

class IndexReader;
class VelaBook;

class VelaTableOfContents : public virtual ITableOfContents {
public:
    VelaTableOfContents(const char16_t* path, int32_t topLevelCount);
    VelaTableOfContents(const VelaTableOfContents&) = delete;
    VelaTableOfContents& operator=(const VelaTableOfContents&) = delete;

    IIndexEnumerator* rootEnumerator() override;
    IIndexEnumerator* enumeratorAt(const BookPosition& position) override;
    int32_t topLevelCount() override { return m_count; }
    // Entry 0 is the "|" entry itself; null for an index outside the count.
    IIndexEnumerator* topLevelEntry(int32_t index) override;

private:
    VelaBook* openBook();

    WideCString m_path;
    int32_t m_count;
};

// The number of top-level entries of a navigation index (base record set):
// the "|" entry and those after it before its first child (tag 22), or, when
// it has none, the "|" entry and the run of depth-0 entries following it. 0
// when the index has no "|" entry. Never more than the entries from "|" on.
int32_t velaTopLevelCount(IndexReader& navigation);

// The table of contents of the book at the path, or null when it has no
// navigation index (or cannot be opened).
ITableOfContents* openVelaTableOfContents(const char16_t* path);
