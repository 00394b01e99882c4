#pragma once
// The bytes of an audio ("AUDI") or video ("VIDE") record of a VELA book:
// the record holds the offset of its media bytes at offset 4.

#include "bookengine/reader/IMediaRecord.h"

#include <cstdint>

class PdbRecord;
class RecordDatabase;
class VelaBook;

class VelaMediaRecord : public virtual IMediaRecord, public virtual IMediaPosition {
public:
    // Takes over the owner (or, without one, the database) and the record.
    VelaMediaRecord(VelaBook* owner, RecordDatabase* database, PdbRecord* record,
                    uint32_t startOffset);
    ~VelaMediaRecord() override;
    VelaMediaRecord(const VelaMediaRecord&) = delete;
    VelaMediaRecord& operator=(const VelaMediaRecord&) = delete;

    int32_t read(uint8_t* buffer, int32_t offset, int32_t count) override;
    int64_t seek(int64_t offset, int32_t whence) override;
    int64_t tell() override { return m_offset; }

    int64_t length() const { return m_length; }

private:
    VelaBook* m_owner;
    RecordDatabase* m_database;
    PdbRecord* m_record;
    uint32_t m_start;
    int64_t m_offset = 0;
    int64_t m_length;
};

// The media record of a book file: record (first image record + index) when
// it starts with the four-character code and its media offset lies inside
// it; null otherwise.
VelaMediaRecord* openVelaMediaRecord(const char16_t* path, int32_t index, const char (&code)[5]);
