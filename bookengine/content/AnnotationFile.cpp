/*
 * Stores marks, reading places, texts and settings as records of a PDB container, each record
 * being a big-endian tag, a payload length and the payload. Records point to one another by unique
 * id, and larger values sit in DATA records whose ids are held in words of a header or mark.
 * Access goes through one shared selection, so a pointer handed out lasts only until the next call
 * that selects, writes or releases. An open call must succeed before the rest is of use, and
 * save() writes the result. The uint8_t status functions return 0 on success, while the open calls
 * return a nonzero or true value on failure.
 */
#include "bookengine/content/AnnotationFile.h"

#include <cstring>
#include <new>
#include <string>

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/PdbFile.h"
#include "bookengine/base/Win32File.h"
#include "bookengine/content/ContentSource.h"

namespace {

constexpr uint32_t kTagBPAR = fourCC("BPAR");
constexpr uint32_t kTagGPAR = fourCC("GPAR");
constexpr uint32_t kTagBKMK = fourCC("BKMK");
constexpr uint32_t kTagDATA = fourCC("DATA");
constexpr uint32_t kCreatorVELA = fourCC("VELA");

// Payload lengths, without the 8 bytes of tag and length before them. Each is the last field's
// offset plus 4: 88 + 4 for the header and 48 + 4 for a mark.
constexpr uint32_t kHeaderLength = 92;
constexpr uint32_t kMarkLength = 52;
// Fields from this offset up are the ones upgradeRecords fills in when it lengthens a mark.
constexpr uint32_t kOldMarkLength = 36;
// Asks putRecord to choose the place of a new record itself; it is not a real index.
constexpr uint32_t kNewIndex = 0xFFFF;

// Payload offsets of a mark.
constexpr uint32_t kFieldStart = 0;
// The word at 4, between the start and this one, is the mark's end. Start, page position, view
// position and the group bit of the kind decide the sort order, so changing one in place would
// break the binary search over marks.
constexpr uint32_t kFieldPagePosition = 8;
constexpr uint32_t kFieldViewPosition = 12;
constexpr uint32_t kFieldStyle = 16;
constexpr uint32_t kFieldKind = 20;
// From here on the words are references, not values: each holds the id of a DATA record, except
// the linked field, which holds the id of another mark. kNoRecordRef stands for nothing stored.
constexpr uint32_t kFieldExcerpt = 24;
constexpr uint32_t kFieldNote = 28;
constexpr uint32_t kFieldPlace = 32;
constexpr uint32_t kFieldDrawing = 36;
constexpr uint32_t kFieldLinked = 40;
constexpr uint32_t kFieldOldAddress = 44;
constexpr uint32_t kFieldAddress = 48;

// The header of a new book file, and the defaults an extension writes at
// or beyond the old length (28 is reserved and left as it is).
struct HeaderField {
    uint32_t offset;
    uint32_t value;
};
// Covers every word from 0 to 88, so a new header has no unset bytes when open() writes the whole
// table into it.
constexpr HeaderField kHeaderDefaults[] = {
    {0, ~0u},  {4, 0},    {8, ~0u},  {12, ~0u}, {16, ~0u}, {20, 127}, {24, ~0u}, {28, 0},
    {32, ~0u}, {36, ~0u}, {40, ~0u}, {44, ~0u}, {48, 0},   {52, 0},   {56, ~0u}, {60, ~0u},
    {64, ~0u}, {68, ~0u}, {72, ~0u}, {76, 0},   {80, 0},   {84, ~0u}, {88, ~0u},
};

// Tells whether a field lies inside a record of this size, counting the 8 bytes before the
// payload. The sum is made in 64 bits so a huge offset cannot wrap. For a 60-byte mark, offset 48
// with width 4 needs exactly 60 and fits; offset 52 needs 64 and does not.
bool fits(uint32_t size, uint32_t offset, uint32_t width) {
    return static_cast<uint64_t>(size) >= 8ull + offset + width;
}

// Adds the 8 leading bytes and rounds up to a multiple of 4: a payload of 5 gives 16, one of 52
// gives 60. The record may thus be longer than its payload, so the true length must be read from
// its second word.
uint32_t roundedRecordSize(uint32_t length) {
    return static_cast<uint32_t>((8ull + length + 3) & ~3ull);
}

// A word of a record's bytes; 0 past its end.
uint32_t wordAt(const uint8_t* data, uint32_t size, uint32_t offset) {
    return static_cast<uint64_t>(offset) + 4 <= size ? readBigEndian32(data + offset) : 0;
}

// The record order: the header first, other records before the marks,
// marks of group 0 by start and page position, then those of group 1 by
// view and page position (all unsigned). Records are read within their size.
int16_t compareRecordsForOrder(const uint8_t* a, uint32_t sizeA, const uint8_t* b, uint32_t sizeB) {
    // A record too short to hold its tag yields 0 here and so counts as one of the other records,
    // neither header nor mark.
    const uint32_t tagA = wordAt(a, sizeA, 0);
    const uint32_t tagB = wordAt(b, sizeB, 0);
    if (tagA == kTagBPAR)
        return tagB == kTagBPAR ? 0 : -1;
    if (tagB == kTagBPAR)
        return 1;
    // Records that are neither header nor mark compare as equal to one another; their mutual order
    // carries no meaning, only their place ahead of the marks does.
    if (tagA != kTagBKMK)
        return tagB == kTagBKMK ? -1 : 0;
    if (tagB != kTagBKMK)
        return 1;
    const uint32_t groupA = wordAt(a, sizeA, 8 + kFieldKind) & kMarkGroup1;
    const uint32_t groupB = wordAt(b, sizeB, 8 + kFieldKind) & kMarkGroup1;
    if (groupA != groupB)
        return groupA ? 1 : -1;
    // The first key depends on the group, the second is shared. Two group 0 marks starting at 100
    // with page positions 3 and 7 are told apart by the second key, and the one with 3 comes
    // first.
    const uint32_t keys[2] = {groupA ? kFieldViewPosition : kFieldStart, kFieldPagePosition};
    for (uint32_t key : keys) {
        const uint32_t va = wordAt(a, sizeA, 8 + key);
        const uint32_t vb = wordAt(b, sizeB, 8 + key);
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

bool platformPath(const EncodedString& path, std::u16string& out) {
    EncodedString converted;
    if (!toPlatformPath(path, converted))
        return false;
    out = converted.wideText();
    return true;
}

bool exists(const std::u16string& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Gives the 64-bit last write time, or 0 if it cannot be read, which makes such a file count as
// the oldest in asideName.
uint64_t writeTime(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// The name a file is kept aside under: the first of three that is free,
// else the oldest of them (which is removed).
bool asideName(const std::u16string& path, std::u16string& out) {
    std::u16string stem = path;
    std::u16string suffix = u".bak";
    // The aside number goes before the .pws ending: novel.pws becomes novel.pws.bak, then
    // novel.2.pws.bak, then novel.3.pws.bak. Another name keeps its ending in the stem, so a.dat
    // becomes a.dat.bak, then a.dat.2.bak. The match is case-sensitive and needs at least one
    // character before the ending.
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, u".pws") == 0) {
        stem.resize(stem.size() - 4);
        suffix = u".pws.bak";
    }
    const std::u16string names[3] = {stem + suffix, stem + u".2" + suffix, stem + u".3" + suffix};
    uint32_t oldest = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        if (!exists(names[i])) {
            out = names[i];
            return true;
        }
        // The comparison is strict, so of equally old files the one with the lower number is given
        // up.
        if (writeTime(names[i]) < writeTime(names[oldest]))
            oldest = i;
    }
    // The name must be free before it is handed out, because keepFileAside moves without
    // permission to replace an existing file.
    if (!::DeleteFileW(names[oldest].c_str()))
        return false;
    out = names[oldest];
    return true;
}

bool copyFile(const std::u16string& from, const std::u16string& to) {
    Win32File source;
    Win32File target;
    if (!source.open(EncodedString(from.c_str()), kOpenRead | kOpenExisting | kOpenShareRead) ||
        !target.open(EncodedString(to.c_str()), kOpenWrite | kOpenCreateAlways))
        return false;
    uint8_t buffer[65536];
    for (;;) {
        const uint32_t got = source.read(buffer, sizeof buffer);
        if (got == 0)
            break;
        // A short write counts as failure; the caller then deletes the incomplete target.
        if (target.write(buffer, got) != got)
            return false;
    }
    return target.flush();
}

void setKept(EncodedString* kept, const std::u16string& name) {
    if (kept)
        *kept = EncodedString(name.c_str());
}

} // namespace

// Moves the file out of the way under a free aside name and reports that name through kept, which
// may be null. Returns true on success. A file that does not exist is also a success, and kept is
// then left unchanged.
bool keepFileAside(const EncodedString& path, EncodedString* kept) {
    std::u16string from;
    std::u16string to;
    if (!platformPath(path, from))
        return false;
    if (!exists(from))
        return true;
    // With flags of 0 the move neither replaces an existing target nor copies to another volume;
    // the aside name is in the same directory, so a plain rename is enough.
    if (!asideName(from, to) || !::MoveFileExW(from.c_str(), to.c_str(), 0))
        return false;
    setKept(kept, to);
    return true;
}

// Like keepFileAside, but the original stays where it is and its bytes are copied. A copy that
// fails partway is deleted, so that a truncated file is not taken for a usable one later.
bool copyFileAside(const EncodedString& path, EncodedString* kept) {
    std::u16string from;
    std::u16string to;
    if (!platformPath(path, from))
        return false;
    if (!exists(from))
        return true;
    if (!asideName(from, to) || !copyFile(from, to)) {
        ::DeleteFileW(to.c_str());
        return false;
    }
    setKept(kept, to);
    return true;
}

// Lifetime.

AnnotationFile::~AnnotationFile() {
    // The listener is told before close(), while the records are still open.
    if (m_listener)
        m_listener->annotationFileDestroyed(this);
    close();
}

void AnnotationFile::release() {
    // Drops one reference and destroys the object with the last one, so the object must have been
    // made with new and must not be touched by the caller afterwards.
    if (--m_references == 0)
        delete this;
}

void AnnotationFile::close() {
    // Must come before the delete, since the selected record is handed back to m_records.
    releaseSelection();
    delete m_records;
    m_records = nullptr;
}

// Names.

bool AnnotationFile::pathForBook(const EncodedString& location, EncodedString& path) {
    // Builds the annotation path by replacing the book's extension with .pws, or adding it when
    // there is none. Returns true on failure, unlike databaseNameForBook below.
    WideString text;
    if (!location.isOk() || !text.assign(location))
        return true;
    uint32_t separator = 0;
    uint32_t dot = text.length();
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        if (c == '/' || c == '\\') {
            separator = i + 1;
            // A dot found in a directory name is forgotten at the next separator. For dir.v2/novel
            // the dot at 6 characters or fewer is dropped and the result is dir.v2/novel.pws; for
            // dir.v2/novel.txt the later dot at index 12 is used instead.
            dot = text.length();
        } else if (c == '.' && i >= separator) {
            dot = i;
        }
    }
    WideString result;
    text.substring(result, 0, dot);
    if (!result.append(u".pws", 4) || !result.toEncodedString(path))
        return true;
    return !path.isOk();
}

