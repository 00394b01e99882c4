/*
 * Manages the lifetime of reference-counted resources and reads the bytes of records through them.
 * A stream over one record takes it from the database when opened and takes it again on demand
 * after releaseData; a stream over a run holds no record and asks the database at each access. The
 * database pointer is plain, so the database must outlive the stream.
 */
#include "bookengine/base/BookResource.h"

#include <cstring>
#include <new>

#include "bookengine/base/RecordDatabase.h"

BookResource::~BookResource() {
    if (m_registry) {
        ResourceRegistry* registry = m_registry;
        // Only the base part still exists here, so the registry may use the pointer to find its
        // entry but must not call the virtual methods.
        m_registry = nullptr;
        registry->leaveRegistry(this);
    }
}

// The count is a plain integer: callers on several threads need their own lock.
void BookResource::release() {
    if (--m_references == 0)
        delete this;
}

RecordStream* RecordStream::open(RecordDatabase* database, int32_t record, int32_t imageNumber) {
    if (!database || record < 0)
        return nullptr;
    RecordStream* stream = new (std::nothrow) RecordStream();
    if (!stream)
        return nullptr;
    stream->m_imageNumber = imageNumber;
    stream->m_database = database;
    stream->m_firstRecord = record;
    stream->m_count = 1;
    // The record is taken at once, so a missing one fails the open. Releasing the half-built
    // stream also returns whatever it took.
    if (!stream->m_name.append(u"$", 1) || !stream->m_name.appendInt(imageNumber) ||
        !stream->takeRecord()) {
        stream->release();
        return nullptr;
    }
    stream->m_size = stream->m_record->size();
    return stream;
}

RecordStream* RecordStream::openRun(RecordDatabase* database, int32_t first, uint32_t count,
                                    const WideString& name) {
    // m_count has 16 bits, hence the limit; the sum is formed in 64 bits so that it cannot wrap.
    if (!database || first < 0 || count == 0 || count > 0xFFFF ||
        static_cast<uint64_t>(first) + count > database->recordCount())
        return nullptr;
    RecordStream* stream = new (std::nothrow) RecordStream();
    if (!stream)
        return nullptr;
    stream->m_database = database;
    stream->m_firstRecord = first;
    stream->m_count = static_cast<uint16_t>(count);
    stream->m_name = name;
    uint64_t total = 0;
    bool ok = stream->m_name.length() == name.length();
    if (ok && count == 1) {
        ok = stream->takeRecord();
        total = ok ? stream->m_record->size() : 0;
    } else if (ok) {
        ok = database->totalRecordSize(static_cast<uint32_t>(first), count, &total) &&
             total <= 0xFFFFFFFFu;
    }
    if (!ok) {
        stream->release();
        return nullptr;
    }
    stream->m_size = static_cast<uint32_t>(total);
    return stream;
}

// Runs before the base destructor leaves the registry, so the record goes back first.
RecordStream::~RecordStream() {
    releaseData();
}

// Does nothing while a record is held, so each getRecord is matched by one releaseRecord.
bool RecordStream::takeRecord() {
    if (!m_record)
        m_record = m_database->getRecord(static_cast<uint32_t>(m_firstRecord), false);
    return m_record != nullptr;
}

void RecordStream::releaseData() {
    if (m_record && m_database)
        m_database->releaseRecord(m_record);
    m_record = nullptr;
}

// Compares image numbers, not database records: image 3 against n = 5 gives -1.
int32_t RecordStream::compareRecord(int32_t n) {
    return m_imageNumber == n ? 0 : (m_imageNumber < n ? -1 : 1);
}

bool RecordStream::data(const uint8_t** out, uint32_t* size) {
    const uint8_t* bytes = nullptr;
    if (m_count == 1) {
        if (!takeRecord() || !m_record->data())
            return false;
        bytes = m_record->data();
    } else {
        uint32_t first = 0;
        if (!m_database->isMapped() ||
            !(bytes = m_database->recordPointer(static_cast<uint32_t>(m_firstRecord), &first)))
            return false;
    }
    if (out)
        *out = bytes;
    if (size)
        *size = m_size;
    return true;
}

bool RecordStream::read(uint32_t offset, uint8_t* buffer, uint32_t count) {
    // With offset 0xFFFFFFFF and count 2, a 32-bit sum would wrap to 1 and pass.
    if (static_cast<uint64_t>(offset) + count > m_size || (!buffer && count))
        return false;
    if (count == 0)
        return true;
    if (m_count == 1) {
        if (!takeRecord() || !m_record->data())
            return false;
        std::memcpy(buffer, m_record->data() + offset, count);
        return true;
    }
    return m_database->readRecordBytes(static_cast<uint32_t>(m_firstRecord), offset, count, buffer);
}
