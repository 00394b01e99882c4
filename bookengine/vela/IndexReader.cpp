/*
 * Parses INDX records and serves an index made of a header record, the data records behind it and
 * the CNCX string records behind those. open reads the header record and sums the entry counts of
 * the data records into m_entriesBefore, which the navigation methods use to turn a
 * record-and-entry position into a flat number and back. Keys and entry data are reached through
 * loadRecord, which keeps a limited set of parsed records and marks one as m_current. A separate
 * cache counts the users of raw records and can lend them to the parsed set. Returned pointers
 * lead into records or the shared key buffer, so they last only until those are released or
 * reused.
 */
#include "bookengine/vela/IndexReader.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/LigatureMapping.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/KeyPattern.h"
#include "bookengine/vela/VarInt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kFixedFieldsEnd = 52; // offsets 0 to 51 are always read

// The tag type holds four letters and the closing zero, of which only the letters are compared.
// The 64-bit offset keeps the bounds check from wrapping.
bool tagAt(const uint8_t* data, uint32_t size, uint64_t offset, const char (&tag)[5]) {
    return fieldFits(offset, 4, size) && std::memcmp(data + offset, tag, 4) == 0;
}

// An optional field is read only when the header length and the record both
// cover it.
bool covers(uint32_t headerLength, uint32_t size, uint32_t end, uint32_t fieldEnd) {
    return headerLength >= end && size >= fieldEnd;
}

} // namespace

// ---- IndexHeader ----

void IndexHeader::clear() {
    *this = IndexHeader();
}

// Reads a header or data record; true means failure. The fields are gathered in a local header and
// copied out at the end, so a failed parse leaves out cleared. The tables are not copied: they
// point into data, so the record has to stay locked as long as the header is used.
bool IndexHeader::parse(const uint8_t* data, uint32_t size, IndexHeader& out) {
    out.clear();
    if (!data || size < kFixedFieldsEnd || !tagAt(data, size, 0, "INDX"))
        return true;
    const uint32_t headerLength = readBigEndian32(data + 4);
    if (headerLength > size)
        return true;
    IndexHeader h;
    h.headerLength = headerLength;
    h.keyLengthKind = readBigEndian32(data + 8);
    h.recordKindField = readBigEndian32(data + 12);
    h.idxtOffset = readBigEndian32(data + 20);
    h.idxtCount = readBigEndian32(data + 24);
    const uint32_t codePage = readBigEndian32(data + 28);
    // All bits set stands for no stated code page, which is read as 1252.
    h.codePage = codePage == 0xFFFFFFFFu ? 1252 : static_cast<int32_t>(codePage);
    h.language = readBigEndian16(data + 34);
    h.totalEntries = readBigEndian32(data + 36);
    // The offset table is a 4-byte tag and one 16-bit offset per entry: 1000 entries take 2004
    // bytes. The product is made in 64 bits so that a huge count cannot wrap and pass the check.
    if (!fieldFits(h.idxtOffset, 4 + 2 * static_cast<uint64_t>(h.idxtCount), size) ||
        !tagAt(data, size, h.idxtOffset, "IDXT"))
        return true;
    h.idxt = data + h.idxtOffset + 4;

    const uint32_t ordt = readBigEndian32(data + 40);
    // 260 is the tag and 256 one-byte weights. A table that is absent or does not fit leaves the
    // pointer null and does not fail the parse.
    if (ordt != 0 && fieldFits(ordt, 260, size) && tagAt(data, size, ordt, "ORDT"))
        h.collationTable = data + ordt + 4;
    const uint32_t ligt = readBigEndian32(data + 44);
    const uint32_t ligtCount = readBigEndian32(data + 48);
    // Each ligature rule takes 4 bytes behind the tag. Rules and count are set together, so a
    // non-null pointer comes with a count above 0.
    if (ligt != 0 && ligtCount != 0 &&
        fieldFits(ligt, 4 + 4 * static_cast<uint64_t>(ligtCount), size) &&
        tagAt(data, size, ligt, "LIGT")) {
        h.ligatureRules = data + ligt + 4;
        h.ligatureCount = ligtCount;
    }
    if (covers(headerLength, size, 56, 56))
        h.cncxCount = readBigEndian32(data + 52);
    if (covers(headerLength, size, 60, 60))
        h.companionFlag = readBigEndian32(data + 56);
    if (covers(headerLength, size, 164, 164))
        h.flag160 = readBigEndian32(data + 160);
    h.ordinalMode = h.codePage == kCodePageUtf16;
    if (covers(headerLength, size, 180, 180)) {
        h.oneByteOrdinals = readBigEndian32(data + 164) != 0;
        const uint32_t n = readBigEndian32(data + 168);
        const uint32_t weights = readBigEndian32(data + 172);
        const uint32_t characters = readBigEndian32(data + 176);
        // Weights are as wide as the ordinals, while the characters always take 2 bytes. With 300
        // two-byte ordinals both tables need 600 bytes; with one-byte ordinals the weights need
        // only 300.
        const uint64_t width = h.oneByteOrdinals ? 1 : 2;
        const bool weightsFit =
            weights == 0 || fieldFits(static_cast<uint64_t>(weights) + 4, n * width, size);
        const bool charactersFit =
            characters == 0 || fieldFits(static_cast<uint64_t>(characters) + 4, 2ull * n, size);
        // Both tables are taken or neither, since one ordinalCount bounds them both. An offset of
        // 0 counts as fitting and just leaves that table null.
        if (weightsFit && charactersFit) {
            h.ordinalCount = n;
            h.weightTable = weights ? data + weights + 4 : nullptr;
            h.characterTable = characters ? data + characters + 4 : nullptr;
        }
    }
    // A header length of 184 is enough, although the name length field ends at 188; the record
    // itself must reach that far.
    if (covers(headerLength, size, 184, 188)) {
        const uint32_t nameOffset = readBigEndian32(data + 180);
        const uint32_t nameLength = readBigEndian32(data + 184);
        // The result of the decoding is not looked at: an index without a readable name can still
        // be used.
        if (nameLength != 0 && fieldFits(nameOffset, nameLength, size))
            decodeCodePageText({data + nameOffset, nameLength, false, true}, h.codePage, h.name);
    }
    h.data = data;
    h.size = size;
    out = h;
    return false;
}

