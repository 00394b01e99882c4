/*
 * Keeps host addresses and display counts of marked texts in one sorted record database.
 * addLogHost finds or inserts the record of an address and remembers in memory which text prefix
 * belongs to its unique id. countLogAs picks one of these entries by prefix, then raises or
 * creates the count record of the text, so hosts have to be added before their texts are counted.
 * Both build a whole record and hand it to findRecord, whose binary search works only while
 * insertions keep the order of compareWithStored. Clearing the hosts empties the memory entries
 * and leaves the stored records alone.
 */
#include "bookengine/layout/UsageLog.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/WideString.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Read and write, open or create, read the header of an existing file.
constexpr uint32_t kLogOpenFlags = 15;
constexpr uint16_t kBackupAttribute = 0x0008;
constexpr uint32_t kMaxAddressUnits = 0xFFFF;

// The result is -1, 0 or 1, so findRecord can negate it and narrow it to 16 bits without loss.
int sign(int a, int b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Orders a built record (key) against a stored one of size bytes: negative
// when the key belongs before it, positive after, 0 when they are the same
// record. A stored record too short for its own fields never equals a key;
// it orders before the key from the first byte it lacks, and nothing past
// its size is read.
int compareWithStored(const uint8_t* key, const uint8_t* stored, uint32_t size) {
    if (size == 0)
        return 1;
    if (int order = sign(key[0], stored[0]))
        return order;
    if (key[0] == UsageLog::kHostRecord) {
        // Byte 2 holds the encoding number, so one address under two encodings makes two records,
        // ordered by encoding before address.
        for (uint32_t i = 1; i < 4; ++i) {
            if (i >= size)
                return 1;
            if (int order = sign(key[i], stored[i]))
                return order;
        }
        if (size < UsageLog::kHostRecordHeader)
            return 1;
        const uint32_t keyLength = readBigEndian16(key + 4);
        const uint32_t storedLength = readBigEndian16(stored + 4);
        const uint32_t common = keyLength < storedLength ? keyLength : storedLength;
        const uint8_t* a = key + UsageLog::kHostRecordHeader;
        const uint8_t* b = stored + UsageLog::kHostRecordHeader;
        const uint32_t available = size - UsageLog::kHostRecordHeader;
        // The address bytes compare as C strings: a zero byte ends them.
        for (uint32_t i = 0; i < common; ++i) {
            if (i >= available)
                return 1;
            if (int order = sign(a[i], b[i]))
                return order;
            if (a[i] == 0)
                break;
        }
        // When the shared bytes are equal the shorter address comes first: a key of length 2
        // against a stored length of 3 gives -1.
        if (int order = sign(static_cast<int>(keyLength), static_cast<int>(storedLength)))
            return order;
        // Too few stored bytes can get this far only when a zero byte ended the loop early; such a
        // cut-off record must still not count as a match.
        return available < storedLength ? 1 : 0;
    }
    // Only the type and the 32 text bytes form the key. The host id at offsets 33 to 36 and the
    // count at 37 to 40 are not compared, so a text has one record whichever host it is counted
    // under.
    for (uint32_t i = 1; i <= UsageLog::kCountTextSize; ++i) {
        if (i >= size)
            return 1;
        if (int order = sign(key[i], stored[i]))
            return order;
    }
    return size < UsageLog::kCountRecordSize ? 1 : 0;
}

bool isLogBlank(char16_t unit) {
    return unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u' ';
}

} // namespace

UsageLog::UsageLog() = default;

UsageLog::UsageLog(RecordDatabase* database) : m_database(database) {}

UsageLog::~UsageLog() {
    delete m_cart;
    delete m_database;
}

UsageLog* UsageLog::create(const EncodedString& path) {
    int32_t error = 0;
    RecordDatabase* database =
        openRecordDatabase(&path, kLogOpenFlags, fourCC("VELA"), fourCC("LogF"), &error);
    if (!database)
        return nullptr;
    uint16_t attributes = 0;
    if (database->headerInfo(&attributes, nullptr, nullptr, nullptr, nullptr)) {
        attributes = static_cast<uint16_t>(attributes & ~kBackupAttribute);
        database->setHeaderInfo(&attributes, nullptr, nullptr, nullptr, nullptr);
    }
    auto* log = new (std::nothrow) UsageLog(database);
    // The log takes the database over only once it exists; until then the database has to be
    // deleted here.
    if (!log)
        delete database;
    return log;
}

void UsageLog::setCart(UsageLogCart* cart) {
    // Setting the cart the log already holds must not delete it, or m_cart would point to freed
    // memory.
    if (cart == m_cart)
        return;
    delete m_cart;
    m_cart = cart;
}

// A maker that returns null leaves the slot empty, so the next call tries again.
UsageLogCart* UsageLog::cartNamed(const WideString& name) {
    if (!m_cart && m_cartMaker)
        m_cart = m_cartMaker(name);
    return m_cart;
}

bool UsageLog::findRecord(const uint8_t* key, uint32_t* index, bool* found) const {
    // Kept apart from *found so that a record that can't be read is not taken for a missing one;
    // callers would otherwise insert at an index the search never settled.
    bool readable = true;
    *found = searchSortedRecords(
        m_database->recordCount(),
        [&](uint32_t at, int16_t* answer) {
            PdbRecord* stored = m_database->getRecord(at, false);
            // An empty record may have null data: compareWithStored returns on size 0 before it
            // touches the pointer.
            if (!stored || (!stored->data() && stored->size() > 0)) {
                m_database->releaseRecord(stored);
                readable = false;
                return false;
            }
            // The search answers positive when the key belongs before the record.
            *answer = static_cast<int16_t>(-compareWithStored(key, stored->data(), stored->size()));
            m_database->releaseRecord(stored);
            return true;
        },
        index);
    return readable;
}

