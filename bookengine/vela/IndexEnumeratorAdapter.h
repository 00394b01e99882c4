#pragma once
// The reader interface's index enumerators over a VELA book's navigation
// indexes: an adapter that owns the book and the enumerator it walks, and
// the openers that make one at a text position or by moves from the root.

#include "bookengine/reader/ReaderIndex.h"

class IndexEnumerator;
class VelaBook;

// Forwards to the engine enumerator; owns it and the book it reads.
class IndexEnumeratorAdapter : public virtual IIndexEnumerator {
public:
    // Takes over both.
    IndexEnumeratorAdapter(VelaBook* book, IndexEnumerator* enumerator);
    ~IndexEnumeratorAdapter() override;
    IndexEnumeratorAdapter(const IndexEnumeratorAdapter&) = delete;
    IndexEnumeratorAdapter& operator=(const IndexEnumeratorAdapter&) = delete;

    bool hasParent() override;
    bool hasChildren() override;
    bool toFirstSibling() override;
    bool toLastSibling() override;
    bool toNextSibling() override;
    bool toPreviousSibling() override;
    bool moveTo(int32_t index) override;
    bool toParent() override;
    bool toFirstChild() override;
    IndexEntryInfo* entryInfo() override;
    int32_t siblingCount() override;
    int32_t indexInSiblings() override;

    IndexEnumerator* enumerator() const { return m_enumerator; }

private:
    IndexEntryInfo m_entry; // destroyed last
    VelaBook* m_book;
    IndexEnumerator* m_enumerator;
};

// An enumerator standing on the navigation entry of a text position; takes
// over the book, which is destroyed when the result is null (a position
// below 0, not below 2^32, or no position; no navigation entry there).
IndexEnumeratorAdapter* openIndexEnumerator(VelaBook* book, const BookPosition& position);
// An enumerator made by makeIndexEnumeratorAt; takes over the book, which is
// destroyed when the result is null.
IndexEnumeratorAdapter* openIndexEnumeratorAt(int32_t moves, VelaBook* book, bool rootMode);
