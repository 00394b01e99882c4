/*
 * Turns a display template into a flat list of items: fixed text, fields, and the replacement
 * texts that may follow a field. parse walks the text once, lets the first unit of each piece
 * choose between scanLiteral and scanFieldName, and asks the derived class's resolveField what a
 * name means. The characters are collected in one store; items point into it with a length and no
 * closing NUL, so their texts last until the next parse or the destructor. A last step links the
 * outer occurrences of the key field.
 */
#include "bookengine/base/EntryTemplate.h"

#include <new>

namespace {

bool isNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}
bool isNameChar(char16_t c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

void copyWords(int32_t* target, const int32_t* source) {
    for (int i = 0; i < 6; ++i)
        target[i] = source[i];
}

} // namespace

EntryTemplate::EntryTemplate() : m_items(4) {}

EntryTemplate::~EntryTemplate() {
    delete[] m_store;
}

// The base class frees the store with delete[], so an override must return an array made with new
// char16_t[], or null to make parse fail.
char16_t* EntryTemplate::allocateStore(int32_t units) {
    return new (std::nothrow) char16_t[static_cast<size_t>(units)];
}

// Words 1 and 5 and the upper bits of word 0 take no part, so descriptors that differ only there
// count as the same field.
bool EntryTemplate::sameField(const int32_t a[6], const int32_t b[6]) {
    return (a[0] & 0xFF) == (b[0] & 0xFF) && a[2] == b[2] && a[3] == b[3] && a[4] == b[4];
}

bool EntryTemplate::appendItem(int32_t kind, const int32_t field[6], const char16_t* text,
                               int32_t length) {
    TemplateItem item;
    item.kind = kind;
    copyWords(item.field, field);
    if (kind != TemplateItem::Field)
        item.field[3] = 0;
    item.text = text;
    item.length = length;
    return m_items.append(item) >= 0;
}

int EntryTemplate::parse(const char16_t* text, int32_t length, intptr_t contextValue,
                         void* contextPointer, const char16_t* keyName, int32_t keyLength) {
    delete[] m_store;
    m_store = nullptr;
    m_storeUsed = 0;
    m_storeSize = 0;
    m_items.clear();
    m_state = 0;
    if (!text || length < 0)
        return Failed;
    // A template unit yields at most one stored unit, so length units are enough for all texts
    // together. An empty template still gets one unit, and parses to no items.
    m_store = allocateStore(length > 0 ? length : 1);
    if (!m_store)
        return Failed;
    m_storeSize = length;

    int status = Parsed;
    int32_t lastField[6] = {0, 0, 0, 0, 22, 0};
    int32_t position = 0;
    while (position < length && status != Failed) {
        // Only a letter or underscore starts a name, so a digit or blank opens fixed text. Either
        // scan consumes at least this first unit unless it fails, which keeps the loop moving.
        if (m_state == 0)
            m_state = isNameStart(text[position]) ? 2 : 1;
        if (m_state == 1) {
            int32_t n = 0;
            const char16_t* literal = scanLiteral(text, length, position, n, FixedTextMode);
            if (!literal || !appendItem(TemplateItem::FixedText, lastField, literal, n))
                status = Failed;
        } else {
            int32_t n = 0;
            const char16_t* name = scanFieldName(text, length, position, n);
            int32_t descriptor[6] = {0, 0, 0, 0, 0, 0};
            if (resolveField(contextValue, contextPointer, name, n, descriptor) ||
                !appendItem(TemplateItem::Field, descriptor, name, n)) {
                status = Failed;
            } else {
                copyWords(lastField, descriptor);
                // A blank before the bar is only noted in the status. The position stays put, so
                // the next round reads the blank and the bar as fixed text.
                if (position + 1 < length && text[position] == u' ' && text[position + 1] == u'|') {
                    status = ParsedBlankBeforeBar;
                } else if (position < length && text[position] == u'|') {
                    ++position;
                    const char16_t* replacement =
                        scanLiteral(text, length, position, n, ReplacementMode);
                    if (!replacement ||
                        !appendItem(TemplateItem::Replacement, lastField, replacement, n))
                        status = Failed;
                }
            }
        }
        m_state = 0;
    }
    if (status == Failed)
        return Failed;
    // The key name is resolved even when the template gave no items, so an unknown key fails the
    // whole parse.
    if (linkKeyField(keyName, keyLength, contextValue, contextPointer))
        return Failed;
    return status;
}