// Finds entry i through the offset table and checks it against the record, returning null for a
// broken one. An entry is a length prefix, the key and then its data, which runs up to the next
// entry or the offset table.
const uint8_t* IndexHeader::entry(uint32_t i, uint32_t keyKind, uint32_t* keyLength,
                                  const uint8_t** entryData, const uint8_t** entryEnd) const {
    *keyLength = 0;
    if (!data || i >= idxtCount)
        return nullptr;
    const uint32_t start = readBigEndian16(idxt + 2 * i);
    // An entry must start behind the header and before the offset table.
    if (start < headerLength || start >= idxtOffset)
        return nullptr;
    uint32_t end = idxtOffset;
    if (i + 1 < idxtCount) {
        const uint32_t next = readBigEndian16(idxt + 2 * (i + 1));
        // A following offset that does not ascend is ignored, and the entry then runs to the
        // offset table.
        if (next > start && next < end)
            end = next;
    }
    // The caller passes the kind, because for data records the reader uses the one from the
    // index's header record.
    const uint32_t lengthBytes = keyKind == 3 ? 2 : 1;
    if (end - start < lengthBytes)
        return nullptr;
    const uint32_t length = keyKind == 3 ? readBigEndian16(data + start) : data[start];
    const uint32_t keyStart = start + lengthBytes;
    // Comparing with the space that is left avoids a sum that could wrap. With start 200, end 212
    // and a 1-byte length of 8, the key takes 201 to 208 and 3 bytes of data remain.
    if (length > end - keyStart)
        return nullptr;
    *keyLength = length;
    if (entryData)
        *entryData = data + keyStart + length;
    if (entryEnd)
        *entryEnd = data + end;
    return data + keyStart;
}

// ---- IndexReader: records ----

IndexReader::IndexReader() : m_keyBuffer(new (std::nothrow) uint8_t[kIndexKeyBufferSize]) {}

// close comes first, so that parsed records borrowed from the cache let go before the cache's own
// records are released. close does not touch the cache slots; they are emptied here.
IndexReader::~IndexReader() {
    close();
    // Most slots of a large index hold nothing.
    for (uint32_t i = 0; i < m_cache.count(); ++i)
        if (m_cache[i].record)
            releaseDbRecord(m_cache[i].record);
    delete[] m_keyBuffer;
}

