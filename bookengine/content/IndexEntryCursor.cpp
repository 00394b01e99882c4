#include "bookengine/content/IndexEntryCursor.h"

#include "bookengine/content/IndexTable.h"
#include "bookengine/vela/IndexTagReader.h"

#include <new>

IndexEntryCursor::IndexEntryCursor(IndexReader* reader) : m_reader(reader) {}

IndexEntryCursor::IndexEntryCursor(IndexTable* table) : m_table(table) {
    if (m_table)
        m_table->addRef();
}

IndexEntryCursor::~IndexEntryCursor() {
    m_fieldTags.reset();
    m_headwordTags.reset();
    if (m_table)
        m_table->release();
}

IndexReader* IndexEntryCursor::reader() const {
    if (m_reader)
        return m_reader;
    return m_table ? m_table->reader() : nullptr;
}

void IndexEntryCursor::prepareTags() {
    if (m_tagsPrepared)
        return;
    IndexReader* index = reader();
    if (!index || !index->isOpen())
        return; // tried again once the index is open
    m_tagsPrepared = true;
    m_fieldTags.reset(new (std::nothrow) IndexTagReader(*index));
    m_headwordTags.reset(new (std::nothrow) IndexTagReader(*index));
    if (m_fieldTags && m_fieldTags->readTagTable())
        m_fieldTags.reset();
    if (m_headwordTags && m_headwordTags->readTagTable())
        m_headwordTags.reset();
}

IndexTagReader* IndexEntryCursor::fieldTags() {
    prepareTags();
    return m_fieldTags && m_fieldTags->isValid() ? m_fieldTags.get() : nullptr;
}

IndexTagReader* IndexEntryCursor::headwordTags() {
    prepareTags();
    return m_headwordTags && m_headwordTags->isValid() ? m_headwordTags.get() : nullptr;
}

void IndexEntryCursor::setPosition(const IndexPosition& position) {
    m_current = position;
    m_lastRequested = position;
    m_valueIndex = -1;
    m_baseValue = -1;
    m_valuesPerEntry = -1;
    m_fieldCode = -1;
}

void IndexEntryCursor::readPrefixAndFlags(uint32_t* prefixCount, uint32_t* flags) {
    *prefixCount = 0;
    *flags = 0;
    IndexTagReader* tags = headwordTags();
    if (!tags || tags->setEntry(m_current))
        return;
    uint32_t length = 0;
    uint32_t perEntry = 0;
    uint32_t value = 0;
    if (!tags->findTag(3, &length, &perEntry) && !tags->readValues(&value, 1, false))
        *prefixCount = value;
    if (!tags->rewind() && !tags->findTag(4, &length, &perEntry) &&
        !tags->readValues(&value, 1, false))
        *flags = value;
}

bool headwordWithoutPrefix(IndexEntryCursor& cursor, WideString& text) {
    text.setEmpty();
    IndexReader* index = cursor.reader();
    if (!index || index->readEntryKey(text, *cursor.position()))
        return false;
    uint32_t prefix = 0;
    uint32_t flags = 0;
    cursor.readPrefixAndFlags(&prefix, &flags);
    if (prefix >= text.length())
        text.setEmpty();
    else if (prefix > 0)
        text.remove(0, prefix);
    return true;
}

bool headwordWithMark(IndexEntryCursor& cursor, WideString& text) {
    if (!headwordWithoutPrefix(cursor, text))
        return false;
    uint32_t prefix = 0;
    uint32_t flags = 0;
    cursor.readPrefixAndFlags(&prefix, &flags);
    const uint32_t n = (flags >> 5) & 15;
    static const char16_t kMarks[] = {0, 0x00B9, 0x00B2, 0x00B3};
    if (n >= 1 && n <= 3) {
        text.append(&kMarks[n], 1);
    } else if (n >= 4) {
        text.append(u" (", 2);
        text.appendNumber(n, 10);
        text.append(u")", 1);
    }
    return true;
}
