#pragma once
// Record databases: the PalmDB file format behind every book, annotation
// file and user database, reached through one abstract interface. A record's
// size is never stored: it runs to the next entry's offset (the last to the
// end of the file).

#include <cstdint>

class EncodedString;
class PdbRecord;
class RecordDatabase;

// Error codes of the open functions.
constexpr int32_t kDatabaseOk = 0;
constexpr int32_t kDatabaseNotRecordDatabase = 10;
constexpr int32_t kDatabaseOutOfMemory = 12;
constexpr int32_t kDatabaseCannotOpen = 14;

// Bits of the open flags the database reads itself (the rest are the platform
// file's open flags: access, creation mode, sharing, delete on close, hidden).
constexpr uint32_t kDbOpenRead = 0x1;
constexpr uint32_t kDbOpenWrite = 0x2;      // writable; never mapped
constexpr uint32_t kDbOpenMayCreate = 0x4;  // new database when the header can't be read
constexpr uint32_t kDbOpenReadHeader = 0x8; // read the header of an existing file
constexpr uint32_t kDbOpenMayCreateAlt = 0x10;
constexpr uint32_t kDbOpenInMemory = 0x80;      // an empty database with no file
constexpr uint32_t kDbOpenCloseBetween = 0x400; // keep the file closed between uses

constexpr uint32_t kPdbHeaderSize = 78;     // up to the first record entry
constexpr uint32_t kPdbHeaderCopySize = 72; // the fields kept in memory
constexpr uint32_t kPdbEntrySize = 8;
constexpr uint32_t kPdbNameSize = 32;
constexpr uint32_t kPdbMaxRecords = 65535;

// The fields of the header that a database keeps, numbers in host order.
struct PdbHeader {
    char name[kPdbNameSize]; // not always terminated in a file: read within 32 bytes
    uint16_t attributes = 0;
    uint16_t version = 0;
    uint32_t creationDate = 0;
    uint32_t modificationDate = 0;
    uint32_t backupDate = 0;
    uint32_t modificationNumber = 0;
    uint32_t appInfoOffset = 0;
    uint32_t sortInfoOffset = 0;
    uint32_t type = 0;    // four-character code, see fourCC
    uint32_t creator = 0; // four-character code
    uint32_t uniqueIdSeed = 0;

    PdbHeader();
    // The 72 stored bytes; false when fewer are given.
    bool parse(const uint8_t* bytes, uint32_t size);
    void serialize(uint8_t* bytes) const; // 72 bytes, big-endian
    // Bytes of the name before its first NUL, at most 32.
    uint32_t nameLength() const;
    // Copies of the fields for each pointer that is not null.
    void readInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber,
                  uint32_t* type, uint32_t* creator) const;
    void readDates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const;
};

// Unique ids are 24 bits.
constexpr uint32_t kPdbUniqueIdMask = 0xFFFFFF;

// A record's word for RecordCompare: attributes << 24 | unique id.
inline uint32_t pdbEntryInfo(uint8_t attributes, uint32_t uniqueId) {
    return (static_cast<uint32_t>(attributes) << 24) | (uniqueId & kPdbUniqueIdMask);
}

// Compare callback of the sorts and the search: two records' data (for the
// search the key and a record's data), their attribute/unique-id words
// (attributes << 24 | unique id), and the caller's data.
using RecordCompare = int16_t (*)(const uint8_t* first, const uint8_t* second, uint32_t firstInfo,
                                  uint32_t secondInfo, void* userData);