bool AnnotationFile::databaseNameForBook(const EncodedString& bookName, EncodedString& name) {
    const uint32_t n = bookName.length();
    char buffer[32] = {};
    // The name buffer has 32 bytes including the final zero, so at most 27 bytes of the book name
    // are kept ahead of the 4-byte suffix. A name of 27 bytes fits whole (27 + 4 = 31); one of 28
    // is cut to 27.
    const uint32_t at = n + 4 > 31 ? 27 : n;
    std::memcpy(buffer, bookName.data(), at);
    std::memcpy(buffer + at, "_PAR", 4);
    name.setText(reinterpret_cast<const uint8_t*>(buffer),
                 static_cast<uint32_t>(std::strlen(buffer)), 1252);
    return name.isOk();
}

// Opening.

int32_t AnnotationFile::openContainer(const EncodedString& path, uint32_t type) {
    // Opens or creates the container and sets m_records only on success. An existing file must
    // have a readable header with the wanted type and creator; only an empty file is started
    // afresh.
    auto* file = new (std::nothrow) Win32File();
    if (!file)
        return kDatabaseOutOfMemory;
    // The hidden attribute has no effect on this platform.
    const uint32_t flags = kOpenRead | kOpenWrite | kOpenAlways | kOpenHidden;
    if (!file->open(path, flags)) {
        delete file;
        return kDatabaseCannotOpen;
    }
    // The size is what later tells a file just created, or empty, from one with foreign contents:
    // both fail readHeader.
    const int64_t size = file->size();
    auto* records = new (std::nothrow) PdbFile(file, PdbFile::kLoadAll);
    if (!records) {
        delete file;
        return kDatabaseOutOfMemory;
    }
    // From here on the error paths delete only records, which has taken over the file object;
    // deleting file as well would free it twice.
    records->setOpenState(false, false, flags | kDbOpenWrite, &path);
    records->setReplaceOnSave(true);
    if (!records->readHeader()) {
        if (size > 0) {
            // Bytes that are no record file: kept, never written over.
            records->discardChanges();
            delete records;
            return kDatabaseNotRecordDatabase;
        }
        records->startNew(type, kCreatorVELA);
    } else {
        uint32_t storedType = 0;
        uint32_t creator = 0;
        records->headerInfo(nullptr, nullptr, nullptr, &storedType, &creator);
        if (storedType != type || creator != kCreatorVELA) {
            records->discardChanges();
            delete records;
            return kDatabaseNotRecordDatabase;
        }
    }
    m_records = records;
    return kDatabaseOk;
}

uint8_t AnnotationFile::open(const EncodedString& location, const uint8_t* bookName,
                             uint32_t length) {
    // Opens a book's annotation file for writing, creating it if needed, and returns 0 on success
    // or 1 on failure. A file of another kind is moved aside and a new one is started at the same
    // path. m_keptAside then holds the name it was moved to, so it is cleared first.
    close();
    m_readOnly = false;
    m_keptAside.clear();
    EncodedString path;
    if (location.errorCode() == kTextErrorMemory || pathForBook(location, path))
        return 1;
    int32_t status = openContainer(path, kTagBPAR);
    // A file whose header record is of another kind is no annotation file
    // either.
    uint32_t headerLength = 0;
    // An empty container passes this check, because its header record is added further down.
    if (status == kDatabaseOk && m_records->recordCount() > 0 &&
        !loadRecord(0, kTagBPAR, &headerLength)) {
        m_records->discardChanges();
        // The container is closed before the file is moved aside by its path below.
        close();
        status = kDatabaseNotRecordDatabase;
    }
    if (status == kDatabaseNotRecordDatabase) {
        if (!keepFileAside(path, &m_keptAside))
            return 1;
        // The path is free now, so this second attempt creates an empty file and ends in startNew.
        status = openContainer(path, kTagBPAR);
    }
    if (status != kDatabaseOk || !m_records)
        return 1;
    // Taken before anything is inserted; the upgrade and the defaults depend on whether a header
    // record was already there.
    const bool isNew = m_records->recordCount() == 0;
    if (bookName) {
        EncodedString text;
        text.setText(bookName, length, 1252);
        EncodedString name;
        if (databaseNameForBook(text, name)) {
            // The buffer is zero-filled because all 32 bytes are compared, including those after
            // the text. The name is set only when it differs from the stored one.
            char wanted[32] = {};
            std::memcpy(wanted, name.data(), name.length() < 31 ? name.length() : 31);
            if (std::memcmp(wanted, m_records->name(), 32) != 0)
                m_records->setName(wanted);
        }
    }
    if (isNew) {
        // The header reference together with an empty container makes putRecord insert at index 0,
        // where every header access expects the record.
        uint32_t ref = kHeaderRecordRef;
        if (putRecord(&ref, kTagBPAR, kNewIndex, kHeaderLength) != 0) {
            close();
            return 1;
        }
        // putRecord leaves its record selected and writable, so the payload can be filled directly
        // here. The selection has to be released once that is done.
        uint8_t* payload = selectedPayload();
        for (const HeaderField& field : kHeaderDefaults)
            writeBigEndian32(payload + field.offset, field.value);
        releaseSelection();
    }
    upgradeRecords();
    m_readOnly = false;
    m_location = location;
    return 0;
}

