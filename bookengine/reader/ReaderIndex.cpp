#include "bookengine/reader/ReaderIndex.h"

#include <new>

#include "bookengine/vela/IndexEnumerator.h"
#include "bookengine/vela/VelaBook.h"

namespace {

// Copies the text unless it is already what the cache holds.
void cacheText(WideCString& cache, const WideString& text) {
    const int n = static_cast<int>(text.length());
    if (static_cast<int>(cache.length()) == n &&
        (n == 0 || wideTextEquals(n, cache.text(), text.data())))
        return;
    cache.assign(n, n ? text.data() : nullptr);
}

// The adapter takes over book and enumerator; without one both go.
IndexEnumeratorAdapter* adapt(VelaBook* book, IndexEnumerator* enumerator) {
    IndexEnumeratorAdapter* adapter =
        enumerator ? new (std::nothrow) IndexEnumeratorAdapter(book, enumerator) : nullptr;
    if (!adapter) {
        delete enumerator;
        delete book;
    }
    return adapter;
}

} // namespace

// ---- IndexEntryInfo ----

BookPosition IndexEntryInfo::position() {
    const int32_t number = m_lookup ? m_lookup->number() : -1;
    return number < 0 ? BookPosition() : BookPosition(number);
}

int32_t IndexEntryInfo::depth() {
    return m_lookup ? m_lookup->depth() : -1;
}

WideCString* IndexEntryInfo::textField(const char16_t* name) {
    if (!m_lookup || !name)
        return nullptr;
    WideString value;
    if (!m_lookup->textField(name, wideTextLength(name), value) || value.isEmpty())
        return nullptr;
    return new (std::nothrow) WideCString(static_cast<int>(value.length()), value.data());
}

int32_t IndexEntryInfo::numberField(const char16_t* name) {
    if (!m_lookup || !name)
        return -1;
    return m_lookup->numberField(name, wideTextLength(name));
}

void IndexEntryInfo::refresh() {
    WideString text;
    WideString second;
    if (m_lookup) {
        m_lookup->text(text);
        m_lookup->secondText(second);
    }
    cacheText(m_text, text);
    cacheText(m_secondText, second);
}

// ---- IndexEnumeratorAdapter ----

IndexEnumeratorAdapter::IndexEnumeratorAdapter(VelaBook* book, IndexEnumerator* enumerator)
    : m_book(book), m_enumerator(enumerator) {}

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

IndexEntryInfo* IndexEnumeratorAdapter::entryInfo() {
    m_entry.setLookup(m_enumerator->entryInfo());
    m_entry.refresh();
    return &m_entry;
}

// ---- TocEntry ----

void TocEntry::set(const char16_t* text, const char16_t* secondText, int64_t start, int64_t end) {
    m_text.assign(text);
    m_secondText.assign(secondText);
    m_start = start == -1 ? BookPosition() : BookPosition(start);
    m_end = end == -1 ? BookPosition() : BookPosition(end);
}

// ---- Openers ----

IndexEnumeratorAdapter* openIndexEnumerator(VelaBook* book, const BookPosition& position) {
    if (!book)
        return nullptr;
    const int64_t value = position.value();
    // Book text positions are 32-bit: anything above INT32_MAX names no text.
    if (!position.isValid() || value < 0 || value > INT32_MAX) {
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
