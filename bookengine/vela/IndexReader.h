#pragma once
// INDX indexes: a sorted table of keyed entries stored as a run of records of
// a record database (the header record, the data records, the CNCX text
// records). The reader parses the records and hands out entry keys, entry
// data and CNCX texts by entry position, and looks keys up.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/reader/IndexPosition.h"
#include "bookengine/reader/NavigationIndex.h"
#include "bookengine/vela/IndexKeys.h"
#include "bookengine/vela/KeyPattern.h"

#include <cstdint>
#include <memory>
#include <vector>

class PdbRecord;
class RecordDatabase;

constexpr uint32_t kIndexKeyBufferSize = 256;
constexpr uint32_t kIndexRecordHeader = 0;
constexpr uint32_t kIndexRecordData = 1;

// The parsed form of one INDX record. Pointers point into the record.
struct IndexHeader {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t headerLength = 0;
    uint32_t recordKindField = 0;
    const uint8_t* idxt = nullptr; // the offsets, behind the tag
    uint32_t idxtOffset = 0;
    uint32_t idxtCount = 0;
    uint32_t cncxCount = 0;
    uint32_t companionFlag = 0;
    uint32_t totalEntries = 0; // as stored
    uint32_t keyLengthKind = 0;
    const uint8_t* ligatureRules = nullptr;
    uint32_t ligatureCount = 0;
    int32_t codePage = 0;
    uint16_t language = 0;
    WideString name;
    uint32_t flag160 = 0;
    const uint8_t* collationTable = nullptr;
    bool ordinalMode = false;
    bool oneByteOrdinals = false;
    uint32_t ordinalCount = 0;
    const uint8_t* characterTable = nullptr;
    const uint8_t* weightTable = nullptr;

    // true when the record is not a usable INDX record (out is then cleared).
    static bool parse(const uint8_t* data, uint32_t size, IndexHeader& out);
    void clear();
    // The value at offset 12; -1 when no record is parsed.
    int64_t recordKind() const { return data ? static_cast<int64_t>(recordKindField) : -1; }

    // Entry i of the IDXT, checked: its offset lies after the header and
    // before the IDXT; the entry ends at the next entry's offset when that is
    // higher, else at the IDXT; its key length and key lie inside. Gives the
    // key (null when unreadable), its length, and the entry's data and end.
    const uint8_t* entry(uint32_t i, uint32_t keyLengthKindOfKeys, uint32_t* keyLength,
                         const uint8_t** entryData, const uint8_t** entryEnd) const;
    // Binary search over this record's IDXT (keys read with its own key
    // length kind): the insertion point in *slot (-1 when there is no
    // entry); true when an equal key was met.
    bool findKey(const uint8_t* key, uint32_t length, int32_t* slot, const IndexCollationInfo& info,
                 uint32_t maximum) const;
};

// What IndexReader::find looks for.
struct IndexFindRequest {
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    IndexPosition* position = nullptr;
    bool exactBytes = false; // among equal keys, the one equal byte for byte
    int32_t codePage = 0;    // 65001, 1252, 65002 or the index's own
    bool firstOrLast = true; // walk to the first equal key (else the last)
    bool alreadyEncoded = false;
    bool anyMatch = false; // stop where the binary search met an equal key
    uint32_t maximum = 0;  // significant characters compared (0 = all)
};

struct IndexOrdinalTables {
    const uint8_t* ligatureRules = nullptr;
    uint32_t ligatureCount = 0;
    IndexCollationInfo collation;
};

class IndexReader final : public NavigationIndex {
public:
    IndexReader();
    virtual ~IndexReader();
    IndexReader(const IndexReader&) = delete;
    IndexReader& operator=(const IndexReader&) = delete;

    // true on failure: the header record must parse as record kind 0.
    virtual bool open(RecordDatabase* database, uint16_t headerRecord);
    // Releases the CNCX, parsed data and header records. Records acquired
    // through the per-record cache must be released before.
    virtual void close();
    virtual uint16_t language() const;
    uint16_t headerRecordNumber() const override { return m_headerRecordNumber; }

