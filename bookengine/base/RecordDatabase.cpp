/*
 * Converts the 72 kept bytes of a PalmDB header to and from host-order fields, and gives record
 * databases their shared default behaviour. The bulk operations of RecordDatabase are loops over
 * the virtual calls that a concrete database supplies, such as fetchRecord, getRecord and
 * recordSize, so a subclass gets them free and may override them. Each record obtained in these
 * loops is paired with releaseRecord, except those that getRecords hands to its caller on success.
 */
#include "bookengine/base/RecordDatabase.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/ScriptClock.h"

#include <cmath>
#include <cstring>
#include <new>

PdbHeader::PdbHeader() {
    // The name is the one field without a default initializer in the struct.
    std::memset(name, 0, sizeof name);
}

bool PdbHeader::parse(const uint8_t* bytes, uint32_t size) {
    // The size is checked before anything is stored, so a refused header leaves the fields as they
    // were. The layout is 32 name bytes, two 16-bit and nine 32-bit numbers: 32 + 4 + 36 = 72.
    if (size < kPdbHeaderCopySize)
        return false;
    std::memcpy(name, bytes, kPdbNameSize);
    attributes = readBigEndian16(bytes + 32);
    version = readBigEndian16(bytes + 34);
    creationDate = readBigEndian32(bytes + 36);
    modificationDate = readBigEndian32(bytes + 40);
    backupDate = readBigEndian32(bytes + 44);
    modificationNumber = readBigEndian32(bytes + 48);
    appInfoOffset = readBigEndian32(bytes + 52);
    sortInfoOffset = readBigEndian32(bytes + 56);
    type = readBigEndian32(bytes + 60);
    creator = readBigEndian32(bytes + 64);
    uniqueIdSeed = readBigEndian32(bytes + 68);
    return true;
}

// The offsets must stay the same as in parse. No size is passed, so the caller must supply room
// for all 72 bytes.
void PdbHeader::serialize(uint8_t* bytes) const {
    std::memcpy(bytes, name, kPdbNameSize);
    writeBigEndian16(bytes + 32, attributes);
    writeBigEndian16(bytes + 34, version);
    writeBigEndian32(bytes + 36, creationDate);
    writeBigEndian32(bytes + 40, modificationDate);
    writeBigEndian32(bytes + 44, backupDate);
    writeBigEndian32(bytes + 48, modificationNumber);
    writeBigEndian32(bytes + 52, appInfoOffset);
    writeBigEndian32(bytes + 56, sortInfoOffset);
    writeBigEndian32(bytes + 60, type);
    writeBigEndian32(bytes + 64, creator);
    writeBigEndian32(bytes + 68, uniqueIdSeed);
}

uint32_t PdbHeader::nameLength() const {
    uint32_t n = 0;
    while (n < kPdbNameSize && name[n])
        ++n;
    return n;
}

void PdbHeader::readInfo(uint16_t* attributesOut, uint16_t* versionOut,
                         uint32_t* modificationNumberOut, uint32_t* typeOut,
                         uint32_t* creatorOut) const {
    if (attributesOut)
        *attributesOut = attributes;
    if (versionOut)
        *versionOut = version;
    if (modificationNumberOut)
        *modificationNumberOut = modificationNumber;
    if (typeOut)
        *typeOut = type;
    if (creatorOut)
        *creatorOut = creator;
}

void PdbHeader::readDates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const {
    if (creation)
        *creation = creationDate;
    if (modification)
        *modification = modificationDate;
    if (backup)
        *backup = backupDate;
}

PdbRecord::PdbRecord(RecordDatabase* database, uint16_t index, uint8_t* data, uint32_t size,
                     bool view, bool readOnly)
    : m_index(index), m_data(data), m_size(size), m_database(database), m_view(view),
      m_readOnly(readOnly) {}

PdbRecord::~PdbRecord() {
    if (!m_view)
        delete[] m_data;
}

bool PdbRecord::write(uint32_t offset, const uint8_t* bytes, uint32_t n) {
    if (m_readOnly || !fieldFits(offset, n, m_size))
        return false;
    // memcpy requires valid pointers even for zero bytes, so an empty write, which may come with a
    // null pointer, skips it.
    if (n)
        std::memcpy(m_data + offset, bytes, n);
    return true;
}

RecordDatabase::~RecordDatabase() = default;

const uint8_t* RecordDatabase::recordPointer(uint32_t, uint32_t* size) {
    if (size)
        *size = 0;
    return nullptr;
}

// Treats the records from first on as one run of bytes. With sizes 100 and 50, offset 90 and n 30,
// it takes 10 bytes from the first record and 20 from the second. Asking for zero bytes succeeds
// without fetching a record; after a failure the buffer may already hold some of the bytes.
bool RecordDatabase::readRecordBytes(uint32_t first, uint32_t offset, uint32_t n, uint8_t* buffer) {
    uint32_t index = first;
    while (n) {
        PdbRecord* record = fetchRecord(index);
        if (!record)
            return false;
        const uint32_t size = record->size();
        // This test also keeps the unsigned size - offset from wrapping. An offset at or past the
        // record's end is reduced by its size and carried into the next record.
        if (offset < size) {
            const uint32_t take = size - offset < n ? size - offset : n;
            std::memcpy(buffer, record->data() + offset, take);
            buffer += take;
            n -= take;
            offset = 0;
        } else {
            offset -= size;
        }
        releaseRecord(record);
        // Stops once the index passes 65535 with bytes still wanted; a read that ends exactly
        // there still succeeds.
        if (++index > kPdbMaxRecords && n)
            return false;
    }
    return true;
}

bool RecordDatabase::getRecords(uint32_t first, uint32_t count, bool writable, PdbRecord** array) {
    for (uint32_t i = 0; i < count; ++i) {
        array[i] = getRecord(first + i, writable);
        if (!array[i]) {
            // Steps back from the entry before the failed one: if the third fetch fails, entries 1
            // and 0 are released and cleared. Entries after the failed one are not touched.
            while (i--) {
                releaseRecord(array[i]);
                array[i] = nullptr;
            }
            return false;
        }
    }
    return true;
}

// Sizes found before a failure stay in the array.
bool RecordDatabase::recordSizes(uint32_t first, uint32_t count, uint32_t* sizes) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!recordSize(first + i, &sizes[i]))
            return false;
    }
    return true;
}

bool RecordDatabase::totalRecordSize(uint32_t first, uint32_t count, uint64_t* sum) {
    // The sum is 64-bit because many 32-bit sizes together can exceed 32 bits. The caller's value
    // is written only when each size was read.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (!recordSize(first + i, &size))
            return false;
        total += size;
    }
    *sum = total;
    return true;
}

uint32_t RecordDatabase::nameLength() const {
    const char* field = name();
    uint32_t n = 0;
    while (field && n < kPdbNameSize && field[n])
        ++n;
    return n;
}

uint32_t databaseTimeNow() {
    const double now = currentTimeValue();
    // An unreadable clock (NaN) or a time outside the field's range gives 0.
    if (!(now >= 0) || now / 1000.0 >= 4294967295.5)
        return 0;
    // Milliseconds are rounded to the nearest second, so 1500 gives 2. The limit above ends in .5
    // because llround would take that value up to 4294967296, one too many for the field.
    return static_cast<uint32_t>(std::llround(now / 1000.0));
}
