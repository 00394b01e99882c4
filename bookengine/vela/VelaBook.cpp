/*
 * Reads a book's header record into fields and answers questions about its indexes, images, title,
 * language and guide from them. attach() is the way in: it calls open() to parse record 0, settles
 * the text encoding, resets the reading state and takes over the database, which close() later
 * deletes. What needs more than the header is worked out on first use, the guide by loadGuide()
 * and the kind of text by textKind(). In the record fields 0xFFFF stands for no record.
 */
#include "bookengine/vela/VelaBook.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/markup/GuideReader.h"
#include "bookengine/reader/GuideEntries.h"
#include "bookengine/vela/PalmDoc.h"
#include "bookengine/vela/VelaHeader.h"

#include <vector>

namespace {

constexpr uint32_t kMaxFileVersion = 7;
constexpr uint32_t kMinTextRecordSize = 256;
constexpr uint32_t kMaxTextRecordSize = 32768;
constexpr uint32_t kMinExth300 = 32;

// Accepts only a value of exactly 4 bytes. Otherwise *out is left alone, so callers keep the
// default of the field they meant to set.
bool exthNumber(const uint8_t* record0, uint32_t size, uint32_t type, int32_t* out) {
    uint32_t length = 0;
    const uint8_t* value = findExthValue(record0, size, type, &length);
    if (!value || length != 4)
        return false;
    *out = static_cast<int32_t>(readBigEndian32(value));
    return true;
}

} // namespace

VelaBook::VelaBook() : m_guide(4) {}

VelaBook::~VelaBook() {
    close();
}

void VelaBook::resetFields() {
    m_orthographicIndex = m_indexKeysIndex = m_indexNamesIndex = m_inflectionIndex = 0xFFFF;
    m_firstNonBookRecord = m_index148 = m_index216 = m_navigationIndex = 0xFFFF;
    for (uint16_t& record : m_furtherIndexes)
        record = 0xFFFF;
    m_locale = m_inputLanguage = m_outputLanguage = 0;
    m_exthFlags = 0;
    m_trailingFlags = 0;
    m_variableRecords = true;
    m_huffRecord = 0xFFFF;
    m_huffCount = 0;
    m_datpRecord = 0xFFFF;
}

