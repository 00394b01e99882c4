/*
 * Puts the reader interface's enumerator over an IndexEnumerator by forwarding each move and query
 * to it. The openers take the book, have an enumerator made for it and hand both to adapt, so the
 * book ends up either owned by the adapter or destroyed.
 */
#include "bookengine/vela/IndexEnumeratorAdapter.h"

#include <climits>
#include <new>

#include "bookengine/vela/IndexEnumerator.h"
#include "bookengine/vela/VelaBook.h"

namespace {

// The adapter takes over book and enumerator; without one both go.
IndexEnumeratorAdapter* adapt(VelaBook* book, IndexEnumerator* enumerator) {
    // The nothrow form gives null when memory runs out, so both objects can still be freed below.
    // The enumerator goes before the book its indexes were opened from.
    IndexEnumeratorAdapter* adapter =
        enumerator ? new (std::nothrow) IndexEnumeratorAdapter(book, enumerator) : nullptr;
    if (!adapter) {
        delete enumerator;
        delete book;
    }
    return adapter;
}

} // namespace

// The forwarding methods use the enumerator unchecked, so it must not be null; adapt makes an
// adapter only when there is one.
IndexEnumeratorAdapter::IndexEnumeratorAdapter(VelaBook* book, IndexEnumerator* enumerator)
    : m_book(book), m_enumerator(enumerator) {}

// The lookup set in m_entry lives inside the enumerator, and m_entry outlives this body, so the
// link is cut before the enumerator is deleted.
IndexEnumeratorAdapter::~IndexEnumeratorAdapter() {
    m_entry.setLookup(nullptr);
    delete m_enumerator;
    delete m_book;
}

bool IndexEnumeratorAdapter::hasParent() {
    return m_enumerator->hasParent();
}
bool IndexEnumeratorAdapter::hasChildren() {
    return m_enumerator->hasChildren();
}
bool IndexEnumeratorAdapter::toFirstSibling() {
    return m_enumerator->toFirstSibling();
}
bool IndexEnumeratorAdapter::toLastSibling() {
    return m_enumerator->toLastSibling();
}
bool IndexEnumeratorAdapter::toNextSibling() {
    return m_enumerator->toNextSibling();
}
bool IndexEnumeratorAdapter::toPreviousSibling() {
    return m_enumerator->toPreviousSibling();
}
bool IndexEnumeratorAdapter::moveTo(int32_t index) {
    return m_enumerator->moveTo(index);
}
bool IndexEnumeratorAdapter::toParent() {
    return m_enumerator->toParent();
}
bool IndexEnumeratorAdapter::toFirstChild() {
    return m_enumerator->toFirstChild();
}
int32_t IndexEnumeratorAdapter::siblingCount() {
    return m_enumerator->siblingCount();
}
int32_t IndexEnumeratorAdapter::indexInSiblings() {
    return m_enumerator->indexInSiblings();
}

// Returns the same m_entry on each call, so a pointer kept from an earlier call sees the new
// contents. The adapter keeps ownership.
IndexEntryInfo* IndexEnumeratorAdapter::entryInfo() {
    m_entry.setLookup(m_enumerator->entryInfo());
    m_entry.refresh();
    return &m_entry;
}

IndexEnumeratorAdapter* openIndexEnumerator(VelaBook* book, const BookPosition& position) {
    if (!book)
        return nullptr;
    const int64_t value = position.value();
    // Book text positions are 32-bit: anything above INT32_MAX names no text.
    if (!position.isValid() || value < 0 || value > INT32_MAX) {
        // The book was taken over on entry, so a rejected position must free it too.
        delete book;
        return nullptr;
    }
    return adapt(book, makeIndexEnumerator(book, static_cast<int32_t>(value)));
}

IndexEnumeratorAdapter* openIndexEnumeratorAt(int32_t moves, VelaBook* book, bool rootMode) {
    if (!book)
        return nullptr;
    return adapt(book, makeIndexEnumeratorAt(book, moves, rootMode));
}