// Unlocks the record before handing it back and clears the caller's pointer, so a second call on
// the same pointer does nothing.
void IndexReader::releaseDbRecord(PdbRecord*& record) {
    if (!record)
        return;
    record->unlock();
    if (m_database)
        m_database->releaseRecord(record);
    record = nullptr;
}

void IndexReader::releaseParsed(ParsedRecord& parsed) {
    // A record borrowed from the per-record cache stays with the cache.
    if (parsed.fromCache)
        parsed.record = nullptr;
    releaseDbRecord(parsed.record);
    // A borrowed record was entered with 0 bytes, so this takes nothing off the budget for it.
    m_parsedBytes -= parsed.bytes;
    parsed.bytes = 0;
    parsed.fromCache = false;
    // A number of -1 marks the slot as free, which is what loadRecord looks for.
    parsed.number = -1;
    parsed.header.clear();
    if (m_current == &parsed)
        m_current = nullptr;
}

void IndexReader::releaseAllParsed() {
    for (const std::unique_ptr<ParsedRecord>& parsed : m_parsed)
        releaseParsed(*parsed);
    m_parsed.clear(); // the slots come back as records are parsed
    m_current = nullptr;
}

// Without a current record callers get a shared empty header, so the reference is valid at any
// time.
const IndexHeader& IndexReader::currentHeader() const {
    static const IndexHeader s_none;
    return m_current ? m_current->header : s_none;
}

// Opens the index whose header record has the given number; true means failure. An index already
// open is closed first, even if the new one then fails.
bool IndexReader::open(RecordDatabase* database, uint16_t headerRecord) {
    close();
    if (!database || !m_keyBuffer)
        return true;
    m_database = database;
    PdbRecord* record = database->getRecord(headerRecord, false);
    if (!record)
        return true;
    if (!record->data() || IndexHeader::parse(record->data(), record->size(), m_header) ||
        m_header.recordKind() != kIndexRecordHeader) {
        releaseDbRecord(record);
        m_header.clear();
        return true;
    }
    m_headerRecord = record;
    m_headerRecordNumber = headerRecord;
    // The collation holds pointers into the header record, which is why that record stays held
    // until close resets both.
    m_collation.collationTable = m_header.collationTable;
    m_collation.ordinalMode = m_header.ordinalMode;
    m_collation.oneByteOrdinals = m_header.oneByteOrdinals;
    m_collation.ordinalCount = m_header.ordinalCount;
    m_collation.characterTable = m_header.characterTable;
    m_collation.weightTable = m_header.weightTable;

    // Slot 0 belongs to the header record and slots 1 to d to the data records. m_entriesBefore[n]
    // counts the entries in records 1 to n: counts of 10, 5 and 7 give 0, 10, 15 and 22.
    const uint32_t d = m_header.idxtCount;
    if (!m_cache.resize(d + 1) || !m_entriesBefore.resize(d + 1))
        return true; // the header record stays held; close releases it
    // Each header-record entry gives its data record's entry count after its
    // key; the counts are summed in 64 bits and never checked against the
    // stored total.
    // The walk reads the entries as IndexHeader::entry does, one offset
    // ahead, without its per-call checks of the header.
    const uint8_t* data = m_header.data;
    const uint8_t* idxt = m_header.idxt;
    const uint32_t first = m_header.headerLength;
    const uint32_t limit = m_header.idxtOffset;
    const uint32_t lengthBytes = m_header.keyLengthKind == 3 ? 2 : 1;
    uint64_t sum = 0;
    uint32_t next = d != 0 ? readBigEndian16(idxt) : 0;
    for (uint32_t i = 0; i < d; ++i) {
        m_entriesBefore[i] = sum;
        const uint32_t start = next;
        next = i + 1 < d ? readBigEndian16(idxt + 2 * (i + 1)) : 0;
        // A broken entry adds nothing to the sum, so its record counts as empty while the records
        // behind it keep their numbers.
        if (start < first || start >= limit)
            continue;
        const uint32_t end = next > start && next < limit ? next : limit;
        if (end - start < lengthBytes)
            continue;
        const uint32_t length = lengthBytes == 2 ? readBigEndian16(data + start) : data[start];
        const uint32_t keyStart = start + lengthBytes;
        // Two bytes must follow the key to hold the count.
        if (length > end - keyStart || end - keyStart - length < 2)
            continue;
        sum += readBigEndian16(data + keyStart + length);
    }
    m_entriesBefore[d] = sum;
    m_entryTotal = sum;
    return false;
}