// Fills the fields from record 0 and returns true on success; on failure m_lastError holds the
// code. The database is only borrowed here, and record 0 has to be released on every way out,
// after which pointers into it are dead.
bool VelaBook::open(RecordDatabase* database) {
    PdbRecord* zero = database ? database->fetchRecord(0) : nullptr;
    if (!zero || !zero->data()) {
        if (zero)
            database->releaseRecord(zero);
        m_lastError = kDatabaseNotRecordDatabase;
        return false;
    }
    resetFields();
    const uint8_t* record0 = zero->data();
    const uint32_t size = zero->size();
    VelaHeaderInfo info;
    if (!readVelaHeader(database, record0, size, &info)) {
        database->releaseRecord(zero);
        m_lastError = kDatabaseNotRecordDatabase;
        return false;
    }
    // From here on errors must leave through fail(), which gives record 0 back before the code is
    // stored.
    auto fail = [&](int32_t code) {
        database->releaseRecord(zero);
        m_lastError = code;
        return false;
    };

    m_bookKind = info.bookKind;
    // A text kind of 0 means undecided: textKind() settles it later by looking at the text itself.
    // Other book kinds are decided at once, 517 as 1 and the rest as 2.
    if (m_bookKind == 3) {
        m_variableRecords = true;
        m_textKind = 0;
    } else {
        m_variableRecords = false;
        m_textKind = m_bookKind == 517 ? 1 : 2;
    }
    // -1 marks an encoding the book does not give; attach() puts the caller's default in its
    // place.
    m_textEncoding = info.hasHeader ? info.textEncoding : -1;
    m_uniqueId = info.hasHeader ? info.uniqueId : 0xFFFFFFFF;
    m_fileVersion = info.fileVersion;
    const uint32_t version = m_fileVersion;

    // Fields are taken over in steps by file version. A book below a step keeps the absent values
    // from resetFields(), for example 0xFFFF for the navigation index.
    if (info.hasHeader && version >= 3) {
        m_textLength = static_cast<int32_t>(info.textLength);
        m_orthographicIndex = info.orthographicIndex;
        m_inflectionIndex = info.inflectionIndex;
        m_indexNamesIndex = info.indexNamesIndex;
        m_indexKeysIndex = info.indexKeysIndex;
        for (uint32_t i = 0; i < 6; ++i)
            m_furtherIndexes[i] = info.furtherIndexes[i];
        m_firstNonBookRecord = info.firstNonBookRecord;
        m_minimumVersion = info.minimumReaderVersion;
        m_exthFlags = info.exthFlags;
        m_locale = info.locale;
        m_inputLanguage = info.inputLanguage;
        m_outputLanguage = info.outputLanguage;
        m_firstImageRecord = info.firstImageRecord;
        // Offset and length are checked in 64 bits: in 32 a huge offset plus
        // a small length would wrap and pass.
        if (info.fullNameOffset != 0 && fieldFits(info.fullNameOffset, info.fullNameLength, size)) {
            if (!convertBookText(record0 + info.fullNameOffset, info.fullNameLength, m_textEncoding,
                                 m_title))
                m_title.setEmpty();
        }
        if (version >= 4) {
            m_index148 = info.index148;
            uint32_t length = 0;
            const uint8_t* value = findExthValue(record0, size, 200, &length);
            // Records that the value is present, even if its conversion fails below;
            // exthShortName() then returns true with an empty text.
            m_hasShortName = value != nullptr;
            if (value && !convertBookText(value, length, m_textEncoding, m_shortName))
                m_shortName.setEmpty();
            value = findExthValue(record0, size, 300, &length);
            // Copied, because the value points into record 0, which is released at the end. A
            // block under 32 bytes is ignored.
            if (value && length >= kMinExth300)
                m_exth300.assign(value, value + length);
            int32_t number = 0;
            if (exthNumber(record0, size, 201, &number))
                m_cover = number;
            if (exthNumber(record0, size, 202, &number))
                m_thumbnail = static_cast<int16_t>(number);
            if (exthNumber(record0, size, 203, &number))
                m_generatedCover = number != 0;
            if (exthNumber(record0, size, 116, &number))
                m_startReading = number;
        }
        if (version >= 5)
            m_index216 = info.index216;
        if (version >= 6) {
            m_trailingFlags = info.trailingFlags;
            // A header of 231 bytes or less leaves the navigation index at 0xFFFF.
            if (info.headerLength > 231)
                m_navigationIndex = info.navigationIndex;
        }
    }
    if (version > kMaxFileVersion)
        return fail(kVelaUnsupportedVersion);

    m_textRecordCount = info.textRecordCount;
    m_textRecordSize = info.textRecordSize;
    switch (info.compression) {
    case kCompressionNone:
        m_compression = kVelaCompressionNone;
        break;
    case kCompressionPalmDoc:
        m_compression = kVelaCompressionPalmDoc;
        break;
    default:
        // Below version 3 this compression value is not accepted as such and goes through the
        // guess below like an unknown one.
        if (info.compression == kCompressionHuffCdic && version >= 3) {
            m_compression = kVelaCompressionHuff;
            m_huffRecord = info.huffRecord;
            m_huffCount = info.huffCount;
            m_datpRecord = info.datpRecord;
            break;
        }
        // An unusual value: guess from the first text record.
        {
            PdbRecord* first = database->fetchRecord(1);
            if (!first)
                return fail(kDatabaseNotRecordDatabase);
            const uint32_t firstSize = first->size();
            const uint32_t expected = m_textRecordSize;
            // A full first record, or one a byte short, is taken as plain text: with a text record
            // size of 4096 that means 4096 or 4095 bytes. Failing that, the same two sizes are
            // looked for in the PalmDoc decoded length, and if that does not match either the text
            // counts as uncompressed.
            if (firstSize == expected || firstSize + 1 == expected) {
                m_compression = kVelaCompressionNone;
            } else {
                const uint32_t decoded =
                    first->data() ? palmDocDecodedLength(first->data(), firstSize) : 0;
                m_compression = (decoded == expected || decoded + 1 == expected)
                                    ? kVelaCompressionPalmDoc
                                    : kVelaCompressionNone;
            }
            database->releaseRecord(first);
        }
        break;
    }
    if (m_textRecordSize < kMinTextRecordSize || m_textRecordSize > kMaxTextRecordSize)
        return fail(kVelaBadTextRecordSize);
    m_stepBits = transcodeStepBits(m_textRecordSize);
    // Older headers supply no image record, so images are taken to start right after the text.
    // Text occupies records 1 to the count, so 10 text records put the first image at 11. A result
    // that does not fit below 0xFFFF becomes 0xFFFF, no images.
    if (version < 3) {
        const uint32_t first = static_cast<uint32_t>(m_textRecordCount) + 1;
        m_firstImageRecord = first < 0xFFFF ? static_cast<uint16_t>(first) : 0xFFFF;
    }
    // Has to come before the length limit below, which applies only when m_variableRecords is
    // false.
    if (m_bookKind == 3 && (info.recordKindField == 1 || info.recordKindField == 2))
        m_variableRecords = false;
    // Fixed-size records hold no text past the last of them, whatever length
    // the header gives (in bytes, as the record size is): a text scan or a
    // move to the end would otherwise step through every position of a length
    // claimed beyond them.
    if (m_textLength > 0 && !m_variableRecords && m_compression != kVelaCompressionHuff) {
        // Ten records of 4096 bytes hold 40960, so a claimed length of 50000 is cut to that. The
        // cast back cannot overflow, since room is below the 32-bit length it replaces.
        const int64_t room = static_cast<int64_t>(m_textRecordCount) * m_textRecordSize;
        if (m_textLength > room)
            m_textLength = static_cast<int32_t>(room);
    }
    database->releaseRecord(zero);
    m_lastError = 0;
    return true;
}

