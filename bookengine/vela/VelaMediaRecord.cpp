// The audio and video records of a VELA document.
#include "bookengine/vela/VelaMediaRecord.h"

#include <cstring>
#include <new>

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"

VelaMediaRecord::VelaMediaRecord(VelaBook* owner, RecordDatabase* database, PdbRecord* record,
                                 uint32_t startOffset)
    : m_owner(owner), m_database(database), m_record(record), m_start(startOffset) {
    // A missing record counts as size 0, and a start beyond the end gives length 0, so read() then
    // returns 0 at once. With a 1000-byte record and start 24 the length is 976.
    const uint32_t size = record ? record->size() : 0;
    m_length = startOffset <= size ? static_cast<int64_t>(size) - startOffset : 0;
}

VelaMediaRecord::~VelaMediaRecord() {
    // The record goes back while its database still exists. After that just one object is deleted:
    // the owner if there is one, otherwise the database.
    if (m_database && m_record)
        m_database->releaseRecord(m_record);
    if (m_owner)
        delete m_owner;
    else
        delete m_database;
}

int32_t VelaMediaRecord::read(uint8_t* buffer, int32_t offset, int32_t count) {
    if (!buffer || offset < 0 || count <= 0 || !m_record || m_offset >= m_length)
        return 0;
    const uint8_t* data = m_record->data();
    if (!data)
        return 0;
    // With length 976, position 900 and count 100, this copies 76 bytes. Capping at count also
    // keeps the result within int32_t.
    int64_t n = m_length - m_offset;
    if (n > count)
        n = count;
    std::memcpy(buffer + offset, data + m_start + m_offset, static_cast<size_t>(n));
    m_offset += n;
    return static_cast<int32_t>(n);
}

int64_t VelaMediaRecord::seek(int64_t offset, int32_t whence) {
    int64_t base;
    switch (whence) {
    case 0:
        base = 0;
        break;
    case 1:
        base = m_offset;
        break;
    case 2:
        base = m_length;
        break;
    default:
        return m_offset;
    }
    // Both lie within 0 and the length (at most 32 bits): no overflow.
    if (offset < -m_length - 1)
        offset = -m_length - 1;
    // One past the length is enough to reach either end from any base. With length 976, whence 2
    // and offset -5000, the offset becomes -977 and the target -1, which is then raised to 0.
    if (offset > m_length + 1)
        offset = m_length + 1;
    int64_t target = base + offset;
    if (target < 0)
        target = 0;
    if (target > m_length)
        target = m_length;
    m_offset = target;
    return m_offset;
}

VelaMediaRecord* openVelaMediaRecord(const char16_t* path, int32_t index, const char (&code)[5]) {
    if (index < 0)
        return nullptr;
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (openVelaBook(&book, path, &database) != 0)
        return nullptr;
    const uint16_t first = book->firstImageRecord();
    PdbRecord* record = nullptr;
    uint32_t start = 0;
    if (book->fileVersion() >= 3 && first != 0xFFFF) {
        // Added in 64 bits, because a large index plus the first record number could overflow
        // int32_t.
        const int64_t number = static_cast<int64_t>(first) + index;
        if (number < static_cast<int64_t>(database->recordCount()))
            record = database->fetchRecord(static_cast<uint32_t>(number));
    }
    bool usable = false;
    // The size check comes before the compare and covers both the four code bytes and the 32-bit
    // offset after them.
    if (record && record->data() && record->size() >= 8 &&
        std::memcmp(record->data(), code, 4) == 0) {
        start = readBigEndian32(record->data() + 4);
        usable = start <= record->size();
    }
    VelaMediaRecord* media =
        usable ? new (std::nothrow) VelaMediaRecord(book, database, record, start) : nullptr;
    // Reached for a missing or unsuitable record and for a failed allocation alike. The book was
    // not handed over, so it is deleted here, after its record is released.
    if (!media) {
        if (record)
            database->releaseRecord(record);
        delete book;
    }
    return media;
}
