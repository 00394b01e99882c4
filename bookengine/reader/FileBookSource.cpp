/*
 * Serves a text file as numbered chunks of UTF-16 text and converts between positions in the
 * source and units of that text. open() settles the encoding and the length; after that
 * textChunkAt() reads, converts and counts a use of a chunk, and releaseTextChunk() gives that use
 * back. A position counts bytes after the byte-order mark, or 16-bit units when the text is
 * UTF-16. runEnd() and runStart() walk the same cache with the help of a per-chunk map, because a
 * UTF-8 character's bytes and its UTF-16 units can differ in number.
 */
#include "bookengine/reader/FileBookSource.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/base/Win32File.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

// The bytes one chunk reads beyond its units in UTF-8: the continuation
// bytes of the character that starts before the chunk's end.
constexpr uint32_t kUtf8Overhang = 3;

// Rounds up to a multiple of 4, so 18 becomes 20 and 20 stays 20. The text size goes through it
// because the map is placed directly behind the text in the same buffer.
uint32_t align4(uint64_t n) {
    return static_cast<uint32_t>((n + 3) & ~uint64_t{3});
}

} // namespace

FileBookSource::~FileBookSource() {
    close();
}

bool FileBookSource::open(Win32File* file, bool ownsFile, const WideString& name,
                          int32_t defaultCodePage, int64_t size) {
    close();
    // The file is recorded before the checks below, so with ownsFile set it belongs to the source
    // even when the answer is false, and the caller must not delete it.
    m_file = file;
    m_ownsFile = ownsFile;
    m_title = name;
    m_codePage = defaultCodePage;
    // Without a mark, a default code page of UTF-16 is therefore read as little-endian.
    m_bigEndian = false;
    m_skipped = 0;
    if (!file)
        return false;
    if (size < 0)
        size = file->size();
    if (size < 0)
        return false;
    if (size >= 2) {
        uint8_t mark[3] = {0, 0, 0};
        file->seek(0, 0);
        const uint32_t got = file->read(mark, size >= 3 ? 3 : 2);
        if (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
            m_codePage = kCodePageUtf8;
            m_skipped = 3;
        } else if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
            m_codePage = kCodePageUtf16;
            m_skipped = 2;
        } else if (got >= 2 && mark[0] == 0xFE && mark[1] == 0xFF) {
            m_codePage = kCodePageUtf16;
            m_bigEndian = true;
            m_skipped = 2;
        }
    }
    // The size includes the mark, while positions count from behind it: 11 bytes of marked UTF-16
    // give (11 - 2) / 2 = 4 units, and the odd last byte is dropped. Positions are 32-bit, so a
    // longer text is cut at INT32_MAX.
    int64_t length = size - m_skipped;
    if (m_codePage == kCodePageUtf16)
        length /= 2;
    m_length = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    return true;
}

// Ends the life of every chunk text handed out, released or not, since the text lies in the cache.
// A file that is not owned is left open, and a second call finds nothing more to do.
void FileBookSource::close() {
    m_cache.clear();
    if (m_ownsFile && m_file) {
        m_file->close();
        delete m_file;
    }
    m_file = nullptr;
    m_ownsFile = false;
}

// Matches only entries in use, because a kept chunk still carries its old number, which may have
// been handed out again since.
FileBookSource::Entry* FileBookSource::entryOf(int32_t number) {
    for (Entry& e : m_cache)
        if (e.users && e.chunk.number == number)
            return &e;
    return nullptr;
}

// Zero is never handed out, so it can report failure, which takes all 65535 numbers being in use
// at once.
uint16_t FileBookSource::takeChunkNumber() {
    // After 0xFFFF the numbers start at 1 again; a number still in use is skipped.
    for (uint32_t tries = 0; tries < 0x10000; ++tries) {
        const uint16_t number = m_nextNumber;
        m_nextNumber = m_nextNumber == 0xFFFF ? 1 : static_cast<uint16_t>(m_nextNumber + 1);
        if (!entryOf(number))
            return number;
    }
    return 0;
}

