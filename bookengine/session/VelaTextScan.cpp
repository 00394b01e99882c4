// The text scan of a VELA document and the fraction moves that walk it.
#include "bookengine/session/VelaTextScan.h"

#include "bookengine/markup/FragmentScanner.h"
#include "bookengine/reader/BerylLinkTarget.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/vela/VelaBook.h"

#include <cmath>
#include <cstdint>
#include <new>

// Walks a book's text with an index into the scanner's current batch of fragments. Moving off
// either end loads the neighbouring batch, and an index without a fragment means the end, on both
// sides. A new scan stands at index -1, so it must be positioned before it is read.
int32_t FragmentCursor::count() const {
    return scanner ? static_cast<int32_t>(scanner->count()) : 0;
}

bool FragmentCursor::fragmentValid() const {
    return index >= 0 && scanner && scanner->hasFragment(static_cast<uint32_t>(index));
}

VelaTextScan::VelaTextScan(const char16_t* path) : m_result(new (std::nothrow) BerylLinkTarget) {
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (!path || openVelaBook(&book, path, &database) != 0 || !book)
        return;
    m_ownBook.reset(book);
    m_book = book;
    openCursor();
}

VelaTextScan::VelaTextScan(VelaBook& book)
    : m_book(&book), m_result(new (std::nothrow) BerylLinkTarget) {
    openCursor();
}

// Keeps the rule that a cursor always has a scanner: the moves test only the cursor before using
// both.
void VelaTextScan::openCursor() {
    auto* cursor = new (std::nothrow) FragmentCursor;
    if (!cursor)
        return;
    m_cursor.reset(cursor);
    m_cursor->scanner.reset(new (std::nothrow) FragmentScanner(m_book, m_book));
    if (!m_cursor->scanner)
        m_cursor.reset();
}

VelaTextScan::~VelaTextScan() {
    m_cursor.reset(); // the scanner reads the book: it goes first
}

bool VelaTextScan::atEnd() {
    return !m_cursor || !m_cursor->fragmentValid();
}

void VelaTextScan::next() {
    if (!m_cursor)
        return;
    FragmentCursor& c = *m_cursor;
    c.index += 1;
    if (!c.fragmentValid()) {
        // Taken before the load, which may change the batch. When no batch follows, the index
        // rests one past the last fragment, so previous() returns to it: with 5 fragments it stays
        // at 5 and steps back to 4.
        const int32_t count = c.count();
        if (c.scanner->nextBatch())
            c.index = 0;
        else
            c.index = count;
    }
}

void VelaTextScan::previous() {
    if (!m_cursor)
        return;
    FragmentCursor& c = *m_cursor;
    c.index -= 1;
    if (c.index < 0) {
        if (c.scanner->previousBatch()) {
            const int32_t count = c.count();
            c.index = count > 0 ? count - 1 : 0;
        } else {
            // Before the first fragment; next() brings the index back to 0.
            c.index = -1;
        }
    }
}

void VelaTextScan::seekTo(int64_t position) {
    if (!m_cursor)
        return;
    if (position < 0)
        position = 0;
    if (position > INT32_MAX)
        position = INT32_MAX;
    // next() raises this to 1; if the scanner has no such fragment after the seek, it loads a
    // batch and starts at 0.
    m_cursor->index = 0;
    m_cursor->scanner->seek(static_cast<int32_t>(position));
    next();
}

void VelaTextScan::toStart() {
    seekTo(0);
}

void VelaTextScan::seek(const BookPosition& position) {
    // No position is the start.
    seekTo(position.isValid() ? position.value() : 0);
}

void VelaTextScan::toEnd() {
    if (!m_cursor)
        return;
    // Seeking the end position and stepping back once reaches the last fragment, across a batch
    // boundary if need be.
    seekTo(m_cursor->scanner->endPosition());
    previous();
}

// The scan keeps the returned object and overwrites it on the next call, so callers must copy what
// they need. At the end it is emptied, not null.
BerylLinkTarget* VelaTextScan::current() {
    if (!m_result)
        return nullptr;
    if (atEnd()) {
        m_result->set(nullptr, kNoBookPosition, kNoBookPosition);
        return m_result.get();
    }
    const TextFragment& f = m_cursor->scanner->fragment(static_cast<uint32_t>(m_cursor->index));
    // The label needs a terminator, which the fragment's text does not keep.
    WideCString label(static_cast<int>(f.text.length()), f.text.data());
    m_result->set(label.text(), BookPosition(f.start), BookPosition(f.end));
    return m_result.get();
}
