#pragma once
// The read-only record database over a memory-mapped file: records are
// pointers into the mapping, nothing is copied.
//
// A file that another process cuts short while it is mapped would fault on
// the next touch of the lost pages. So every record handed out (and every
// pointer) is first checked against the file's size as it is now: a record
// that no longer lies inside the file is missing, the rest still read. Only
// a cut between that check and the reading of the record can still fault.
// Inside a read batch the size is read once, at the batch's first fetch, and
// every fetch of the batch is checked against it.

#include "bookengine/base/RecordDatabase.h"

#include <vector>

class EncodedString;
class MappedFile;

class MappedPdbFile : public RecordDatabase {
public:
    // Takes the mapped file.
    explicit MappedPdbFile(MappedFile* file);
    ~MappedPdbFile() override;

    // Checks the header and the entries; the error code of the open.
    int32_t validate();

    bool isMapped() const override { return true; }
    PdbRecord* getRecord(uint32_t index, bool writable) override;
    PdbRecord* fetchRecord(uint32_t index) override { return getRecord(index, false); }
    const uint8_t* recordPointer(uint32_t index, uint32_t* size) override;
    PdbRecord* insertRecord(uint32_t, uint32_t) override { return nullptr; }
    void releaseRecord(PdbRecord* record, int32_t unused = 0) override;
    bool deleteRecord(uint32_t) override { return false; }
    bool resizeRecord(uint32_t, uint32_t) override { return false; }
    bool recordSize(uint32_t index, uint32_t* size) override;
    bool recordInfo(uint32_t index, uint8_t* attributes, uint32_t* uniqueId) override;
    bool setRecordInfo(uint32_t, const uint8_t*, const uint32_t*) override { return false; }
    bool sortRecordsStable(RecordCompare, void*) override { return false; }
    bool sortRecords(RecordCompare, void*) override { return false; }
    bool findRecord(RecordCompare compare, const uint8_t* key, void* userData, uint32_t* index,
                    void* context) override;
    bool findRecordByUniqueId(uint32_t uniqueId, uint32_t* index) override;
    bool supportsWrite() const override { return false; }
    bool supportsInsert() const override { return false; }
    void setName(const char*) override {}
    const char* name() const override { return m_header.name; }
    bool setHeaderInfo(const uint16_t*, const uint16_t*, const uint32_t*, const uint32_t*,
                       const uint32_t*) override {
        return false;
    }
    bool headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber,
                    uint32_t* type, uint32_t* creator) const override;
    bool setDates(const uint32_t*, const uint32_t*, const uint32_t*) override { return false; }
    bool dates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const override;
    uint32_t recordCount() const override { return m_count; }
    bool query() override;
    // Maps the file again (to see it grown) and checks it afresh; on failure
    // the database has no records.
    bool reopen() override;
    void beginReadBatch() override;
    void endReadBatch() override;

private:
    struct Entry {
        uint32_t offset;
        uint8_t attributes;
        uint32_t uniqueId;
    };
    // The bytes of record index as they lie in the mapping, when the record
    // is well-formed and still inside the file.
    bool locate(uint32_t index, const uint8_t** data, uint32_t* size) const;
    // The file's size now, or as read at the start of the current batch; -1
    // when it can't be read.
    int64_t fileSize() const;

    MappedFile* m_file;
    PdbHeader m_header;
    uint32_t m_count = 0;
    std::vector<Entry> m_entries; // copied at open: only record data stays in the mapping
    uint32_t m_batchDepth = 0;
    mutable bool m_batchSizeRead = false;
    mutable int64_t m_batchSize = -1;
};

// Maps a record database read-only. Null on failure with *error: 0 at once
// when flag bit 1 (write) is set, 14 when the file can't be mapped, 12 out of
// memory, 10 not a record database.
MappedPdbFile* openMappedPdbFile(const EncodedString& path, uint32_t flags, int32_t* error);