// Drops everything that belongs to the open index and may be called when nothing is open. Records
// in m_cache stay with their users until releaseRecord or the destructor.
void IndexReader::close() {
    releaseDbRecord(m_cncxRecord);
    m_cncxNumber = -1;
    m_cncxData = nullptr;
    m_cncxSize = 0;
    releaseAllParsed();
    releaseDbRecord(m_headerRecord);
    m_headerRecordNumber = 0xFFFF;
    m_header.clear();
    m_collation = IndexCollationInfo();
    m_entryTotal = 0;
    m_entriesBefore.resize(0);
}

uint16_t IndexReader::language() const {
    return isOpen() ? m_header.language : 0;
}

const uint8_t* IndexReader::headerRecordData(uint32_t* size) const {
    *size = isOpen() ? m_header.size : 0;
    return isOpen() ? m_header.data : nullptr;
}

// Returns true when there is no name, in line with the other readers that return true on failure.
bool IndexReader::getName(WideString& out) const {
    out = m_header.name;
    return out.isEmpty();
}

// The difference of two neighbouring sums, so this is the count the header record states for data
// record n, not the number of offsets in that record.
uint32_t IndexReader::recordEntryCount(int32_t n) const {
    if (!isOpen() || n < 1 || static_cast<uint32_t>(n) > m_header.idxtCount)
        return 0;
    return static_cast<uint32_t>(m_entriesBefore[n] - m_entriesBefore[n - 1]);
}

// Makes data record n the current one, parsing it if it is not held; false means success. A call
// for another record may evict a parsed one, so pointers from entryKey or entryData must not be
// kept across it.
bool IndexReader::loadRecord(int32_t n) {
    // Record numbers below 1 are refused: R - 1 may be another index's record.
    if (!isOpen() || n < 1)
        return true;
    if (m_current && m_current->number == n)
        return false;
    // Cleared before anything can fail, so that a failed load leaves no record that looks current.
    m_current = nullptr;
    if (static_cast<uint32_t>(n) > m_header.idxtCount)
        return true;
    ParsedRecord* found = nullptr;
    for (const std::unique_ptr<ParsedRecord>& held : m_parsed) {
        ParsedRecord& parsed = *held;
        if (parsed.number == n) {
            found = &parsed;
            break;
        }
    }
    if (found) {
        // The running counter serves as a clock for choosing the least recently used record.
        found->lastUse = ++m_useCount;
        m_current = found;
        return false;
    }
    // A record the per-record cache holds is used without fetching it again.
    PdbRecord* record = static_cast<uint32_t>(n) < m_cache.count() ? m_cache[n].record : nullptr;
    const bool borrowed = record != nullptr;
    if (!record)
        record = m_database->getRecord(static_cast<uint16_t>(m_headerRecordNumber + n), false);
    if (!record)
        return true;
    // A borrowed record is already held by the cache, so it costs nothing in the byte budget here.
    const uint32_t bytes = borrowed ? 0 : record->size();
    // A new slot is added only while none is free and the limit on their number is not reached;
    // otherwise a used slot is recycled.
    if (m_parsed.size() < kParsedRecords &&
        std::none_of(
            m_parsed.begin(), m_parsed.end(),
            [](const std::unique_ptr<ParsedRecord>& parsed) { return parsed->number < 0; })) {
        std::unique_ptr<ParsedRecord> made(new (std::nothrow) ParsedRecord());
        try {
            if (made)
                m_parsed.push_back(std::move(made));
        } catch (const std::bad_alloc&) {
            // No new slot: a parsed record makes room below, if any.
        }
    }
    // The least recently used records make room: a slot, and the bytes.
    ParsedRecord* slot = nullptr;
    // Each pass looks for a free slot and the oldest used one, and evicts the oldest until both
    // slot and bytes suffice. With a limit of 100, records of 40 (older) and 50 held and a new one
    // of 30, the first pass releases the 40 and the second finds 50 + 30 within the limit.
    for (;;) {
        ParsedRecord* oldest = nullptr;
        slot = nullptr;
        for (const std::unique_ptr<ParsedRecord>& held : m_parsed) {
            ParsedRecord& parsed = *held;
            if (parsed.number < 0) {
                slot = &parsed;
                continue;
            }
            if (!oldest || parsed.lastUse < oldest->lastUse)
                oldest = &parsed;
        }
        const bool fits = m_parsedBytes + bytes <= kParsedBytes;
        if (slot && fits)
            break;
        // Nothing is left to release. A free slot is then used even if the record alone exceeds
        // the budget, so an oversized record can still be read.
        if (!oldest)
            break;
        releaseParsed(*oldest);
        // The bytes already fitted before the release, so only the slot was missing and no further
        // record has to go.
        if (fits) {
            slot = oldest;
            break;
        }
    }
    // Reached only when there is neither a free slot nor one to evict. The record fetched above
    // must be given back, but a borrowed one belongs to the cache.
    if (!slot) {
        if (!borrowed)
            releaseDbRecord(record);
        return true;
    }
    // The slot still has number -1 here, so a record that fails to parse leaves it free for the
    // next load.
    if (!record->data() || IndexHeader::parse(record->data(), record->size(), slot->header) ||
        slot->header.recordKind() != kIndexRecordData) {
        if (!borrowed)
            releaseDbRecord(record);
        slot->header.clear();
        return true;
    }
    slot->number = n;
    slot->record = record;
    slot->fromCache = borrowed;
    slot->bytes = bytes;
    m_parsedBytes += bytes;
    slot->lastUse = ++m_useCount;
    m_current = slot;
    return false;
}

