/*
 * Expands text records packed with a prefix code whose symbols stand for phrases, and finds which
 * text record covers an offset in the expanded text. loadHuffTables must succeed first: it checks
 * the records and fills a HuffTables with the code tables, the phrase areas and, if present, the
 * levels of record lengths. decode then works from the code tables and phrase areas, filling the
 * phrase cache as it goes, while findDatpRecord needs only the levels. The tables point into the
 * database's records instead of copying them, so they are usable only until release.
 */
#include "bookengine/vela/HuffDecoder.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/DebugTrace.h"
#include "bookengine/base/RecordDatabase.h"

#include <cstring>

namespace {

// Given as datpRecord, this means there are no length tables: loading still succeeds, but m_levels
// stays empty and findDatpRecord returns false for any offset.
constexpr uint32_t kNoRecord = 0xFFFF;
constexpr uint32_t kDatpHeaderSize = 12;

// A borrowed view of one record. data may be null when size is 0, so check the size before
// reading.
struct RecordBytes {
    const uint8_t* data;
    uint32_t size;
};

// Bytes of a record: in place when mapped, else fetched and held.
bool takeRecords(RecordDatabase* database, uint32_t first, uint32_t count,
                 std::vector<PdbRecord*>& held, std::vector<RecordBytes>& out) {
    out.clear();
    if (database->isMapped()) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t size = 0;
            const uint8_t* data = database->recordPointer(first + i, &size);
            if (!data && size)
                return false;
            if (!data) {
                // An empty record has no bytes to point at; tell it from a
                // missing one by its size.
                uint32_t checked = 0;
                if (!database->recordSize(first + i, &checked))
                    return false;
            }
            out.push_back({data, size});
        }
        return true;
    }
    std::vector<PdbRecord*> records(count, nullptr);
    if (!database->getRecords(first, count, false, records.data()))
        return false;
    for (PdbRecord* record : records) {
        // The caller now owes a releaseRecord for each held record; HuffTables::release pays it,
        // also when loading fails later. Mapped records never enter this list.
        held.push_back(record);
        out.push_back({record->data(), record->size()});
    }
    return true;
}

// The size test comes first, so an empty record with a null pointer is never read.
bool hasMagic(const RecordBytes& record, uint32_t magic) {
    return record.size >= 4 && readBigEndian32(record.data) == magic;
}

} // namespace

// Gives fetched records back while m_database is still known, then drops the areas, cache slots
// and levels, whose pointers lead into those records. With a mapped database m_held is empty and
// only the pointers go.
void HuffTables::release() {
    if (m_database) {
        for (PdbRecord* record : m_held)
            m_database->releaseRecord(record);
    }
    m_held.clear();
    m_phraseAreas.clear();
    m_phraseCache.clear();
    m_levels.clear();
    m_database = nullptr;
    m_loaded = false;
}

