/*
 * Reads the tagged values of index entries, using the tag table in the index's header record. A
 * reader loads that table once, is pointed at an entry, and then walks the table's rows, keeping
 * one pointer for sizes and one for values that advance together through the entry's bytes.
 * Searching for a tag restarts this walk, and the value-reading methods work on the tag it stopped
 * at. Free helpers step through runs of variable-length integers, whose last byte has the high bit
 * set, and turn stored keys into text. In the methods that load, position and read, a true result
 * means failure, while those that follow references return true on success.
 */
#include "bookengine/vela/IndexTagReader.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/CharFolding.h"
#include "bookengine/vela/VarInt.h"

#include <cstring>

namespace {
// Runs of at most this many bytes are scanned integer by integer instead of being halved further.
constexpr uint32_t kBisectRun = 21;
// Four bytes each for the marker, the total length and the number of control bytes; the four-byte
// rows follow.
constexpr uint32_t kTagxFixed = 12;
} // namespace

// ---- integers over byte runs ----

uint32_t indexVarintLength(uint32_t length, const uint8_t* bytes) {
    if (!bytes)
        return 0;
    for (uint32_t i = 0; i < length; ++i)
        if (bytes[i] & 0x80)
            return i + 1;
    // No byte ends the integer, so the whole run counts as its length; callers that need a
    // complete integer must test the last byte themselves.
    return length;
}

// Returns the first byte of the first integer that is at least minimum, and writes value only on a
// hit. For the values 3, 8, 12 and a minimum of 9 it returns the start of 12.
const uint8_t* findVarintNotBelow(const uint8_t* bytes, uint32_t length, uint32_t minimum,
                                  uint32_t* value) {
    if (!bytes)
        return nullptr;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + length;
    while (p < end) {
        uint32_t v = 0;
        const uint32_t used = readIndexVarint(static_cast<uint32_t>(end - p), &v, p);
        if (used == 0)
            break;
        if (v >= minimum) {
            *value = v;
            return p;
        }
        p += used;
    }
    return nullptr;
}

// Needs the integers in ascending order. With thirty one-byte integers 0 to 29 and a minimum of
// 20, the middle one is 15, so the search moves to the 14 bytes from 16 on and scans them up to
// 20.
const uint8_t* bisectVarints(uint32_t minimum, const uint8_t* bytes, uint32_t length,
                             uint32_t* value) {
    if (!bytes)
        return nullptr;
    const uint8_t* start = bytes;
    const uint8_t* end = bytes + length;
    const uint8_t* candidate = nullptr;
    uint32_t candidateValue = 0;
    while (static_cast<uint32_t>(end - start) > kBisectRun) {
        // The split point moves forward to the next integer's first byte.
        const uint8_t* mid = start + (end - start) / 2;
        // A byte starts an integer only when the byte before it has the high bit; decoding from
        // the middle of one would give a wrong value.
        while (mid < end && !(mid[-1] & 0x80))
            ++mid;
        // No integer starts in the upper half, so the remaining range is left to the linear scan.
        if (mid >= end)
            break;
        uint32_t v = 0;
        const uint32_t used = readIndexVarint(static_cast<uint32_t>(end - mid), &v, mid);
        if (used == 0)
            break;
        if (v < minimum) {
            start = mid + used;
        } else {
            candidate = mid;
            candidateValue = v;
            // The end always lands on an integer's first byte, so the final scan never sees a cut
            // integer here.
            end = mid;
        }
    }
    const uint8_t* found =
        findVarintNotBelow(start, static_cast<uint32_t>(end - start), minimum, value);
    if (found)
        return found;
    // Everything before the candidate was too small, so the candidate is the first match. In the
    // example above, a minimum of 15 ends this way.
    if (candidate)
        *value = candidateValue;
    return candidate;
}

// Moves by whole integers, backwards for a negative count, and stops at either edge of the run
// instead of failing. The pointer must be at the start of an integer or at the run's end; null
// means it lies outside the run.
const uint8_t* skipVarints(const uint8_t* pointer, int32_t count, const uint8_t* runStart,
                           uint32_t runLength) {
    const uint8_t* end = runStart + runLength;
    if (!pointer || !runStart || pointer < runStart || pointer > end)
        return nullptr;
    const uint8_t* p = pointer;
    if (count >= 0) {
        for (int32_t i = 0; i < count && p < end; ++i) {
            uint32_t v = 0;
            const uint32_t used = readIndexVarint(static_cast<uint32_t>(end - p), &v, p);
            if (used == 0)
                break;
            p += used;
        }
    } else {
        // The count is widened before negation because the smallest 32-bit value has no positive
        // counterpart.
        for (int64_t i = 0; i < -static_cast<int64_t>(count) && p > runStart; ++i) {
            --p; // the last byte of the previous integer
            while (p > runStart && !(p[-1] & 0x80))
                --p;
        }
    }
    return p;
}

