#include "bookengine/base/BookResource.h"

#include <cstring>
#include <new>

#include "bookengine/base/RecordDatabase.h"

BookResource::~BookResource() {
    if (m_registry) {
        ResourceRegistry* registry = m_registry;
        m_registry = nullptr;
        registry->leaveRegistry(this);
    }
}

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
    if (!stream->m_name.append(u"$", 1) || !stream->m_name.appendInt(imageNumber)) {
        stream->release();
        return nullptr;
    }
    stream->m_record = database->getRecord(static_cast<uint32_t>(record), false);
    if (!stream->m_record) {
        stream->release();
        return nullptr;
    }
    stream->m_size = stream->m_record->size();
    return stream;
}

RecordStream::~RecordStream() {
    if (m_record && m_database)
        m_database->releaseRecord(m_record);
}

int32_t RecordStream::compareRecord(int32_t n) {
    return m_imageNumber == n ? 0 : (m_imageNumber < n ? -1 : 1);
}

bool RecordStream::data(const uint8_t** out, uint32_t* size) {
    if (!m_record || !m_record->data())
        return false;
    if (out)
        *out = m_record->data();
    if (size)
        *size = m_size;
    return true;
}

bool RecordStream::read(uint32_t offset, uint8_t* buffer, uint32_t count) {
    if (!m_record || !m_record->data() || offset > m_size || count > m_size - offset ||
        (!buffer && count))
        return false;
    if (count)
        std::memcpy(buffer, m_record->data() + offset, count);
    return true;
}