// Tables already loaded are kept without comparing the arguments, so call release before loading
// from another database or other records. m_loaded is set only at the very end; until then each
// failure releases what was taken, and decode refuses the tables.
bool loadHuffTables(RecordDatabase* database, uint32_t huffRecord, uint32_t huffCount,
                    uint32_t datpRecord, uint32_t textRecordCount, HuffTables& tables) {
    if (tables.m_loaded)
        return true;
    tables.release();
    if (!database)
        return false;
    tables.m_database = database;
    const uint32_t count = database->recordCount();
    auto fail = [&tables]() {
        tables.release();
        return false;
    };
    // One HUFF record and at least one CDIC record are needed. Comparing with count - huffRecord,
    // after huffRecord < count is known, avoids the overflow that huffRecord + huffCount could
    // have.
    if (huffCount < 2 || huffRecord >= count || huffCount > count - huffRecord)
        return fail();

    std::vector<RecordBytes> records;
    if (!takeRecords(database, huffRecord, huffCount, tables.m_held, records))
        return fail();

    const RecordBytes& huff = records[0];
    if (!hasMagic(huff, fourCC("HUFF")) || huff.size < 24)
        return fail();
    const uint32_t codeOffset = readBigEndian32(huff.data + 16);
    const uint32_t lengthOffset = readBigEndian32(huff.data + 20);
    if (!fieldFits(codeOffset, 256 * 4, huff.size) || !fieldFits(lengthOffset, 32 * 8, huff.size))
        return fail();
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t entry = readLittleEndian32(huff.data + codeOffset + 4 * i);
        // decode shifts by 32 minus this length and advances by it, so a length of 0 would give an
        // undefined shift and no progress.
        if ((entry & 0x1F) == 0)
            return fail();
        tables.m_codeTable[i] = entry;
    }
    // Pairs are stored from length 1 on: length 3 is read 16 bytes into the table. Index 0 of both
    // arrays is not filled here.
    for (uint32_t length = 1; length <= 32; ++length) {
        const uint8_t* pair = huff.data + lengthOffset + 8 * (length - 1);
        tables.m_minCode[length] = readLittleEndian32(pair);
        tables.m_maxCode[length] = readLittleEndian32(pair + 4);
    }

    for (uint32_t i = 1; i < huffCount; ++i) {
        const RecordBytes& cdic = records[i];
        if (!hasMagic(cdic, fourCC("CDIC")) || cdic.size < 16)
            return fail();
        const uint32_t headerLength = readBigEndian32(cdic.data + 4);
        if (headerLength < 16 || headerLength > cdic.size)
            return fail();
        // The first CDIC record sets the index width for the whole set. Above 31, the shift that
        // builds decode's entry mask would be undefined.
        if (i == 1) {
            tables.m_indexBits = readBigEndian32(cdic.data + 12);
            if (tables.m_indexBits > 31)
                return fail();
        }
        tables.m_phraseAreas.push_back({cdic.data + headerLength, cdic.size - headerLength});
    }

    // Each area spans 2^m_indexBits phrase numbers, so 3 areas with 10 bits need 3072 slots. Kind
    // 0 marks a slot not looked up yet. Above the limit the cache stays empty and decode looks up
    // each phrase anew.
    const uint64_t numbers = static_cast<uint64_t>(tables.m_phraseAreas.size())
                             << tables.m_indexBits;
    if (numbers <= HuffTables::kMaxCachedPhrases)
        tables.m_phraseCache.assign(static_cast<size_t>(numbers), {nullptr, 0, 0});

    if (datpRecord != kNoRecord) {
        if (datpRecord >= count)
            return fail();
        std::vector<RecordBytes> first;
        if (!takeRecords(database, datpRecord, 1, tables.m_held, first))
            return fail();
        const RecordBytes& datp = first[0];
        if (datp.size < kDatpHeaderSize || !hasMagic(datp, fourCC("DATP")))
            return fail();
        const uint32_t levels = datp.data[8];
        const uint32_t stepBits = datp.data[9];
        if (levels == 0 || stepBits >= 32 || levels > count - datpRecord)
            return fail();
        tables.m_stepBits = stepBits;
        std::vector<RecordBytes> further;
        if (levels > 1 &&
            !takeRecords(database, datpRecord + 1, levels - 1, tables.m_held, further))
            return fail();
        const uint32_t limitsOffset = readBigEndian32(datp.data + 4);
        if (!fieldFits(limitsOffset, 4ull * levels, datp.size))
            return fail();
        uint64_t firstEntry = 0;
        for (uint32_t h = 0; h < levels; ++h) {
            const RecordBytes& record = h == 0 ? datp : further[h - 1];
            if (record.size < kDatpHeaderSize)
                return fail();
            // In the first record the array of level limits is counted in before the table; the
            // other records give the table's offset directly.
            const uint64_t tableOffset =
                readBigEndian32(record.data + 4) + (h == 0 ? 4ull * levels : 0);
            const uint32_t entries = readBigEndian16(record.data + 10);
            // One start offset is stored per 2^stepBits entries, rounded up. With 10 entries and
            // stepBits 2 there are 3 starts, for entries 0, 4 and 8: 12 bytes of starts, followed
            // by 20 bytes of 16-bit lengths.
            const uint64_t starts =
                (static_cast<uint64_t>(entries) + (1ull << stepBits) - 1) >> stepBits;
            if (entries == 0 || !fieldFits(tableOffset, 4 * starts + 2ull * entries, record.size))
                return fail();
            // Keeps the record numbers findDatpRecord returns within 1 to textRecordCount.
            if (firstEntry + entries > textRecordCount)
                return fail();
            HuffTables::DatpLevel level;
            level.limit = readBigEndian32(datp.data + limitsOffset + 4 * h);
            level.starts = record.data + tableOffset;
            level.startCount = static_cast<uint32_t>(starts);
            level.lengths = level.starts + 4 * starts;
            level.entryCount = entries;
            level.firstEntry = static_cast<uint32_t>(firstEntry);
            tables.m_levels.push_back(level);
            firstEntry += entries;
        }
    }
    tables.m_loaded = true;
    return true;
}

