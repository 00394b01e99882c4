// The text side of a VELA book: placing a position in its text record,
// decoding and converting records into 16-bit chunks kept in the temporary
// database, the raw-record cache, the text length, and the services built on
// the trailing entries (navigation entries, break positions).

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/PalmDoc.h"
#include "bookengine/vela/TrailingEntries.h"
#include "bookengine/vela/VarInt.h"
#include "bookengine/vela/VelaBook.h"

#include <climits>
#include <cstring>
#include <new>
#include <set>

namespace {

// Bytes of the continuation tail of a UTF-8 record at most: the multibyte
// entry's size byte gives up to 16 bytes, the size byte among them. A sound
// book's tail is at most 3, but a record's tail is appended whatever it holds.
constexpr uint32_t kMultibyteRoom = 15;

// Rounds a byte count up to a multiple of 4: 33 gives 36, 32 stays 32. The sum is made in 64 bits
// and narrowed last.
uint32_t align4(uint64_t n) {
    return static_cast<uint32_t>((n + 3) & ~uint64_t{3});
}

// Positions are added up in 64 bits in this file and brought back into 0 to INT32_MAX here, so an
// absurd record length saturates instead of wrapping to a negative position.
int32_t clampPosition(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < 0)
        return 0;
    return static_cast<int32_t>(value);
}

} // namespace