// Returns true on failure, as openExisting does; a source that is null or has no location counts
// as failure.
bool AnnotationFileBase::openFor(ContentSource* source, bool readOnly) {
    EncodedString location;
    if (!source || !source->location(location))
        return true;
    return openExisting(location, readOnly);
}

bool AnnotationFile::openExisting(const EncodedString& location, bool readOnly) {
    // Opens only a file that is already there: it creates nothing, moves nothing aside and does
    // not lengthen old records. In a shorter header the newer fields therefore cannot be read, and
    // getters built on headerWord give their fallback. Returns true on failure.
    close();
    EncodedString path;
    if (location.errorCode() == kTextErrorMemory || pathForBook(location, path))
        return true;
    auto* file = new (std::nothrow) Win32File();
    if (!file)
        return true;
    const uint32_t flags = readOnly ? (kOpenRead | kOpenExisting | kOpenShareRead)
                                    : (kOpenRead | kOpenWrite | kOpenExisting);
    if (!file->open(path, flags)) {
        delete file;
        return true;
    }
    auto* records = new (std::nothrow) PdbFile(file, PdbFile::kLoadAll);
    if (!records) {
        delete file;
        return true;
    }
    records->setOpenState(readOnly, false, flags | (readOnly ? 0 : kDbOpenWrite), &path);
    records->setReplaceOnSave(true);
    uint32_t type = 0;
    uint32_t creator = 0;
    // The comma expression runs headerInfo only after readHeader has succeeded, so type and
    // creator are filled in before they are compared.
    if (!records->readHeader() || (records->headerInfo(nullptr, nullptr, nullptr, &type, &creator),
                                   type != kTagBPAR || creator != kCreatorVELA)) {
        records->discardChanges();
        delete records;
        return true;
    }
    m_records = records;
    uint32_t length = 0;
    // A container without a valid header record at index 0 is refused, including an empty one.
    if (!loadRecord(0, kTagBPAR, &length)) {
        m_records->discardChanges();
        close();
        return true;
    }
    releaseSelection();
    m_readOnly = readOnly;
    m_location = location;
    return false;
}

bool AnnotationFile::save() {
    // Returns false, with nothing written, when no file is open or it was opened read-only.
    if (!m_records || m_readOnly)
        return false;
    releaseSelection();
    return m_records->save();
}

// Record access.

bool AnnotationFile::indexOfRef(uint32_t ref, uint32_t* index) {
    // Turns a reference into the record's present index. The header reference always means index
    // 0, whatever unique id that record has; other references are looked up by id, because indexes
    // shift when records are inserted or deleted.
    if (!m_records || ref == kNoRecordRef)
        return false;
    if (ref == kHeaderRecordRef) {
        *index = 0;
        return m_records->recordCount() > 0;
    }
    return m_records->findRecordByUniqueId(ref, index);
}

void AnnotationFile::releaseSelection() {
    // Hands the selected record back and forgets everything cached about it. Pointers from
    // loadRecord, getUnits or selectedPayload are invalid after this. It may be called with
    // nothing selected.
    if (m_selection && m_records)
        m_records->releaseRecord(m_selection);
    m_selection = nullptr;
    m_selectionData = nullptr;
    m_unitBuffer.clear();
    m_selectedId = kNoRecordRef;
    m_selectedIndex = -1;
    m_selectedTag = kNoRecordRef;
}

uint8_t* AnnotationFile::selectedPayload() {
    // Null unless a record is selected for writing, so a read-only selection cannot be altered
    // through this pointer.
    return m_selection && m_selectionData && !m_selectionReadOnly ? m_selectionData + 8 : nullptr;
}

uint8_t AnnotationFile::selectRecord(uint32_t ref, uint32_t offset, uint32_t width, bool writable,
                                     uint32_t tag) {
    // Makes a record current and checks that the field at offset is really there; returns 0 on
    // success. The caller may then use m_selectionData + 8 + offset for width bytes. On failure
    // nothing is selected, except that without an open file it returns at once.
    if (!m_records)
        return 1;
    // Keeps the present selection if record, tag and access mode match and the field fits, so that
    // reading several fields in a row fetches the record once. The header reference is matched by
    // index, since m_selectedId holds the record's actual unique id.
    if (ref != kNoRecordRef && m_selection && m_selectionData &&
        (ref == m_selectedId || (ref == kHeaderRecordRef && m_selectedIndex == 0)) &&
        m_selectedTag == tag && m_selectionReadOnly == !writable &&
        fits(m_selection->size(), offset, width) &&
        readBigEndian32(m_selectionData + 4) >= static_cast<uint64_t>(offset) + width)
        return 0;
    releaseSelection();
    uint32_t index = 0;
    uint32_t size = 0;
    // Checking the size first also guarantees that the tag and length words read below exist.
    if (!indexOfRef(ref, &index) || !m_records->recordSize(index, &size) ||
        !fits(size, offset, width))
        return 1;
    m_selection = m_records->getRecord(index, writable);
    m_selectionReadOnly = !writable;
    if (!m_selection || !m_selection->data()) {
        releaseSelection();
        return 1;
    }
    m_selectionData = const_cast<uint8_t*>(m_selection->data());
    m_selectedIndex = static_cast<int32_t>(index);
    m_records->recordInfo(index, nullptr, &m_selectedId);
    m_selectedTag = readBigEndian32(m_selectionData);
    // The stored payload length counts as well as the record size. In a mark with a payload of 36,
    // the field at 40 is refused because 40 + 4 exceeds 36, even if the record had spare bytes.
    if (m_selectedTag != tag ||
        readBigEndian32(m_selectionData + 4) < static_cast<uint64_t>(offset) + width) {
        releaseSelection();
        return 1;
    }
    return 0;
}

const uint8_t* AnnotationFile::loadRecord(uint32_t index, uint32_t tag, uint32_t* length) {
    // Selects a whole record for reading and returns its payload, with the payload length in
    // length. The old selection is dropped even when this fails, so pointers obtained earlier are
    // lost either way. Returns null, with length 0, for a bad index, another tag or a stored
    // length that exceeds the record.
    releaseSelection();
    if (length)
        *length = 0;
    if (!m_records || index >= m_records->recordCount())
        return nullptr;
    m_selection = m_records->getRecord(index, false);
    m_selectionReadOnly = true;
    if (!m_selection || !m_selection->data() || m_selection->size() < 8) {
        releaseSelection();
        return nullptr;
    }
    m_selectionData = const_cast<uint8_t*>(m_selection->data());
    m_selectedIndex = static_cast<int32_t>(index);
    m_records->recordInfo(index, nullptr, &m_selectedId);
    m_selectedTag = readBigEndian32(m_selectionData);
    const uint32_t payload = readBigEndian32(m_selectionData + 4);
    // The size was checked to be at least 8 above, so the subtraction cannot wrap. A record longer
    // than its payload is accepted, as rounding makes that normal.
    if (m_selectedTag != tag || m_selection->size() - 8 < payload) {
        releaseSelection();
        return nullptr;
    }
    if (length)
        *length = payload;
    return m_selectionData + 8;
}

const uint8_t* AnnotationFile::loadRecordByRef(uint32_t ref, uint32_t tag, uint32_t* length) {
    uint32_t index = 0;
    if (!indexOfRef(ref, &index)) {
        releaseSelection();
        if (length)
            *length = 0;
        return nullptr;
    }
    return loadRecord(index, tag, length);
}