    bool isOpen() const override { return m_headerRecord != nullptr; }
    const IndexHeader& header() const { return m_header; }
    const IndexHeader& currentHeader() const;
    int32_t currentRecordNumber() const { return m_current ? m_current->number : -1; }
    RecordDatabase* database() const { return m_database; }
    int32_t codePage() const { return m_header.codePage; }
    uint32_t dataRecordCount() const { return m_header.idxtCount; }
    // Entries of data record n (1-based) by its header-record entry; 0 when
    // out of range or unreadable.
    uint32_t recordEntryCount(int32_t n) const;
    // The sum of the header-record entry counts (the count navigation uses).
    uint64_t entryTotal() const override { return m_entryTotal; }
    // The total stored at offset 36 of the header record.
    uint32_t storedEntryTotal() const { return m_header.totalEntries; }
    const IndexCollationInfo& collationInfo() const { return m_collation; }
    void setByteTieBreak(bool on) { m_collation.byteTieBreak = on; }
    uint8_t* keyBuffer() { return m_keyBuffer; }
    int16_t baseRecord() const { return m_baseRecord; }
    void setBaseRecord(int16_t record) { m_baseRecord = record; }
    // The header record's bytes (TAGX readers use them); null when closed.
    const uint8_t* headerRecordData(uint32_t* size) const;

    // true when the name is empty.
    bool getName(WideString& out) const;

    // Makes data record n (1-based) current; true on failure. The last few
    // data records made current stay parsed: making one of them current again
    // neither fetches nor parses it.
    bool loadRecord(int32_t n);
    const uint8_t* entryKey(IndexPosition position, uint32_t* length);
    // The bytes after the key: control bytes, then tag values; *end (when
    // asked) is where the entry ends.
    const uint8_t* entryData(IndexPosition position, const uint8_t** end = nullptr);

    // 0 on success, else the overshoot (positive past the last entry,
    // negative before the first); INT32_MAX for delta 0 from no position or
    // for a position that is not in the index.
    int32_t moveBy(int32_t delta, IndexPosition& position) const;
    // Flat entry number; -1 and -2 for no position and past the end; -1 for a
    // position that is not in the index or whose number exceeds 32 bits.
    int32_t entryNumber(IndexPosition position) const;
    IndexPosition positionOf(int32_t number) const;
    // Tag 1 gives the start and tag 2 the length; when either is missing, the
    // first of tags 101 to 108 that holds a pair of integers gives both.
    bool entryTextRange(int32_t number, IndexPosition& position, uint32_t& start,
                        uint32_t& length) override;

    // Per-record cache: slot (0 to the data record count) or -1. Data records
    // held here are also used as the current record without a new fetch.
    int32_t acquireRecord(int32_t slot);
    void releaseRecord(int32_t slot);
    PdbRecord* cachedRecord(int32_t slot) const;

    // CNCX texts: offset bits 16 and up select the record, the low 16 bits
    // the byte. *available (when asked): bytes from there to the record end.
    const uint8_t* cncxData(uint32_t offset, uint32_t* available = nullptr);
    const uint8_t* cncxString(uint32_t offset, uint32_t* length);
    // true on failure.
    bool readCncxString(uint32_t offset, WideString& out, bool attach);
    bool readCncxText(uint32_t offset, uint32_t byteLength, WideString& out);

    // Copies the ligature rules and the collation members; gives the code page.
    int32_t ordinalTables(IndexOrdinalTables* out) const;

    void setSubIndexCount(uint32_t n);
    void setSubIndex(uint32_t i, uint16_t recordNumber, int32_t value);
    int32_t subIndexValue(uint16_t recordNumber) const;
    uint32_t subIndexCount() const { return m_subIndexes.count(); }