// Picks the first level whose limit lies above the offset, so limits must ascend from level to
// level. A binary search over the sparse starts then gives a nearby entry, and adding up lengths
// from there finds the exact record. The outputs are written only on success.
bool findDatpRecord(const HuffTables& tables, uint32_t textOffset, uint32_t* recordNumber,
                    uint32_t* recordStart, uint32_t* recordLength) {
    const HuffTables::DatpLevel* level = nullptr;
    for (const HuffTables::DatpLevel& candidate : tables.m_levels) {
        if (candidate.limit > textOffset) {
            level = &candidate;
            break;
        }
    }
    if (!level)
        return false;
    // The last start offset not above the text offset.
    uint32_t low = 0;
    uint32_t high = level->startCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        // low ends as the number of starts not above the offset. For starts 0, 4000, 9000 and
        // offset 4000 it ends at 2, so startIndex is 1.
        if (readBigEndian32(level->starts + 4 * middle) <= textOffset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return false;
    const uint32_t startIndex = low - 1;
    uint64_t start = readBigEndian32(level->starts + 4 * startIndex);
    // With stepBits 2, startIndex 1 means entry 4. If its start is 4000 and the lengths are 1500
    // and 2000, offset 6000 passes entry 4 and falls in entry 5, which starts at 5500. Entries of
    // length 0 are passed over.
    for (uint64_t entry = static_cast<uint64_t>(startIndex) << tables.m_stepBits;
         entry < level->entryCount; ++entry) {
        const uint32_t length = readBigEndian16(level->lengths + 2 * entry);
        if (textOffset < start + length) {
            *recordNumber = 1 + level->firstEntry + static_cast<uint32_t>(entry);
            *recordStart = static_cast<uint32_t>(start);
            *recordLength = length;
            return true;
        }
        start += length;
    }
    return false;
}

namespace {

// 32 bits of the stream from bit position; bits past the end read as 0.
inline uint32_t peekBits(const uint8_t* data, uint32_t length, uint64_t position) {
    const uint64_t byte = position >> 3;
    uint64_t window = 0;
    if (byte + 8 <= length) {
        std::memcpy(&window, data + byte, 8);
        window = __builtin_bswap64(window);
    } else {
        for (uint64_t i = 0; i < 8; ++i)
            window = (window << 8) | (byte + i < length ? data[byte + i] : 0);
    }
    // Eight bytes are loaded because 32 bits may straddle five. At position 13 the window begins
    // at byte 1 and is shifted right by 27; the cast then cuts off the 5 bits already consumed.
    return static_cast<uint32_t>(window >> (32 - (position & 7)));
}

// One stream being decoded: the record itself at the bottom of the stack, or a coded phrase above
// it.
struct Level {
    const uint8_t* data;
    uint32_t length;
    uint64_t bits;     // 8 × length
    uint64_t position; // bits consumed
};

} // namespace

// Decodes with an explicit stack, since a phrase may itself be coded. True alone does not mean
// complete output: when nesting reaches the limit, the result is also true, with m_tooDeep set and
// m_produced counting the bytes written so far.
bool HuffDecoder::decode(const uint8_t* input, uint32_t length) {
    m_produced = 0;
    m_tooDeep = false;
    if (!m_tables.m_loaded)
        return false;
    const uint32_t* codeTable = m_tables.m_codeTable;
    const uint32_t* minCode = m_tables.m_minCode;
    const uint32_t* maxCode = m_tables.m_maxCode;
    const uint32_t indexBits = m_tables.m_indexBits;
    const uint32_t entryMask = (1u << indexBits) - 1;
    const size_t areaCount = m_tables.m_phraseAreas.size();
    const HuffTables::PhraseArea* areas = m_tables.m_phraseAreas.data();
    HuffTables::PhraseSlot* cache = m_tables.m_phraseCache.data();
    const size_t cacheSize = m_tables.m_phraseCache.size();
    // Each output byte comes through at most 32 nested phrases, so a valid
    // record never reaches this; phrases that expand into each other do.
    uint64_t budget = 33ull * m_capacity + 33;

    Level stack[kHuffMaxLevels];
    uint32_t depth = 0;
    stack[0] = {input, length, 8ull * length, 0};
    for (;;) {
        Level& level = stack[depth];
        const uint32_t x = peekBits(level.data, level.length, level.position);
        const uint32_t entry = codeTable[x >> 24];
        uint32_t codeLength = entry & 0x1F;
        uint32_t maximum;
        // The entry settles the code by itself: 0x583 means length 3 and maximum 5, so leading
        // bits 010 give phrase 5 - 2 = 3. Without this bit, the length is only a lower bound and
        // grows until the code reaches that length's minimum.
        if (entry & 0x80) {
            maximum = entry >> 8;
        } else {
            while (codeLength <= 32 &&
                   (codeLength == 32 ? x : x >> (32 - codeLength)) < minCode[codeLength])
                ++codeLength;
            if (codeLength > 32)
                return false;
            maximum = maxCode[codeLength];
        }
        // Bits past the end read as 0, so leftover bits can look like a code; one that does not
        // fit ends the stream. The parent resumes behind the code that opened this phrase, since
        // its position was advanced before the push.
        if (codeLength > level.bits - level.position) {
            if (depth == 0)
                return true;
            --depth;
            continue;
        }
        level.position += codeLength;
        const uint32_t code = codeLength == 32 ? x : x >> (32 - codeLength);
        // Phrases are numbered downwards from the highest code of a length. A code above the
        // maximum wraps to a large index, which is left to the area check below.
        const uint32_t index = maximum - code;
        if (budget-- == 0)
            return false;

        // Kinds: 0 not looked up, 1 plain bytes, 2 coded bytes to decode in turn, 3 invalid, 4
        // plain and short enough for the fixed copy.
        HuffTables::PhraseSlot phrase{nullptr, 0, 0};
        if (index < cacheSize)
            phrase = cache[index];
        if (phrase.kind == 0) {
            phrase = {nullptr, 0, 3};
            // The high bits choose the area, the low bits the entry: with 10 index bits, 2053 is
            // entry 5 of area 2, whose phrase offset stands at byte 10. Offsets count from the
            // area's start.
            const uint32_t areaIndex = index >> indexBits;
            if (areaIndex < areaCount) {
                const HuffTables::PhraseArea& area = areas[areaIndex];
                const uint64_t slot = 2ull * (index & entryMask);
                if (slot + 2 <= area.size) {
                    const uint32_t offset = readBigEndian16(area.bytes + slot);
                    if (static_cast<uint64_t>(offset) + 2 <= area.size) {
                        const uint32_t word = readBigEndian16(area.bytes + offset);
                        // The top bit marks a plain phrase and the rest is its length: 0x8005 is 5
                        // plain bytes.
                        const uint32_t phraseLength = word & 0x7FFF;
                        const uint64_t end = static_cast<uint64_t>(offset) + 2 + phraseLength;
                        // Kind 4: a plain phrase of up to 16 bytes with 16
                        // readable bytes, copied in two fixed moves.
                        const bool wide = phraseLength <= 16 && offset + 2 + 16ull <= area.size;
                        if (end <= area.size)
                            phrase = {area.bytes + offset + 2, phraseLength,
                                      (word & 0x8000) ? (wide ? 4u : 1u) : 2u};
                    }
                }
            }
            if (index < cacheSize)
                cache[index] = phrase;
        }
        if (phrase.kind == 3)
            return false;
        const uint32_t phraseLength = phrase.length;
        // Writes 16 bytes but counts only phraseLength; the next phrase overwrites the surplus.
        // This needs 16 free bytes of output, so near the end a kind 4 phrase takes the exact copy
        // below.
        if (phrase.kind == 4 && m_capacity - m_produced >= 16) {
            std::memcpy(m_output + m_produced, phrase.bytes, 8);
            std::memcpy(m_output + m_produced + 8, phrase.bytes + 8, 8);
            m_produced += phraseLength;
        } else if (phrase.kind == 1 || phrase.kind == 4) {
            if (phraseLength > m_capacity - m_produced)
                return false;
            std::memcpy(m_output + m_produced, phrase.bytes, phraseLength);
            m_produced += phraseLength;
        } else {
            if (depth + 1 >= kHuffMaxLevels) {
                traceReport(kTraceHuffTooDeep);
                m_tooDeep = true;
                return true;
            }
            stack[++depth] = {phrase.bytes, phraseLength, 8ull * phraseLength, 0};
        }
    }
}