uint32_t AnnotationFile::tagAt(uint32_t index) {
    // Reads the tag without touching the shared selection; kNoRecordRef means the record is
    // missing or too short.
    if (!m_records || index >= m_records->recordCount())
        return kNoRecordRef;
    PdbRecord* record = m_records->getRecord(index, false);
    uint32_t tag = kNoRecordRef;
    if (record && record->data() && record->size() >= 4)
        tag = readBigEndian32(record->data());
    m_records->releaseRecord(record);
    return tag;
}

uint8_t AnnotationFile::readU32(uint32_t ref, uint32_t tag, uint32_t offset, uint32_t* value) {
    // Leaves *value untouched on failure. headerWord and the mark getters depend on this, setting
    // their default beforehand and ignoring the status.
    if (selectRecord(ref, offset, 4, false, tag) != 0)
        return 1;
    *value = readBigEndian32(m_selectionData + 8 + offset);
    return 0;
}

uint8_t AnnotationFile::writeU32(uint32_t ref, uint32_t tag, uint32_t offset, uint32_t value) {
    if (selectRecord(ref, offset, 4, true, tag) != 0)
        return 1;
    uint8_t bytes[4];
    writeBigEndian32(bytes, value);
    // The write goes through the record object and the selection is then released, so a payload
    // pointer held by the caller does not survive even a single-word write.
    const bool ok = m_selection->write(8 + offset, bytes, 4);
    releaseSelection();
    return ok ? 0 : 1;
}

uint8_t AnnotationFile::readByte(uint32_t offset, uint8_t* value) {
    // Byte fields exist only in the settings header; the GPAR tag makes this fail on a book's
    // annotation file.
    if (selectRecord(kHeaderRecordRef, offset, 1, false, kTagGPAR) != 0)
        return 1;
    *value = m_selectionData[8 + offset];
    return 0;
}

uint8_t AnnotationFile::writeByte(uint32_t offset, uint8_t value) {
    if (selectRecord(kHeaderRecordRef, offset, 1, true, kTagGPAR) != 0)
        return 1;
    const bool ok = m_selection->write(8 + offset, &value, 1);
    releaseSelection();
    return ok ? 0 : 1;
}

uint8_t AnnotationFile::putRecord(uint32_t* ref, uint32_t tag, uint32_t index, uint32_t length) {
    // Creates, resizes or deletes a record, depending on *ref and length. On success with a
    // nonzero length the record stays selected for writing, with tag and length set; the caller
    // fills the payload and releases it. New payload bytes are not given values here.
    if (!m_records)
        return 1;
    releaseSelection();
    // A length of 0 means deletion. The reference is cleared even if the deletion fails, and no
    // record is selected afterwards, so callers must not fill a payload.
    if (length == 0) {
        const uint8_t status = deleteRecord(*ref, tag);
        *ref = kNoRecordRef;
        return status;
    }
    // Keeps 8 + length + 3 within 32 bits for the rounded size.
    if (length > 0xFFFFFFFFu - 11)
        return 1;
    const uint32_t size = roundedRecordSize(length);
    uint32_t at = 0;
    if (*ref == kNoRecordRef) {
        // A record without a given place goes right behind the header, or to 0 in an empty
        // container. Data records thus stay ahead of the marks and keep the sort order, but each
        // insertion moves the marks up by one index.
        at = index == kNewIndex ? (m_records->recordCount() ? 1 : 0) : index;
        m_selection = m_records->insertRecord(at, size);
        if (!m_selection)
            return 1;
        at = m_selection->index();
        // The unique id goes back to the caller as the new reference; it stays valid when the
        // index changes.
        m_records->recordInfo(at, nullptr, ref);
    } else if (*ref == kHeaderRecordRef && m_records->recordCount() == 0) {
        m_selection = m_records->insertRecord(0, size);
        if (!m_selection)
            return 1;
        uint8_t bytes[4];
        writeBigEndian32(bytes, tag);
        m_selection->write(0, bytes, 4);
    } else {
        if (!indexOfRef(*ref, &at))
            return 1;
        PdbRecord* record = m_records->getRecord(at, true);
        // An existing record is resized only if it already has the expected tag, so a stale
        // reference cannot turn a record of another kind into this one.
        const bool same = record && record->data() && record->size() >= 4 &&
                          readBigEndian32(record->data()) == tag;
        m_records->releaseRecord(record);
        if (!same || !m_records->resizeRecord(at, size))
            return 1;
        // Fetched again after resizing, so that the data pointer taken below belongs to the
        // resized record.
        m_selection = m_records->getRecord(at, true);
        if (!m_selection)
            return 1;
    }
    m_selectionReadOnly = false;
    m_selectionData = m_selection->writableData();
    if (!m_selectionData) {
        releaseSelection();
        return 1;
    }
    writeBigEndian32(m_selectionData, tag);
    writeBigEndian32(m_selectionData + 4, length);
    m_selectedIndex = static_cast<int32_t>(at);
    m_records->recordInfo(at, nullptr, &m_selectedId);
    m_selectedTag = tag;
    return 0;
}

uint8_t AnnotationFile::putRecordBytes(uint32_t* ref, uint32_t tag, uint32_t index,
                                       const uint8_t* bytes, uint32_t length) {
    // The source bytes must not lie in the selected record or the unit buffer: putRecord releases
    // both before they are copied.
    const uint8_t status = putRecord(ref, tag, index, length);
    if (status == 0 && length) {
        std::memcpy(m_selectionData + 8, bytes, length);
        releaseSelection();
    }
    return status;
}

uint8_t AnnotationFile::deleteRecord(uint32_t ref, uint32_t tag) {
    if (!m_records)
        return 1;
    // Having nothing to delete is a success, which lets callers pass on empty reference fields
    // without testing them.
    if (ref == kNoRecordRef)
        return 0;
    releaseSelection();
    uint32_t index = 0;
    if (!indexOfRef(ref, &index))
        return 1;
    PdbRecord* record = m_records->getRecord(index, false);
    // The tag must match, so a reference of the wrong kind deletes nothing and returns 1.
    // deleteMark depends on this to spare linked marks.
    const bool other =
        record && record->data() && record->size() >= 4 && readBigEndian32(record->data()) != tag;
    m_records->releaseRecord(record);
    if (!record || other)
        return 1;
    return m_records->deleteRecord(index) ? 0 : 1;
}

bool AnnotationFile::growRecord(uint32_t index, uint32_t minimumLength, uint32_t* oldLength,
                                uint32_t* tag, uint32_t wantedTag) {
    *tag = tagAt(index);
    if (*tag != wantedTag)
        return false;
    PdbRecord* record = m_records->getRecord(index, false);
    if (!record || !record->data() || record->size() < 8) {
        m_records->releaseRecord(record);
        return false;
    }
    *oldLength = readBigEndian32(record->data() + 4);
    m_records->releaseRecord(record);
    if (minimumLength <= *oldLength)
        return false;
    releaseSelection();
    if (!m_records->resizeRecord(index, minimumLength + 8))
        return false;
    record = m_records->getRecord(index, true);
    if (!record)
        return false;
    uint8_t bytes[4];
    // The stored length has to follow the new size, or selectRecord would go on refusing the added
    // fields.
    writeBigEndian32(bytes, minimumLength);
    const bool ok = record->write(4, bytes, 4);
    m_records->releaseRecord(record);
    return ok;
}

bool AnnotationFile::upgradeRecords() {
    // Lengthens old marks and headers and gives the added fields their defaults. Nothing is
    // inserted or deleted, so the indexes stay valid during the loop. Returns whether any record
    // was lengthened.
    if (!m_records)
        return false;
    bool changed = false;
    for (uint32_t i = 0; i < m_records->recordCount(); ++i) {
        uint32_t old = 0;
        uint32_t tag = 0;
        if (growRecord(i, kMarkLength, &old, &tag, kTagBKMK)) {
            changed = true;
            uint32_t id = 0;
            m_records->recordInfo(i, nullptr, &id);
            // Only fields beyond the old length are set. With an old payload of 40, the word at 36
            // is kept and those at 40, 44 and 48 become kNoRecordRef.
            for (uint32_t offset = kOldMarkLength; offset < kMarkLength; offset += 4)
                if (offset >= old)
                    writeU32(id, kTagBKMK, offset, kNoRecordRef);
        } else if (tag == kTagBPAR && growRecord(i, kHeaderLength, &old, &tag, kTagBPAR)) {
            changed = true;
            // Only the fields the old header did not hold get defaults.
            for (const HeaderField& field : kHeaderDefaults)
                if (field.offset >= old && field.offset != 28)
                    writeU32(kHeaderRecordRef, kTagBPAR, field.offset, field.value);
        }
    }
    releaseSelection();
    return changed;
}

