/*
 * Walks the words of a book with the book's word iterator, over a stream and book that the scan
 * opens and closes itself. The iterator is set only after a successful open, and each operation
 * tests it first. Exceptions from the iterator end here: a failed step is dropped, and a failed
 * validity check counts as the end, so a loop on atEnd() stops.
 */
#include "bookengine/session/BerylTextScan.h"

#include "bookengine/beryl/BylBook.h"
#include "bookengine/session/BerylBookType.h"

#include <exception>

struct BerylTextScan::Words {
    std::shared_ptr<BylReader::Book::WordIter> iterator;
};

BerylTextScan::BerylTextScan(const char16_t* path) : m_words(new Words) {
    if (!path || openBerylBook(path, &m_book, &m_stream) != 0)
        return;
    try {
        m_words->iterator = m_book->wordIterator();
    } catch (const std::exception&) {
        m_words->iterator.reset();
    }
}

BerylTextScan::~BerylTextScan() {
    // The iterator came from the book, so it goes before the book is closed.
    m_words.reset();
    closeBerylBook(&m_stream, &m_book);
}

void BerylTextScan::toStart() {
    if (!m_words->iterator)
        return;
    try {
        m_words->iterator->seek(0);
    } catch (const std::exception&) {
    }
}

bool BerylTextScan::atEnd() {
    if (!m_words->iterator)
        return true;
    try {
        return !m_words->iterator->isValid();
    } catch (const std::exception&) {
        return true;
    }
}

void BerylTextScan::next() {
    if (!m_words->iterator)
        return;
    try {
        m_words->iterator->next();
    } catch (const std::exception&) {
    }
}

void BerylTextScan::previous() {
    if (!m_words->iterator)
        return;
    try {
        m_words->iterator->previous();
    } catch (const std::exception&) {
    }
}

// Returns the same member object on each call, so the next call may overwrite what a caller still
// holds. Past the end it keeps the last word read.
BerylLinkTarget* BerylTextScan::current() {
    if (!m_words->iterator)
        return &m_current;
    try {
        if (m_words->iterator->isValid()) {
            const std::string text = m_words->iterator->text();
            const BookPosition position(m_words->iterator->position());
            ScopedWideText label(text.c_str());
            m_current.set(label.text(), position, position);
        }
    } catch (const std::exception&) {
    }
    return &m_current;
}

void BerylTextScan::toEnd() {
    if (!m_words->iterator || !m_book)
        return;
    try {
        m_words->iterator->seek(m_book->bookLength());
        m_words->iterator->previous();
    } catch (const std::exception&) {
    }
}

void BerylTextScan::seek(const BookPosition& position) {
    if (!m_words->iterator)
        return;
    try {
        // Only the low 32 bits of the position reach the iterator: 0x100000005 seeks to 5.
        m_words->iterator->seek(static_cast<int32_t>(static_cast<uint32_t>(position.value())));
    } catch (const std::exception&) {
    }
}

ITextScan* BerylDocument::openTextScan() {
    return new BerylTextScan(path());
}