// Binary search of count sorted records. compareAt(i, &answer) compares the
// key with record i (false when the record can't be read, which ends the
// search with false). On a miss *index is the insertion point.
template <class CompareAt>
bool searchSortedRecords(uint32_t count, CompareAt&& compareAt, uint32_t* index) {
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(count) - 1;
    int64_t middle = 0;
    int16_t answer = 0;
    while (low <= high) {
        middle = (low + high) / 2;
        if (!compareAt(static_cast<uint32_t>(middle), &answer))
            return false;
        if (answer == 0) {
            *index = static_cast<uint32_t>(middle);
            return true;
        }
        if (answer < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    *index = static_cast<uint32_t>(count == 0 ? 0 : (answer < 0 ? middle + 1 : middle));
    return false;
}

// One record handed out by a database; hand it back with releaseRecord.
class PdbRecord {
public:
    // A view (the data belongs to the database) or an owner of a buffer made
    // with new[], which it frees.
    PdbRecord(RecordDatabase* database, uint16_t index, uint8_t* data, uint32_t size, bool view,
              bool readOnly);
    virtual ~PdbRecord();
    PdbRecord(const PdbRecord&) = delete;
    PdbRecord& operator=(const PdbRecord&) = delete;

    virtual const uint8_t* data() const { return m_data; }
    virtual void unlock() {}
    virtual uint8_t* writableData() { return m_readOnly ? nullptr : m_data; }
    // Copies n bytes at offset; refuses (false) a range past the record and
    // any write to a read-only record.
    virtual bool write(uint32_t offset, const uint8_t* bytes, uint32_t n);
    virtual uint16_t index() const { return m_index; }
    virtual uint32_t size() const { return m_size; }

    RecordDatabase* database() const { return m_database; }
    bool isView() const { return m_view; }

private:
    uint16_t m_index;
    uint8_t* m_data;
    uint32_t m_size;
    RecordDatabase* m_database;
    bool m_view;
    bool m_readOnly;
};

class RecordDatabase {
public:
    virtual ~RecordDatabase();

    virtual bool save() { return false; }
    virtual void discardChanges() {}
    virtual bool isMapped() const { return false; }
    virtual PdbRecord* getRecord(uint32_t index, bool writable) = 0;
    virtual PdbRecord* fetchRecord(uint32_t index) = 0;
    // A pointer straight into the database's bytes (mapped databases only).
    virtual const uint8_t* recordPointer(uint32_t index, uint32_t* size);
    // n bytes from offset inside record first, running on through the
    // following records; false when a record is missing or the bytes end.
    virtual bool readRecordBytes(uint32_t first, uint32_t offset, uint32_t n, uint8_t* buffer);
    // count records into array; on a failure those fetched are released.
    virtual bool getRecords(uint32_t first, uint32_t count, bool writable, PdbRecord** array);
    virtual PdbRecord* insertRecord(uint32_t index, uint32_t size) = 0;
    virtual void releaseRecord(PdbRecord* record, int32_t unused = 0) = 0;
    virtual bool deleteRecord(uint32_t index) = 0;
    virtual bool resizeRecord(uint32_t index, uint32_t size) = 0;
    virtual bool recordSize(uint32_t index, uint32_t* size) = 0;
    virtual bool recordSizes(uint32_t first, uint32_t count, uint32_t* sizes);
    virtual bool totalRecordSize(uint32_t first, uint32_t count, uint64_t* sum);
    virtual bool recordInfo(uint32_t index, uint8_t* attributes, uint32_t* uniqueId) = 0;
    virtual bool setRecordInfo(uint32_t index, const uint8_t* attributes,
                               const uint32_t* uniqueId) = 0;
    virtual bool sortRecordsStable(RecordCompare compare, void* userData) = 0;
    virtual bool sortRecords(RecordCompare compare, void* userData) = 0;
    // Binary search; *index is the match, or the insertion position when the
    // answer is false.
    virtual bool findRecord(RecordCompare compare, const uint8_t* key, void* userData,
                            uint32_t* index, void* context) = 0;
    virtual bool findRecordByUniqueId(uint32_t uniqueId, uint32_t* index) = 0;
    virtual bool supportsWrite() const = 0;
    virtual bool supportsInsert() const = 0;
    virtual void setName(const char* name) = 0;
    // The 32-byte name field; use PdbHeader::nameLength rules (nameLength()).
    virtual const char* name() const = 0;
    virtual bool setHeaderInfo(const uint16_t* attributes, const uint16_t* version,
                               const uint32_t* modificationNumber, const uint32_t* type,
                               const uint32_t* creator) = 0;
    virtual bool headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber,
                            uint32_t* type, uint32_t* creator) const = 0;
    virtual bool setDates(const uint32_t* creation, const uint32_t* modification,
                          const uint32_t* backup) = 0;
    virtual bool dates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const = 0;
    virtual uint32_t recordCount() const = 0;
    virtual bool query() { return false; }
    virtual bool reopen() { return false; }
    virtual bool reloadIfChanged(bool closeAfter) {
        (void)closeAfter;
        return false;
    }
    // Between these two (they nest), a database that checks each record it
    // hands out against the file's size may read that size once and check
    // every fetch of the batch against it. A caller batches the fetches of one
    // short operation (a look-up), never longer.
    virtual void beginReadBatch() {}
    virtual void endReadBatch() {}

    // Bytes of the name before its first NUL, at most 32.
    uint32_t nameLength() const;
};

// One read batch for a scope.
class RecordReadBatch {
public:
    explicit RecordReadBatch(RecordDatabase* database) : m_database(database) {
        if (m_database)
            m_database->beginReadBatch();
    }
    ~RecordReadBatch() {
        if (m_database)
            m_database->endReadBatch();
    }
    RecordReadBatch(const RecordReadBatch&) = delete;
    RecordReadBatch& operator=(const RecordReadBatch&) = delete;

private:
    RecordDatabase* m_database;
};

// Opens (or creates) a record database. creator and type are four-character
// codes (0: not checked). Null on failure with *error set (10, 12 or 14).
RecordDatabase* openRecordDatabase(const EncodedString* path, uint32_t flags, uint32_t creator,
                                   uint32_t type, int32_t* error);

// The current time in seconds since 1970 as the databases stamp it; 0 when
// the clock can't be read.
uint32_t databaseTimeNow();
