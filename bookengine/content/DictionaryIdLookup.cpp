#include "bookengine/content/DictionaryIdLookup.h"

#include "bookengine/content/IndexTable.h"
#include "bookengine/vela/IndexTagReader.h"

#include <new>

const char16_t kIncorrectIdentifierText[] = u"error:incorrect identifier";

namespace {

void setErrorText(WideString& out) {
    out.setEmpty();
    out.append(kIncorrectIdentifierText, sizeof(kIncorrectIdentifierText) / 2 - 1);
}

} // namespace

DictionaryIdLookup::DictionaryIdLookup(IndexReader* reader, IndexSearch* search)
    : m_cursor(reader), m_search(search) {
    init();
}

DictionaryIdLookup::DictionaryIdLookup(IndexTable* table, IndexTable* namingTable)
    : m_cursor(table), m_namingTable(namingTable) {
    if (m_namingTable)
        m_namingTable->addRef();
    init();
}

void DictionaryIdLookup::init() {
    IndexReader* reader = m_cursor.reader();
    if (!reader || !reader->isOpen())
        return;
    reader->getName(m_indexName);
    m_templateTags.reset(new (std::nothrow) IndexTagReader(*reader));
    if (m_templateTags && m_templateTags->readTagTable())
        m_templateTags.reset();
}

DictionaryIdLookup::~DictionaryIdLookup() {
    m_cursor.setPosition(kNoIndexPosition);
    m_hasTemplate = false;
    m_templateTags.reset();
    if (m_namingTable)
        m_namingTable->release();
}

void DictionaryIdLookup::limitOutput(WideString& out) {
    if (out.length() > kOutputCapacity)
        out.remove(kOutputCapacity, out.length() - kOutputCapacity);
}

bool DictionaryIdLookup::prepareEntry(const IndexPosition& position, const WideString&) {
    m_hasTemplate = false;
    if (!m_templateTags || !m_templateTags->isValid() || m_templateTags->setEntry(position))
        return true;
    uint32_t length = 0;
    uint32_t perEntry = 0;
    uint32_t value = 0;
    if (!m_templateTags->findTag(5, &length, &perEntry) &&
        !m_templateTags->readValues(&value, 1, false)) {
        m_hasTemplate = true;
        m_templateNumber = static_cast<int32_t>(value);
    }
    return false;
}

void DictionaryIdLookup::readEntryById(WideString& out, const IndexPosition& position,
                                       const WideString& queryColumn) {
    if (prepareEntry(position, queryColumn)) {
        setErrorText(out);
        return;
    }
    m_cursor.setPosition(position);
    if (!headwordWithMark(m_cursor, out)) {
        setErrorText(out);
        return;
    }
    limitOutput(out);
}

void DictionaryIdLookup::readEntryKey(WideString& out, const IndexPosition& position) {
    m_cursor.setPosition(position);
    if (!m_cursor.reader() || !m_cursor.reader()->entryData(position) ||
        !headwordWithoutPrefix(m_cursor, out)) {
        setErrorText(out);
        return;
    }
    limitOutput(out);
}
