/*
 * Serves the fields of index entries and dictionary results. IndexEntryInfo asks its lookup for
 * position, depth and named fields on every call, but its two main texts come from copies that
 * change only in refresh, which must therefore run after the lookup or its entry changes.
 */
#include "bookengine/reader/ReaderIndex.h"

#include <new>

namespace {

// Copies the text unless it is already what the cache holds.
void cacheText(WideCString& cache, const WideString& text) {
    const int n = static_cast<int>(text.length());
    // An unchanged text leaves the cache untouched, so a pointer already given out by text() or
    // secondText() stays valid across such a refresh.
    if (static_cast<int>(cache.length()) == n &&
        (n == 0 || wideTextEquals(n, cache.text(), text.data())))
        return;
    cache.assign(n, n ? text.data() : nullptr);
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
    // Both locals start empty, so without a lookup the old copies are emptied.
    WideString text;
    WideString second;
    if (m_lookup) {
        m_lookup->text(text);
        m_lookup->secondText(second);
    }
    cacheText(m_text, text);
    cacheText(m_secondText, second);
}

// ---- TocEntry ----

void TocEntry::set(const char16_t* text, const char16_t* secondText, int64_t start, int64_t end) {
    m_text.assign(text);
    m_secondText.assign(secondText);
    // Only -1 stands for no position here, while IndexEntryInfo::position treats every negative
    // number that way.
    m_start = start == -1 ? BookPosition() : BookPosition(start);
    m_end = end == -1 ? BookPosition() : BookPosition(end);
}
