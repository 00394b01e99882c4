#pragma once
// HUFF/CDIC decompression of text records and the DATP tables that place
// text records of varying size.

#include <cstdint>
#include <vector>

class PdbRecord;
class RecordDatabase;

// The decoder tables of one book: the HUFF code tables, the CDIC phrase
// areas and the DATP levels, with the records they point into (held until
// release when the database is not mapped). Release them (or destroy the
// tables) before the database goes. The tables fill a phrase cache as they
// are read, also through a const reference: they are one-thread, used by
// the thread of the book that loaded them and by no other.
class HuffTables {
public:
    HuffTables() = default;
    ~HuffTables() { release(); }
    HuffTables(const HuffTables&) = delete;
    HuffTables& operator=(const HuffTables&) = delete;

    // Gives back the held records and forgets the tables.
    void release();
    bool isLoaded() const { return m_loaded; }
    bool hasDatp() const { return !m_levels.empty(); }

private:
    friend bool loadHuffTables(RecordDatabase*, uint32_t, uint32_t, uint32_t, uint32_t,
                               HuffTables&);
    friend bool findDatpRecord(const HuffTables&, uint32_t, uint32_t*, uint32_t*, uint32_t*);
    friend class HuffDecoder;

    struct PhraseArea {
        const uint8_t* bytes;
        uint32_t size;
    };
    struct DatpLevel {
        uint32_t limit;        // the level covers text offsets below this
        const uint8_t* starts; // big-endian 32-bit start offsets
        uint32_t startCount;
        const uint8_t* lengths; // big-endian 16-bit record lengths
        uint32_t entryCount;
        uint32_t firstEntry; // entries of all lower levels
    };

    // Phrases looked up once and kept by number: where their bytes are,
    // their length and kind (0 not yet looked up, 1 plain, 2 coded, 3 not
    // there, 4 plain with 16 readable bytes). Kept only for up to 2^20 numbers.
    struct PhraseSlot {
        const uint8_t* bytes;
        uint32_t length;
        uint32_t kind;
    };
    static constexpr uint64_t kMaxCachedPhrases = 1u << 20;

    bool m_loaded = false;
    mutable std::vector<PhraseSlot> m_phraseCache;
    RecordDatabase* m_database = nullptr;
    std::vector<PdbRecord*> m_held;
    uint32_t m_codeTable[256] = {};
    uint32_t m_minCode[33] = {};
    uint32_t m_maxCode[33] = {};
    std::vector<PhraseArea> m_phraseAreas;
    uint32_t m_indexBits = 0;
    uint32_t m_stepBits = 0;
    std::vector<DatpLevel> m_levels;
};

// Fetches and checks the HUFF record, its huffCount - 1 CDIC records and,
// when datpRecord is not 0xFFFF, the DATP records (one per level). Records
// are taken in place when the database is mapped, else fetched and held.
// False when a record is missing, a magic is wrong or a table does not fit
// (both tables inside the HUFF record, code lengths 1 to 32, the CDIC header
// inside its record, index bits at most 31, DATP levels present with step
// bits below 32, their tables inside their records and their record numbers
// within the textRecordCount text records). Loaded tables are kept; a failed
// load holds nothing.
bool loadHuffTables(RecordDatabase* database, uint32_t huffRecord, uint32_t huffCount,
                    uint32_t datpRecord, uint32_t textRecordCount, HuffTables& tables);

// Places a text offset: the text record holding it, that record's start
// offset and length. False without DATP tables, past the last level or past
// a level's entries.
bool findDatpRecord(const HuffTables& tables, uint32_t textOffset, uint32_t* recordNumber,
                    uint32_t* recordStart, uint32_t* recordLength);

constexpr uint32_t kHuffMaxLevels = 32;
constexpr int32_t kTraceHuffTooDeep = 247;

// Decodes text records into a caller's output buffer.
class HuffDecoder {
public:
    HuffDecoder(const HuffTables& tables, uint8_t* output, uint32_t capacity)
        : m_tables(tables), m_output(output), m_capacity(capacity) {}

    // Decodes one record from the start of the output buffer. False when the
    // data does not decode (an unknown phrase or code, output beyond the
    // capacity, more than 33 × capacity phrase expansions). Phrases nested
    // deeper than 32 levels report code 247 to the trace sink and end the
    // record with the text decoded so far (true, tooDeep set).
    bool decode(const uint8_t* input, uint32_t length);

    uint32_t produced() const { return m_produced; }
    bool tooDeep() const { return m_tooDeep; }

private:
    const HuffTables& m_tables;
    uint8_t* m_output;
    uint32_t m_capacity;
    uint32_t m_produced = 0;
    bool m_tooDeep = false;
};

// The interface's form: decodes into the decoder's buffer and gives its
// result.
inline bool huffDecode(const uint8_t* input, uint32_t length, HuffDecoder& decoder) {
    return decoder.decode(input, length);
}
