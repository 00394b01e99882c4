#include "bookengine/base/PdbFile.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/DebugTrace.h"
#include "bookengine/base/MappedPdbFile.h"
#include "bookengine/base/Win32File.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace {

constexpr uint64_t kLargestFile = 0xFFFFFFFFull;
constexpr uint32_t kPlatformFlagBits = 0x1FF;
constexpr uint32_t kCreationBits = 0x1C;

uint32_t entryInfo(const PdbRecordEntry& entry) {
    return pdbEntryInfo(entry.attributes, entry.uniqueId);
}

// Record buffers are never null, so that empty records copy like others.
uint8_t* allocateRecord(uint32_t size) {
    uint8_t* data = new (std::nothrow) uint8_t[size ? size : 1];
    if (data)
        std::memset(data, 0, size ? size : 1);
    return data;
}

// The lowest unique id that none of the count records has.
bool lowestFreeUniqueId(const PdbRecordList& records, uint32_t count, uint32_t* id) {
    // Fewer records than ids, so there is always a gap.
    std::unique_ptr<uint32_t[]> ids(new (std::nothrow) uint32_t[count == 0 ? 1 : count]);
    if (!ids)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = records.at(i).uniqueId & kPdbUniqueIdMask;
    std::sort(ids.get(), ids.get() + count);
    uint32_t candidate = 0;
    for (uint32_t i = 0; i < count && ids[i] <= candidate; ++i)
        if (ids[i] == candidate)
            ++candidate;
    *id = candidate;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Entry table

bool PdbRecordList::reset(uint32_t n) {
    auto* entries = new (std::nothrow) PdbRecordEntry[static_cast<size_t>(n) + 1];
    if (!entries) {
        reportFailure();
        return false;
    }
    delete[] m_entries;
    m_entries = entries;
    m_capacity = n + 1;
    m_count = 1 + n;
    m_tracked = 1;
    return true;
}

void PdbRecordList::reportFailure() {
    if (m_quiet)
        return;
    m_error = 14;
    traceReport(14);
}

bool PdbRecordList::grow() {
    const uint64_t wanted = static_cast<uint64_t>(m_capacity) + m_capacity / 2 + 2;
    const uint32_t capacity = m_capacity == 0 ? 6 : static_cast<uint32_t>(wanted);
    auto* entries = new (std::nothrow) PdbRecordEntry[capacity];
    if (!entries) {
        reportFailure();
        return false;
    }
    for (uint32_t i = 0; i < m_count && m_entries; ++i)
        entries[i] = m_entries[i];
    delete[] m_entries;
    m_entries = entries;
    m_capacity = capacity;
    return true;
}

bool PdbRecordList::insert(uint32_t index, const PdbRecordEntry& entry) {
    const uint32_t slot = index + 1;
    if (slot > m_count)
        return false;
    if (m_count + 1 > m_capacity || m_count >= m_capacity - 1 || !m_entries) {
        if (!grow())
            return false;
    }
    for (uint32_t i = m_count; i > slot; --i)
        m_entries[i] = m_entries[i - 1];
    m_entries[slot] = entry;
    ++m_count;
    if (m_tracked >= slot)
        ++m_tracked;
    return true;
}

void PdbRecordList::remove(uint32_t index) {
    const uint32_t slot = index + 1;
    if (slot >= m_count)
        return;
    for (uint32_t i = slot; i + 1 < m_count; ++i)
        m_entries[i] = m_entries[i + 1];
    --m_count;
    if (m_tracked > slot)
        --m_tracked;
}

// ---------------------------------------------------------------------------
// Database

PdbFile::PdbFile(Win32File* file, uint8_t loadMode) : m_file(file), m_loadMode(loadMode) {}

PdbFile::~PdbFile() {
    if (!m_readOnly && !m_noSave && !m_inMemory)
        save();
    freeRecordData();
    if (m_file) {
        m_file->close();
        delete m_file;
    }
}

void PdbFile::freeRecordData() {
    if (m_loadMode != kLoadAll)
        return;
    for (uint32_t i = 0; i < m_count; ++i) {
        delete[] m_records.at(i).data;
        m_records.at(i).data = nullptr;
    }
}

void PdbFile::setOpenState(bool readOnly, bool inMemory, uint32_t flags,
                           const EncodedString* path) {
    m_readOnly = readOnly;
    m_inMemory = inMemory;
    m_flags = flags;
    if (path)
        m_path = *path;
}

void PdbFile::startNew(uint32_t type, uint32_t creator) {
    m_header.type = type;
    m_header.creator = creator;
    m_header.creationDate = m_header.modificationDate = databaseTimeNow();
    if (m_loadMode == kLoadAll && m_count == 0)
        m_records.reset(0);
}

void PdbFile::closeFile() {
    if (m_file)
        m_file->close();
}

bool PdbFile::ensureOpen() {
    if (m_file && m_file->isOpen())
        return true;
    if (!m_file || m_inMemory || m_path.isEmpty())
        return false;
    // A reopen never creates or truncates: the file is opened as it is.
    const uint32_t flags = ((m_flags & kPlatformFlagBits) & ~kCreationBits) | kOpenExisting;
    return m_file->open(m_path, flags);
}

void PdbFile::closeBetweenUses() {
    if ((m_flags & kDbOpenCloseBetween) && m_file)
        m_file->close();
}

int64_t PdbFile::fileSize() const {
    return m_file ? m_file->size() : -1;
}

bool PdbFile::readAt(uint64_t offset, void* buffer, uint32_t n) {
    if (!m_file ||
        m_file->seek(static_cast<int64_t>(offset), FILE_BEGIN) != static_cast<int64_t>(offset))
        return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (n) {
        const uint32_t got = m_file->read(bytes, n);
        if (got == 0)
            return false;
        bytes += got;
        n -= got;
    }
    return true;
}

bool PdbFile::readHeader() {
    if (!ensureOpen())
        return false;
    uint8_t head[kPdbHeaderSize];
    if (!readAt(0, head, kPdbHeaderSize))
        return false;
    PdbHeader header;
    header.parse(head, kPdbHeaderCopySize);
    const uint32_t count = readBigEndian16(head + 76);
    const int64_t size = fileSize();
    if (size < 0 || static_cast<uint64_t>(size) < kPdbHeaderSize + 8ull * count)
        return false;
    m_header = header;

    // Every entry's offset must lie within the file, in both load modes.
    uint8_t* table = new (std::nothrow) uint8_t[8ull * count + 1];
    if (!table)
        return false;
    bool ok = readAt(kPdbHeaderSize, table, 8 * count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        if (readBigEndian32(table + 8 * i) > static_cast<uint64_t>(size))
            ok = false;
    }
    if (ok && (m_loadMode != kLoadAll || count == 0)) {
        delete[] table;
        m_count = count;
        if (m_loadMode == kLoadAll)
            return m_records.reset(0);
        return true;
    }
    // Load mode 0 holds every record: a descending pair of offsets would
    // size a record below 0, so the whole load fails before allocating.
    for (uint32_t i = 0; ok && i + 1 < count; ++i) {
        if (readBigEndian32(table + 8 * (i + 1)) < readBigEndian32(table + 8 * i))
            ok = false;
    }
    if (!ok || !m_records.reset(count)) {
        delete[] table;
        m_count = 0;
        m_noSave = true;
        return false;
    }
    uint32_t largestId = 0;
    for (uint32_t i = 0; i < count; ++i) {
        PdbRecordEntry& entry = m_records.at(i);
        entry = PdbRecordEntry();
        entry.offset = readBigEndian32(table + 8 * i);
        entry.attributes = table[8 * i + 4];
        entry.uniqueId = (static_cast<uint32_t>(table[8 * i + 5]) << 16) |
                         (static_cast<uint32_t>(table[8 * i + 6]) << 8) | table[8 * i + 7];
        const uint64_t end =
            i + 1 < count ? readBigEndian32(table + 8 * (i + 1)) : static_cast<uint64_t>(size);
        entry.size = static_cast<uint32_t>(end - entry.offset);
        if (entry.uniqueId > largestId)
            largestId = entry.uniqueId;
    }
    delete[] table;
    if (count && m_header.uniqueIdSeed < largestId + 1)
        m_header.uniqueIdSeed = largestId + 1;
    for (uint32_t i = 0; i < count; ++i) {
        PdbRecordEntry& entry = m_records.at(i);
        entry.data = allocateRecord(entry.size);
        if (!entry.data || !readAt(entry.offset, entry.data, entry.size)) {
            for (uint32_t k = 0; k <= i; ++k) {
                delete[] m_records.at(k).data;
                m_records.at(k).data = nullptr;
            }
            m_records.reset(0);
            m_count = 0;
            m_noSave = true;
            return false;
        }
    }
    m_count = count;
    return true;
}

bool PdbFile::storedRecord(uint32_t index, uint32_t* offset, uint32_t* size) {
    if (index >= m_count || !ensureOpen())
        return false;
    const int64_t fileBytes = fileSize();
    uint8_t entries[16];
    const bool last = index + 1 >= m_count;
    const bool ok = readAt(kPdbHeaderSize + 8ull * index, entries, last ? 8 : 16);
    closeBetweenUses();
    if (!ok || fileBytes < 0)
        return false;
    const uint64_t start = readBigEndian32(entries);
    const uint64_t end = last ? static_cast<uint64_t>(fileBytes) : readBigEndian32(entries + 8);
    // A descending pair spoils only the record it sizes.
    if (end < start || end > static_cast<uint64_t>(fileBytes))
        return false;
    *offset = static_cast<uint32_t>(start);
    *size = static_cast<uint32_t>(end - start);
    return true;
}

PdbRecord* PdbFile::getRecord(uint32_t index, bool) {
    if (index >= m_count)
        return nullptr;
    if (m_loadMode == kLoadAll) {
        PdbRecordEntry& entry = m_records.at(index);
        auto* record = new (std::nothrow)
            PdbRecord(this, static_cast<uint16_t>(index), entry.data, entry.size, true, false);
        if (record)
            ++m_recordsOut;
        return record;
    }
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!storedRecord(index, &offset, &size))
        return nullptr;
    uint8_t* data = allocateRecord(size);
    if (!data)
        return nullptr;
    const bool read = ensureOpen() && readAt(offset, data, size);
    closeBetweenUses();
    if (!read) {
        delete[] data;
        return nullptr;
    }
    auto* record =
        new (std::nothrow) PdbRecord(this, static_cast<uint16_t>(index), data, size, false, false);
    if (!record) {
        delete[] data;
        return nullptr;
    }
    ++m_recordsOut;
    return record;
}

