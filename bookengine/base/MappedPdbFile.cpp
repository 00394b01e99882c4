/*
 * Serves the records of a PDB database straight from a mapped file. Validation must come first: it
 * parses the header and copies the record table into memory, and until it succeeds there are no
 * records. Lookups then turn an index into a start and an end within the view, checked against the
 * file's present size, which a read batch fetches once and shares. Reopening maps the file again
 * and rebuilds the table, so pointers handed out before it must not be used afterwards.
 */
#include "bookengine/base/MappedPdbFile.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/MappedFile.h"

#include <new>

// Takes ownership of the file, which the destructor closes and deletes.
MappedPdbFile::MappedPdbFile(MappedFile* file) : m_file(file) {}

MappedPdbFile::~MappedPdbFile() {
    if (m_file) {
        m_file->close();
        delete m_file;
    }
}

int32_t MappedPdbFile::validate() {
    // Clearing first means that a failed validation leaves a database with no records rather than
    // the old table.
    m_count = 0;
    m_entries.clear();
    const uint64_t mapped = m_file->viewSize();
    const uint8_t* view = m_file->viewAddress();
    // The header is read only while the file still holds it (see the class
    // comment).
    const int64_t now = m_file->currentFileSize();
    // The smaller of the two sizes counts: with 1000 bytes mapped and 600 left in the file, only
    // 600 may be read; a failed size query counts as 0.
    const uint64_t size = now < 0 ? 0 : (static_cast<uint64_t>(now) < mapped ? now : mapped);
    if (!view || size < kPdbHeaderSize)
        return kDatabaseNotRecordDatabase;
    m_header.parse(view, kPdbHeaderCopySize);
    const uint32_t count = readBigEndian16(view + 76);
    // Each table entry takes 8 bytes, so three records need 24 bytes after the header.
    if (size < kPdbHeaderSize + 8ull * count)
        return kDatabaseNotRecordDatabase;
    std::vector<Entry> entries;
    try {
        entries.resize(count);
    } catch (const std::bad_alloc&) {
        return kDatabaseOutOfMemory;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = view + kPdbHeaderSize + 8 * i;
        entries[i].offset = readBigEndian32(entry);
        entries[i].attributes = entry[4];
        // The id is three bytes, high byte first: 01 02 03 gives 0x010203.
        entries[i].uniqueId = (static_cast<uint32_t>(entry[5]) << 16) |
                              (static_cast<uint32_t>(entry[6]) << 8) | entry[7];
        // An offset equal to the mapped size passes, since a last record may be empty.
        if (entries[i].offset > mapped)
            return kDatabaseNotRecordDatabase;
    }
    // The table is swapped in only after every entry has passed.
    m_entries.swap(entries);
    m_count = count;
    return kDatabaseOk;
}

bool MappedPdbFile::locate(uint32_t index, const uint8_t** data, uint32_t* size) const {
    if (index >= m_count)
        return false;
    const uint64_t start = m_entries[index].offset;
    // A record ends where the next begins, the last at the end of the view: offsets 100 and 150 in
    // a 400-byte view give sizes 50 and 250.
    const uint64_t end = index + 1 < m_count ? m_entries[index + 1].offset : m_file->viewSize();
    // A descending pair spoils only the record it sizes.
    if (end < start || end > m_file->viewSize())
        return false;
    // The file may have shrunk since mapping, and touching a page without backing would fault, so
    // the end is also held against the present size.
    const int64_t now = fileSize();
    if (now < 0 || end > static_cast<uint64_t>(now))
        return false;
    *data = m_file->viewAddress() + start;
    *size = static_cast<uint32_t>(end - start);
    return true;
}

int64_t MappedPdbFile::fileSize() const {
    if (m_batchDepth == 0)
        return m_file->currentFileSize();
    // The first lookup of a batch asks for the size and later ones reuse it, so a change of length
    // during the batch goes unseen.
    if (!m_batchSizeRead) {
        m_batchSize = m_file->currentFileSize();
        m_batchSizeRead = true;
    }
    return m_batchSize;
}

void MappedPdbFile::beginReadBatch() {
    // Batches nest; only the outermost one discards the remembered size.
    if (m_batchDepth++ == 0)
        m_batchSizeRead = false;
}

void MappedPdbFile::endReadBatch() {
    // An end without a begin is ignored, which keeps the depth from wrapping below 0.
    if (m_batchDepth > 0 && --m_batchDepth == 0)
        m_batchSizeRead = false;
}