bool FileBookSource::textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) {
    if (!chunk || !m_file || layer != 0 || mode != 0 || position < 0 || position >= m_length)
        return false;
    // Chunks start at multiples of 4096, so position 5000 falls in the one starting at 4096.
    const int32_t start =
        static_cast<int32_t>((static_cast<uint32_t>(position) / kChunkUnits) * kChunkUnits);
    for (Entry& e : m_cache) {
        if (e.chunk.text && e.chunk.start == start) {
            if (e.users == 0) {
                // A kept chunk comes back under a number of its own.
                const uint16_t number = takeChunkNumber();
                if (number == 0)
                    return false;
                e.chunk.number = number;
            }
            // Each successful call adds one use, even when another caller holds the chunk under
            // the same number, and needs its own releaseTextChunk().
            ++e.users;
            *chunk = e.chunk;
            return true;
        }
    }
    const uint32_t units = static_cast<uint32_t>(m_length - start) < kChunkUnits
                               ? static_cast<uint32_t>(m_length - start)
                               : kChunkUnits;
    const bool wide = m_codePage == kCodePageUtf16;
    const bool utf8 = m_codePage == kCodePageUtf8;
    // 64-bit file offsets: a 16-bit text's positions are units.
    const int64_t offset = static_cast<int64_t>(start) * (wide ? 2 : 1) + m_skipped;
    uint32_t bytes = wide ? units * 2 : units;
    if (utf8) {
        // Limits the extra bytes to what the text still has. With a length of 4097 the first chunk
        // reads 4096 + 1 bytes; asking for all three would come back short and fail the call.
        const int64_t left = static_cast<int64_t>(m_length) - start;
        const int64_t extra = left - units;
        bytes +=
            static_cast<uint32_t>(extra < kUtf8Overhang ? (extra > 0 ? extra : 0) : kUtf8Overhang);
    }
    std::vector<uint8_t> raw;
    try {
        raw.resize(bytes ? bytes : 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (m_file->seek(offset, 0) != offset || m_file->read(raw.data(), bytes) != bytes || bytes == 0)
        return false;
    if (utf8 && bytes > units) {
        // End after the continuation bytes of the character that starts
        // before byte `units`.
        uint32_t lead = units - 1;
        // Steps back over continuation bytes (binary 10xxxxxx), three at most, to the first byte
        // of the last character. If byte 4095 is 0xE2, which opens a three-byte character, end
        // becomes 4095 + 3 = 4098 and two bytes beyond the units are kept; if it is ASCII, end is
        // 4096 and none are.
        while (lead > 0 && (raw[lead] & 0xC0) == 0x80 && units - lead < 4)
            --lead;
        uint32_t end = lead + utf8SequenceLength(raw[lead]);
        if (end < units)
            end = units;
        if (end < bytes)
            bytes = end;
    }

    // A free entry, else a new one while fewer than kKeptChunks are kept,
    // else the kept one loaded first.
    Entry* entry = nullptr;
    Entry* oldestKept = nullptr;
    uint32_t kept = 0;
    for (Entry& e : m_cache) {
        if (e.users)
            continue;
        if (!e.chunk.text) {
            entry = &e;
            break;
        }
        ++kept;
        if (!oldestKept || e.chunk.number < oldestKept->chunk.number)
            oldestKept = &e;
    }
    if (!entry && kept >= kKeptChunks)
        entry = oldestKept;
    // Given up first, so that the new chunk's storage is of its own size.
    if (entry)
        unload(*entry);
    if (!entry) {
        try {
            // Growing the vector can move the entries, so pointers to them taken earlier must not
            // be used afterwards.
            m_cache.emplace_back();
        } catch (const std::bad_alloc&) {
            return false;
        }
        entry = &m_cache.back();
    }
    // Room for one UTF-16 unit per source unit, plus the overhang and one more: 2 * (4096 + 3 + 1)
    // = 8200 bytes for a full chunk.
    const uint32_t textBytes = align4(2ull * (units + kUtf8Overhang + 1));
    const bool withMap = utf8 && m_mapFlag;
    const uint32_t mapBytes = withMap ? align4(transcodeMapSize(units + kUtf8Overhang + 1)) : 0;
    try {
        entry->storage.assign(textBytes + mapBytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto* text = reinterpret_cast<char16_t*>(entry->storage.data());
    uint32_t produced = 0;
    entry->map = nullptr;
    if (wide) {
        produced = bytes / 2;
        for (uint32_t i = 0; i < produced; ++i)
            text[i] = m_bigEndian ? static_cast<char16_t>((raw[2 * i] << 8) | raw[2 * i + 1])
                                  : static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    } else if (utf8) {
        TranscodeMap* map = nullptr;
        if (withMap) {
            map = reinterpret_cast<TranscodeMap*>(entry->storage.data() + textBytes);
            initTranscodeMap(map, textBytes, transcodeStepBits(kChunkUnits));
        }
        // Goes in as the room in bytes and comes back as the bytes written, hence the halving
        // below.
        uint32_t size = textBytes;
        if (transcodeFromUtf8(&size, raw.data(), bytes, kCodePageUtf16, text, map))
            return false;
        produced = size / 2;
        entry->map = map;
    } else {
        uint32_t size = textBytes;
        if (codePageToWide(bytes, raw.data(), m_codePage, text, &size))
            return false;
        produced = size / 2;
    }
    const uint16_t number = takeChunkNumber();
    if (number == 0)
        return false;
    // Filled in last: if a step after the choice of the entry fails, its text is still null and
    // its users 0, so it counts as free and is used again.
    entry->chunk = TextChunk();
    entry->chunk.start = start;
    entry->chunk.cacheStart = start;
    entry->chunk.text = text;
    // length counts UTF-16 units but textUnits counts source positions: 4096 bytes of two-byte
    // characters make only 2048 units.
    entry->chunk.length = produced;
    entry->chunk.textUnits = units;
    entry->chunk.number = number;
    entry->bytes = utf8 ? bytes : units;
    entry->users = 1;
    entry->lastValid = false;
    *chunk = entry->chunk;
    return true;
}

// Leaves the entry in m_cache as a free slot. clear() alone would hold on to the memory, and the
// remembered unit has to go because its offset belongs to the old map.
void FileBookSource::unload(Entry& entry) {
    entry.storage.clear();
    entry.storage.shrink_to_fit();
    entry.map = nullptr;
    entry.chunk = TextChunk();
    entry.lastValid = false;
}

// A number that is not in use is ignored. When the last use ends while two other chunks are
// already kept, it is this chunk that is unloaded, not an older one.
void FileBookSource::releaseTextChunk(int32_t number) {
    Entry* entry = entryOf(number);
    if (!entry || --entry->users != 0)
        return;
    // Kept loaded while fewer than kKeptChunks others are.
    uint32_t kept = 0;
    for (const Entry& e : m_cache)
        kept += !e.users && e.chunk.text && &e != entry ? 1 : 0;
    if (kept >= kKeptChunks)
        unload(*entry);
}

// Tests against textUnits rather than bytes, so the tail of a character that overhangs the chunk
// belongs to the next chunk.
FileBookSource::Entry* FileBookSource::entryHolding(int32_t position) {
    for (Entry& e : m_cache)
        if (e.chunk.text && position >= e.chunk.start &&
            static_cast<int64_t>(position) <
                static_cast<int64_t>(e.chunk.start) + e.chunk.textUnits)
            return &e;
    return nullptr;
}

// A chunk already loaded is returned without counting a use, so the pointer holds only until the
// next load. Callers test taken.text to learn whether they have a use to give back.
const FileBookSource::Entry* FileBookSource::entryForRead(int32_t position, TextChunk& taken) {
    if (const Entry* entry = entryHolding(position))
        return entry;
    if (!textChunkAt(position, &taken, 0, 0))
        return nullptr;
    const Entry* entry = entryOf(taken.number);
    if (!entry) {
        releaseTextChunk(taken.number);
        taken = TextChunk();
    }
    return entry;
}

// Clamps the count to 0 through chunk.length, so that callers can subtract two results or take one
// from the length.
int32_t FileBookSource::unitsBefore(const Entry& entry, int32_t position) const {
    const int64_t offset = static_cast<int64_t>(position) - entry.chunk.start;
    if (offset <= 0)
        return 0;
    if (offset >= entry.chunk.textUnits)
        return static_cast<int32_t>(entry.chunk.length);
    uint32_t sourceStart = 0;
    const uint32_t unit =
        mapOffset(static_cast<uint32_t>(offset), entry.map, &sourceStart, kMapSourceToUnits);
    return static_cast<int32_t>(unit < entry.chunk.length ? unit : entry.chunk.length);
}

int32_t FileBookSource::positionOfUnit(const Entry& entry, uint32_t unit) const {
    // After the last unit: the end of its character, which may run past the
    // chunk's own units.
    if (unit >= entry.chunk.length)
        return entry.chunk.start + static_cast<int32_t>(entry.bytes);
    const TranscodeMap* map = entry.map;
    const uint32_t u = unit < map->unitCount ? unit : map->unitCount;
    uint32_t source = 0;
    // With stepBits 6, units 70 and 90 both lie in step 1, so only the bytes of units 70 to 89 are
    // added. A unit before the last one, or in another step, needs the full look-up.
    if (entry.lastValid && map->direction == 0 && entry.lastUnit <= u &&
        (entry.lastUnit >> map->stepBits) == (u >> map->stepBits)) {
        // Within one checkpoint step a unit's offset is the step's offset
        // plus the bytes of the units before it: count on from the last one.
        source = entry.lastSource;
        for (uint32_t j = entry.lastUnit; j < u; ++j)
            source += map->unitBytes(j);
    } else {
        uint32_t sourceStart = 0;
        source = mapOffset(u, map, &sourceStart, kMapUnitsToSource);
    }
    entry.lastUnit = u;
    entry.lastSource = source;
    entry.lastValid = true;
    return entry.chunk.start + static_cast<int32_t>(source);
}

// Turns a start position and a number of UTF-16 units into the source position where the run ends.
// For the UTF-8 bytes C3 A9 61 ("éa"), one unit from 0 ends at 2. Without the map one unit counts
// as one position. If a chunk can't be loaded, the position reached so far is returned.
int32_t FileBookSource::runEnd(int32_t start, int32_t length, int32_t) {
    if (!m_mapFlag || m_codePage != kCodePageUtf8 || length <= 0) {
        const int64_t end = static_cast<int64_t>(start) + (length > 0 ? length : 0);
        return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
    }
    int32_t position = start;
    int64_t left = length;
    while (left > 0 && position < m_length) {
        // The chunk is mostly loaded already (the caller reads it).
        TextChunk taken;
        const Entry* entry = entryForRead(position, taken);
        if (!entry)
            break;
        const TextChunk& chunk = entry->chunk;
        const int32_t before = unitsBefore(*entry, position);
        const int64_t available = static_cast<int64_t>(chunk.length) - before;
        if (left <= available) {
            position = positionOfUnit(*entry, static_cast<uint32_t>(before + left));
            left = 0;
        } else {
            // The run goes on where the next chunk starts, which is after textUnits and not after
            // the overhang.
            left -= available;
            position = chunk.start + static_cast<int32_t>(chunk.textUnits);
        }
        if (taken.text)
            releaseTextChunk(taken.number);
    }
    return position;
}

// The reverse of runEnd(): counts the UTF-16 units between two positions, so 0 to 2 in "éa" gives
// 1. From 4000 to 5000 it adds the first chunk's units from 4000 on, then those before offset 5000
// - 4096 = 904 in the second.
int32_t FileBookSource::runStart(int32_t start, int32_t end, int32_t) {
    if (end <= start)
        return 0;
    if (!m_mapFlag || m_codePage != kCodePageUtf8)
        return end - start;
    int64_t total = 0;
    int32_t position = start;
    while (position < end && position < m_length) {
        TextChunk taken;
        const Entry* entry = entryForRead(position, taken);
        if (!entry)
            break;
        const TextChunk& chunk = entry->chunk;
        const int32_t before = unitsBefore(*entry, position);
        const int64_t chunkEnd = static_cast<int64_t>(chunk.start) + chunk.textUnits;
        if (end <= chunkEnd)
            total += unitsBefore(*entry, end) - before;
        else
            total += static_cast<int64_t>(chunk.length) - before;
        if (taken.text)
            releaseTextChunk(taken.number);
        if (end <= chunkEnd)
            break;
        position = static_cast<int32_t>(chunkEnd);
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// The title is the sole entry; any other request is answered false with the location left
// untouched.
bool FileBookSource::entryAt(int32_t index, int32_t kind, BookLocation* location) {
    if (!location || kind != BookLocation::kTitle || index != 0)
        return false;
    location->clear();
    location->kind = BookLocation::kTitle;
    location->name = WideString(u"Title");
    location->value = m_title;
    return true;
}