void PdbFile::releaseRecord(PdbRecord* record, int32_t) {
    if (!record)
        return;
    if (m_recordsOut)
        --m_recordsOut;
    delete record;
}

bool PdbFile::readRecordBytes(uint32_t first, uint32_t offset, uint32_t n, uint8_t* buffer) {
    if (m_loadMode == kLoadAll)
        return RecordDatabase::readRecordBytes(first, offset, n, buffer);
    uint32_t start = 0;
    uint32_t size = 0;
    if (!storedRecord(first, &start, &size) || !fieldFits(offset, n, size))
        return false;
    const bool ok = ensureOpen() && readAt(static_cast<uint64_t>(start) + offset, buffer, n);
    closeBetweenUses();
    return ok;
}

PdbRecord* PdbFile::insertRecord(uint32_t index, uint32_t size) {
    if (!entriesEditable() || m_count >= kPdbMaxRecords)
        return nullptr;
    if (index > m_count)
        index = m_count;
    PdbRecordEntry entry;
    entry.data = allocateRecord(size);
    if (!entry.data)
        return nullptr;
    entry.size = size;
    uint64_t seed = m_count == 0 ? 0 : uint64_t{m_header.uniqueIdSeed} + 1;
    if (seed <= kPdbUniqueIdMask) {
        entry.uniqueId = static_cast<uint32_t>(seed);
    } else {
        // The seed has run past the 24-bit ids, where cutting it would give
        // an id another record has: take the lowest free one, and keep the
        // seed past the top so that later records search too.
        if (!lowestFreeUniqueId(m_records, m_count, &entry.uniqueId)) {
            delete[] entry.data;
            return nullptr;
        }
        seed = kPdbUniqueIdMask;
    }
    if (!m_records.insert(index, entry)) {
        delete[] entry.data;
        return nullptr;
    }
    m_header.uniqueIdSeed = static_cast<uint32_t>(seed + 1);
    ++m_count;
    return getRecord(index, true);
}