// Quotes may open and close within one literal, and a doubled apostrophe gives one apostrophe
// inside or outside them. As fixed text, 'o''r' x stores o'r and the blank, four units, and stops
// on x, which parse then reads as a name.
const char16_t* EntryTemplate::scanLiteral(const char16_t* text, int32_t length, int32_t& position,
                                           int32_t& outLength, int mode) {
    char16_t* start = m_store + m_storeUsed;
    int32_t used = 0;
    auto put = [&](char16_t c) {
        if (m_storeUsed + used < m_storeSize)
            start[used++] = c;
    };
    auto finish = [&]() -> const char16_t* {
        m_storeUsed += used;
        outLength = used;
        return start;
    };
    bool quoted = false;
    while (position < length) {
        const char16_t c = text[position];
        if (!quoted) {
            if (c == u'\'') {
                if (position + 1 < length && text[position + 1] == u'\'') {
                    put(u'\'');
                    position += 2;
                    continue;
                }
                if (position + 1 == length)
                    return nullptr;
                quoted = true;
                ++position;
                continue;
            }
            if (mode == FixedTextMode && isNameStart(c))
                return finish();
            // The closing bar is consumed but not stored, so a|| gives field a a replacement of
            // length 0.
            if (mode == ReplacementMode && c == u'|') {
                ++position;
                return finish();
            }
            put(c);
            ++position;
            if (position == length)
                return mode == FixedTextMode ? finish() : nullptr;
        } else {
            if (c == u'\'') {
                if (position + 1 < length && text[position + 1] == u'\'') {
                    put(u'\'');
                    position += 2;
                    continue;
                }
                quoted = false;
                ++position;
                if (position == length)
                    return mode == FixedTextMode ? finish() : nullptr;
                continue;
            }
            if (position == length - 1)
                return nullptr; // the quote is never closed
            put(c);
            ++position;
        }
    }
    // The end without an ending: fixed text outside quotes is complete.
    if (mode == FixedTextMode && !quoted)
        return finish();
    // A replacement with nothing after its opening bar ends here, and so does 'a'' because its
    // doubled apostrophe leaves the quote open.
    return nullptr;
}

const char16_t* EntryTemplate::scanFieldName(const char16_t* text, int32_t length,
                                             int32_t& position, int32_t& outLength) {
    char16_t* start = m_store + m_storeUsed;
    int32_t used = 0;
    while (position < length && isNameChar(text[position])) {
        if (m_storeUsed + used < m_storeSize)
            start[used++] = text[position];
        ++position;
    }
    m_storeUsed += used;
    outLength = used;
    return start;
}

bool EntryTemplate::linkKeyField(const char16_t* keyName, int32_t keyLength, intptr_t contextValue,
                                 void* contextPointer) {
    if (!keyName || keyLength <= 0)
        return false;
    int32_t key[6] = {0, 0, 0, 0, 0, 0};
    if (resolveField(contextValue, contextPointer, keyName, keyLength, key))
        return true;
    if (key[3] == 0 || m_items.count() == 0)
        return false;
    int32_t first = -1;
    int32_t last = -1;
    for (uint32_t i = 0; i < m_items.count(); ++i) {
        const TemplateItem& entry = m_items.at(i);
        if (entry.kind == TemplateItem::Field && sameField(entry.field, key)) {
            if (first < 0)
                first = static_cast<int32_t>(i);
            last = static_cast<int32_t>(i);
        }
    }
    // With matches at items 1, 3 and 5, items 1 and 5 point at each other and item 3 keeps -1. A
    // single match stays unlinked.
    if (first >= 0 && last != first) {
        m_items.at(static_cast<uint32_t>(last)).link = first;
        m_items.at(static_cast<uint32_t>(first)).link = last;
    }
    return false;
}

// Units compare as unsigned 16-bit values with case kept, and a proper prefix sorts first: ort
// gives 2, Orth gives 2 because O is below o, and orthx gives 1.
int compareWithOrth(const char16_t* units, int32_t length) {
    static const char16_t orth[4] = {u'o', u'r', u't', u'h'};
    for (int32_t i = 0; i < 4; ++i) {
        if (i >= length)
            return 2;
        const uint16_t a = static_cast<uint16_t>(units[i]);
        const uint16_t b = static_cast<uint16_t>(orth[i]);
        if (a != b)
            return a < b ? 2 : 1;
    }
    return length > 4 ? 1 : 0;
}