// Shifts the masked bits down to the mask's lowest set bit: mask 0x0C with control byte 0x08 gives
// 2.
uint32_t maskedTagValue(uint8_t mask, uint8_t control) {
    if (mask == 0)
        return 0;
    uint32_t masked = static_cast<uint32_t>(control & mask);
    uint32_t m = mask;
    while (!(m & 1)) {
        m >>= 1;
        masked >>= 1;
    }
    return masked;
}

uint32_t tagMaskWidth(uint8_t mask) {
    if (mask == 0)
        return 0;
    // Catches every single-bit mask without a loop. Masks with bits only in even or only in odd
    // places, such as 0x05, also count as width 1.
    if ((mask & 0x55) == 0 || (mask & 0xAA) == 0)
        return 1;
    uint32_t m = mask;
    while (!(m & 1))
        m >>= 1;
    uint32_t width = 0;
    while (m & 1) {
        ++width;
        m >>= 1;
    }
    return width;
}

// ---- stored keys as text ----

namespace {

// tableLength counts two-byte big-endian characters, not bytes. The folded character is cut to its
// low byte, and an ordinal outside the table gives 0.
uint8_t mappedOrdinal(uint32_t ordinal, const uint8_t* table, uint32_t tableLength) {
    if (!table || ordinal >= tableLength)
        return 0;
    const char16_t c = static_cast<char16_t>((table[2 * ordinal] << 8) | table[2 * ordinal + 1]);
    return static_cast<uint8_t>(foldCharForMatch(c));
}

} // namespace

// On entry length holds the room in out, on return the bytes written; a longer key is cut off
// without notice.
void mapKeyThroughOrdinals(const uint8_t* key, uint32_t keyLength, uint8_t* out, uint32_t* length,
                           const uint8_t* table, uint32_t tableLength) {
    const uint32_t room = *length;
    uint32_t written = 0;
    for (; written < keyLength && written < room; ++written)
        out[written] = mappedOrdinal(key[written], table, tableLength);
    *length = written;
}

// Same contract as the one-byte variant, but unitCount counts two-byte units, so key must hold
// twice as many bytes.
void mapKey16ThroughOrdinals(uint32_t unitCount, const uint8_t* key, uint8_t* out, uint32_t* length,
                             const uint8_t* table, uint32_t tableLength) {
    const uint32_t room = *length;
    uint32_t written = 0;
    for (; written < unitCount && written < room; ++written) {
        const uint32_t unit = (static_cast<uint32_t>(key[2 * written]) << 8) | key[2 * written + 1];
        out[written] = mappedOrdinal(unit, table, tableLength);
    }
    *length = written;
}

// capacity is the room on entry and the characters written on return. One unit always stays
// unused, so a capacity of 10 yields at most 9 characters, and no terminator is written. An
// ordinal without a table character is taken as the character itself.
void ordinalsToText(const IndexReader& index, const uint8_t* key, uint32_t length, char16_t* out,
                    uint32_t* capacity) {
    const IndexCollationInfo& info = index.collationInfo();
    const uint32_t room = *capacity;
    *capacity = 0;
    if (!key || !out || room == 0)
        return;
    const uint32_t width = info.oneByteOrdinals ? 1 : 2;
    const uint32_t count = length / width;
    auto charAt = [&](uint32_t i) -> char16_t {
        const uint32_t ordinal =
            width == 1 ? key[i] : static_cast<uint32_t>((key[2 * i] << 8) | key[2 * i + 1]);
        char16_t c = static_cast<char16_t>(ordinal);
        if (info.characterTable && ordinal < info.ordinalCount)
            c = static_cast<char16_t>((info.characterTable[2 * ordinal] << 8) |
                                      info.characterTable[2 * ordinal + 1]);
        return restoreProlongedSound(c);
    };
    uint32_t written = 0;
    uint32_t i = 0;
    while (i < count && written + 1 < room) {
        // Two characters are offered at a time because a ligature may be stored as a pair; the
        // number used decides whether the next one is skipped.
        char16_t pair[2] = {charAt(i), 0};
        uint32_t available = 1;
        if (i + 1 < count) {
            pair[1] = charAt(i + 1);
            available = 2;
        }
        char16_t c = 0;
        uint32_t used = contractLigature(pair, available, &c);
        if (used == 0) {
            // A split-ligature marker without its letter stays as it is.
            c = pair[0];
            used = 1;
        }
        out[written++] = c;
        i += used;
    }
    *capacity = written;
}