bool PdbFile::deleteRecord(uint32_t index) {
    if (!entriesEditable() || index >= m_count)
        return false;
    delete[] m_records.at(index).data;
    m_records.remove(index);
    --m_count;
    return true;
}

bool PdbFile::resizeRecord(uint32_t index, uint32_t size) {
    if (!entriesEditable() || index >= m_count)
        return false;
    PdbRecordEntry& entry = m_records.at(index);
    uint8_t* data = allocateRecord(size);
    if (!data)
        return false;
    const uint32_t kept = entry.size < size ? entry.size : size;
    if (kept)
        std::memcpy(data, entry.data, kept);
    delete[] entry.data;
    entry.data = data;
    entry.size = size;
    return true;
}

bool PdbFile::recordSize(uint32_t index, uint32_t* size) {
    if (index >= m_count)
        return false;
    if (m_loadMode == kLoadAll) {
        *size = m_records.at(index).size;
        return true;
    }
    uint32_t offset = 0;
    return storedRecord(index, &offset, size);
}

bool PdbFile::recordSizes(uint32_t first, uint32_t count, uint32_t* sizes) {
    if (static_cast<uint64_t>(first) + count > m_count)
        return false;
    if (m_loadMode == kLoadAll) {
        for (uint32_t i = 0; i < count; ++i)
            sizes[i] = m_records.at(first + i).size;
        return true;
    }
    if (count == 0)
        return true;
    // count + 1 entries at once (the last record ends at the file's end).
    const bool toEnd = first + count >= m_count;
    const uint32_t entries = toEnd ? count : count + 1;
    uint8_t* table = new (std::nothrow) uint8_t[8ull * entries];
    if (!table)
        return false;
    const int64_t fileBytes = ensureOpen() ? fileSize() : -1;
    bool ok = fileBytes >= 0 && readAt(kPdbHeaderSize + 8ull * first, table, 8 * entries);
    closeBetweenUses();
    for (uint32_t i = 0; ok && i < count; ++i) {
        const uint64_t start = readBigEndian32(table + 8 * i);
        const uint64_t end = i + 1 < entries ? readBigEndian32(table + 8 * (i + 1))
                                             : static_cast<uint64_t>(fileBytes);
        if (end < start || end > static_cast<uint64_t>(fileBytes))
            ok = false;
        else
            sizes[i] = static_cast<uint32_t>(end - start);
    }
    delete[] table;
    return ok;
}