// Gives a pointer to the stored key bytes inside the record, before any ligature or ordinal
// expansion. Null means the position is unusable; the length is then 0.
const uint8_t* IndexReader::entryKey(IndexPosition position, uint32_t* length) {
    *length = 0;
    if (position.entry < 0 || loadRecord(position.record))
        return nullptr;
    return m_current->header.entry(static_cast<uint32_t>(position.entry), m_header.keyLengthKind,
                                   length, nullptr, nullptr);
}

// Gives the bytes behind the key. An entry without data yields a pointer equal to end, while null
// is kept for failure.
const uint8_t* IndexReader::entryData(IndexPosition position, const uint8_t** end) {
    if (end)
        *end = nullptr;
    if (position.entry < 0 || loadRecord(position.record))
        return nullptr;
    uint32_t keyLength = 0;
    const uint8_t* data = nullptr;
    const uint8_t* entryEnd = nullptr;
    if (!m_current->header.entry(static_cast<uint32_t>(position.entry), m_header.keyLengthKind,
                                 &keyLength, &data, &entryEnd))
        return nullptr;
    if (end)
        *end = entryEnd;
    return data;
}

// ---- navigation ----

int32_t IndexReader::entryNumber(IndexPosition position) const {
    // The two special positions map to -1 and -2; an invalid position also gives -1.
    if (position == kNoIndexPosition)
        return -1;
    if (position == kIndexPastEnd)
        return -2;
    if (!isOpen() || position.record < 1 ||
        static_cast<uint32_t>(position.record) > m_header.idxtCount || position.entry < 0 ||
        static_cast<uint32_t>(position.entry) >= recordEntryCount(position.record))
        return -1;
    // With record counts 10, 5 and 7, entry 3 of record 2 is number 10 + 3 = 13.
    const uint64_t flat = m_entriesBefore[position.record - 1] + position.entry;
    return flat > INT32_MAX ? -1 : static_cast<int32_t>(flat);
}

// The reverse of entryNumber. For counts 10, 5 and 7 and number 13, the search stops at record 2,
// the first whose sum (15) is beyond 13, and the entry is 13 - 10 = 3. Records without entries are
// passed over, because their sum equals the one before.
IndexPosition IndexReader::positionOf(int32_t number) const {
    if (number == -1)
        return kNoIndexPosition;
    if (number < 0 || !isOpen() || static_cast<uint64_t>(number) >= m_entryTotal)
        return kIndexPastEnd;
    // The first record whose entries end beyond number.
    uint32_t lo = 1;
    uint32_t hi = m_header.idxtCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_entriesBefore[mid] > static_cast<uint64_t>(number))
            hi = mid;
        else
            lo = mid + 1;
    }
    return {static_cast<int32_t>(lo),
            static_cast<int32_t>(static_cast<uint64_t>(number) - m_entriesBefore[lo - 1])};
}