// ---- IndexTagReader ----

IndexTagReader::IndexTagReader(IndexReader& index) : m_index(&index) {
    // The result is dropped here; later calls ask isValid() before they walk the table.
    readTagTable();
}

// Returns true when no usable table was found. The rows are not copied, so m_tags points into the
// header record's bytes.
bool IndexTagReader::readTagTable() {
    m_valid = false;
    m_tags = nullptr;
    m_tagCount = 0;
    m_controlCount = 0;
    m_entryData = nullptr;
    m_entryEnd = nullptr;
    m_hasTag = false;
    uint32_t size = 0;
    const uint8_t* data = m_index->headerRecordData(&size);
    if (!data)
        return true;
    const uint32_t at = m_index->header().headerLength;
    // The size test comes first because the unsigned subtraction would wrap for a record shorter
    // than 12 bytes.
    if (size < kTagxFixed || at >= size - kTagxFixed || std::memcmp(data + at, "TAGX", 4) != 0)
        return true;
    const uint32_t total = readBigEndian32(data + at + 4);
    const uint32_t controls = readBigEndian32(data + at + 8);
    if (total < kTagxFixed || !fieldFits(at, total, size))
        return true;
    // Each row is four bytes: tag, values per entry, mask, and a flag marking the end of a control
    // byte. A total of 28 gives (28 - 12) / 4 = 4 rows.
    const uint32_t entries = (total - kTagxFixed) / 4;
    const uint8_t* tags = data + at + kTagxFixed;
    uint32_t ends = 0;
    for (uint32_t i = 0; i < entries; ++i)
        if (tags[4 * i + 3] != 0)
            ++ends;
    // The walk moves to the next control byte at each flagged row, so a table whose flags disagree
    // with the stated count is refused.
    if (ends != controls)
        return true;
    m_tags = tags;
    m_tagCount = entries;
    m_controlCount = controls;
    m_valid = true;
    return false;
}

uint8_t IndexTagReader::controlByte(int32_t i) const {
    if (i < 0 || !m_entryData || m_entryData + i >= m_entryEnd)
        return 0; // past the entry's end a control byte reads 0
    return m_entryData[i];
}

uint32_t IndexTagReader::integersLength(const uint8_t* from, uint32_t count) const {
    const uint8_t* p = from;
    for (uint32_t i = 0; i < count && p < m_entryEnd; ++i) {
        uint32_t v = 0;
        const uint32_t used = readIndexVarint(static_cast<uint32_t>(m_entryEnd - p), &v, p);
        if (used == 0)
            break;
        p += used;
    }
    return static_cast<uint32_t>(p - from);
}

// When the position has no data, the entry set before stays in place.
bool IndexTagReader::setEntry(IndexPosition position) {
    const uint8_t* end = nullptr;
    const uint8_t* data = m_index->entryData(position, &end);
    if (!data)
        return true;
    return setEntryData(data, end);
}

bool IndexTagReader::setEntryData(const uint8_t* data, const uint8_t* end) {
    if (!data || !end || end < data) {
        m_entryData = nullptr;
        m_entryEnd = nullptr;
        return true;
    }
    m_entryData = data;
    m_entryEnd = end;
    return rewind();
}