bool PdbFile::totalRecordSize(uint32_t first, uint32_t count, uint64_t* sum) {
    uint32_t* sizes = new (std::nothrow) uint32_t[count ? count : 1];
    if (!sizes)
        return RecordDatabase::totalRecordSize(first, count, sum);
    const bool ok = recordSizes(first, count, sizes);
    if (ok) {
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i)
            total += sizes[i];
        *sum = total;
    }
    delete[] sizes;
    return ok;
}

bool PdbFile::recordInfo(uint32_t index, uint8_t* attributes, uint32_t* uniqueId) {
    if (index >= m_count)
        return false;
    uint8_t attr = 0;
    uint32_t id = 0;
    if (m_loadMode == kLoadAll) {
        attr = m_records.at(index).attributes;
        id = m_records.at(index).uniqueId;
    } else {
        uint8_t entry[8];
        const bool ok = ensureOpen() && readAt(kPdbHeaderSize + 8ull * index, entry, 8);
        closeBetweenUses();
        if (!ok)
            return false;
        attr = entry[4];
        id = (static_cast<uint32_t>(entry[5]) << 16) | (static_cast<uint32_t>(entry[6]) << 8) |
             entry[7];
    }
    if (attributes)
        *attributes = attr;
    if (uniqueId)
        *uniqueId = id;
    return true;
}