PdbRecord* MappedPdbFile::getRecord(uint32_t index, bool) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!locate(index, &data, &size))
        return nullptr;
    // The index fits 16 bits because the record count was read from a 16-bit field.
    return new (std::nothrow)
        PdbRecord(this, static_cast<uint16_t>(index), const_cast<uint8_t*>(data), size, true, true);
}

const uint8_t* MappedPdbFile::recordPointer(uint32_t index, uint32_t* size) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!locate(index, &data, &length)) {
        if (size)
            *size = 0;
        return nullptr;
    }
    if (size)
        *size = length;
    // The pointer leads into the view itself, so it lasts only as long as the mapping.
    return data;
}

void MappedPdbFile::releaseRecord(PdbRecord* record, int32_t) {
    delete record;
}

bool MappedPdbFile::recordSize(uint32_t index, uint32_t* size) {
    if (index >= m_count)
        return false;
    // The size comes from the table alone, without a look at the file, so it can be given for a
    // record that locate refuses.
    const uint64_t start = m_entries[index].offset;
    const uint64_t end = index + 1 < m_count ? m_entries[index + 1].offset : m_file->viewSize();
    if (end < start)
        return false;
    *size = static_cast<uint32_t>(end - start);
    return true;
}

bool MappedPdbFile::recordInfo(uint32_t index, uint8_t* attributes, uint32_t* uniqueId) {
    if (index >= m_count)
        return false;
    if (attributes)
        *attributes = m_entries[index].attributes;
    if (uniqueId)
        *uniqueId = m_entries[index].uniqueId;
    return true;
}

bool MappedPdbFile::findRecord(RecordCompare compare, const uint8_t* key, void* userData,
                               uint32_t* index, void*) {
    // The search works by index and calls back for each comparison; a record that cannot be
    // located makes the callback return false instead of an answer.
    return searchSortedRecords(
        m_count,
        [&](uint32_t at, int16_t* answer) {
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            if (!locate(at, &data, &size))
                return false;
            *answer =
                compare(key, data, 0,
                        pdbEntryInfo(m_entries[at].attributes, m_entries[at].uniqueId), userData);
            return true;
        },
        index);
}

bool MappedPdbFile::findRecordByUniqueId(uint32_t uniqueId, uint32_t* index) {
    for (uint32_t i = 0; i < m_count; ++i) {
        // The table is not ordered by id, so it is scanned from the start; among duplicates the
        // lowest index wins.
        if (m_entries[i].uniqueId == (uniqueId & kPdbUniqueIdMask)) {
            *index = i;
            return true;
        }
    }
    return false;
}

bool MappedPdbFile::headerInfo(uint16_t* attributes, uint16_t* version,
                               uint32_t* modificationNumber, uint32_t* type,
                               uint32_t* creator) const {
    m_header.readInfo(attributes, version, modificationNumber, type, creator);
    return true;
}

bool MappedPdbFile::dates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const {
    m_header.readDates(creation, modification, backup);
    return true;
}

bool MappedPdbFile::query() {
    return m_file->canRemap();
}

bool MappedPdbFile::reopen() {
    m_batchSizeRead = false; // the file is looked at afresh
    // A failed remap has closed the file, so the table describing the old view is dropped with it.
    if (!m_file->remap()) {
        m_count = 0;
        m_entries.clear();
        return false;
    }
    return validate() == kDatabaseOk;
}

MappedPdbFile* openMappedPdbFile(const EncodedString& path, uint32_t flags, int32_t* error) {
    auto report = [error](int32_t code) {
        if (error)
            *error = code;
    };
    // Write access is declined with null and kDatabaseOk, so callers must test the pointer and not
    // only the code.
    if (flags & kDbOpenWrite) {
        report(kDatabaseOk);
        return nullptr;
    }
    auto* file = new (std::nothrow) MappedFile();
    if (!file) {
        report(kDatabaseOutOfMemory);
        return nullptr;
    }
    if (!file->open(path, flags & 0x1FF)) {
        delete file;
        report(kDatabaseCannotOpen);
        return nullptr;
    }
    auto* database = new (std::nothrow) MappedPdbFile(file);
    if (!database) {
        // The file is still unowned here and needs its own delete; once the database exists,
        // deleting that also removes the file.
        delete file;
        report(kDatabaseOutOfMemory);
        return nullptr;
    }
    const int32_t status = database->validate();
    if (status != kDatabaseOk) {
        delete database;
        report(status);
        return nullptr;
    }
    report(kDatabaseOk);
    return database;
}