// Restarts the walk at the first row. The entry is laid out as control bytes, then size integers,
// then values, so the values' start is known only after passing the sizes.
bool IndexTagReader::rewind() {
    m_hasTag = false;
    m_currentTag = -1;
    m_controlIndex = -1;
    m_valueLength = 0;
    if (!m_entryData || !isValid())
        return true;
    const uint64_t available = static_cast<uint64_t>(m_entryEnd - m_entryData);
    const uint8_t* p = m_entryData + (m_controlCount < available ? m_controlCount : available);
    m_sizePointer = p;
    // Behind the control bytes: one size integer for each wide tag whose
    // masked control bits are all set.
    int32_t control = 0;
    for (uint32_t i = 0; i < m_tagCount; ++i) {
        const uint8_t* t = m_tags + 4 * i;
        if (t[3] != 0) {
            ++control;
            if (static_cast<uint32_t>(control) >= m_controlCount)
                break;
            continue;
        }
        const uint8_t mask = t[2];
        // This condition must match the one under which nextTag reads a size; otherwise the value
        // pointer would start at the wrong byte.
        if (tagMaskWidth(mask) > 1 && (controlByte(control) & mask) == mask)
            p += integersLength(p, 1);
    }
    m_valuePointer = p;
    m_readPointer = p;
    return false;
}

// Returns the tag of the next row even when the entry has no values for it; the length is then 0.
// Callers must therefore check the length as well as the tag.
uint32_t IndexTagReader::nextTag(uint32_t* valueLength, uint32_t* valuesPerEntry) {
    if (valueLength)
        *valueLength = 0;
    if (valuesPerEntry)
        *valuesPerEntry = 0;
    if (!m_entryData || m_controlCount == 0 || !isValid())
        return kIndexTagEnd;
    // The value pointer moves on only now, so the current tag's values stay readable between
    // calls. Reading them does not affect the walk.
    if (m_hasTag)
        m_valuePointer += m_valueLength;
    m_hasTag = false;
    m_valueLength = 0;
    if (m_controlIndex < 0)
        m_controlIndex = 0;
    for (;;) {
        const uint32_t next = static_cast<uint32_t>(m_currentTag + 1);
        if (next >= m_tagCount || static_cast<uint32_t>(m_controlIndex) >= m_controlCount)
            return kIndexTagEnd;
        m_currentTag = static_cast<int32_t>(next);
        const uint8_t* t = m_tags + 4 * next;
        if (t[3] != 0) {
            ++m_controlIndex;
            continue;
        }
        const uint8_t mask = t[2];
        const uint32_t perEntry = t[1];
        const uint8_t masked = controlByte(m_controlIndex) & mask;
        uint32_t length = 0;
        if (masked != 0) {
            if (tagMaskWidth(mask) == 1) {
                length = integersLength(m_valuePointer, perEntry);
            } else if (masked != mask) {
                // A partly set wide mask holds the number of value groups. Mask 0x0C, control byte
                // 0x08 and 2 values per entry give 2 * 2 = 4 integers.
                length = integersLength(m_valuePointer, maskedTagValue(mask, masked) * perEntry);
            } else {
                // With all mask bits set, the length in bytes comes from the next size integer.
                // Sizes are taken in row order, so no row may be skipped.
                uint32_t size = 0;
                const uint32_t used =
                    m_sizePointer < m_entryEnd
                        ? readIndexVarint(static_cast<uint32_t>(m_entryEnd - m_sizePointer), &size,
                                          m_sizePointer)
                        : 0;
                m_sizePointer += used;
                if (size == 0)
                    return kIndexTagEnd;
                length = size;
            }
        }
        const uint64_t left =
            m_valuePointer < m_entryEnd ? static_cast<uint64_t>(m_entryEnd - m_valuePointer) : 0;
        // A stated size may exceed the entry, so it is cut to the bytes left.
        if (length > left)
            length = static_cast<uint32_t>(left);
        m_valueLength = length;
        m_readPointer = m_valuePointer;
        m_hasTag = true;
        if (valueLength)
            *valueLength = length;
        if (valuesPerEntry)
            *valuesPerEntry = perEntry;
        return t[0];
    }
}

// Rewinds first, so tags can be asked for in any order, but the position of an earlier walk is
// lost.
bool IndexTagReader::findTag(uint32_t tag, uint32_t* valueLength, uint32_t* valuesPerEntry) {
    if (rewind())
        return true;
    for (;;) {
        const uint32_t found = nextTag(valueLength, valuesPerEntry);
        if (found == kIndexTagEnd)
            return true;
        if (found == tag)
            return false;
    }
}

// Fails only when nothing is left to read. If the values run out part way, the remaining slots are
// set to 0. Without advance, the next call reads the same values again.
bool IndexTagReader::readValues(uint32_t* out, uint32_t count, bool advance) {
    if (!m_hasTag)
        return true;
    const uint8_t* end = m_valuePointer + m_valueLength;
    if (m_readPointer >= end)
        return true;
    const uint8_t* p = m_readPointer;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        if (p < end)
            p += readIndexVarint(static_cast<uint32_t>(end - p), &v, p);
        out[i] = v;
    }
    if (advance)
        m_readPointer = p;
    return false;
}