bool UsageLog::addLogHost(const WideString& url, const WideString& prefix, int32_t encoding) {
    // Room for the entry is secured before the database is touched, so running out of memory here
    // leaves no new host record behind.
    if (!m_database || !m_hosts.reserve(m_hosts.count() + 1))
        return false;
    // Stays 0 when the address is too long or its record can't be inserted; the entry is still
    // added, and its texts are then counted with host id 0.
    uint32_t hostId = 0;
    // The address length is stored in 16 bits: a longer one makes no record.
    if (url.length() <= kMaxAddressUnits) {
        const uint32_t size = kHostRecordHeader + url.length();
        // The trailing parentheses zero the bytes. Bytes 1 and 3 are never set below but take part
        // in the comparison, so they need a fixed value.
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]());
        if (!bytes)
            return false;
        uint8_t* record = bytes.get();
        record[0] = kHostRecord;
        record[2] = static_cast<uint8_t>(encoding);
        writeBigEndian16(record + 4, static_cast<uint16_t>(url.length()));
        const char16_t* units = url.data();
        for (uint32_t i = 0; i < url.length(); ++i)
            record[kHostRecordHeader + i] = static_cast<uint8_t>(units[i]);
        uint32_t index = 0;
        bool found = false;
        if (!findRecord(record, &index, &found))
            return false;
        if (found) {
            m_database->recordInfo(index, nullptr, &hostId);
        } else if (PdbRecord* inserted = m_database->insertRecord(index, size)) {
            // A record whose bytes could not be written is deleted again, because its contents
            // would not fit its place in the sorted order.
            const bool written = inserted->write(0, record, size);
            m_database->releaseRecord(inserted);
            if (written)
                m_database->recordInfo(index, nullptr, &hostId);
            else
                m_database->deleteRecord(index);
        }
    }
    HostEntry entry;
    // A longer prefix is cut, so one of 14 units is matched by its first 10 alone.
    entry.prefixLength = prefix.length() < kPrefixUnits ? prefix.length() : kPrefixUnits;
    if (entry.prefixLength)
        std::memcpy(entry.prefix, prefix.data(), entry.prefixLength * sizeof(char16_t));
    entry.hostId = hostId;
    return m_hosts.append(entry) >= 0;
}

void UsageLog::clearLogHosts() {
    m_hosts.freeBlocks();
}

void UsageLog::countLogAs(const WideString& text) {
    if (!m_database)
        return;
    const char16_t* units = text.data();
    uint32_t begin = 0;
    uint32_t end = text.length();
    while (begin < end && isLogBlank(units[begin]))
        ++begin;
    while (end > begin && isLogBlank(units[end - 1]))
        --end;
    if (begin == end)
        return;
    const char16_t* trimmed = units + begin;
    const uint32_t length = end - begin;

    const HostEntry* match = nullptr;
    // For the text "abcx" and the prefixes "ab", "abc" and "abd", "ab" matches first, "abc"
    // replaces it, and "abd" is passed over because it is no longer than the match. An empty
    // prefix fits any text and so serves when no other does.
    for (uint32_t i = 0; i < m_hosts.count(); ++i) {
        const HostEntry& entry = m_hosts.at(i);
        if (entry.prefixLength > length || (match && entry.prefixLength <= match->prefixLength))
            continue;
        if (std::memcmp(entry.prefix, trimmed, entry.prefixLength * sizeof(char16_t)) == 0)
            match = &entry;
    }
    if (!match)
        return;

    // The zero fill pads texts under 32 characters, so equal texts give equal keys. Longer texts
    // are cut, and two that share their first 32 characters share one count.
    uint8_t record[kCountRecordSize] = {};
    record[0] = kCountRecord;
    for (uint32_t i = 0; i < length && i < kCountTextSize; ++i)
        record[1 + i] = static_cast<uint8_t>(trimmed[i]);
    writeBigEndian32(record + 1 + kCountTextSize, match->hostId);
    uint32_t index = 0;
    bool found = false;
    if (!findRecord(record, &index, &found))
        return;
    if (found) {
        // A match is at least kCountRecordSize bytes long.
        PdbRecord* stored = m_database->getRecord(index, true);
        if (!stored)
            return;
        // The count stands at 37, after 1 type byte, 32 text bytes and 4 id bytes. Only these four
        // bytes are rewritten, so the key and the host id stored first remain.
        if (const uint8_t* data = stored->data()) {
            uint8_t count[4];
            writeBigEndian32(count, readBigEndian32(data + 37) + 1);
            stored->write(37, count, 4);
        }
        m_database->releaseRecord(stored);
        return;
    }
    writeBigEndian32(record + 37, 1);
    // The index comes from the failed search and is the place that keeps the records sorted.
    PdbRecord* inserted = m_database->insertRecord(index, kCountRecordSize);
    if (!inserted)
        return;
    const bool written = inserted->write(0, record, kCountRecordSize);
    m_database->releaseRecord(inserted);
    if (!written)
        m_database->deleteRecord(index);
}