bool PdbFile::setRecordInfo(uint32_t index, const uint8_t* attributes, const uint32_t* uniqueId) {
    if (!entriesEditable() || index >= m_count)
        return false;
    if (attributes)
        m_records.at(index).attributes = *attributes;
    if (uniqueId)
        m_records.at(index).uniqueId = *uniqueId & kPdbUniqueIdMask;
    return true;
}

bool PdbFile::sortRecordsStable(RecordCompare compare, void* userData) {
    if (!entriesEditable())
        return false;
    for (uint32_t i = 1; i < m_count; ++i) {
        for (uint32_t j = i; j > 0; --j) {
            PdbRecordEntry& previous = m_records.at(j - 1);
            PdbRecordEntry& current = m_records.at(j);
            if (compare(current.data, previous.data, entryInfo(current), entryInfo(previous),
                        userData) <= 0)
                break;
            std::swap(previous, current);
        }
    }
    return true;
}

bool PdbFile::sortRecords(RecordCompare compare, void* userData) {
    if (!entriesEditable())
        return false;
    if (m_count < 2)
        return true;
    struct Range {
        int64_t low;
        int64_t high;
    };
    Range stack[32];
    uint32_t depth = 0;
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(m_count) - 1;
    for (;;) {
        while (low < high) {
            const PdbRecordEntry pivot = m_records.at(static_cast<uint32_t>((low + high) / 2));
            const uint32_t pivotInfo = entryInfo(pivot);
            int64_t i = low;
            int64_t j = high;
            while (i <= j) {
                auto at = [this](int64_t k) -> PdbRecordEntry& {
                    return m_records.at(static_cast<uint32_t>(k));
                };
                while (i < high &&
                       compare(at(i).data, pivot.data, entryInfo(at(i)), pivotInfo, userData) > 0)
                    ++i;
                while (j > low &&
                       compare(at(j).data, pivot.data, entryInfo(at(j)), pivotInfo, userData) < 0)
                    --j;
                if (i <= j) {
                    std::swap(at(i), at(j));
                    ++i;
                    --j;
                }
            }
            // Go on with the smaller side; the larger one waits on the stack.
            if (j - low < high - i) {
                if (i < high && depth < 32)
                    stack[depth++] = {i, high};
                high = j;
            } else {
                if (low < j && depth < 32)
                    stack[depth++] = {low, j};
                low = i;
            }
        }
        if (depth == 0)
            break;
        --depth;
        low = stack[depth].low;
        high = stack[depth].high;
    }
    return true;
}

bool PdbFile::findRecord(RecordCompare compare, const uint8_t* key, void* userData, uint32_t* index,
                         void*) {
    if (!entriesEditable())
        return false;
    return searchSortedRecords(
        m_count,
        [&](uint32_t at, int16_t* answer) {
            const PdbRecordEntry& entry = m_records.at(at);
            *answer = compare(key, entry.data, 0, entryInfo(entry), userData);
            return true;
        },
        index);
}

bool PdbFile::findRecordByUniqueId(uint32_t uniqueId, uint32_t* index) {
    for (uint32_t i = 0; i < m_count; ++i) {
        uint32_t id = 0;
        if (!recordInfo(i, nullptr, &id))
            return false;
        if (id == (uniqueId & kPdbUniqueIdMask)) {
            *index = i;
            return true;
        }
    }
    return false;
}

void PdbFile::setName(const char* name) {
    std::memset(m_header.name, 0, sizeof m_header.name);
    for (uint32_t i = 0; name && i < kPdbNameSize - 1 && name[i]; ++i)
        m_header.name[i] = name[i];
}

bool PdbFile::setHeaderInfo(const uint16_t* attributes, const uint16_t* version,
                            const uint32_t* modificationNumber, const uint32_t* type,
                            const uint32_t* creator) {
    if (attributes)
        m_header.attributes = *attributes;
    if (version)
        m_header.version = *version;
    if (modificationNumber)
        m_header.modificationNumber = *modificationNumber;
    if (type)
        m_header.type = *type;
    if (creator)
        m_header.creator = *creator;
    return true;
}