// Reads where an entry's text starts and how long it is. The three outputs are written only on
// success, so the caller's values survive a failure.
bool IndexReader::entryTextRange(int32_t number, IndexPosition& position, uint32_t& start,
                                 uint32_t& length) {
    IndexTagReader tags(*this);
    if (tags.readTagTable()) // true: no usable tag table
        return false;
    const IndexPosition p = positionOf(number);
    if (p.record < 0 || tags.setEntry(p))
        return false;
    uint32_t valueLength = 0;
    uint32_t perEntry = 0;
    uint32_t first = 0;
    uint32_t size = 0;
    // findTag and readValues return false on success, hence the negations.
    bool hasStart = !tags.findTag(1, &valueLength, &perEntry) && !tags.readValues(&first, 1, false);
    bool hasLength = !tags.findTag(2, &valueLength, &perEntry) && !tags.readValues(&size, 1, false);
    // If either single value is missing, the first of the tags 101 to 108 that yields a pair
    // replaces both, so start and length always come from the same source.
    if (!hasStart || !hasLength) {
        for (uint32_t tag = 101; tag <= 108; ++tag) {
            uint32_t pair[2] = {0, 0};
            if (!tags.findTag(tag, &valueLength, &perEntry) && !tags.readValues(pair, 2, false)) {
                first = pair[0];
                size = pair[1];
                hasStart = hasLength = true;
                break;
            }
        }
    }
    if (!hasStart || !hasLength)
        return false;
    position = p;
    start = first;
    length = size;
    return true;
}

// Moves by delta entries across record borders. 0 means that position was moved; otherwise it is
// unchanged and the result tells how far the target lies outside, positive behind the last entry
// and negative before the first. INT32_MAX also stands for an invalid position or a delta of 0
// without an entry to start from.
int32_t IndexReader::moveBy(int32_t delta, IndexPosition& position) const {
    const int64_t total = static_cast<int64_t>(m_entryTotal);
    int64_t target;
    if (position.record == -1) {
        if (delta == 0)
            return INT32_MAX;
        // Already behind the end, so every step forward adds to the overshoot.
        if (position == kIndexPastEnd && delta > 0)
            return delta;
        // A positive delta counts from before the first entry, a negative one
        // from after the last.
        target = delta > 0 ? static_cast<int64_t>(delta) - 1 : total + delta;
    } else {
        if (!isOpen() || position.record < 1 ||
            static_cast<uint32_t>(position.record) > m_header.idxtCount || position.entry < 0 ||
            static_cast<uint32_t>(position.entry) >= recordEntryCount(position.record))
            return INT32_MAX;
        // Most small steps stay in the record and need no search. The sum is made in 64 bits,
        // since it may go below 0 or past the 32-bit range.
        const int64_t entry = static_cast<int64_t>(position.entry) + delta;
        if (entry >= 0 && entry < static_cast<int64_t>(recordEntryCount(position.record))) {
            position.entry = static_cast<int32_t>(entry);
            return 0;
        }
        // entry may be negative or beyond the record, and adding it to the record's first number
        // still gives the right flat target. With counts 10, 5 and 7, entry 3 of record 2 moved by
        // 4 gives 10 + 7 = 17, which is entry 2 of record 3.
        target = static_cast<int64_t>(m_entriesBefore[position.record - 1]) + entry;
    }
    // One step behind the last entry gives 1: with 22 entries in all, target 22 is over by 1.
    if (target >= total) {
        const int64_t over = target - total + 1;
        return over > INT32_MAX ? INT32_MAX : static_cast<int32_t>(over);
    }
    if (target < 0)
        return target < INT32_MIN ? INT32_MIN : static_cast<int32_t>(target);
    // The same search as in positionOf. The target is known to lie inside the index, so a record
    // is always found.
    uint32_t lo = 1;
    uint32_t hi = m_header.idxtCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_entriesBefore[mid] > static_cast<uint64_t>(target))
            hi = mid;
        else
            lo = mid + 1;
    }
    position = {static_cast<int32_t>(lo),
                static_cast<int32_t>(static_cast<uint64_t>(target) - m_entriesBefore[lo - 1])};
    return 0;
}

// ---- per-record cache ----

int32_t IndexReader::acquireRecord(int32_t slot) {
    // Slot 0 is the header record and slot n data record n. The slot number is returned as the
    // handle for releaseRecord, or -1 on failure.
    if (!isOpen() || slot < 0 || static_cast<uint32_t>(slot) >= m_cache.count())
        return -1;
    CacheSlot& entry = m_cache[static_cast<uint32_t>(slot)];
    if (!entry.record) {
        PdbRecord* record =
            m_database->getRecord(static_cast<uint16_t>(m_headerRecordNumber + slot), false);
        if (!record)
            return -1;
        if (!record->data()) {
            releaseDbRecord(record);
            return -1;
        }
        entry.record = record;
        entry.users = 0;
    }
    // Each successful call adds a user and needs its own releaseRecord.
    ++entry.users;
    return slot;
}