// Closes the book attached before and opens the given database, returning 0 or an error code. On
// success the book owns the database; on failure it stays with the caller. Do not pass the
// database that is already attached, as close() deletes it before open() could read it.
int32_t VelaBook::attach(RecordDatabase* database, int32_t defaultTextEncoding) {
    if (m_attached)
        close();
    if (!open(database))
        return m_lastError;
    if (m_textEncoding == -1)
        m_textEncoding = defaultTextEncoding;
    m_multiByte = isMultiByteCodePage(m_textEncoding);
    // Only uncompressed 16-bit text does without the temporary database.
    if (m_compression != kVelaCompressionNone || m_textEncoding != kCodePageUtf16) {
        int32_t error = 0;
        m_tempDatabase = openRecordDatabase(nullptr, 0x97, fourCC("VELA"), fourCC("TEMP"), &error);
        if (!m_tempDatabase) {
            m_lastError = kDatabaseOutOfMemory;
            return m_lastError;
        }
    }
    // The walk through the text starts at record 1 because record 0 is the header. Lengths and
    // text held for an earlier book must not be used for this one.
    m_walkRecord = 1;
    m_walkStart = 0;
    m_walkLength = m_textRecordSize;
    m_storedLengths.clear();
    m_heldTextEnd = -1;
    // Set last, so that an earlier return leaves m_attached false and close() does not delete a
    // database the caller still owns.
    m_database = database;
    m_attached = true;
    return 0;
}

// Releases what attach() acquired. The pointers are nulled, so a second call deletes nothing
// twice, and clearing m_guideLoaded makes the next book read its own guide.
void VelaBook::close() {
    releaseCaches();
    m_huff.release();
    delete m_tempDatabase;
    m_tempDatabase = nullptr;
    if (m_attached)
        delete m_database;
    m_database = nullptr;
    m_attached = false;
    m_guide.clear();
    m_guideLoaded = false;
}

// Maps a caller's index kind to its record number. The result is 0xFFFF both for an unknown kind
// and for an index the book lacks, so callers need a single test.
uint16_t VelaBook::indexRecord(uint32_t kind) const {
    switch (kind) {
    case 0:
        return m_orthographicIndex;
    case 1:
        return m_indexKeysIndex;
    case 2:
        return m_index148;
    case 3:
        return m_furtherIndexes[3];
    case 4:
        return m_navigationIndex;
    case 5:
        return m_furtherIndexes[4];
    case 6:
        return m_inflectionIndex;
    case 7:
        return m_indexNamesIndex;
    case 8:
        return m_index216;
    case 9:
        return m_furtherIndexes[5];
    case 10:
        return m_firstNonBookRecord;
    default:
        return 0xFFFF;
    }
}

// Turns an image number, counted from 1, into a record number in place: with the first image at
// record 120, number 3 becomes 122. On false *number is unchanged. The database handed out still
// belongs to the book. imageNumberOfRecord() goes the other way.
bool VelaBook::resolveImageRecord(int32_t* number, RecordDatabase** database) const {
    if (!number || *number == 0 || *number == -1 || !m_database || m_firstImageRecord == 0xFFFF ||
        m_firstImageRecord == 0)
        return false;
    // In 64 bits, against the record count, before anything is fetched.
    const int64_t record = static_cast<int64_t>(m_firstImageRecord) - 1 + *number;
    if (record < 0 || record >= static_cast<int64_t>(m_database->recordCount()))
        return false;
    *number = static_cast<int32_t>(record);
    if (database)
        *database = m_database;
    return true;
}