    // Key and text operations of the entries.
    const uint8_t* expandedEntryKey(IndexPosition position, uint32_t* length);
    bool readEntryKey(WideString& out, IndexPosition position); // true on failure
    // The entry's stored key against a LIKE pattern made in the index's key
    // form with its collation (see KeyPattern.h), through that collation.
    bool entryMatchesPattern(IndexPosition position, const KeyPattern& pattern);
    // The same for a stored key already read.
    bool keyMatchesPattern(const uint8_t* key, uint32_t length, const KeyPattern& pattern) const;

    // Lookup. The records a look-up fetches are checked against the file's
    // size once for the whole look-up (see RecordReadBatch).
    bool find(const IndexFindRequest& request);
    bool findText(const WideString& key, IndexPosition* position, bool exactBytes);
    // Encodes a search key into ordinals. *capacity: in, the buffer size;
    // out, the byte length of every ordinal, written or not. Gives true when
    // a character had no ordinal. *significantEnd: source bytes up to the
    // end of the last character of non-zero weight.
    static bool encodeKey(const uint8_t* text, uint32_t byteLength, int32_t codePage,
                          uint8_t* buffer, uint32_t* capacity, const IndexCollationInfo& info,
                          uint32_t* significantEnd);
    static int compareKey(const uint8_t* search, uint32_t searchLength, const uint8_t* entry,
                          uint32_t entryLength, const IndexCollationInfo& info, uint32_t maximum);
    // 0 when it moved one entry to an equal neighbour.
    int stepToSameKey(IndexPosition& position, bool forward);
    // Source bytes of the text up to and including its last character of
    // non-zero weight.
    uint32_t significantKeyLength(const uint8_t* text, uint32_t byteLength, int32_t codePage);

private:
    struct CacheSlot {
        PdbRecord* record = nullptr;
        uint32_t users = 0;
    };
    struct SubIndexPair {
        uint16_t recordNumber = 0;
        int32_t value = -1;
    };
    // A data record made current, kept with its parsed header.
    struct ParsedRecord {
        int32_t number = -1;
        PdbRecord* record = nullptr;
        bool fromCache = false; // borrowed from the per-record cache, which keeps it
        uint64_t lastUse = 0;
        uint32_t bytes = 0; // record bytes this slot holds itself (0 when borrowed)
        IndexHeader header;
    };
    // Data records stay parsed after use, at most this many and this many
    // bytes of records the reader holds itself; the least recently used one
    // makes room. A dictionary's look-ups mostly come back to the same few
    // dozen records, which then need no fetch and no new parse.
    static constexpr uint32_t kParsedRecords = 64;
    static constexpr uint64_t kParsedBytes = 2u << 20;

    void releaseDbRecord(PdbRecord*& record);
    void releaseParsed(ParsedRecord& parsed);
    void releaseAllParsed();
    bool prepareKey(const IndexFindRequest& request, const uint8_t** key, uint32_t* length,
                    bool* noOrdinal);

    IndexHeader m_header;
    IndexCollationInfo m_collation;
    uint8_t* m_keyBuffer = nullptr;
    RecordDatabase* m_database = nullptr;
    PdbRecord* m_headerRecord = nullptr;
    uint16_t m_headerRecordNumber = 0xFFFF;
    PdbRecord* m_cncxRecord = nullptr;
    int32_t m_cncxNumber = -1;
    const uint8_t* m_cncxData = nullptr;
    uint32_t m_cncxSize = 0;
    // Up to kParsedRecords slots, each made as a record needs it and never
    // moved, so that opening needs no room for all of them.
    std::vector<std::unique_ptr<ParsedRecord>> m_parsed;
    uint64_t m_parsedBytes = 0;
    uint64_t m_useCount = 0;
    ParsedRecord* m_current = nullptr; // one of m_parsed, or none
    CountedArray<SubIndexPair> m_subIndexes;
    int16_t m_baseRecord = -1;
    CountedArray<CacheSlot> m_cache;
    // Navigation: entries before data record n (index n - 1), and their sum.
    CountedArray<uint64_t> m_entriesBefore;
    uint64_t m_entryTotal = 0;
    // A stored key copied while its neighbour's record is loaded.
    std::vector<uint8_t> m_stepKey;
};