// Data records.

uint8_t AnnotationFile::setDataBytes(uint32_t parentRef, uint32_t offset, const uint8_t* bytes,
                                     uint32_t length, uint32_t parentTag) {
    // Stores bytes in the DATA record that a parent's field refers to, creating it if the field is
    // empty. A length of 0 deletes that record and empties the field.
    uint32_t ref = kNoRecordRef;
    if (readU32(parentRef, parentTag, offset, &ref) != 0)
        return 1;
    if (putRecord(&ref, kTagDATA, kNewIndex, length) != 0)
        return 1;
    if (length) {
        std::memcpy(m_selectionData + 8, bytes, length);
        releaseSelection();
    }
    // The parent is written last, because only then is the id of a new record known. Until this
    // succeeds the field keeps its former reference.
    return writeU32(parentRef, parentTag, offset, ref);
}

uint8_t AnnotationFile::setDataUnits(uint32_t parentRef, uint32_t offset, const char16_t* units,
                                     uint32_t count, uint32_t parentTag) {
    // Twice the largest count allowed is 0xFFFFFFE0, which still fits 32 bits and putRecord's
    // limit.
    if (count > 0x7FFFFFF0u)
        return 1;
    // The units are copied before any record is touched, so units that came from getUnits may be
    // passed in. The high byte goes first: 0x0041 is stored as 00 41.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(units[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(units[i]);
    }
    return setDataBytes(parentRef, offset, bytes.data(), count * 2, parentTag);
}

const uint8_t* AnnotationFile::getDataBytes(uint32_t parentRef, uint32_t offset, uint32_t parentTag,
                                            uint32_t* length) {
    // Follows the reference in a parent's field and returns the data it leads to. An empty field,
    // a missing record and one without the DATA tag all give null with length 0.
    uint32_t ref = kNoRecordRef;
    if (length)
        *length = 0;
    if (readU32(parentRef, parentTag, offset, &ref) != 0)
        return nullptr;
    return loadRecordByRef(ref, kTagDATA, length);
}

const char16_t* AnnotationFile::unitsOf(const uint8_t* data, uint32_t length, bool bigEndian,
                                        uint32_t* count) {
    *count = length / 2;
    try {
        // One extra zero unit ends the text; it is not included in *count.
        m_unitBuffer.assign(*count + 1, 0);
    } catch (const std::bad_alloc&) {
        *count = 0;
        return nullptr;
    }
    for (uint32_t i = 0; i < *count; ++i) {
        const uint8_t high = bigEndian ? data[2 * i] : data[2 * i + 1];
        const uint8_t low = bigEndian ? data[2 * i + 1] : data[2 * i];
        m_unitBuffer[i] = static_cast<char16_t>((high << 8) | low);
    }
    return m_unitBuffer.data();
}

const char16_t* AnnotationFile::getUnits(uint32_t ref, uint32_t* count) {
    uint32_t length = 0;
    *count = 0;
    const uint8_t* data = loadRecordByRef(ref, kTagDATA, &length);
    if (!data)
        return nullptr;
    // An existing record too short for one unit gives a non-null pointer with a count of 0, which
    // sets it apart from a missing record. Such a pointer must not be read from, so callers have
    // to go by the count.
    if (length < 2)
        return reinterpret_cast<const char16_t*>(data);
    return unitsOf(data, length, true, count);
}

uint8_t AnnotationFile::setSettingsData(uint32_t offset, const uint8_t* bytes, uint32_t length) {
    return setDataBytes(kHeaderRecordRef, offset, bytes, length, kTagGPAR);
}

uint8_t AnnotationFile::putDataFromText(uint32_t* ref, const EncodedString& text) {
    return putRecordBytes(ref, kTagDATA, kNewIndex, text.data(), text.length());
}

bool AnnotationFile::getBigEndianText(uint32_t parentRef, uint32_t offset, uint32_t parentTag,
                                      WideString& out) {
    uint32_t ref = kNoRecordRef;
    if (readU32(parentRef, parentTag, offset, &ref) != 0)
        return false;
    uint32_t count = 0;
    const char16_t* units = getUnits(ref, &count);
    if (!units)
        return false;
    return out.assignUnits(count, units);
}

bool AnnotationFile::getLastBook(WideString& out) {
    out.setEmpty();
    // The text at 252 is used as it stands. If it is absent, the one at 40 is taken and
    // URL-encoded first. When neither works, out is left empty and the result is false.
    if (getLittleEndianText(252, out))
        return true;
    EncodedString old;
    EncodedString escaped;
    WideString units;
    if (getLittleEndianText(40, units) && units.toEncodedString(old) &&
        EncodedString::urlEncode(old, escaped) && out.assign(escaped))
        return true;
    out.setEmpty();
    return false;
}

bool AnnotationFile::getLittleEndianText(uint32_t offset, WideString& out) {
    // These texts belong to the settings record and have their low byte first, unlike the DATA
    // texts written by setDataUnits, so the two kinds of accessor must not be mixed on one field.
    uint32_t length = 0;
    const uint8_t* data = getDataBytes(kHeaderRecordRef, offset, kTagGPAR, &length);
    if (!data)
        return false;
    uint32_t count = 0;
    const char16_t* units = unitsOf(data, length, false, &count);
    return units && out.assignUnits(count, units);
}