// True for code pages in which some lead byte takes trail bytes. UTF-8 and UTF-16 answer false
// because convertIntoEntry has branches of their own for them.
bool isMultiByteCodePage(int32_t codePage) {
    if (codePage <= 0 || codePage == kCodePageUtf8 || codePage == kCodePageUtf16)
        return false;
    CodePageInfo info;
    info.setCodePage(static_cast<uint32_t>(codePage));
    for (uint8_t b : info.trailTable)
        if (b)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Placing positions

uint32_t VelaBook::storedTextLength(uint32_t record, bool* ok) {
    // The table is made on first use and is indexed by record number, record 0 included. It is no
    // longer than the database: a header claiming 100 text records in a file of 20 records gets 20
    // entries.
    if (m_storedLengths.empty() && m_database) {
        const uint32_t held = m_database->recordCount();
        m_storedLengths.assign(std::min<uint32_t>(m_textRecordCount + 1u, held), kLengthUnknown);
    }
    // Without an entry the record is measured anew on every call.
    if (record >= m_storedLengths.size())
        return measureStoredText(record, ok);
    // A reference into the vector: nothing called below may resize m_storedLengths.
    uint32_t& known = m_storedLengths[record];
    if (known != kLengthUnknown) {
        *ok = true;
        return known;
    }
    // A failure is not kept: memory may have run out.
    const uint32_t length = measureStoredText(record, ok);
    if (*ok)
        known = length;
    return length;
}

// Gives the record's length in position units, which are 16-bit units for a UTF-16 book and bytes
// for the others. The trailing data is taken off the stored size first, so 4000 stored bytes with
// 10 bytes of trailing entries and a 2-byte multibyte entry leave 3988 to measure. On failure it
// returns 0 with ok false, and callers that add lengths up rely on that 0.
uint32_t VelaBook::measureStoredText(uint32_t record, bool* ok) {
    *ok = false;
    std::vector<uint8_t> text;
    if (m_compression == kVelaCompressionHuff) {
        // HUFF records have no cheap length: decode them.
        if (!decodeRecord(record, 0, true, text, nullptr))
            return 0;
        *ok = true;
        const uint32_t n = static_cast<uint32_t>(text.size());
        return m_textEncoding == kCodePageUtf16 ? n / 2 : n;
    }
    PdbRecord* stored = m_database ? m_database->fetchRecord(record) : nullptr;
    if (!stored)
        return 0;
    const uint8_t* data = stored->data();
    uint32_t length = stored->size();
    // The trailing entries sit at the very end and go first; only then does the multibyte entry
    // end at data + length, where its size can be read. Missing data counts as malformed.
    const int64_t trailing = data ? trailingEntriesSize(length, data, m_trailingFlags) : -1;
    if (trailing < 0) {
        m_database->releaseRecord(stored);
        return 0;
    }
    length -= static_cast<uint32_t>(trailing);
    // Bit 0 of the flags says that each text record carries a multibyte entry.
    if (m_trailingFlags & 1) {
        const int32_t multibyte = multibyteTrailerSize(length, data, m_textEncoding);
        if (multibyte < 0) {
            m_database->releaseRecord(stored);
            return 0;
        }
        length -= static_cast<uint32_t>(multibyte);
    }
    uint32_t result = length;
    // PalmDOC text is measured without decoding it into a buffer. Other records reaching this
    // point are uncompressed, and their remaining bytes are the text.
    if (m_compression == kVelaCompressionPalmDoc)
        result = palmDocDecodedLength(data, length);
    m_database->releaseRecord(stored);
    *ok = true;
    return m_textEncoding == kCodePageUtf16 ? result / 2 : result;
}

// The position after the last text that the file really holds, found by adding up record lengths
// and kept from then on; a negative m_heldTextEnd means not yet known. The sum ends at the first
// record that can't be measured, because no later record could be placed after it.
int32_t VelaBook::heldTextEnd() {
    if (m_heldTextEnd >= 0)
        return m_heldTextEnd;
    const uint32_t held = m_database ? m_database->recordCount() : 0;
    // Record 0 is not text, so a database of 20 records holds text records 1 to 19 at most.
    const uint32_t last = held == 0 ? 0 : std::min<uint32_t>(m_textRecordCount, held - 1);
    int64_t end = 0;
    for (uint32_t r = 1; r <= last && end <= INT32_MAX; ++r) {
        bool ok = false;
        const uint32_t length = storedTextLength(r, &ok);
        if (!ok)
            break;
        end += length;
    }
    m_heldTextEnd = clampPosition(end);
    return m_heldTextEnd;
}

// Places a position when records differ in length, by stepping from the place found last time.
// Reading mostly moves to nearby positions, so a walk is usually a few steps. A record covers
// begin up to, but not including, begin + len; an empty record covers nothing and is stepped over.
bool VelaBook::locateWalk(int32_t position, uint32_t* record, int32_t* start, uint32_t* length) {
    bool ok = false;
    uint32_t rec = m_walkRecord;
    int64_t begin = m_walkStart;
    // Starts over at record 1 when there is no usable last place or when the front is nearer: with
    // the last start at 100000, position 40000 walks from the front and 60000 walks back.
    if (rec < 1 || rec > m_textRecordCount || position < m_walkStart / 2) {
        rec = 1;
        begin = 0;
    }
    uint32_t len = storedTextLength(rec, &ok);
    if (!ok)
        return false;
    // Each step moves one record; a walk never takes more steps than records.
    for (uint32_t steps = 0; steps <= m_textRecordCount; ++steps) {
        if (position < begin) {
            if (rec <= 1)
                return false;
            // Going back, the start moves by the length of the record stepped into; going forward,
            // by the length of the record left. Mixing the two up would shift every later start.
            --rec;
            len = storedTextLength(rec, &ok);
            if (!ok)
                return false;
            begin -= len;
            // The lengths added up on the way forward no longer match those taken off on the way
            // back.
            if (begin < 0)
                return false;
        } else if (position >= begin + len) {
            if (rec >= m_textRecordCount)
                return false;
            begin += len;
            ++rec;
            len = storedTextLength(rec, &ok);
            if (!ok)
                return false;
        } else {
            // The place is remembered only on success, so a failed walk leaves the previous
            // starting point intact.
            m_walkRecord = rec;
            m_walkStart = static_cast<int32_t>(begin);
            m_walkLength = len;
            *record = rec;
            *start = static_cast<int32_t>(begin);
            *length = len;
            return true;
        }
    }
    return false;
}

// The tables are loaded when first needed. A failure is remembered as well, or each position asked
// for would read the table records again.
bool VelaBook::ensureHuffTables() {
    if (m_huff.isLoaded())
        return true;
    if (m_huffFailed || !m_database)
        return false;
    if (!loadHuffTables(m_database, m_huffRecord, m_huffCount, m_datpRecord, m_textRecordCount,
                        m_huff)) {
        m_huffFailed = true;
        return false;
    }
    return true;
}

// Turns a position into a text record, the position its text starts at and its length in position
// units. Text records are numbered from 1, after record 0. There are three ways to do it: the DATP
// tables for HUFF books, a walk for variable records and plain division for fixed ones.
bool VelaBook::locateTextRecord(int32_t position, uint32_t* record, int32_t* start,
                                uint32_t* length) {
    if (position < 0 || m_textRecordCount == 0 || !m_database)
        return false;
    if (m_compression == kVelaCompressionHuff) {
        // HUFF/CDIC records decode to lengths of their own: only the DATP
        // tables place them, and without them no position has a record.
        if (!ensureHuffTables() || !m_huff.hasDatp())
            return false;
        uint32_t recordStart = 0;
        if (!findDatpRecord(m_huff, static_cast<uint32_t>(position), record, &recordStart, length))
            return false;
        // The tables come from the file and may name a record outside the text.
        if (*record < 1 || *record > m_textRecordCount)
            return false;
        *start = clampPosition(recordStart);
        return true;
    }
    if (m_variableRecords)
        return locateWalk(position, record, start, length);
    // Fixed-size records; a 16-bit book counts the record size in bytes.
    const uint32_t unitsPerRecord =
        m_textEncoding == kCodePageUtf16 ? m_textRecordSize / 2u : m_textRecordSize;
    if (unitsPerRecord == 0)
        return false;
    // With 4096 units a record, position 10000 gives index 2, so record 3, starting at 8192. The
    // length reported is the nominal record size, also for a last record that holds less.
    const uint64_t index = static_cast<uint64_t>(position) / unitsPerRecord;
    if (index >= m_textRecordCount)
        return false;
    *record = static_cast<uint32_t>(index + 1);
    *start = static_cast<int32_t>(index * unitsPerRecord);
    *length = unitsPerRecord;
    return true;
}

// Worked out once and kept while m_textLength is not negative. fetchTextChunk may replace it later
// for files below version 3, once the last record has been decoded.
int32_t VelaBook::textLength() {
    if (m_textLength >= 0)
        return m_textLength;
    if (m_textRecordCount == 0 || !m_database) {
        m_textLength = 0;
        return 0;
    }
    bool ok = false;
    int64_t total = 0;
    if (m_variableRecords) {
        // Records the file does not hold give no text: a header may claim
        // far more than there are.
        const uint32_t held = m_database->recordCount();
        const uint32_t last = held == 0 ? 0 : std::min<uint32_t>(m_textRecordCount, held - 1);
        for (uint32_t r = 1; r <= last; ++r) {
            total += storedTextLength(r, &ok);
            // Past the largest position the exact sum no longer matters, since it is clamped
            // below.
            if (total > INT32_MAX)
                break;
        }
    } else {
        const uint32_t unitsPerRecord =
            m_textEncoding == kCodePageUtf16 ? m_textRecordSize / 2u : m_textRecordSize;
        // Each record but the last counts as full, so only the last is measured: three records of
        // 4096 with 1000 in the last give 8192 + 1000 = 9192. A last record that can't be measured
        // adds 0.
        total = static_cast<int64_t>(m_textRecordCount - 1) * unitsPerRecord +
                storedTextLength(m_textRecordCount, &ok);
    }
    m_textLength = clampPosition(total);
    return m_textLength;
}

// ---------------------------------------------------------------------------
// Decoding

bool VelaBook::decodeRecord(uint32_t record, uint32_t expectedLength, bool lastOrVariable,
                            std::vector<uint8_t>& out, uint32_t* tailOut, bool* malformed) {
    // Fetches a record, takes off its trailing data, decodes the rest into m_scratch and copies
    // the result to out. The out parameters are reset first, so an early return leaves them empty.
    // A record that can't be fetched is not reported as malformed.
    out.clear();
    if (tailOut)
        *tailOut = 0;
    if (malformed)
        *malformed = false;
    PdbRecord* stored = m_database ? m_database->fetchRecord(record) : nullptr;
    if (!stored)
        return false;
    const uint8_t* data = stored->data();
    uint32_t length = stored->size();
    // A record of no bytes may have no data pointer; only a null pointer with a length is bad.
    bool good = data != nullptr || length == 0;
    const int64_t trailing = good ? trailingEntriesSize(length, data, m_trailingFlags) : -1;
    good = trailing >= 0;
    const uint8_t* tail = nullptr;
    uint32_t tailLength = 0;
    if (good) {
        length -= static_cast<uint32_t>(trailing);
        if (m_trailingFlags & 1) {
            const int32_t multibyte = multibyteTrailerSize(length, data, m_textEncoding);
            good = multibyte >= 0;
            if (good && multibyte > 0) {
                // The multibyte entry is the tail bytes followed by one size byte, and its length
                // counts that byte: an entry of 3 has 2 tail bytes. The entry is cut from the text
                // before decoding, since it is stored uncompressed behind it.
                tail = data + length - multibyte;
                tailLength = static_cast<uint32_t>(multibyte) - 1;
                length -= static_cast<uint32_t>(multibyte);
            }
        }
    }
    // A record of its own decodes into scratch space of the text record size
    // (plus the continuation tail); more than that fails rather than being cut.
    const uint32_t capacity = m_textRecordSize;
    bool outOfMemory = false;
    if (good) {
        try {
            // The extra room lets the tail be appended after a record that fills the whole
            // capacity. The scratch buffer belongs to the book, so its content lasts only until
            // the next record is decoded.
            m_scratch.resize(capacity + kMultibyteRoom);
        } catch (const std::bad_alloc&) {
            good = false;
            outOfMemory = true;
        }
    }
    uint32_t produced = 0;
    if (good) {
        switch (m_compression) {
        case kVelaCompressionPalmDoc: {
            PdbRecord target(nullptr, 0, m_scratch.data(), capacity, true, false);
            good = palmDocDecode(&target, data, length, &produced);
            // In a book of fixed records a record in the middle has to give its full length:
            // positions are found by multiplication, and a short record would leave the text
            // behind its nominal place. An expected length of 0 turns the check off.
            if (good && expectedLength && produced != expectedLength && !lastOrVariable)
                good = false;
            break;
        }
        case kVelaCompressionHuff: {
            good = ensureHuffTables();
            if (good) {
                HuffDecoder decoder(m_huff, m_scratch.data(), capacity);
                good = decoder.decode(data, length);
                produced = decoder.produced();
            }
            break;
        }
        default:
            // Uncompressed text is copied as it is, provided that it fits the record size.
            good = length <= capacity;
            if (good && length)
                std::memcpy(m_scratch.data(), data, length);
            produced = length;
            break;
        }
    }
    // The tail completes a character cut in two by the record's end. It is wanted for UTF-8 only;
    // for other encodings it is dropped and reported as 0 bytes.
    if (good && tailLength && m_textEncoding == kCodePageUtf8) {
        std::memcpy(m_scratch.data() + produced, tail, tailLength);
    } else {
        tailLength = 0;
    }
    // Not earlier: data and tail both point into the stored record.
    m_database->releaseRecord(stored);
    if (!good) {
        // Tells bad content from lack of memory. The caller remembers a malformed record and stops
        // decoding it, which would be wrong for a shortage that may pass.
        if (malformed)
            *malformed = !outOfMemory;
        return false;
    }
    try {
        out.assign(m_scratch.data(), m_scratch.data() + produced + tailLength);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (tailOut)
        *tailOut = tailLength;
    return true;
}

// Finds a chunk of the same mode whose text holds the position, from start up to but not including
// start + textUnits; the sum is made in 64 bits because a start near INT32_MAX could overflow. The
// index is good until m_chunks next changes. Slots with used false hold leftovers and are passed
// over.
int32_t VelaBook::findCachedChunk(int32_t position, int32_t mode) const {
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        const ChunkEntry& e = m_chunks[i];
        if (e.used && e.chunk.mode == mode && position >= e.chunk.start &&
            static_cast<int64_t>(position) <
                static_cast<int64_t>(e.chunk.start) + e.chunk.textUnits)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool VelaBook::convertIntoEntry(ChunkEntry& entry, const uint8_t* bytes, uint32_t count,
                                bool* malformed) {
    *malformed = false;
    const uint32_t unitCapacity = m_textRecordSize + kMultibyteRoom;
    // One temporary record holds the 16-bit text and, behind it, a table leading back to the
    // bytes: a transcode map for UTF-8, a 16-bit byte offset per unit for multibyte pages, nothing
    // for the rest. With a text record size of 4096 the text part has room for 4111 units, 8222
    // bytes rounded up to 8224.
    const uint32_t textBytes = align4(2ull * unitCapacity);
    const bool utf8 = m_textEncoding == kCodePageUtf8;
    const bool multiByte = m_multiByte;
    uint32_t extra = 0;
    if (utf8)
        extra = align4(transcodeMapSize(unitCapacity));
    else if (multiByte)
        extra = align4(2ull * unitCapacity);
    const uint32_t needed = textBytes + extra;
    // A slot used before keeps its temporary record, which is overwritten here. The index comes
    // from the entry's place in m_chunks, so entry has to be an element of that vector and not a
    // copy; freeChunkEntry later deletes the record by that same index.
    if (!entry.record) {
        const uint32_t index = static_cast<uint32_t>(&entry - m_chunks.data());
        entry.record = m_tempDatabase ? m_tempDatabase->insertRecord(index, needed) : nullptr;
        if (!entry.record)
            return false;
    }
    uint8_t* base = entry.record->writableData();
    if (!base || entry.record->size() < needed)
        return false;
    // From here on only the bytes can fail.
    *malformed = true;
    char16_t* text = reinterpret_cast<char16_t*>(base);
    // The slot may have served another chunk, whose tables and remembered lookup would give wrong
    // positions for the new text.
    entry.map = nullptr;
    entry.lastValid = false;
    entry.unitBytes = nullptr;
    uint32_t units = 0;
    if (utf8) {
        auto* map = reinterpret_cast<TranscodeMap*>(base + textBytes);
        initTranscodeMap(map, textBytes, m_stepBits);
        uint32_t size = textBytes;
        // size goes in as the room in bytes and comes back as the bytes written.
        if (transcodeFromUtf8(&size, bytes, count, kCodePageUtf16, text, map))
            return false;
        units = size / 2;
        entry.map = map;
    } else if (m_textEncoding == kCodePageUtf16) {
        units = count / 2; // a trailing odd byte is dropped
        // The stored units have their high byte first: 00 41 becomes 0x0041.
        for (uint32_t i = 0; i < units; ++i)
            text[i] = static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    } else if (multiByte) {
        // One character at a time, so that every unit knows where its
        // character starts (no transcode map is filled for these pages).
        CodePageInfo info;
        info.setCodePage(static_cast<uint32_t>(m_textEncoding));
        auto* starts = reinterpret_cast<uint16_t*>(base + textBytes);
        uint32_t at = 0;
        while (at < count) {
            // The lead byte tells how many trail bytes follow it.
            uint32_t n = 1 + info.trailCount(bytes[at]);
            if (n > count - at)
                break; // cut short by the record's end
            char16_t piece[4];
            uint32_t size = sizeof piece;
            if (codePageToWide(n, bytes + at, m_textEncoding, piece, &size))
                return false;
            for (uint32_t k = 0; k < size / 2; ++k) {
                if (units >= unitCapacity)
                    return false;
                // Every unit of one character records the same byte offset, the place of its lead
                // byte. Characters of 1, 2 and 1 bytes give the offsets 0, 1 and 3.
                starts[units] = static_cast<uint16_t>(at);
                text[units++] = piece[k];
            }
            at += n;
        }
        entry.unitBytes = starts;
    } else {
        uint32_t size = textBytes;
        if (count && codePageToWide(count, bytes, m_textEncoding, text, &size))
            return false;
        units = count ? size / 2 : 0;
        // unitsBefore and positionOfUnit use the byte offset itself as the unit number for these
        // pages, so any other ratio would misplace the text.
        if (units != count)
            return false; // positions are bytes: one unit a byte
    }
    entry.chunk.text = text;
    entry.chunk.length = units;
    *malformed = false;
    return true;
}

// Counts the 16-bit units of the chunk that come before a position. Positions at or before the
// chunk's start give 0, and positions at or past its textUnits give the full length. In between
// the answer comes from the transcode map, from a search in the offset table or, with neither,
// from the offset itself.
int32_t VelaBook::unitsBefore(const ChunkEntry& entry, int32_t position) const {
    const int64_t offset = static_cast<int64_t>(position) - entry.chunk.start;
    if (offset <= 0)
        return 0;
    if (offset >= entry.chunk.textUnits)
        return static_cast<int32_t>(entry.chunk.length);
    if (entry.map) {
        uint32_t sourceStart = 0;
        const uint32_t unit =
            mapOffset(static_cast<uint32_t>(offset), entry.map, &sourceStart, kMapSourceToUnits);
        return static_cast<int32_t>(unit < entry.chunk.length ? unit : entry.chunk.length);
    }
    if (entry.unitBytes) {
        // The first unit whose character starts at or after the offset.
        uint32_t lo = 0;
        uint32_t hi = entry.chunk.length;
        while (lo < hi) {
            // With offsets 0, 1, 3 and 4, position offset 3 gives unit 2. Offset 2, inside the
            // two-byte character, gives unit 2 as well, so a position within a character moves on
            // to the next one.
            const uint32_t mid = (lo + hi) / 2;
            if (entry.unitBytes[mid] < offset)
                lo = mid + 1;
            else
                hi = mid;
        }
        return static_cast<int32_t>(lo);
    }
    return static_cast<int32_t>(offset);
}

int32_t VelaBook::positionOfUnit(const ChunkEntry& entry, uint32_t unit) const {
    // After the last unit: the end of its character (a UTF-8 record's last
    // character may run into the next record).
    if (unit >= entry.chunk.length)
        return clampPosition(static_cast<int64_t>(entry.chunk.start) +
                             (entry.map ? entry.decodedBytes : entry.chunk.textUnits));
    // The way back from a unit to its position, the reverse of unitsBefore.
    if (entry.map) {
        const TranscodeMap& map = *entry.map;
        uint32_t offset = 0;
        if (map.direction == 0 && unit < map.unitCount) {
            // The map's lookup: the step's checkpoint, then the bytes of the
            // units after it; the last answer in the step is a nearer start.
            uint32_t from = (unit >> map.stepBits) << map.stepBits;
            offset = map.sourceAtUnit[unit >> map.stepBits];
            // The remembered answer serves only within the same step and only when it is not past
            // the unit, since bytes are added forward. With stepBits 4, unit 37 starts at the
            // checkpoint of unit 32 and adds units 32 to 36; if 36 was asked for just before, it
            // adds that one alone.
            if (entry.lastValid && entry.lastUnit >= from && entry.lastUnit <= unit) {
                from = entry.lastUnit;
                offset = entry.lastSource;
            }
            for (uint32_t j = from; j < unit; ++j)
                offset += map.unitBytes(j);
            // Remembered for the next call, so running through the units in order adds one unit at
            // a time instead of starting from the checkpoint each time.
            entry.lastUnit = unit;
            entry.lastSource = offset;
            entry.lastValid = true;
        } else {
            uint32_t sourceStart = 0;
            offset = mapOffset(unit, entry.map, &sourceStart, kMapUnitsToSource);
        }
        return clampPosition(static_cast<int64_t>(entry.chunk.start) + offset);
    }
    // Here the table holds the byte offset of the unit's character, so each unit of a character
    // gives the position where it starts.
    if (entry.unitBytes)
        return clampPosition(static_cast<int64_t>(entry.chunk.start) + entry.unitBytes[unit]);
    return clampPosition(static_cast<int64_t>(entry.chunk.start) + unit);
}

// Serves uncompressed UTF-16 text straight from the book's own record, without decoding or a
// temporary record. The record stays fetched as long as the entry lives and is given back by
// freeChunkEntry.
bool VelaBook::chunkInPlace(int32_t position, TextChunk* chunk, int32_t mode) {
    uint32_t record = 0;
    int32_t start = 0;
    uint32_t length = 0;
    if (!locateTextRecord(position, &record, &start, &length))
        return false;
    PdbRecord* stored = m_database->fetchRecord(record);
    if (!stored)
        return false;
    const uint8_t* data = stored->data();
    uint32_t size = stored->size();
    const int64_t trailing = data ? trailingEntriesSize(size, data, m_trailingFlags) : -1;
    if (trailing < 0) {
        m_database->releaseRecord(stored);
        return false;
    }
    size -= static_cast<uint32_t>(trailing);
    const uint32_t units = size / 2; // a trailing odd byte is dropped
    ChunkEntry entry;
    entry.record = stored;
    entry.inPlace = true;
    entry.used = true;
    entry.users = 1;
    if (reinterpret_cast<uintptr_t>(data) & 1) {
        // Units at an odd address are copied before they are read.
        auto* copy = new (std::nothrow) char16_t[units ? units : 1];
        if (!copy) {
            m_database->releaseRecord(stored);
            return false;
        }
        if (units)
            std::memcpy(copy, data, 2ull * units);
        entry.chunk.text = copy;
        // Tells freeChunkEntry to delete the copy; text that points into the record must not be
        // deleted.
        entry.ownsText = true;
    } else {
        entry.chunk.text = reinterpret_cast<const char16_t*>(data);
    }
    entry.chunk.start = start;
    entry.chunk.cacheStart = start;
    entry.chunk.length = units;
    entry.chunk.textUnits = units;
    entry.chunk.mode = mode;
    // The last record may hold more than the book's text length admits; text and units shrink
    // together, being the same count here.
    const int64_t room = static_cast<int64_t>(textLength()) - start;
    if (room < entry.chunk.textUnits)
        entry.chunk.textUnits = entry.chunk.length = static_cast<uint32_t>(room > 0 ? room : 0);
    try {
        m_chunks.push_back(entry);
    } catch (const std::bad_alloc&) {
        // The entry never reached the cache, so its record and its copied text are given up here.
        freeChunkEntry(entry, UINT32_MAX);
        return false;
    }
    // Chunk numbers are the slot index plus 1, as releaseTextChunk expects. The entry is always
    // appended, so its number is the new size of the vector.
    entry.chunk.number = static_cast<uint16_t>(m_chunks.size());
    m_chunks.back().chunk.number = entry.chunk.number;
    *chunk = m_chunks.back().chunk;
    return true;
}

// Decodes and converts the record holding the position and hands it out as a cached chunk with one
// user. The order is: place the position, look for a reason not to decode, decode, pick a slot,
// convert, fill in the chunk. The caller gives it back with releaseTextChunk.
bool VelaBook::fetchTextChunk(int32_t position, TextChunk* chunk, int32_t mode) {
    if (position < 0 || position >= textLength())
        return false;
    if (m_compression == kVelaCompressionHuff && !ensureHuffTables())
        return false;
    uint32_t record = 0;
    int32_t start = 0;
    uint32_t length = 0;
    if (!locateTextRecord(position, &record, &start, &length))
        return false;
    // A record whose bytes gave no text once gives none again: it is not
    // decoded for every position asked for in it.
    if (record < m_unreadable.size() && m_unreadable[record])
        return false;
    // Nor is a record whose chunk is cached, though the chunk falls short of
    // the position (a record holding less text than its place): the same
    // chunk is handed out again.
    const int32_t same = findCachedChunk(start, mode);
    if (same >= 0 && m_chunks[static_cast<size_t>(same)].chunk.start == start) {
        handOut(m_chunks[static_cast<size_t>(same)], chunk);
        return true;
    }
    std::vector<uint8_t>& decoded = m_decoded; // reused: no allocation per chunk
    // These records may be shorter than their nominal length; for the others decodeRecord insists
    // on it.
    const bool lastOrVariable = record == m_textRecordCount || m_variableRecords;
    // Lengths from locateTextRecord are in position units, while decodeRecord compares bytes, two
    // for each UTF-16 unit.
    const uint32_t expectedBytes = m_textEncoding == kCodePageUtf16 ? length * 2 : length;
    uint32_t tail = 0;
    bool malformed = false;
    if (!decodeRecord(record, expectedBytes, lastOrVariable, decoded, &tail, &malformed)) {
        if (malformed)
            markUnreadable(record);
        return false;
    }
    // The text units of the record proper: the continuation tail of a UTF-8
    // record only completes its last character.
    const uint32_t ownBytes = static_cast<uint32_t>(decoded.size()) - tail;
    const uint32_t textUnits = m_textEncoding == kCodePageUtf16 ? ownBytes / 2 : ownBytes;
    // In files below version 3 the decoded last record settles the text length. It is set before
    // the chunk is compared with textLength() further down.
    if (m_fileVersion < 3 && record == m_textRecordCount)
        m_textLength = clampPosition(static_cast<int64_t>(start) + textUnits);

    // A slot without a chunk; else a new one while fewer than kMaxIdleChunks
    // chunks are idle; else the idle chunk handed out longest ago gives way.
    int32_t slot = -1;
    int32_t oldest = -1;
    uint32_t idle = 0;
    for (size_t i = 0; i < m_chunks.size() && slot < 0; ++i) {
        const ChunkEntry& e = m_chunks[i];
        // A chunk with users is never taken over, because a caller may still be reading its text.
        if (e.users != 0)
            continue;
        if (!e.used) {
            slot = static_cast<int32_t>(i);
        } else {
            ++idle;
            if (oldest < 0 || e.stamp < m_chunks[static_cast<size_t>(oldest)].stamp)
                oldest = static_cast<int32_t>(i);
        }
    }
    if (slot < 0 && idle >= kMaxIdleChunks)
        slot = oldest;
    if (slot < 0) {
        try {
            // May move the entries but not the text they point to, which lies in the records. The
            // reference to the slot is taken only after this.
            m_chunks.emplace_back();
        } catch (const std::bad_alloc&) {
            return false;
        }
        slot = static_cast<int32_t>(m_chunks.size() - 1);
    }
    ChunkEntry& entry = m_chunks[static_cast<size_t>(slot)];
    // The old chunk is about to be overwritten. Unmarked, it can't be found by a cache lookup if
    // the conversion fails halfway.
    entry.used = false;
    if (!convertIntoEntry(entry, decoded.data(), static_cast<uint32_t>(decoded.size()),
                          &malformed)) {
        if (malformed)
            markUnreadable(record);
        // Drops the slot again when it is the last one and now holds no chunk.
        trimChunkCache();
        return false;
    }
    entry.chunk.start = start;
    entry.chunk.cacheStart = start;
    entry.chunk.offset = 0;
    entry.chunk.textUnits = textUnits;
    entry.chunk.mode = mode;
    entry.chunk.number = static_cast<uint16_t>(slot + 1);
    // Counts the UTF-8 tail as well, unlike textUnits; positionOfUnit needs it for the end of a
    // last character that runs into the next record.
    entry.decodedBytes = static_cast<uint32_t>(decoded.size());
    // Clipped to the text length, the 16-bit length following through the map.
    const int64_t room = static_cast<int64_t>(textLength()) - start;
    if (room < entry.chunk.textUnits) {
        entry.chunk.textUnits = static_cast<uint32_t>(room > 0 ? room : 0);
        if (entry.map || entry.unitBytes) {
            const uint32_t units = static_cast<uint32_t>(
                unitsBefore(entry, start + static_cast<int32_t>(entry.chunk.textUnits)));
            entry.chunk.length = units;
        } else {
            entry.chunk.length = entry.chunk.textUnits;
        }
    } else if (!entry.map && !entry.unitBytes && entry.chunk.length > entry.chunk.textUnits) {
        entry.chunk.length = entry.chunk.textUnits;
    }
    entry.used = true;
    entry.users = 1;
    entry.stamp = ++m_chunkStamp;
    // Taken and released at once, which leaves the record in the raw cache as an idle entry;
    // navigationEntryAt reads its trailing entries from there. A failure here doesn't affect the
    // chunk.
    if (m_fileVersion >= 6) {
        bool ok = false;
        const int32_t raw = acquireRawRecord(position, &ok);
        if (raw >= 0)
            releaseRawRecord(raw);
    }
    *chunk = entry.chunk;
    return true;
}

// Each hand-out adds a user that one releaseTextChunk takes away again. The fresh stamp makes this
// the youngest chunk when an idle one has to go.
void VelaBook::handOut(ChunkEntry& entry, TextChunk* chunk) {
    ++entry.users;
    entry.stamp = ++m_chunkStamp;
    *chunk = entry.chunk;
}

void VelaBook::markUnreadable(uint32_t record) {
    try {
        // Made on the first bad record and indexed by record number, with one place more than
        // there are text records for record 0.
        if (m_unreadable.size() <= record)
            m_unreadable.resize(static_cast<size_t>(m_textRecordCount) + 1u);
        if (record < m_unreadable.size())
            m_unreadable[record] = true;
    } catch (const std::bad_alloc&) {
        // Not kept: the record is only decoded again.
    }
}

// Back from the position, place by place, while each place gives no chunk
// where the run has reached it: records past the file's last one (all of
// them in one step), records noted as giving no text, and the part of a
// place past the text of its record's cached chunk (the run ends there).
bool VelaBook::textGapAt(int32_t position, int32_t* first) {
    // Answers false when the position has text or might still give some. Otherwise first receives
    // the start of the run of positions without text that includes this one.
    if (position < 0 || !m_database || findCachedChunk(position, 0) >= 0)
        return false;
    const int32_t length = textLength();
    const bool fixedPlaces = !m_variableRecords && m_compression != kVelaCompressionHuff;
    const uint32_t unitsPerRecord =
        m_textEncoding == kCodePageUtf16 ? m_textRecordSize / 2u : m_textRecordSize;
    // Without fixed places there is a single gap, reaching from gapStart to the end. It starts at
    // the text length, or earlier where the file runs out of records.
    if (!fixedPlaces || unitsPerRecord == 0) {
        int32_t gapStart = length;
        if (m_compression == kVelaCompressionHuff) {
            // Without its tables and a DATP record no position is placed.
            if (!ensureHuffTables() || !m_huff.hasDatp())
                gapStart = 0;
        } else if (m_variableRecords) {
            gapStart = std::min(gapStart, heldTextEnd());
        }
        if (position < gapStart)
            return false;
        *first = gapStart;
        return true;
    }
    // Positions from here on lie beyond the last text record the header counts.
    const uint64_t recordsEnd = static_cast<uint64_t>(m_textRecordCount) * unitsPerRecord;
    // Text records from this index (0-based) on are not in the file.
    const uint32_t dbRecords = m_database->recordCount();
    // Less one for record 0: a database of 20 records holds the text indexes 0 to 18, and 19 is
    // the first missing one.
    const uint64_t missingFrom = dbRecords > 0 ? dbRecords - 1u : 0u;
    // The run starts empty and grows downwards; from - 1 is the next position to examine.
    int64_t from = static_cast<int64_t>(position) + 1; // the run found: [from, position]
    // Everything from the text length up to the position is a gap without looking at any record.
    if (position >= length)
        from = length;
    for (uint32_t guard = 0; guard <= m_textRecordCount + 1u && from > 0; ++guard) {
        const int64_t at = from - 1;
        if (static_cast<uint64_t>(at) >= recordsEnd) {
            from = static_cast<int64_t>(recordsEnd); // no record places it
            continue;
        }
        const uint64_t index = static_cast<uint64_t>(at) / unitsPerRecord;
        const int64_t placeStart = static_cast<int64_t>(index * unitsPerRecord);
        if (index >= missingFrom) {
            // With places of 4096, ten text records claimed and a database of six records,
            // position 30000 has index 7. The first missing index is 5, so the run jumps back to
            // 20480 and goes on with position 20479 in record 5.
            from = static_cast<int64_t>(missingFrom * unitsPerRecord);
            continue;
        }
        const uint32_t record = static_cast<uint32_t>(index + 1);
        if (record < m_unreadable.size() && m_unreadable[record]) {
            from = placeStart;
            continue;
        }
        const ChunkEntry* cached = nullptr;
        for (const ChunkEntry& e : m_chunks)
            if (e.used && e.chunk.mode == 0 && e.chunk.start == placeStart)
                cached = &e;
        // A record neither noted as unreadable nor cached may still give text, so the run ends in
        // front of it. Nothing is decoded here to find out.
        if (!cached)
            break;
        const int64_t textEnd = placeStart + cached->chunk.textUnits;
        if (at < textEnd)
            break;
        // The chunk's text ends before the position, so its place is empty from textEnd on. The
        // run goes on into the place before only when the chunk holds no text at all.
        from = textEnd;
        if (textEnd > placeStart)
            break;
    }
    // No cached chunk holds a position of the run.
    for (const ChunkEntry& e : m_chunks) {
        const int64_t end = static_cast<int64_t>(e.chunk.start) + e.chunk.textUnits;
        if (e.used && e.chunk.mode == 0 && e.chunk.start <= position && end > from)
            from = end;
    }
    // The chunks have pushed the start past the position, so it is not in a gap after all.
    if (from > position)
        return false;
    *first = static_cast<int32_t>(from);
    return true;
}

// The way in for text: a cached chunk first, then the in-place route for uncompressed UTF-16, then
// decoding. A successful call adds a user, and the caller owes a releaseTextChunk with the chunk's
// number.
bool VelaBook::textChunkAt(int32_t position, TextChunk* chunk, int32_t, int32_t mode) {
    if (!chunk || !m_database)
        return false;
    const int32_t cached = findCachedChunk(position, mode);
    if (cached >= 0) {
        handOut(m_chunks[static_cast<size_t>(cached)], chunk);
        return true;
    }
    if (position < 0 || position >= textLength())
        return false;
    if (m_compression == kVelaCompressionNone && m_textEncoding == kCodePageUtf16)
        return chunkInPlace(position, chunk, mode);
    // Converted text is kept in records of the temporary database, so without it only cached and
    // in-place chunks can be served.
    if (!m_tempDatabase)
        return false;
    return fetchTextChunk(position, chunk, mode);
}

// Takes the number from the chunk, counted from 1. A number out of range changes no entry, and the
// user count stops at 0, so one release too many can't wrap it. The text may be gone once this
// returns.
void VelaBook::releaseTextChunk(int32_t number) {
    if (number >= 1 && static_cast<size_t>(number) <= m_chunks.size()) {
        ChunkEntry& entry = m_chunks[static_cast<size_t>(number - 1)];
        if (entry.users > 0)
            --entry.users;
    }
    trimChunkCache();
}

// Gives back what the entry holds to the database it came from: an in-place record to the book's,
// a converted one to the temporary database. With UINT32_MAX as index the temporary record is
// released but not deleted; otherwise the index has to be the entry's slot, under which the record
// was inserted.
void VelaBook::freeChunkEntry(ChunkEntry& entry, uint32_t index) {
    if (entry.ownsText)
        delete[] entry.chunk.text;
    entry.ownsText = false;
    if (entry.inPlace) {
        if (entry.record && m_database)
            m_database->releaseRecord(entry.record);
    } else if (entry.record && m_tempDatabase) {
        // Released before it is deleted by its index.
        m_tempDatabase->releaseRecord(entry.record);
        if (index != UINT32_MAX)
            m_tempDatabase->deleteRecord(index);
    }
    entry.record = nullptr;
    entry.used = false;
}

void VelaBook::trimChunkCache() {
    // Book records used in place are given back as soon as they are idle.
    for (ChunkEntry& e : m_chunks)
        if (e.users == 0 && e.used && e.inPlace)
            freeChunkEntry(e, UINT32_MAX);
    // Decoded chunks stay cached while idle, kMaxIdleChunks of them at most,
    // so that reading back and forth over a few records (a text scan stepping
    // back, a page laid out again) decodes each of them once. Beyond that the
    // idle chunk handed out longest ago goes; its slot keeps its temporary
    // record for the next chunk.
    for (;;) {
        uint32_t idle = 0;
        ChunkEntry* oldest = nullptr;
        for (ChunkEntry& e : m_chunks) {
            if (e.users != 0 || !e.used)
                continue;
            ++idle;
            if (!oldest || e.stamp < oldest->stamp)
                oldest = &e;
        }
        // One chunk goes in each round and the idle ones are counted afresh, until no more than
        // the limit remain.
        if (idle <= kMaxIdleChunks || !oldest)
            break;
        oldest->used = false;
    }
    // Slots without a chunk at the end go, with their records.
    while (!m_chunks.empty() && m_chunks.back().users == 0 && !m_chunks.back().used) {
        // Slots go from the end only. A chunk's number and its temporary record's index both
        // follow from the slot, so removing one in the middle would renumber chunks still in use.
        freeChunkEntry(m_chunks.back(), static_cast<uint32_t>(m_chunks.size() - 1));
        m_chunks.pop_back();
    }
}

// Empties the caches whatever their user counts, so no chunk or raw record handed out earlier may
// be used after this. The notes on unreadable records go too, and such records are tried again.
void VelaBook::releaseCaches() {
    for (ChunkEntry& e : m_chunks)
        freeChunkEntry(e, UINT32_MAX);
    m_chunks.clear();
    m_unreadable.clear();
    // Taking the last entry each time means that freeRawEntry has nothing to move.
    while (!m_raw.empty())
        freeRawEntry(static_cast<uint32_t>(m_raw.size() - 1));
}

// A cached chunk is counted in as it is: the count reads it only while it
// holds no other, so it takes no user and gives none back (which would trim
// the cache for every count). Any other chunk is loaded and held (*held)
// until the count releases it.
const VelaBook::ChunkEntry* VelaBook::entryToCountIn(int32_t position, bool* held) {
    *held = false;
    const int32_t cached = findCachedChunk(position, 0);
    if (cached >= 0)
        return &m_chunks[static_cast<size_t>(cached)];
    // Loaded in mode 0, the same mode as the lookup above, so the chunk can be found for the next
    // count.
    TextChunk chunk;
    if (!textChunkAt(position, &chunk, 0, 0))
        return nullptr;
    *held = true;
    return &m_chunks[chunk.number - 1u];
}

// The position reached after length 16-bit units from start. In the UTF-8 text "aéb", two units
// from position 0 end at position 3, because the é takes two bytes. Books with one unit to a
// position need only the addition; the others go from chunk to chunk.
int32_t VelaBook::runEnd(int32_t start, int32_t length, int32_t) {
    const bool mapped = m_textEncoding == kCodePageUtf8 || m_multiByte;
    if (!mapped || length <= 0)
        return clampPosition(static_cast<int64_t>(start) + (length > 0 ? length : 0));
    int32_t position = start;
    int64_t left = length;
    // Each round moves on to a further record, so more rounds than there are text records means no
    // progress.
    for (uint32_t guard = 0; guard <= m_textRecordCount && left > 0; ++guard) {
        bool held = false;
        const ChunkEntry* entry = entryToCountIn(position, &held);
        // Where no chunk can be had, the remaining units are counted as one position each.
        if (!entry)
            return clampPosition(position + left);
        const TextChunk& chunk = entry->chunk;
        const int32_t before = unitsBefore(*entry, position);
        const int64_t available = static_cast<int64_t>(chunk.length) - before;
        int32_t next;
        if (left <= available) {
            next = positionOfUnit(*entry, static_cast<uint32_t>(before + left));
            left = 0;
        } else {
            left -= available;
            // Goes on at the start of the next record's text, not after the UTF-8 tail: positions
            // count the tail bytes as part of that next record.
            next = clampPosition(static_cast<int64_t>(chunk.start) + chunk.textUnits);
        }
        // Only after the entry's tables have been used, since the release may drop the chunk.
        if (held)
            releaseTextChunk(chunk.number);
        // An empty chunk would otherwise be asked for again at the same position.
        if (next <= position && left > 0)
            break;
        position = next;
    }
    return position;
}

// Counts the 16-bit units from start to end, so the result is a length and not a position. It
// undoes runEnd: in "aéb", from 0 to 3 there are 2 units.
int32_t VelaBook::runStart(int32_t start, int32_t end, int32_t) {
    if (end <= start)
        return 0;
    const bool mapped = m_textEncoding == kCodePageUtf8 || m_multiByte;
    if (!mapped)
        return end - start;
    int64_t total = 0;
    int32_t position = start;
    for (uint32_t guard = 0; guard <= m_textRecordCount && position < end; ++guard) {
        bool held = false;
        const ChunkEntry* entry = entryToCountIn(position, &held);
        // Text that can't be had ends the count, and the units counted so far are the answer.
        if (!entry)
            break;
        const TextChunk& chunk = entry->chunk;
        const int32_t before = unitsBefore(*entry, position);
        const int64_t chunkEnd = static_cast<int64_t>(chunk.start) + chunk.textUnits;
        const bool last = end <= chunkEnd;
        // In the chunk holding end only the units up to it count; in the earlier ones, all from
        // the position on.
        total +=
            last ? unitsBefore(*entry, end) - before : static_cast<int64_t>(chunk.length) - before;
        if (held)
            releaseTextChunk(chunk.number);
        if (last || chunkEnd <= position)
            break;
        position = static_cast<int32_t>(chunkEnd);
    }
    return clampPosition(total);
}

// ---------------------------------------------------------------------------
// Raw-record cache

void VelaBook::freeRawEntry(uint32_t index) {
    // The last entry moves into the freed place, so a free can change another entry's index. An
    // index from acquireRawRecord should therefore be released before the next raw record is
    // acquired, as the callers here do.
    RawEntry& e = m_raw[index];
    if (e.record && m_database)
        m_database->releaseRecord(e.record);
    delete[] e.copy;
    if (index + 1 != m_raw.size())
        e = m_raw.back();
    m_raw.pop_back();
}

void VelaBook::trimRawCache(int32_t keep) {
    // Frees the oldest idle entry while more than kMaxIdleRawRecords are idle
    // (keep, when idle, counts too).
    for (;;) {
        uint32_t idle = 0;
        int32_t oldest = -1;
        for (uint32_t i = 0; i < m_raw.size(); ++i) {
            if (m_raw[i].users)
                continue;
            ++idle;
            // keep is the entry released just now. It is spared, so that the next request for the
            // same record finds it.
            if (static_cast<int32_t>(i) != keep &&
                (oldest < 0 || m_raw[i].stamp < m_raw[static_cast<uint32_t>(oldest)].stamp))
                oldest = static_cast<int32_t>(i);
        }
        // oldest stays negative when the only idle entry is keep, and the loop has to end there
        // too.
        if (idle <= kMaxIdleRawRecords || oldest < 0)
            return;
        freeRawEntry(static_cast<uint32_t>(oldest));
    }
}

// Returns the index of a cache entry holding the whole stored record, trailing entries included,
// with one user added; -1 on failure. Each success is paired with a releaseRawRecord.
int32_t VelaBook::acquireRawRecord(int32_t position, bool* ok) {
    *ok = false;
    uint32_t record = 0;
    int32_t start = 0;
    uint32_t length = 0;
    if (!locateTextRecord(position, &record, &start, &length))
        return -1;
    for (uint32_t i = 0; i < m_raw.size(); ++i) {
        if (m_raw[i].recordNumber == record) {
            // A hit leaves the stamp alone, so entries go in the order they were loaded and not by
            // last use.
            ++m_raw[i].users;
            *ok = true;
            return static_cast<int32_t>(i);
        }
    }
    PdbRecord* stored = m_database->fetchRecord(record);
    if (!stored)
        return -1;
    RawEntry entry;
    entry.recordNumber = record;
    entry.position = start;
    entry.length = stored->size();
    entry.users = 1;
    entry.stamp = ++m_rawStamp;
    // From a database that supports inserting, the bytes are copied and the record goes back at
    // once. From any other the record stays fetched and its bytes are used directly. Exactly one
    // of copy and record is set, and freeRawEntry handles either.
    if (m_database->supportsInsert()) {
        entry.copy = new (std::nothrow) uint8_t[entry.length ? entry.length : 1];
        if (!entry.copy) {
            m_database->releaseRecord(stored);
            return -1;
        }
        if (entry.length && stored->data())
            std::memcpy(entry.copy, stored->data(), entry.length);
        entry.data = entry.copy;
        m_database->releaseRecord(stored);
    } else {
        entry.record = stored;
        entry.data = stored->data();
    }
    // Trimmed before the new entry is added, because trimming moves entries; the index returned is
    // taken afterwards.
    trimRawCache(-1);
    try {
        m_raw.push_back(entry);
    } catch (const std::bad_alloc&) {
        if (entry.record)
            m_database->releaseRecord(entry.record);
        delete[] entry.copy;
        return -1;
    }
    *ok = true;
    return static_cast<int32_t>(m_raw.size() - 1);
}

// An index out of range is ignored. When the last user leaves, the entry stays as an idle one
// while older idle entries may be freed.
void VelaBook::releaseRawRecord(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_raw.size())
        return;
    RawEntry& e = m_raw[static_cast<uint32_t>(index)];
    if (e.users)
        --e.users;
    if (e.users == 0)
        trimRawCache(index);
}

// ---------------------------------------------------------------------------
// Navigation entries and break positions

bool VelaBook::navigationEntryAt(int32_t position, NavigationIndex* index,
                                 IndexPosition* entryOut) {
    // Finds the shortest navigation entry whose text covers the position. The text record's
    // trailing data lists the index entries for stretches of its text, so only those few are
    // looked up in the index. Files below version 6 are answered with false.
    if (m_fileVersion < 6 || !index || !index->isOpen() || !entryOut)
        return false;
    bool ok = false;
    const int32_t raw = acquireRawRecord(position, &ok);
    if (raw < 0)
        return false;
    // A copy of the entry; its data pointer is good until the raw record is released, which comes
    // after the last read of the payload.
    const RawEntry record = m_raw[static_cast<uint32_t>(raw)];
    uint32_t payloadLength = 0;
    const uint8_t* payload =
        findTrailingEntry(record.length, record.data, m_trailingFlags, 1, &payloadLength);
    if (!payload) {
        releaseRawRecord(raw);
        return false;
    }
    const uint64_t entryLimit = index->entryTotal();
    // Numbers named by several trailing entries are kept once, in ascending order.
    std::set<int64_t> collected;
    // The payload divides the record's text into stretches. collected holds the entries of the
    // stretch starting at rangeStart.
    int64_t rangeStart = record.position;
    int64_t indexRecord = -1;
    int64_t previousLast = -1;
    uint32_t at = 0;
    while (at < payloadLength) {
        TrailingIndexEntry e;
        const uint32_t used = decodeTrailingIndexEntry(payload + at, payloadLength - at, &e);
        // Data that can't be decoded ends the list; the entries collected up to there are still
        // looked at.
        if (used == 0)
            break;
        at += used;
        bool stop = false;
        int64_t boundary = -1;
        if (e.boundary >= 0) {
            // Boundaries are stored as offsets into the record: with the record at 8192, boundary
            // 500 closes the stretch 8192 to 8691, and position 8600 stops there.
            boundary = record.position + e.boundary;
            if (position >= rangeStart && position < boundary)
                stop = true;
        }
        int64_t first;
        // An entry with an index record gives its number outright. One without stays in the same
        // index record and counts on from the last number before it: after 12, an entry number of
        // 1 means 13.
        if (e.hasIndexRecord()) {
            indexRecord =
                e.indexRecord + (m_firstNonBookRecord == 0xFFFF ? 0 : m_firstNonBookRecord);
            first = e.entryNumber;
        } else {
            first = previousLast + e.entryNumber;
        }
        const int64_t count = e.count > 0 ? e.count : 0;
        // Entries of other index records are decoded all the same, because later ones count on
        // from them, but they are not collected.
        if (indexRecord == index->headerRecordNumber()) {
            // At most the index's own entries, however many the entry claims.
            for (int64_t k = 0; k < count && collected.size() < entryLimit; ++k) {
                const int64_t n = first + k;
                if (n < 0 || static_cast<uint64_t>(n) >= entryLimit)
                    break;
                collected.insert(n);
            }
        }
        // An entry covering several numbers ends at its last one: first 5 and count 3 give 7. A
        // count of 0 is treated like 1 here.
        previousLast = first + (count > 0 ? count - 1 : 0);
        if (stop)
            break;
        if (boundary >= 0) {
            // The position lies beyond this boundary, so what was collected belongs to text before
            // it.
            rangeStart = boundary;
            collected.clear();
        }
    }
    releaseRawRecord(raw);

    bool found = false;
    int64_t bestLength = 0;
    for (int64_t number : collected) {
        IndexPosition p;
        uint32_t start = 0;
        uint32_t length = 0;
        if (!index->entryTextRange(static_cast<int32_t>(number), p, start, length))
            continue;
        // Of nested entries the shortest is the innermost. Equal lengths go to the higher number,
        // as the set is read in ascending order.
        if (position >= static_cast<int64_t>(start) &&
            position < static_cast<int64_t>(start) + length &&
            (!found || static_cast<int64_t>(length) <= bestLength)) {
            found = true;
            bestLength = length;
            *entryOut = p;
        }
    }
    return found;
}

// Looks for a break position from from up to, but not including, to. With after set it returns the
// last one in the range, otherwise the first one past from, and -1 when there is none. Candidates
// come from the second kind of trailing entry.
int32_t VelaBook::findBreakPosition(int32_t from, int32_t to, bool after) {
    const int32_t length = textLength();
    if (from < 0)
        from = 0;
    if (to > length)
        to = length;
    // Bit 2 of the flags says that the records carry the entry with the break positions.
    if (from >= to || !(m_trailingFlags & 0x4))
        return -1;
    uint32_t firstRecord = 0;
    int32_t firstStart = 0;
    uint32_t firstLength = 0;
    if (!locateTextRecord(from, &firstRecord, &firstStart, &firstLength))
        return -1;
    int64_t best = -1;
    int32_t recordStart = 0;
    uint32_t recordLength = 0;
    uint32_t record = 0;
    if (!locateTextRecord(to - 1, &record, &recordStart, &recordLength))
        return -1;
    // From the record holding to - 1 back to the one holding from, no further.
    for (;;) {
        bool ok = false;
        // Asked for by the record's own start, so the raw bytes are those of the record just
        // placed.
        const int32_t raw = acquireRawRecord(recordStart, &ok);
        if (raw < 0)
            break;
        const RawEntry entry = m_raw[static_cast<uint32_t>(raw)];
        uint32_t payloadLength = 0;
        const uint8_t* payload =
            findTrailingEntry(entry.length, entry.data, m_trailingFlags, 2, &payloadLength);
        std::vector<int64_t> candidates;
        uint32_t at = 0;
        while (payload && at < payloadLength) {
            uint32_t value = 0;
            const uint32_t used = readForwardVarint(payload + at, payloadLength - at, &value);
            if (used == 0)
                break;
            at += used;
            // Each value counts units of 8 positions from the record's start, independent of the
            // value before: 25 means 200 positions in.
            candidates.push_back(static_cast<int64_t>(recordStart) +
                                 static_cast<int64_t>(value) * 8);
        }
        releaseRawRecord(raw);
        std::vector<uint8_t> text;
        // The text is needed only to look for tags around the candidates, so a record without any
        // is not decoded. If decoding fails, the candidates stand as they are.
        const bool haveText = !candidates.empty() && m_textEncoding != kCodePageUtf16 &&
                              decodeRecord(record, 0, true, text, nullptr);
        for (int64_t c : candidates) {
            const int64_t size = static_cast<int64_t>(text.size());
            if (haveText && c - recordStart >= 0 && c - recordStart < size) {
                // A candidate inside a tag moves out of it.
                const int64_t offset = c - recordStart;
                int64_t open = -1;
                int64_t close = -1;
                // Looks back over at most 7 bytes. Meeting a '>' first means that the candidate is
                // outside a tag on this side.
                for (int64_t k = offset - 1; k >= 0 && k >= offset - 7; --k) {
                    if (text[static_cast<size_t>(k)] == '>')
                        break;
                    if (text[static_cast<size_t>(k)] == '<') {
                        open = k;
                        break;
                    }
                }
                // Looks ahead over 7 bytes, the candidate's own included; a '<' first means that
                // no tag is open here.
                for (int64_t k = offset; k < static_cast<int64_t>(text.size()) && k < offset + 7;
                     ++k) {
                    if (text[static_cast<size_t>(k)] == '<')
                        break;
                    if (text[static_cast<size_t>(k)] == '>') {
                        close = k;
                        break;
                    }
                }
                if (open >= 0 && close >= 0) {
                    const bool closing = open + 1 < static_cast<int64_t>(text.size()) &&
                                         text[static_cast<size_t>(open + 1)] == '/';
                    const bool selfClosing =
                        close > 0 && text[static_cast<size_t>(close - 1)] == '/';
                    // A break goes before an opening tag and after a closing or self-closing one.
                    // With "<b>" at offsets 10 to 12, candidate 11 moves to 10; with "</p>" at 10
                    // to 13, candidate 12 moves to 14.
                    c = recordStart + ((closing || selfClosing) ? close + 1 : open);
                } else if (close >= 0 && open < 0) {
                    // Only the end was found, as in a tag that begins more than 7 bytes back, so
                    // the break goes behind it.
                    c = recordStart + close + 1;
                }
            }
            // Tested after the move, which may have carried the candidate out of the range.
            if (c < from || c >= to)
                continue;
            // With after set, a break at from itself counts; otherwise it has to lie past from, so
            // that a caller moves forward.
            if (after ? (best < 0 || c > best) : (c > from && (best < 0 || c < best)))
                best = c;
        }
        // The position just before this record's start leads to the record before it. The walk
        // covers the whole range in both modes, since the first break past from may be in the
        // earliest record.
        if (record <= firstRecord || recordStart <= 0 ||
            !locateTextRecord(recordStart - 1, &record, &recordStart, &recordLength))
            break;
    }
    return best >= from && best < to ? static_cast<int32_t>(best) : -1;
}