void VelaBook::loadGuide() {
    if (m_guideLoaded)
        return;
    // Set before the parsing, so a nested call returns at once and a guide that could not be read
    // is not tried again until close().
    m_guideLoaded = true;
    if (!m_database)
        return;
    const bool infer = !trailingFlagBit2() && m_orthographicIndex == 0xFFFF;
    const bool needTitle = m_title.isEmpty();
    WideString title;
    uint16_t language = 0;
    // Title and language are asked for only when still unset, so a title from the header takes
    // precedence over one found here.
    parseGuideReferences(*this, m_guide, needTitle ? &title : nullptr,
                         m_guideLanguage == 0 ? &language : nullptr, infer);
    if (needTitle && !title.isEmpty())
        m_title = title;
    if (language != 0)
        m_guideLanguage = language;
    // The last resort for older books, whose header supplies no title: the name of the database,
    // converted like book text.
    if (m_fileVersion < 3 && m_title.isEmpty()) {
        uint32_t length = 0;
        const uint8_t* name = databaseNameBytes(&length);
        if (name && !convertBookText(name, length, m_textEncoding, m_title))
            m_title.setEmpty();
    }
}

// Kind 3 is the title, one entry or none, and kind 2 the guide. Both load the guide first, since
// that can also supply the title. Kind 4 gives -1 rather than a count, so a negative result must
// be allowed for.
int32_t VelaBook::entryCount(int32_t kind) {
    switch (kind) {
    case 4:
        return -1;
    case 3: {
        loadGuide();
        return m_title.isEmpty() ? 0 : 1;
    }
    case 2:
        loadGuide();
        return static_cast<int32_t>(m_guide.count());
    default:
        return 0;
    }
}

bool VelaBook::entryAt(int32_t index, int32_t kind, BookLocation* location) {
    return guideEntryAt(
        index, kind, location, [this] { loadGuide(); }, m_title, m_guide);
}

bool VelaBook::exthShortName(WideString* text) {
    if (!text)
        return false;
    *text = m_shortName;
    return m_hasShortName;
}

// The pointer leads into the book's own copy, so the caller must not free it or keep it beyond the
// book. It is null with size 0 when open() kept no block.
const uint8_t* VelaBook::exthDataBlock(uint32_t* size) {
    if (size)
        *size = static_cast<uint32_t>(m_exth300.size());
    return m_exth300.empty() ? nullptr : m_exth300.data();
}

// The bytes belong to the database and go away with it in close(). Without a database the result
// is null and the length 0.
const uint8_t* VelaBook::databaseNameBytes(uint32_t* length) {
    if (length)
        *length = 0;
    if (!m_database)
        return nullptr;
    if (length)
        *length = m_database->nameLength();
    return reinterpret_cast<const uint8_t*>(m_database->name());
}

bool VelaBook::databaseName(WideString* text) {
    uint32_t length = 0;
    const uint8_t* name = databaseNameBytes(&length);
    if (!text || !name)
        return false;
    *text = WideString(static_cast<int>(length), reinterpret_cast<const char*>(name));
    return true;
}

bool VelaBook::coverInfo(int32_t* cover, int32_t* thumbnail, bool* generated) {
    if (cover)
        *cover = m_cover;
    if (thumbnail)
        *thumbnail = m_thumbnail;
    if (generated)
        *generated = m_generatedCover;
    return true;
}

// With the first image at record 120, record 122 gives 3. There is no upper limit: a record behind
// the last image gets a number too.
bool VelaBook::imageNumberOfRecord(uint32_t record, int32_t* number) {
    if (m_firstImageRecord == 0xFFFF || m_firstImageRecord == 0 || record < m_firstImageRecord)
        return false;
    if (number)
        *number = static_cast<int32_t>(record - (m_firstImageRecord - 1u));
    return true;
}

// Hands out the first five of the six further indexes; the sixth is reached through
// indexRecord(9). records needs room for five values.
bool VelaBook::furtherIndexRecords(RecordDatabase** database, uint16_t records[5]) {
    if (m_fileVersion < 3)
        return false;
    if (database)
        *database = m_database;
    if (records)
        for (uint32_t i = 0; i < 5; ++i)
            records[i] = m_furtherIndexes[i];
    return true;
}

int32_t VelaBook::textKind() {
    if (m_textKind == 0) {
        // Resolved once, from the first token of the text.
        m_textKind = 1;
        bool html = false;
        if (m_database && detectHtmlText(*this, &html) && html)
            m_textKind = 2;
    }
    return m_textKind;
}

uint16_t VelaBook::languageId() {
    // A locale with its low ten bits clear counts as no language: 0x0409 is returned whole, while
    // 0x0400 falls back to the language found with the guide.
    if (m_locale & 0x3FF)
        return m_locale;
    loadGuide();
    return m_guideLanguage;
}

void VelaBook::languagePair(uint16_t* input, uint16_t* output) {
    if (input)
        *input = m_inputLanguage;
    if (output)
        *output = m_outputLanguage;
}

bool VelaBook::databaseQuery() {
    return m_database && m_database->query();
}

bool VelaBook::databaseReopen() {
    return m_database && m_database->reopen();
}