// Drops one user, and with the last one the record itself. Calls for an empty slot or one without
// users do nothing.
void IndexReader::releaseRecord(int32_t slot) {
    if (slot < 0 || static_cast<uint32_t>(slot) >= m_cache.count())
        return;
    CacheSlot& entry = m_cache[static_cast<uint32_t>(slot)];
    if (!entry.record || entry.users == 0)
        return;
    if (--entry.users > 0)
        return;
    for (const std::unique_ptr<ParsedRecord>& held : m_parsed) {
        ParsedRecord& parsed = *held;
        if (parsed.fromCache && parsed.record == entry.record) {
            // A parsed data record was borrowed from this slot: it stays
            // parsed, now held by the reader itself.
            parsed.fromCache = false;
            // The bytes count against the budget from now on. Nothing is evicted here, so the
            // total may pass the limit until loadRecord next has to make room.
            parsed.bytes = entry.record->size();
            m_parsedBytes += parsed.bytes;
            // Clearing the slot passes ownership on; otherwise the record would be released twice.
            entry.record = nullptr;
            return;
        }
    }
    releaseDbRecord(entry.record);
}

// Does not count a user, so the pointer can be relied on only while the caller holds the slot
// through acquireRecord.
PdbRecord* IndexReader::cachedRecord(int32_t slot) const {
    if (slot < 0 || static_cast<uint32_t>(slot) >= m_cache.count())
        return nullptr;
    return m_cache[static_cast<uint32_t>(slot)].record;
}

// ---- CNCX ----

const uint8_t* IndexReader::cncxData(uint32_t offset, uint32_t* available) {
    if (available)
        *available = 0;
    // The upper 16 bits of an offset choose the CNCX record and the lower 16 the place in it:
    // 0x00010020 is byte 0x20 of the second record.
    const uint32_t selector = offset >> 16;
    if (!isOpen() || selector >= m_header.cncxCount)
        return nullptr;
    // The string records follow the data records. With header record 100 and 5 data records, the
    // first one is 106.
    const int32_t number = static_cast<int32_t>(
        static_cast<uint16_t>(m_headerRecordNumber + m_header.idxtCount + 1 + selector));
    // Only one string record is held at a time, so a pointer from an earlier call dies once
    // another record is asked for.
    if (number != m_cncxNumber) {
        releaseDbRecord(m_cncxRecord);
        m_cncxNumber = -1;
        m_cncxData = nullptr;
        m_cncxSize = 0;
        PdbRecord* record = m_database->getRecord(static_cast<uint16_t>(number), false);
        if (!record)
            return nullptr;
        if (!record->data()) {
            releaseDbRecord(record);
            return nullptr;
        }
        m_cncxRecord = record;
        m_cncxNumber = number;
        m_cncxData = record->data();
        m_cncxSize = record->size();
    }
    const uint32_t at = offset & 0xFFFF;
    if (at >= m_cncxSize)
        return nullptr;
    if (available)
        *available = m_cncxSize - at;
    return m_cncxData + at;
}

const uint8_t* IndexReader::cncxString(uint32_t offset, uint32_t* length) {
    *length = 0;
    uint32_t available = 0;
    const uint8_t* p = cncxData(offset, &available);
    if (!p)
        return nullptr;
    // The last byte of the prefix carries the high bit, so a prefix that was cut short shows by
    // that bit missing.
    const uint32_t prefix = indexVarintLength(available < 3 ? available : 3, p);
    if (prefix == 0 || (p[prefix - 1] & 0x80) == 0)
        return nullptr; // the length prefix must end within 3 bytes
    uint32_t value = 0;
    readIndexVarint(prefix, &value, p);
    // The stated length must fit in what is left of the record, or the string would run beyond it.
    if (value > available - prefix)
        return nullptr;
    *length = value;
    return p + prefix;
}

// true means failure. With attach, 16-bit text may refer straight to the record, so out is then
// good only as long as that CNCX record stays held.
bool IndexReader::readCncxString(uint32_t offset, WideString& out, bool attach) {
    uint32_t length = 0;
    const uint8_t* text = cncxString(offset, &length);
    if (!text)
        return true;
    return decodeCodePageText({text, length, attach, true}, m_header.codePage, out);
}

