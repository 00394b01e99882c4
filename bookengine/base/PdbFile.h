#pragma once
// The read/write record database on a platform file or in memory.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"

class Win32File;

struct PdbRecordEntry {
    uint32_t offset = 0;
    uint8_t attributes = 0;
    uint32_t uniqueId = 0;   // 24 bits
    uint8_t* data = nullptr; // owned (load mode 0)
    uint32_t size = 0;       // 32 bits: a 24-bit size would cut records of 16 MiB
};

// The entry table. Entry 0 is never used: record n lives in entry n + 1.
class PdbRecordList {
public:
    PdbRecordList() = default;
    ~PdbRecordList() { delete[] m_entries; }
    PdbRecordList(const PdbRecordList&) = delete;
    PdbRecordList& operator=(const PdbRecordList&) = delete;

    // An empty table with room for n records; false when memory runs out.
    bool reset(uint32_t n);
    // Inserts an entry for record index (following ones move up), growing
    // the table when needed; false when it can't grow.
    bool insert(uint32_t index, const PdbRecordEntry& entry);
    void remove(uint32_t index);
    PdbRecordEntry& at(uint32_t index) { return m_entries[index + 1]; }
    const PdbRecordEntry& at(uint32_t index) const { return m_entries[index + 1]; }
    uint32_t recordCount() const { return m_count ? m_count - 1 : 0; }
    void setQuiet(bool quiet) { m_quiet = quiet; }
    int32_t errorCode() const { return m_error; }

private:
    bool grow();
    void reportFailure();

    bool m_quiet = false;
    int32_t m_error = 0;
    uint32_t m_capacity = 0;
    uint32_t m_tracked = 1;
    uint32_t m_count = 1;
    PdbRecordEntry* m_entries = nullptr;
};

class PdbFile : public RecordDatabase {
public:
    // Load modes.
    static constexpr uint8_t kLoadAll = 0;
    static constexpr uint8_t kLoadOnDemand = 1;

    // Takes the platform file (may be null: an in-memory database).
    PdbFile(Win32File* file, uint8_t loadMode);
    ~PdbFile() override;

    bool save() override;
    void discardChanges() override { m_noSave = true; }
    PdbRecord* getRecord(uint32_t index, bool writable) override;
    PdbRecord* fetchRecord(uint32_t index) override { return getRecord(index, !m_readOnly); }
    bool readRecordBytes(uint32_t first, uint32_t offset, uint32_t n, uint8_t* buffer) override;
    PdbRecord* insertRecord(uint32_t index, uint32_t size) override;
    void releaseRecord(PdbRecord* record, int32_t unused = 0) override;
    bool deleteRecord(uint32_t index) override;
    bool resizeRecord(uint32_t index, uint32_t size) override;
    bool recordSize(uint32_t index, uint32_t* size) override;
    bool recordSizes(uint32_t first, uint32_t count, uint32_t* sizes) override;
    bool totalRecordSize(uint32_t first, uint32_t count, uint64_t* sum) override;
    bool recordInfo(uint32_t index, uint8_t* attributes, uint32_t* uniqueId) override;
    bool setRecordInfo(uint32_t index, const uint8_t* attributes,
                       const uint32_t* uniqueId) override;
    bool sortRecordsStable(RecordCompare compare, void* userData) override;
    bool sortRecords(RecordCompare compare, void* userData) override;
    bool findRecord(RecordCompare compare, const uint8_t* key, void* userData, uint32_t* index,
                    void* context) override;
    bool findRecordByUniqueId(uint32_t uniqueId, uint32_t* index) override;
    bool supportsWrite() const override { return true; }
    bool supportsInsert() const override { return true; }
    void setName(const char* name) override;
    const char* name() const override { return m_header.name; }
    bool setHeaderInfo(const uint16_t* attributes, const uint16_t* version,
                       const uint32_t* modificationNumber, const uint32_t* type,
                       const uint32_t* creator) override;
    bool headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber,
                    uint32_t* type, uint32_t* creator) const override;
    bool setDates(const uint32_t* creation, const uint32_t* modification,
                  const uint32_t* backup) override;
    bool dates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const override;
    uint32_t recordCount() const override { return m_loadMode > 1 ? 0 : m_count; }
    bool reloadIfChanged(bool closeAfter) override;

    // Reads the header (and in load mode 0 every record) from the file.
    bool readHeader();
    // Type, creator and both dates of a new database.
    void startNew(uint32_t type, uint32_t creator);
    void setOpenState(bool readOnly, bool inMemory, uint32_t flags, const EncodedString* path);
    void closeFile();
    bool isReadOnly() const { return m_readOnly; }
    // With replaceOnSave, save writes the whole file to a temporary file
    // beside it (the path and ".tmp"), flushes it and renames it over the
    // file, so that a failed write leaves the old file as it was. Needs the
    // path given to setOpenState.
    void setReplaceOnSave(bool on) { m_replaceOnSave = on; }
    uint8_t loadMode() const { return m_loadMode; }
    // Records handed out and not yet released.
    uint32_t recordsOut() const { return m_recordsOut; }

private:
    enum class Reload { Unchanged, Reloaded, Refused, Failed };
    Reload reload(bool closeAfter);
    // Reopens a file kept closed between uses.
    bool ensureOpen();
    void closeBetweenUses();
    bool readAt(uint64_t offset, void* buffer, uint32_t n);
    // The replace-on-save write of a whole file image.
    bool replaceFile(const uint8_t* bytes, uint32_t size);
    int64_t fileSize() const;
    // Load mode 1: the stored offset of record index and its size.
    bool storedRecord(uint32_t index, uint32_t* offset, uint32_t* size);
    void freeRecordData();
    bool entriesEditable() const { return m_loadMode == kLoadAll; }

    Win32File* m_file;
    PdbRecordList m_records;
    PdbHeader m_header;
    uint32_t m_count = 0;
    uint8_t m_loadMode;
    bool m_readOnly = false;
    bool m_noSave = false;
    bool m_inMemory = false;
    bool m_replaceOnSave = false;
    uint32_t m_flags = 0;
    EncodedString m_path;
    uint32_t m_recordsOut = 0;
};