bool PdbFile::headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber,
                         uint32_t* type, uint32_t* creator) const {
    m_header.readInfo(attributes, version, modificationNumber, type, creator);
    return true;
}

bool PdbFile::setDates(const uint32_t* creation, const uint32_t* modification,
                       const uint32_t* backup) {
    if (creation)
        m_header.creationDate = *creation;
    if (modification)
        m_header.modificationDate = *modification;
    if (backup)
        m_header.backupDate = *backup;
    return true;
}

bool PdbFile::dates(uint32_t* creation, uint32_t* modification, uint32_t* backup) const {
    m_header.readDates(creation, modification, backup);
    return true;
}

PdbFile::Reload PdbFile::reload(bool closeAfter) {
    if (!(m_flags & kDbOpenCloseBetween) || m_inMemory)
        return Reload::Unchanged;
    if (!ensureOpen())
        return Reload::Failed;
    uint8_t head[kPdbHeaderCopySize];
    Reload result = Reload::Unchanged;
    PdbHeader stored;
    if (!readAt(0, head, kPdbHeaderCopySize) || !stored.parse(head, kPdbHeaderCopySize)) {
        result = Reload::Failed;
    } else if (stored.modificationDate != m_header.modificationDate) {
        if (m_recordsOut) {
            // Records out point into the held data: nothing is freed.
            result = Reload::Refused;
        } else {
            freeRecordData();
            m_count = 0;
            result = readHeader() ? Reload::Reloaded : Reload::Failed;
            if (result == Reload::Failed)
                m_noSave = true;
        }
    }
    if (closeAfter && m_file)
        m_file->close();
    return result;
}

bool PdbFile::reloadIfChanged(bool closeAfter) {
    return reload(closeAfter) == Reload::Reloaded;
}

bool PdbFile::save() {
    if (m_loadMode != kLoadAll)
        return false;
    switch (reload(false)) {
    case Reload::Reloaded:
        // Someone else wrote the file: it was reloaded and is not overwritten.
        closeBetweenUses();
        return true;
    case Reload::Refused:
    case Reload::Failed:
        // Nothing is written over a file that could not be compared or
        // reloaded, nor while records out hold the old data.
        closeBetweenUses();
        return false;
    case Reload::Unchanged:
        break;
    }
    if (m_inMemory || !ensureOpen())
        return false;

    uint64_t total = kPdbHeaderSize + 8ull * m_count + 2;
    for (uint32_t i = 0; i < m_count; ++i)
        total += m_records.at(i).size;
    if (total > kLargestFile) {
        closeBetweenUses();
        return false;
    }
    if (!m_replaceOnSave && !m_file->truncate(static_cast<int64_t>(total))) {
        closeBetweenUses();
        return false;
    }
    uint8_t* buffer = new (std::nothrow) uint8_t[total];
    if (!buffer) {
        closeBetweenUses();
        return false;
    }
    PdbHeader header = m_header;
    header.modificationDate = databaseTimeNow();
    header.serialize(buffer);
    writeBigEndian32(buffer + 72, 0);
    writeBigEndian16(buffer + 76, static_cast<uint16_t>(m_count));
    uint64_t offset = kPdbHeaderSize + 8ull * m_count + 2;
    uint8_t* entry = buffer + kPdbHeaderSize;
    for (uint32_t i = 0; i < m_count; ++i, entry += 8) {
        const PdbRecordEntry& record = m_records.at(i);
        writeBigEndian32(entry, static_cast<uint32_t>(offset));
        entry[4] = record.attributes;
        entry[5] = static_cast<uint8_t>(record.uniqueId >> 16);
        entry[6] = static_cast<uint8_t>(record.uniqueId >> 8);
        entry[7] = static_cast<uint8_t>(record.uniqueId);
        offset += record.size;
    }
    entry[0] = entry[1] = 0;
    uint8_t* data = entry + 2;
    for (uint32_t i = 0; i < m_count; ++i) {
        const PdbRecordEntry& record = m_records.at(i);
        if (record.size)
            std::memcpy(data, record.data, record.size);
        data += record.size;
    }
    bool ok = false;
    if (m_replaceOnSave) {
        ok = replaceFile(buffer, static_cast<uint32_t>(total));
    } else {
        ok = m_file->seek(0, FILE_BEGIN) == 0 &&
             m_file->write(buffer, static_cast<uint32_t>(total)) == total;
        if (ok)
            ok = m_file->flush();
    }
    delete[] buffer;
    if (ok)
        m_header.modificationDate = header.modificationDate;
    closeBetweenUses();
    return ok;
}