// For text whose length the caller already knows, so no length prefix is read. The text is copied
// and does not depend on the record afterwards.
bool IndexReader::readCncxText(uint32_t offset, uint32_t byteLength, WideString& out) {
    uint32_t available = 0;
    const uint8_t* text = cncxData(offset, &available);
    if (!text || byteLength > available)
        return true;
    return decodeCodePageText({text, byteLength, false, true}, m_header.codePage, out);
}

// Hands out pointers into the header record, which are good until close; the return value is the
// index's code page.
int32_t IndexReader::ordinalTables(IndexOrdinalTables* out) const {
    out->ligatureRules = m_header.ligatureRules;
    out->ligatureCount = m_header.ligatureCount;
    out->collation = m_collation;
    return m_header.codePage;
}

// ---- sub-indexes ----

void IndexReader::setSubIndexCount(uint32_t n) {
    // If memory runs out the list ends up empty, so setSubIndex then does nothing and
    // subIndexValue answers -1.
    if (!m_subIndexes.resize(n))
        m_subIndexes.resize(0);
    for (uint32_t i = 0; i < m_subIndexes.count(); ++i)
        m_subIndexes[i] = SubIndexPair();
}

void IndexReader::setSubIndex(uint32_t i, uint16_t recordNumber, int32_t value) {
    if (i >= m_subIndexes.count())
        return;
    m_subIndexes[i].recordNumber = recordNumber;
    m_subIndexes[i].value = value;
}

int32_t IndexReader::subIndexValue(uint16_t recordNumber) const {
    // The first pair with the record number wins. -1 means no pair, and a stored value of -1 looks
    // the same.
    for (uint32_t i = 0; i < m_subIndexes.count(); ++i)
        if (m_subIndexes[i].recordNumber == recordNumber)
            return m_subIndexes[i].value;
    return -1;
}

// ---- keys as text ----

const uint8_t* IndexReader::expandedEntryKey(IndexPosition position, uint32_t* length) {
    // Gives the key as readable text in the index's code page, with ligatures or ordinals
    // expanded, or the stored bytes when neither applies. An expanded key lies in m_keyBuffer and
    // is overwritten by the next expansion or key lookup.
    const uint8_t* key = entryKey(position, length);
    if (!key)
        return nullptr;
    if (m_header.ligatureRules) {
        uint32_t written = kIndexKeyBufferSize;
        mapLigatures(key, *length, m_keyBuffer, &written, m_header.ligatureRules,
                     m_header.ligatureCount, kLigaturesToText);
        *length = written;
        return m_keyBuffer;
    }
    if (m_header.ordinalMode) {
        // The key buffer comes from new[], so it is aligned for 16-bit units.
        uint32_t characters = kIndexKeyBufferSize / 2;
        // The room and the result are counted in 16-bit characters, so the count is doubled to
        // bytes below.
        ordinalsToText(*this, key, *length, reinterpret_cast<char16_t*>(m_keyBuffer), &characters);
        *length = characters * 2;
        return m_keyBuffer;
    }
    return key;
}

bool IndexReader::readEntryKey(WideString& out, IndexPosition position) {
    uint32_t length = 0;
    const uint8_t* key = expandedEntryKey(position, &length);
    if (!key)
        return true;
    // The text is copied, as it may lie in the shared buffer. Expanded ordinals are real 16-bit
    // text, so unlike in the CNCX calls 65002 is not read as UTF-8.
    return decodeCodePageText({key, length, false, false}, m_header.codePage, out);
}

// An unreadable entry gives a null key of length 0, which is then matched as an empty key.
bool IndexReader::entryMatchesPattern(IndexPosition position, const KeyPattern& pattern) {
    uint32_t length = 0;
    const uint8_t* key = entryKey(position, &length);
    return keyMatchesPattern(key, length, pattern);
}

// Matches stored key bytes through the index's weights. The pattern counts characters, so 2-byte
// ordinals halve the length.
bool IndexReader::keyMatchesPattern(const uint8_t* key, uint32_t length,
                                    const KeyPattern& pattern) const {
    if (!key && length)
        return false;
    return pattern.matches(key, m_collation.wideKeys() ? length / 2 : length,
                           m_collation.keyWeights(), m_collation.keyWeightCount());
}
