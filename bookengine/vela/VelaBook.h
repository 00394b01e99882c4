#pragma once
// The book source of a VELA or PalmDOC book held in a record database: it
// reads record 0, finds and decodes text records into 16-bit chunks (kept in
// an in-memory database), answers the book's index records, resolves link
// targets through the indexes and exposes header and EXTH values.
//
// A position is an offset into the decoded text in the book's text units:
// bytes of the text encoding, 16-bit units for code page 65002.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/TextGaps.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/vela/HuffDecoder.h"

#include <cstdint>
#include <vector>

class IndexReader;
class PdbRecord;
class RecordDatabase;
struct TranscodeMap;

// Error codes of VelaBook::open and attach beside the databases' own.
constexpr int32_t kVelaBadTextRecordSize = 2;
constexpr int32_t kVelaUnsupportedVersion = 13;

constexpr uint32_t kVelaCompressionNone = 0;
constexpr uint32_t kVelaCompressionPalmDoc = 1;
constexpr uint32_t kVelaCompressionHuff = 2;

class VelaBook : public BookSource, public TextGaps {
public:
    VelaBook();
    ~VelaBook() override;

    // Opens the book on the database and prepares text access; 0 or the error
    // code. On success the book owns the database (close destroys it); on
    // failure the database stays the caller's. defaultTextEncoding applies
    // when the header names none.
    int32_t attach(RecordDatabase* database, int32_t defaultTextEncoding);
    // Reads record 0; false with lastError() set (10, 13 or 2).
    bool open(RecordDatabase* database);
    int32_t lastError() const { return m_lastError; }

    // The index record of kind 0-10 (0xFFFF for none).
    uint16_t indexRecord(uint32_t kind) const;
    // Opens the reader on indexRecord(kind) with the first non-book record as
    // its base; false for none or when the index can't be opened.
    bool openIndexByKind(uint32_t kind, IndexReader& reader);
    // Looks the name up in the index-names index and opens the index it
    // names (kind 0: tag 1, else tag 2; 1: tag 1; 2: tag 2), with the
    // sub-indexes of tag 6 when the record came from tag 2.
    bool openNamedIndex(const char16_t* name, uint32_t length, uint32_t kind, IndexReader& reader);
    // Image number n (1-based) to its record: first image record - 1 + n;
    // false for 0, -1 or a record not below the record count.
    bool resolveImageRecord(int32_t* number, RecordDatabase** database) const;

    RecordDatabase* database() const { return m_database; }
    uint32_t fileVersion() const { return m_fileVersion; }
    uint32_t minimumReaderVersion() const { return m_minimumVersion; }
    uint32_t uniqueId() const { return m_uniqueId; }
    int32_t textEncoding() const { return m_textEncoding; }
    uint32_t compression() const { return m_compression; }
    uint16_t textRecordCount() const { return m_textRecordCount; }
    uint16_t textRecordSize() const { return m_textRecordSize; }
    uint32_t trailingFlags() const { return m_trailingFlags; }
    uint32_t exthFlags() const { return m_exthFlags; }
    bool variableRecords() const { return m_variableRecords; }
    // The first image record (0xFFFF for none).
    uint16_t firstImageRecord() const { return m_firstImageRecord; }
    uint16_t firstNonBookRecord() const { return m_firstNonBookRecord; }