uint8_t AnnotationFile::setLittleEndianText(uint32_t offset, const char16_t* units,
                                            uint32_t count) {
    if (count > 0x7FFFFFF0u)
        return 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        // The low byte comes first here: 0x0041 is stored as 41 00.
        bytes[2 * i] = static_cast<uint8_t>(units[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return setSettingsData(offset, bytes.data(), count * 2);
}

// Header fields.

namespace {

uint32_t headerWord(AnnotationFile& file, uint32_t offset, uint32_t fallback) {
    // The fallback stands whenever the read fails: no open file, a header of another tag, or one
    // too short for the field.
    uint32_t value = fallback;
    file.readU32(kHeaderRecordRef, kTagBPAR, offset, &value);
    return value;
}

} // namespace

// A place in the header: the text and view positions, then the view state,
// from the given offset of the header's BPAR record on.
const uint8_t* AnnotationFile::getPlace(uint32_t offset, uint32_t* textPosition,
                                        uint32_t* viewPosition, uint32_t* stateLength) {
    // A position that cannot be read leaves its output unchanged, so the caller should set a value
    // beforehand. The state pointer is read last, because reading another record would make it
    // invalid.
    readU32(kHeaderRecordRef, kTagBPAR, offset, textPosition);
    readU32(kHeaderRecordRef, kTagBPAR, offset + 4, viewPosition);
    return getDataBytes(kHeaderRecordRef, offset + 8, kTagBPAR, stateLength);
}

uint8_t AnnotationFile::setPlace(uint32_t offset, uint32_t textPosition, uint32_t viewPosition,
                                 const uint8_t* state, uint32_t stateLength) {
    // Uses three consecutive words: with offset 4 the positions are at 4 and 8 and the state
    // reference at 12. A failed write stops the sequence, but what was written before it remains.
    // A stateLength of 0 removes the stored state.
    if (writeU32(kHeaderRecordRef, kTagBPAR, offset, textPosition) ||
        writeU32(kHeaderRecordRef, kTagBPAR, offset + 4, viewPosition))
        return 1;
    return setDataBytes(kHeaderRecordRef, offset + 8, state, stateLength, kTagBPAR);
}

const uint8_t* AnnotationFile::getLastPlace(uint32_t* textPosition, uint32_t* viewPosition,
                                            uint32_t* stateLength) {
    return getPlace(4, textPosition, viewPosition, stateLength);
}

uint8_t AnnotationFile::setLastPlace(uint32_t textPosition, uint32_t viewPosition,
                                     const uint8_t* state, uint32_t stateLength) {
    return setPlace(4, textPosition, viewPosition, state, stateLength);
}

const uint8_t* AnnotationFile::getAudioPlace(uint32_t* textPosition, uint32_t* viewPosition,
                                             uint32_t* stateLength) {
    return getPlace(36, textPosition, viewPosition, stateLength);
}

uint8_t AnnotationFile::setAudioPlace(uint32_t textPosition, uint32_t viewPosition,
                                      const uint8_t* state, uint32_t stateLength) {
    return setPlace(36, textPosition, viewPosition, state, stateLength);
}

bool AnnotationFile::getAudioWasLast() {
    // Only the lowest bit counts; the other bits of the word are ignored, though the setter
    // overwrites them with 0.
    return headerWord(*this, 48, 0) & 1;
}

uint8_t AnnotationFile::setAudioWasLast(bool flag) {
    return writeU32(kHeaderRecordRef, kTagBPAR, 48, flag ? 1 : 0);
}

const uint8_t* AnnotationFile::getFormStates(uint32_t* length) {
    return getDataBytes(kHeaderRecordRef, 32, kTagBPAR, length);
}

uint8_t AnnotationFile::setFormStates(const uint8_t* bytes, uint32_t length) {
    return setDataBytes(kHeaderRecordRef, 32, bytes, length, kTagBPAR);
}

int32_t AnnotationFile::getLayoutMode() {
    // A missing field and the default of a new header both read as -1.
    return static_cast<int32_t>(headerWord(*this, 24, ~0u));
}

uint8_t AnnotationFile::setLayoutMode(int32_t mode) {
    return writeU32(kHeaderRecordRef, kTagBPAR, 24, static_cast<uint32_t>(mode));
}

uint32_t AnnotationFile::getOpenCount() {
    return headerWord(*this, 76, 0);
}

uint8_t AnnotationFile::setOpenCount(uint32_t count) {
    return writeU32(kHeaderRecordRef, kTagBPAR, 76, count);
}

uint32_t AnnotationFile::getCounterB() {
    return headerWord(*this, 52, 0);
}

uint8_t AnnotationFile::setCounterB(uint32_t value) {
    return writeU32(kHeaderRecordRef, kTagBPAR, 52, value);
}

uint32_t AnnotationFile::getCounterC() {
    return headerWord(*this, 80, 0);
}

uint8_t AnnotationFile::setCounterC(uint32_t value) {
    return writeU32(kHeaderRecordRef, kTagBPAR, 80, value);
}

namespace {

// Offsets of header texts 1 to 7; 0 for another number.
uint32_t headerTextOffset(uint32_t n) {
    // The offsets are not evenly spaced, since 76 and 80 hold counters: text 5 is at 72 and text 6
    // at 84. Offset 0 can serve as the error value because it is not the place of a text.
    static const uint32_t kOffsets[] = {56, 60, 64, 68, 72, 84, 88};
    return n >= 1 && n <= 7 ? kOffsets[n - 1] : 0;
}

} // namespace

const char16_t* AnnotationFile::getText(uint32_t n, uint32_t* count) {
    *count = 0;
    uint32_t ref = kNoRecordRef;
    const uint32_t offset = headerTextOffset(n);
    if (!offset || readU32(kHeaderRecordRef, kTagBPAR, offset, &ref) != 0)
        return nullptr;
    return getUnits(ref, count);
}

uint8_t AnnotationFile::setText(uint32_t n, const char16_t* units, uint32_t count) {
    const uint32_t offset = headerTextOffset(n);
    // An unknown text number returns 1 and changes nothing; a count of 0 removes the text.
    return offset ? setDataUnits(kHeaderRecordRef, offset, units, count, kTagBPAR) : 1;
}

// Marks.

uint32_t AnnotationFile::sortedIndexOf(const uint8_t* record) {
    // Finds by search where a mark belongs among the records, which must already be in the order
    // of compareRecordsForOrder. The argument must be a full mark of 60 bytes including tag and
    // length, and a file must be open.
    uint32_t index = 0;
    const uint32_t size = 8 + kMarkLength;
    searchSortedRecords(
        m_records->recordCount(),
        [&](uint32_t at, int16_t* answer) {
            PdbRecord* other = m_records->getRecord(at, false);
            if (!other || !other->data()) {
                m_records->releaseRecord(other);
                return false;
            }
            // The search moves on past records that order before the key.
            *answer = compareRecordsForOrder(other->data(), other->size(), record, size);
            m_records->releaseRecord(other);
            return true;
        },
        &index);
    return index;
}

uint32_t AnnotationFile::addMark(uint32_t start, uint32_t end, uint32_t pagePosition,
                                 uint32_t viewPosition, uint32_t style, uint32_t kind) {
    // Builds the mark in memory, looks up its sorted place and inserts it there, returning its id
    // or kNoRecordRef on failure. With a header, one data record and marks starting at 100 and
    // 300, a mark of the same group starting at 200 is inserted at index 3.
    if (!m_records)
        return kNoRecordRef;
    uint8_t record[8 + kMarkLength];
    writeBigEndian32(record, kTagBKMK);
    writeBigEndian32(record + 4, kMarkLength);
    uint8_t* payload = record + 8;
    const uint32_t words[] = {start, end, pagePosition, viewPosition, style, kind};
    for (uint32_t i = 0; i < 6; ++i)
        writeBigEndian32(payload + 4 * i, words[i]);
    // The references start out empty, so the setters create their records on first use and
    // deleteMark finds nothing to remove.
    for (uint32_t offset = kFieldExcerpt; offset < kMarkLength; offset += 4)
        writeBigEndian32(payload + offset, kNoRecordRef);
    releaseSelection();
    uint32_t ref = kNoRecordRef;
    if (putRecordBytes(&ref, kTagBKMK, sortedIndexOf(record), payload, kMarkLength) != 0)
        return kNoRecordRef;
    return ref;
}

uint8_t AnnotationFile::readMarkFields(uint32_t id, uint32_t* start, uint32_t* end,
                                       uint32_t* pagePosition, uint32_t* viewPosition,
                                       uint32_t* style) {
    // The order follows the payload words at 0, 4, 8, 12 and 16. A null output is skipped, but its
    // word must still be readable. If a later read fails, outputs already set keep their new
    // values.
    uint32_t* outputs[] = {start, end, pagePosition, viewPosition, style};
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t value = 0;
        if (readU32(id, kTagBKMK, 4 * i, &value) != 0)
            return 1;
        if (outputs[i])
            *outputs[i] = value;
    }
    return 0;
}

uint32_t AnnotationFile::getMarkKind(uint32_t id) {
    // An unreadable mark gives 0, which cannot be told from a stored kind of 0.
    uint32_t kind = 0;
    readU32(id, kTagBKMK, kFieldKind, &kind);
    return kind;
}

uint8_t AnnotationFile::setMarkStyle(uint32_t id, uint32_t style) {
    // The style plays no part in the sort order, so it can be changed without moving the mark.
    return writeU32(id, kTagBKMK, kFieldStyle, style);
}

uint32_t AnnotationFile::getLinkedMark(uint32_t id) {
    uint32_t other = kNoRecordRef;
    readU32(id, kTagBKMK, kFieldLinked, &other);
    return other;
}

uint8_t AnnotationFile::setLinkedMark(uint32_t id, uint32_t other) {
    return writeU32(id, kTagBKMK, kFieldLinked, other);
}

const char16_t* AnnotationFile::getNote(uint32_t id, uint32_t* count) {
    uint32_t ref = kNoRecordRef;
    *count = 0;
    if (readU32(id, kTagBKMK, kFieldNote, &ref) != 0)
        return nullptr;
    return getUnits(ref, count);
}

const char16_t* AnnotationFile::getOldAddress(uint32_t id, uint32_t* count) {
    uint32_t ref = kNoRecordRef;
    *count = 0;
    if (readU32(id, kTagBKMK, kFieldOldAddress, &ref) != 0)
        return nullptr;
    return getUnits(ref, count);
}

const uint8_t* AnnotationFile::getPlace(uint32_t id, uint32_t* length) {
    return getDataBytes(id, kFieldPlace, kTagBKMK, length);
}

const uint8_t* AnnotationFile::getDrawing(uint32_t id, uint32_t* length) {
    return getDataBytes(id, kFieldDrawing, kTagBKMK, length);
}

uint8_t AnnotationFile::setExcerpt(uint32_t id, const char16_t* units, uint32_t count) {
    return setDataUnits(id, kFieldExcerpt, units, count, kTagBKMK);
}

uint8_t AnnotationFile::setNote(uint32_t id, const char16_t* units, uint32_t count) {
    return setDataUnits(id, kFieldNote, units, count, kTagBKMK);
}

uint8_t AnnotationFile::setAddress(uint32_t id, const char16_t* units, uint32_t count) {
    return setDataUnits(id, kFieldAddress, units, count, kTagBKMK);
}

uint8_t AnnotationFile::setPlace(uint32_t id, const uint8_t* bytes, uint32_t length) {
    return setDataBytes(id, kFieldPlace, bytes, length, kTagBKMK);
}

uint8_t AnnotationFile::setDrawing(uint32_t id, const uint8_t* bytes, uint32_t length) {
    return setDataBytes(id, kFieldDrawing, bytes, length, kTagBKMK);
}

bool AnnotationFile::getAddress(uint32_t id, EncodedString& text) {
    WideString units;
    // Returns true on failure. An address in the newer field is used as stored, and if it cannot
    // be converted the older one is not tried.
    if (getBigEndianText(id, kFieldAddress, kTagBKMK, units)) {
        return !units.toEncodedString(text) || !text.isOk();
    }
    if (!getBigEndianText(id, kFieldOldAddress, kTagBKMK, units))
        return true;
    EncodedString plain;
    // The older address is not escaped: it is converted to UTF-8 (code page 65001) and then
    // URL-encoded, since percent escapes are formed from the bytes.
    if (!units.toEncodedString(plain) || !plain.convert(kEncodingMultiByte, 65001))
        return true;
    return !EncodedString::urlEncode(plain, text) || !text.isOk();
}

uint32_t AnnotationFile::findMarkAt(MarkQuery& query, uint32_t limit) {
    // Finds the first group 0 mark that starts at or reaches past query.rangeStart and starts
    // below limit. It leaves the id and index in the query, from which findNextMark goes on.
    query.currentId = kNoRecordRef;
    if (!m_records)
        return kNoRecordRef;
    // The probe is a mark with only its start set. Its zero page position places it no later than
    // any real mark with the same start.
    uint8_t probe[8 + kMarkLength] = {};
    writeBigEndian32(probe, kTagBKMK);
    writeBigEndian32(probe + 4, kMarkLength);
    writeBigEndian32(probe + 8 + kFieldStart, query.rangeStart);
    const uint32_t index = sortedIndexOf(probe);
    uint32_t candidate = index;
    // Steps back over marks that begin earlier but reach past the start. With rangeStart 100 and
    // marks 40-60, 80-120 and 100-110, the search lands on 100-110, the step back accepts 80-120,
    // and 40-60 ends the loop. Index 0 is not visited, as it holds the header, and a record of
    // another kind also ends the loop.
    for (uint32_t i = index; i-- > 1;) {
        uint32_t length = 0;
        const uint8_t* mark = loadRecord(i, kTagBKMK, &length);
        if (!mark || length < 8)
            break;
        const uint32_t start = readBigEndian32(mark);
        const uint32_t end = readBigEndian32(mark + 4);
        if (start > query.rangeStart || (start < query.rangeStart && end <= query.rangeStart))
            break;
        candidate = i;
    }
    uint32_t length = 0;
    const uint8_t* mark = loadRecord(candidate, kTagBKMK, &length);
    // 24 bytes are needed to read the kind word at 20.
    if (!mark || length < 24)
        return kNoRecordRef;
    // The query counts groups from 1: 1 for marks without the group bit, 2 for those with it.
    const uint32_t group = (readBigEndian32(mark + kFieldKind) & kMarkGroup1) ? 2 : 1;
    if (static_cast<int32_t>(group) != query.group || readBigEndian32(mark) >= limit)
        return kNoRecordRef;
    query.currentId = static_cast<uint32_t>(m_selectedId);
    query.currentIndex = static_cast<int32_t>(candidate);
    return query.currentId;
}

uint32_t AnnotationFile::findNextMark(MarkQuery& query) {
    if (!m_records || query.currentId == kNoRecordRef)
        return query.currentId = kNoRecordRef;
    uint32_t index = 0;
    uint32_t id = kNoRecordRef;
    // The remembered index is trusted only if the same id is still there. Storing a note between
    // two calls may insert a data record and shift the marks, in which case the index is looked up
    // again by id.
    if (query.currentIndex >= 0 &&
        m_records->recordInfo(static_cast<uint32_t>(query.currentIndex), nullptr, &id) &&
        id == query.currentId) {
        index = static_cast<uint32_t>(query.currentIndex);
    } else if (!m_records->findRecordByUniqueId(query.currentId, &index)) {
        // If the current mark has been deleted, the walk ends here, so marks must not be deleted
        // while walking over them.
        return query.currentId = kNoRecordRef;
    }
    uint32_t length = 0;
    const uint8_t* mark = loadRecord(index + 1, kTagBKMK, &length);
    if (!mark || length < 24)
        return query.currentId = kNoRecordRef;
    const uint32_t group = (readBigEndian32(mark + kFieldKind) & kMarkGroup1) ? 2 : 1;
    // Marks of a group lie together, so the first mark of the other group ends the walk, as does
    // one starting at or beyond rangeEnd. The cleared id makes later calls return kNoRecordRef
    // too.
    if (static_cast<int32_t>(group) != query.group || readBigEndian32(mark) >= query.rangeEnd)
        return query.currentId = kNoRecordRef;
    query.currentId = m_selectedId;
    query.currentIndex = static_cast<int32_t>(index + 1);
    return query.currentId;
}

uint32_t AnnotationFile::firstGroup1Mark(MarkQuery& query) {
    // Sets up the query for all group 1 marks and finds the first, so that findNextMark can
    // continue. The caller need not fill in the query.
    query.group = 2;
    query.rangeStart = 0;
    query.rangeEnd = ~0u;
    query.currentId = kNoRecordRef;
    if (!m_records)
        return kNoRecordRef;
    uint8_t probe[8 + kMarkLength] = {};
    writeBigEndian32(probe, kTagBKMK);
    writeBigEndian32(probe + 4, kMarkLength);
    // With the group bit set and both positions 0, the probe sorts after all group 0 marks and
    // before no group 1 mark's predecessor, so a mark found at this index needs no further group
    // check.
    writeBigEndian32(probe + 8 + kFieldKind, kMarkGroup1);
    const uint32_t index = sortedIndexOf(probe);
    uint32_t length = 0;
    if (!loadRecord(index, kTagBKMK, &length))
        return kNoRecordRef;
    query.currentId = m_selectedId;
    query.currentIndex = static_cast<int32_t>(index);
    return query.currentId;
}

void AnnotationFile::deleteMark(uint32_t id) {
    // Goes through all reference fields, the linked one included. That one names a mark, not a
    // DATA record, so deleteRecord refuses it and the linked mark stays. The data must go before
    // the mark, since the mark holds the only references used to find it.
    for (uint32_t offset = kFieldExcerpt; offset < kMarkLength; offset += 4) {
        uint32_t ref = kNoRecordRef;
        if (readU32(id, kTagBKMK, offset, &ref) == 0)
            deleteRecord(ref, kTagDATA);
    }
    deleteRecord(id, kTagBKMK);
}

bool AnnotationFile::isFixedPositionMark(uint32_t id) {
    uint32_t start = 0;
    uint32_t end = 0;
    // A mark that cannot be read counts as fixed, which makes deleteMarkWithLinked leave it alone.
    if (readMarkFields(id, &start, &end, nullptr, nullptr, nullptr) != 0)
        return true;
    return getMarkKind(id) == kMarkLinkTarget && start == end;
}

void AnnotationFile::deleteMarkWithLinked(uint32_t id) {
    if (isFixedPositionMark(id))
        return;
    // Read before anything is deleted. The partner is removed with deleteMark, which follows no
    // links, so two marks that point at each other cause no endless recursion.
    const uint32_t linked = getLinkedMark(id);
    if (getMarkKind(id) == kMarkLink && linked != kNoRecordRef)
        deleteMark(linked);
    deleteMark(id);
}

void AnnotationFile::resetForLayoutMode() {
    if (!m_records)
        return;
    // Copies the file as it is on disk before the marks are removed; changes not yet saved are not
    // in the copy. The reset goes on even if the copy fails.
    if (!m_location.isEmpty()) {
        EncodedString path;
        if (!pathForBook(m_location, path))
            copyFileAside(path, &m_keptAside);
    }
    // Empties the last place; the zero state length also deletes its state record.
    setLastPlace(0, 0, nullptr, 0);
    // The ids are collected first and the marks deleted afterwards, because findNextMark stops
    // once its current mark is gone. Ids stay valid while the deletions shift the indexes.
    std::vector<uint32_t> marks;
    MarkQuery query;
    query.rangeStart = 0;
    for (uint32_t id = findMarkAt(query, ~0u); id != kNoRecordRef; id = findNextMark(query))
        marks.push_back(id);
    MarkQuery second;
    for (uint32_t id = firstGroup1Mark(second); id != kNoRecordRef; id = findNextMark(second))
        marks.push_back(id);
    for (uint32_t id : marks)
        deleteMark(id);
    releaseSelection();
}

// The settings file.

namespace {

constexpr uint32_t kSettingsLength = 320;

// The settings record of a new file; an extension writes the same values
// beyond the old length, but for the word at 68, which it clears.
void newSettingsRecord(uint8_t* payload) {
    // The payload must have room for kSettingsLength bytes. Clearing it comes first, so every byte
    // not named below is 0.
    std::memset(payload, 0, kSettingsLength);
    const HeaderField words[] = {
        {8, ~0u},         {12, 65002}, {16, 0xFFFFFF00}, {24, 0x0055AA00},  {32, ~0u},
        {36, ~0u},        {40, ~0u},   {44, ~0u},        {48, ~0u},         {52, ~0u},
        {56, ~0u},        {60, 1},     {64, ~0u},        {72, 0xFFFF0000},  {76, 0xFF000000},
        {96, 0x0020284F}, {100, ~0u},  {252, ~0u},       {264, 15},         {268, 1},
        {272, 1},         {308, 1},    {312, 1},         {316, 0xEEEEEE00},
    };
    for (const HeaderField& field : words)
        writeBigEndian32(payload + field.offset, field.value);
    payload[29] = 1;
    // Sets one byte inside the word at 68, which is why that word is missing from the table above.
    payload[69] = 1;
    payload[256] = payload[257] = payload[258] = 1;
    std::memset(payload + 259, 0xFF, 4);
    payload[263] = 1;
    std::memset(payload + 284, 0xFF, 8);
}

} // namespace

int32_t AnnotationFile::openSettingsContainer(const EncodedString& path, bool create) {
    // Works like openContainer for the settings type. Without create, a missing file gives
    // kDatabaseCannotOpen and is not made.
    auto* file = new (std::nothrow) Win32File();
    if (!file)
        return kDatabaseOutOfMemory;
    const uint32_t flags = kOpenRead | kOpenWrite | (create ? kOpenAlways : kOpenExisting);
    if (!file->open(path, flags)) {
        delete file;
        return kDatabaseCannotOpen;
    }
    const int64_t size = file->size();
    auto* records = new (std::nothrow) PdbFile(file, PdbFile::kLoadAll);
    if (!records) {
        delete file;
        return kDatabaseOutOfMemory;
    }
    records->setOpenState(false, false, flags | kDbOpenWrite, &path);
    records->setReplaceOnSave(true);
    uint32_t type = 0;
    uint32_t creator = 0;
    const bool header = records->readHeader();
    if (header)
        records->headerInfo(nullptr, nullptr, nullptr, &type, &creator);
    // An empty file is allowed through and started as a new container; openSettings then sees that
    // it has no records.
    if ((!header && size > 0) || (header && (type != kTagGPAR || creator != kCreatorVELA))) {
        records->discardChanges();
        delete records;
        return kDatabaseNotRecordDatabase;
    }
    if (!header)
        records->startNew(kTagGPAR, kCreatorVELA);
    m_records = records;
    return kDatabaseOk;
}

bool AnnotationFile::openSettings(const EncodedString& location, bool readOnly) {
    // Opens the settings at the given path itself, not one derived by pathForBook, and returns
    // true on failure. It first tries the existing file, then moves a foreign one aside, and
    // creates a new one if nothing is open by then.
    close();
    m_readOnly = false;
    m_keptAside.clear();
    if (!location.isOk())
        return true;
    int32_t status = openSettingsContainer(location, false);
    uint32_t length = 0;
    if (status == kDatabaseOk &&
        (m_records->recordCount() == 0 || !loadRecord(0, kTagGPAR, &length))) {
        m_records->discardChanges();
        close();
        status = kDatabaseNotRecordDatabase;
    }
    // A file that is no settings file is kept aside, never written over.
    if (status == kDatabaseNotRecordDatabase && !keepFileAside(location, &m_keptAside))
        return true;
    if (!m_records) {
        if (openSettingsContainer(location, true) != kDatabaseOk) {
            // When only reading is wanted, failing to create the file is no error: the call
            // succeeds with no records open, and getters then report missing values.
            if (!readOnly)
                return true;
        } else {
            uint32_t ref = kHeaderRecordRef;
            if (putRecord(&ref, kTagGPAR, kNewIndex, kSettingsLength) != 0) {
                close();
                return true;
            }
            newSettingsRecord(selectedPayload());
            releaseSelection();
        }
    }
    upgradeRecords();
    m_readOnly = readOnly;
    m_location = location;
    // For reading, the writable container is closed and the file opened again with shared read
    // access. If that fails, m_records stays null and the call still reports success, so success
    // alone does not mean that records are open.
    if (readOnly && m_records) {
        close();
        auto* file = new (std::nothrow) Win32File();
        const uint32_t flags = kOpenRead | kOpenExisting | kOpenShareRead;
        if (file && file->open(location, flags)) {
            auto* records = new (std::nothrow) PdbFile(file, PdbFile::kLoadAll);
            if (records) {
                records->setOpenState(true, false, flags, &location);
                if (records->readHeader())
                    m_records = records;
                else
                    delete records;
            } else {
                delete file;
            }
        } else {
            delete file;
        }
    }
    return false;
}

bool AnnotationFile::upgradeSettingsRecord() {
    if (!m_records)
        return false;
    bool changed = false;
    uint8_t added[kSettingsLength];
    newSettingsRecord(added);
    // Prepares the bytes to add: those of a new record, with the word at 68 cleared.
    std::memset(added + 68, 0, 4);
    for (uint32_t i = 0; i < m_records->recordCount(); ++i) {
        uint32_t old = 0;
        uint32_t tag = 0;
        if (!growRecord(i, kSettingsLength, &old, &tag, kTagGPAR))
            continue;
        changed = true;
        PdbRecord* record = m_records->getRecord(i, true);
        // Copies only the part beyond the old length and leaves stored settings as they are. With
        // an old length of 300, the 20 bytes from 300 on are written. growRecord returned true, so
        // old is below kSettingsLength and the difference cannot wrap.
        if (record)
            record->write(8 + old, added + old, kSettingsLength - old);
        m_records->releaseRecord(record);
    }
    releaseSelection();
    return changed;
}