uint32_t IndexTagReader::countValuesBefore(uint32_t byteCount, uint32_t valuesPerEntry) const {
    if (!m_hasTag)
        return 0;
    const uint32_t limit = byteCount < m_valueLength ? byteCount : m_valueLength;
    const uint8_t* p = m_valuePointer;
    const uint8_t* end = m_valuePointer + limit;
    uint32_t count = 0;
    while (p < end) {
        const uint32_t used = indexVarintLength(static_cast<uint32_t>(end - p), p);
        if (used == 0 || !(p[used - 1] & 0x80))
            break; // the integer does not end within the limit
        p += used;
        ++count;
    }
    // Rounds down to complete groups: 5 integers at 2 per entry count as 2.
    return valuesPerEntry ? count / valuesPerEntry : count;
}

// Starts at the first value not below minimum, moved by skip. For 3, 8, 12, 20 and a minimum of
// 10, a skip of -1 starts at 8 and a skip of 1 at 20. The tag's values must ascend for the
// bisection to hold.
uint32_t IndexTagReader::readTagValuesFrom(uint32_t tag, uint32_t minimum, int32_t skip,
                                           uint32_t maximum, uint32_t* out) {
    uint32_t length = 0;
    uint32_t perEntry = 0;
    if (findTag(tag, &length, &perEntry) || length == 0)
        return 0;
    uint32_t first = 0;
    const uint8_t* p = bisectVarints(minimum, m_valuePointer, length, &first);
    if (!p)
        return 0;
    p = skipVarints(p, skip, m_valuePointer, length);
    if (!p)
        return 0;
    const uint8_t* end = m_valuePointer + length;
    uint32_t n = 0;
    while (n < maximum && p < end) {
        uint32_t v = 0;
        const uint32_t used = readIndexVarint(static_cast<uint32_t>(end - p), &v, p);
        if (used == 0)
            break;
        out[n++] = v;
        p += used;
    }
    return n;
}

bool IndexTagReader::readCncxText(uint32_t offset, WideString& out, bool attach) {
    return m_index->readCncxString(offset, out, attach);
}

// Replaces the position with the entry whose number the tag holds, and leaves it unchanged on
// false. The reader itself remains on the entry it came from.
bool IndexTagReader::followEntryReference(IndexPosition& position, uint32_t tag) {
    if (!isValid() || setEntry(position))
        return false;
    uint32_t length = 0;
    if (findTag(tag, &length, nullptr) || length == 0)
        return false;
    uint32_t number = 0;
    if (readValues(&number, 1, false))
        return false;
    if (number >= m_index->entryTotal() || number > INT32_MAX)
        return false;
    position = m_index->positionOf(static_cast<int32_t>(number));
    return true;
}

// Tag 22 is looked up in the entry that tag 25 led to, if it led anywhere. Each is followed once,
// so a chain of references is not pursued further.
bool IndexTagReader::followRedirects(IndexPosition& position) {
    const bool first = followEntryReference(position, 25);
    const bool second = followEntryReference(position, 22);
    // The last step moved only the position, so the reader must be set to the target entry.
    if (first || second)
        setEntry(position);
    return first || second;
}

bool tagValues(IndexTagReader& tags, uint32_t tag, std::vector<uint32_t>& out, uint32_t maximum) {
    out.clear();
    uint32_t length = 0;
    uint32_t perEntry = 0;
    if (tags.findTag(tag, &length, &perEntry))
        return false;
    for (uint32_t i = 0; i < maximum; ++i) {
        const uint8_t* before = tags.readPointer();
        uint32_t value = 0;
        // An unmoved read pointer means no integer was decoded; without this test the same spot
        // would be read until maximum is reached.
        if (tags.readValues(&value, 1, true) || tags.readPointer() == before)
            break;
        out.push_back(value);
    }
    return !out.empty();
}

// False when the tag is not in the table or has no values in this entry; value is then left
// untouched.
bool firstTagValue(IndexTagReader& tags, uint32_t tag, uint32_t* value) {
    uint32_t length = 0;
    uint32_t perEntry = 0;
    return !tags.findTag(tag, &length, &perEntry) && !tags.readValues(value, 1, false);
}