    // BookSource.
    void close() override;
    bool textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) override;
    void releaseTextChunk(int32_t number) override;
    int32_t runEnd(int32_t start, int32_t length, int32_t layer) override;
    int32_t runStart(int32_t start, int32_t end, int32_t layer) override;
    int32_t textLength() override;
    bool navigationEntryAt(int32_t position, NavigationIndex* index, IndexPosition* entry) override;
    bool entryKeyAt(int32_t position, WideString* text) override;
    int32_t findBreakPosition(int32_t from, int32_t to, bool after) override;
    bool supportsEntryKind(int32_t kind) override { return kind == 2 || kind == 3; }
    int32_t entryCount(int32_t kind) override;
    bool findTarget(const char16_t* name, uint32_t length, int32_t kind, BookLocation* location,
                    int32_t limit) override;
    bool entryAt(int32_t index, int32_t kind, BookLocation* location) override;
    bool exthShortName(WideString* text) override;
    const uint8_t* exthDataBlock(uint32_t* size) override;
    const uint8_t* databaseNameBytes(uint32_t* length) override;
    bool databaseName(WideString* text) override;
    bool coverInfo(int32_t* cover, int32_t* thumbnail, bool* generated) override;
    bool imageNumberOfRecord(uint32_t record, int32_t* number) override;
    bool furtherIndexRecords(RecordDatabase** database, uint16_t records[5]) override;
    int32_t textKind() override;
    uint16_t languageId() override;
    void languagePair(uint16_t* input, uint16_t* output) override;
    int32_t bookKind() override { return static_cast<int32_t>(m_bookKind); }
    bool exthFlagBit1() override { return (m_exthFlags & 0x2) != 0; }
    bool trailingFlagBit2() override { return (m_trailingFlags & 0x4) != 0; }
    bool exthFlag3Clear() override { return (m_exthFlags & 0x8) == 0; }
    bool exthFlagBit7() override { return (m_exthFlags & 0x80) != 0; }
    int32_t textKindQuery() override { return (m_exthFlags & 0x20) ? 0 : 2; }
    bool cannotSeek() override { return false; }
    bool databaseQuery() override;
    bool databaseReopen() override;
    int32_t startReadingPosition() override { return m_startReading; }

    // TextGaps: the positions past the text, and for books of fixed-size
    // text records the places of records missing from the file or whose
    // bytes give no text, and a place's positions past the text of its
    // cached chunk (nothing is read or decoded to tell); for variable
    // records, the positions past those the walk through the records
    // reaches (each record's length is read once).
    bool textGapAt(int32_t position, int32_t* first) override;

    // Where a text position lies: its text record (1-based), the record's
    // start position and its length in text units. False outside the text
    // records.
    bool locateTextRecord(int32_t position, uint32_t* record, int32_t* start, uint32_t* length);

    // Caps of the text access (exposed for tests): idle raw records kept.
    static constexpr uint32_t kMaxIdleRawRecords = 2;
    // Decoded text chunks kept cached while nothing uses them.
    static constexpr uint32_t kMaxIdleChunks = 4;
    uint32_t rawCacheCount() const { return static_cast<uint32_t>(m_raw.size()); }
    uint32_t chunkCacheCount() const { return static_cast<uint32_t>(m_chunks.size()); }