// ---------------------------------------------------------------------------
// Opening

bool PdbFile::replaceFile(const uint8_t* bytes, uint32_t size) {
    EncodedString target;
    if (m_path.isEmpty() || !toPlatformPath(m_path, target))
        return false;
    std::u16string path(target.wideText());
    path += u".tmp";
    EncodedString temporary(path.c_str());
    Win32File file;
    if (!file.open(temporary, kOpenWrite | kOpenCreateAlways))
        return false;
    bool ok = file.write(bytes, size) == size && file.flush();
    file.close();
    if (ok)
        ok = ::MoveFileExW(path.c_str(), target.wideText(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
        ::DeleteFileW(path.c_str());
        return false;
    }
    // The handle held names the old file, which the rename replaced.
    m_file->close();
    return (m_flags & kDbOpenCloseBetween) || ensureOpen();
}

RecordDatabase* openRecordDatabase(const EncodedString* path, uint32_t flags, uint32_t creator,
                                   uint32_t type, int32_t* error) {
    int32_t status = kDatabaseOk;
    auto finish = [error, &status](RecordDatabase* database) {
        if (error)
            *error = status;
        return database;
    };
    const bool annotation = type == fourCC("BPAR");
    if (!annotation && path && !(flags & kDbOpenInMemory)) {
        RecordDatabase* mapped = openMappedPdbFile(*path, flags, &status);
        if (mapped)
            return finish(mapped);
        if (status == kDatabaseNotRecordDatabase && !(flags & kDbOpenMayCreate))
            return finish(nullptr);
    }
    const uint8_t loadMode =
        (flags & kDbOpenWrite) || annotation ? PdbFile::kLoadAll : PdbFile::kLoadOnDemand;
    const bool readOnly = !(flags & kDbOpenWrite);
    if (flags & kDbOpenInMemory) {
        auto* database = new (std::nothrow) PdbFile(nullptr, PdbFile::kLoadAll);
        if (!database) {
            status = kDatabaseOutOfMemory;
            return finish(nullptr);
        }
        database->startNew(type, creator);
        database->setOpenState(readOnly, true, flags, nullptr);
        status = kDatabaseOk;
        return finish(database);
    }
    if (!path) {
        status = kDatabaseCannotOpen;
        return finish(nullptr);
    }
    auto* file = new (std::nothrow) Win32File();
    if (!file) {
        status = kDatabaseOutOfMemory;
        return finish(nullptr);
    }
    if (!file->open(*path, flags & kPlatformFlagBits)) {
        delete file;
        status = kDatabaseCannotOpen;
        return finish(nullptr);
    }
    auto* database = new (std::nothrow) PdbFile(file, loadMode);
    if (!database) {
        file->close();
        delete file;
        status = kDatabaseOutOfMemory;
        return finish(nullptr);
    }
    database->setOpenState(readOnly, false, flags, path);
    if (!(flags & kDbOpenReadHeader)) {
        database->startNew(type, creator);
    } else if (!database->readHeader()) {
        if (flags & (kDbOpenMayCreate | kDbOpenMayCreateAlt)) {
            database->startNew(type, creator);
        } else {
            database->discardChanges();
            delete database;
            status = kDatabaseNotRecordDatabase;
            return finish(nullptr);
        }
    } else if (creator && type) {
        uint32_t storedType = 0;
        uint32_t storedCreator = 0;
        database->headerInfo(nullptr, nullptr, nullptr, &storedType, &storedCreator);
        if (storedType != type || storedCreator != creator) {
            database->discardChanges();
            delete database;
            status = kDatabaseNotRecordDatabase;
            return finish(nullptr);
        }
    }
    if (flags & kDbOpenCloseBetween)
        database->closeFile();
    status = kDatabaseOk;
    return finish(database);
}
