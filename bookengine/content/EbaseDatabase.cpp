/*
 * Keeps the tables of a user database in numbered slots and derives its file path and name from
 * its address. A slot number stays valid while its table lives, so callers may hold it; dropping a
 * table leaves a null gap that the walks and look-ups skip. The tables share one text pool, and a
 * scratch buffer serves the stream reader's text conversion.
 */
#include "bookengine/content/EbaseDatabase.h"

#include "bookengine/base/EncodedString.h"

#include <cstdlib>
#include <cstring>

namespace {
const WideString kNoName;
} // namespace

EbaseDatabase::EbaseDatabase() = default;

EbaseDatabase::~EbaseDatabase() {
    // Tables go first, while the pool they were given still exists: members are destroyed only
    // after this body.
    for (uint32_t i = 0; i < m_tables.count(); ++i)
        delete m_tables.at(i);
    std::free(m_conversion);
}

int32_t EbaseDatabase::firstTable() {
    return nextTable(-1);
}

int32_t EbaseDatabase::nextTable(int32_t i) {
    for (int32_t t = i < 0 ? 0 : i + 1; t < tableSlotCount(); ++t)
        if (m_tables.at(static_cast<uint32_t>(t)))
            return t;
    return -1;
}

int32_t EbaseDatabase::findTable(const WideString& name) {
    for (int32_t t = 0; t < tableSlotCount(); ++t) {
        const EbaseTable* table = m_tables.at(static_cast<uint32_t>(t));
        if (table && table->name() == name)
            return t;
    }
    return -1;
}

const WideString& EbaseDatabase::tableName(int32_t i) {
    const EbaseTable* table = tableAt(i);
    return table ? table->name() : kNoName;
}

EbaseTable* EbaseDatabase::tableAt(int32_t i) {
    if (i < 0 || i >= tableSlotCount())
        return nullptr;
    return m_tables.at(static_cast<uint32_t>(i));
}

int32_t EbaseDatabase::createTable(const WideString& name) {
    if (name.isEmpty() || findTable(name) >= 0)
        return -1;
    auto* table = new (std::nothrow) EbaseTable(&m_pool);
    if (!table)
        return -1;
    // The slots own the table only once append succeeds; until then a failure must delete it here.
    const int32_t slot = table->setName(name) ? m_tables.append(table) : -1;
    if (slot < 0)
        delete table;
    return slot;
}

int32_t EbaseDatabase::dropTable(int32_t i) {
    EbaseTable* table = tableAt(i);
    if (!table)
        return 0;
    if (table->lockCount() != 0)
        return 1;
    delete table;
    // The slot is emptied, not removed, so later tables keep their numbers. Only trailing gaps are
    // cut: with slots A, null, B, dropping B leaves one slot.
    m_tables.at(static_cast<uint32_t>(i)) = nullptr;
    uint32_t n = m_tables.count();
    while (n > 0 && !m_tables.at(n - 1))
        --n;
    m_tables.removeRange(n, m_tables.count() - n);
    return 0;
}

void EbaseDatabase::setAddress(const OebUrl& url) {
    ContentSource::setAddress(url);
    if (url.kind != OebUrl::kFile)
        return;
    // The address is kept escaped; the file is the path it decodes to.
    EncodedString path;
    path.setQuiet(true);
    if (!path.assignUrl(url) || !m_filePath.assign(path))
        m_filePath.clear();
    if (!m_name.isEmpty())
        return;
    const char16_t* units = m_filePath.data();
    uint32_t start = 0;
    for (uint32_t i = 0; i < m_filePath.length(); ++i)
        if (units[i] == u'/' || units[i] == u'\\')
            start = i + 1;
    WideString fileName;
    m_filePath.substringFrom(start, fileName);
    static const char16_t kExtension[] = u".ebase";
    const uint32_t extension = 6;
    const uint32_t length = fileName.length();
    // The match is case-sensitive: "words.ebase" becomes "words", while "words.EBASE" stays whole.
    if (length >= extension && std::memcmp(fileName.data() + length - extension, kExtension,
                                           extension * sizeof(char16_t)) == 0) {
        WideString stem;
        fileName.substring(stem, 0, length - extension);
        fileName = stem;
    }
    m_name.assign(fileName);
}

bool EbaseDatabase::title(WideString& out) {
    if (m_title.isEmpty())
        return false;
    return out.assign(m_title);
}

// Ensures at least the needed bytes, plus 40 spare so slightly longer texts need no new
// allocation. The sum is 64-bit so it cannot wrap before the limit check. On failure the old
// buffer and size remain valid.
bool EbaseDatabase::growConversion(uint32_t needed) {
    if (m_conversionSize >= needed)
        return true;
    const uint64_t size = static_cast<uint64_t>(needed) + 40;
    if (size > 0x7FFFFFFFu)
        return false;
    auto* grown = static_cast<uint8_t*>(std::realloc(m_conversion, static_cast<size_t>(size)));
    if (!grown)
        return false;
    m_conversion = grown;
    m_conversionSize = static_cast<uint32_t>(size);
    return true;
}