private:
    struct ChunkEntry {
        TextChunk chunk;
        uint32_t users = 0;
        bool used = false;           // holds a chunk (users may be 0)
        PdbRecord* record = nullptr; // its record in the temporary database
        TranscodeMap* map = nullptr; // UTF-8 books
        // The last unit whose source offset the map gave, and that offset: a
        // later unit of the same checkpoint step is counted on from there.
        mutable uint32_t lastUnit = 0;
        mutable uint32_t lastSource = 0;
        mutable bool lastValid = false;
        const uint16_t* unitBytes = nullptr; // multi-byte code pages: bytes before each unit
        uint32_t decodedBytes = 0;           // bytes the units stand for
        bool inPlace = false;                // record is the book's own
        bool ownsText = false;               // text is a copy of ours
        uint32_t stamp = 0;                  // when it was last handed out
    };
    struct RawEntry {
        const uint8_t* data = nullptr;
        PdbRecord* record = nullptr; // null when data is a copy
        uint8_t* copy = nullptr;
        uint32_t recordNumber = 0;
        int32_t position = 0;
        uint32_t length = 0; // stored bytes without trailing entries
        uint32_t users = 0;
        uint32_t stamp = 0;
    };

    void resetFields();
    void releaseCaches();
    void loadGuide();
    bool ensureHuffTables();
    // A text record's length in text units; *ok false when the record is
    // missing or its trailing entries are broken. Each record's length is
    // kept: a walk through the records of a book of variable records asks
    // for the same ones again and again.
    uint32_t storedTextLength(uint32_t record, bool* ok);
    uint32_t measureStoredText(uint32_t record, bool* ok);
    // For variable records: where the text the walk through the records can
    // reach ends, at the first record the file does not hold or whose length
    // cannot be read.
    int32_t heldTextEnd();
    bool locateWalk(int32_t position, uint32_t* record, int32_t* start, uint32_t* length);
    // The decoded bytes of a text record, its continuation tail (UTF-8)
    // appended; *tail gives the tail's length. On failure *malformed (when
    // given) tells whether the record's bytes failed, not memory.
    bool decodeRecord(uint32_t record, uint32_t expectedLength, bool lastOrVariable,
                      std::vector<uint8_t>& out, uint32_t* tail, bool* malformed = nullptr);
    void freeChunkEntry(ChunkEntry& entry, uint32_t index);
    void trimChunkCache();
    bool fetchTextChunk(int32_t position, TextChunk* chunk, int32_t mode);
    bool chunkInPlace(int32_t position, TextChunk* chunk, int32_t mode);
    bool convertIntoEntry(ChunkEntry& entry, const uint8_t* bytes, uint32_t count, bool* malformed);
    // The cached chunk to one more user.
    void handOut(ChunkEntry& entry, TextChunk* chunk);
    // Notes a text record whose bytes give no text.
    void markUnreadable(uint32_t record);
    int32_t findCachedChunk(int32_t position, int32_t mode) const;
    // The chunk entry of mode 0 holding the position, for the position
    // counts (runEnd, runStart); null when none can be loaded.
    const ChunkEntry* entryToCountIn(int32_t position, bool* held);
    int32_t unitsBefore(const ChunkEntry& entry, int32_t position) const;
    int32_t positionOfUnit(const ChunkEntry& entry, uint32_t unit) const;
    int32_t acquireRawRecord(int32_t position, bool* ok);
    void releaseRawRecord(int32_t index);
    void freeRawEntry(uint32_t index);
    void trimRawCache(int32_t keep);
    bool readIndexTags(IndexReader& reader, const char16_t* name, uint32_t length, uint32_t tag,
                       std::vector<uint32_t>& values);

    RecordDatabase* m_database = nullptr;
    RecordDatabase* m_tempDatabase = nullptr;
    int32_t m_textLength = -1;
    int32_t m_textKind = 0;
    uint32_t m_bookKind = 3;
    int32_t m_textEncoding = -1;
    uint32_t m_uniqueId = 0xFFFFFFFF;
    uint32_t m_exthFlags = 0;

    uint16_t m_orthographicIndex = 0xFFFF;
    uint16_t m_indexKeysIndex = 0xFFFF;
    uint16_t m_indexNamesIndex = 0xFFFF;
    uint16_t m_inflectionIndex = 0xFFFF;
    uint16_t m_firstNonBookRecord = 0xFFFF;
    uint16_t m_index148 = 0xFFFF;
    uint16_t m_index216 = 0xFFFF;
    uint16_t m_navigationIndex = 0xFFFF;
    uint16_t m_furtherIndexes[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

    bool m_attached = false;
    uint16_t m_textRecordCount = 0;
    uint16_t m_firstImageRecord = 0xFFFF;
    uint16_t m_textRecordSize = 0;
    uint32_t m_stepBits = 0;
    uint16_t m_locale = 0;
    uint16_t m_inputLanguage = 0;
    uint16_t m_outputLanguage = 0;

    int32_t m_lastError = 0;
    bool m_variableRecords = true;
    uint32_t m_fileVersion = 0;
    uint32_t m_minimumVersion = 0;
    uint32_t m_trailingFlags = 0;
    uint32_t m_compression = kVelaCompressionNone;
    uint16_t m_huffRecord = 0xFFFF;
    uint16_t m_huffCount = 0;
    uint16_t m_datpRecord = 0xFFFF;

    std::vector<ChunkEntry> m_chunks;
    TypedSegmentedArray<BookLocation> m_guide;
    bool m_guideLoaded = false;
    WideString m_title;
    WideString m_shortName;
    bool m_hasShortName = false;
    std::vector<uint8_t> m_exth300;
    int32_t m_cover = -1;
    int32_t m_thumbnail = -1;
    bool m_generatedCover = false;
    int32_t m_startReading = -1;
    uint16_t m_guideLanguage = 0;

    uint32_t m_walkRecord = 1;
    int32_t m_walkStart = 0;
    uint32_t m_walkLength = 0;
    // storedTextLength's answers by record, for the records the file holds.
    static constexpr uint32_t kLengthUnknown = 0xFFFFFFFFu;
    std::vector<uint32_t> m_storedLengths;
    int32_t m_heldTextEnd = -1;

    HuffTables m_huff;
    bool m_huffFailed = false;

    std::vector<RawEntry> m_raw;
    uint32_t m_rawStamp = 0;
    uint32_t m_chunkStamp = 0;
    std::vector<bool> m_unreadable; // by text record number
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_decoded;
    bool m_multiByte = false; // a code page of lead and trail bytes (no transcode map)
};

// True for the code pages whose characters take lead and trail bytes
// (UTF-8 and 16-bit text excepted).
bool isMultiByteCodePage(int32_t codePage);
