#pragma once
// The tagged values of INDX entries: the forward variable-width integers
// they are made of, tag presence under the TAGX control bytes, and a reader
// that walks the tags of one entry.

#include "bookengine/vela/IndexReader.h"

#include <cstdint>
#include <vector>

// Bytes up to and including the first byte with bit 7 set (all of them when
// none has it).
uint32_t indexVarintLength(uint32_t length, const uint8_t* bytes);
// The first integer not below minimum, scanning forward; null when none.
const uint8_t* findVarintNotBelow(const uint8_t* bytes, uint32_t length, uint32_t minimum,
                                  uint32_t* value);
// The same over a run in ascending order, by halving down to 21 bytes.
const uint8_t* bisectVarints(uint32_t minimum, const uint8_t* bytes, uint32_t length,
                             uint32_t* value);
// pointer moved over |count| integers of the run (backward for a negative
// count, never before the start; forward stopping at the end); null when
// pointer is outside the run.
const uint8_t* skipVarints(const uint8_t* pointer, int32_t count, const uint8_t* runStart,
                           uint32_t runLength);
// masked = control AND mask, shifted right until the mask's lowest set bit
// is bit 0.
uint32_t maskedTagValue(uint8_t mask, uint8_t control);
// 0 for mask 0; 1 (narrow) when the mask has no bit in 0x55 or none in 0xAA;
// otherwise the run of set bits from its lowest set bit.
uint32_t tagMaskWidth(uint8_t mask);

// Stored ordinals back to 16-bit text: through the character table (an
// ordinal at or above the ordinal count is its own code), the prolonged-sound
// placeholders restored and split ligatures joined. Writes at most
// *capacity - 1 characters; *capacity becomes the count written.
void ordinalsToText(const IndexReader& index, const uint8_t* key, uint32_t length, char16_t* out,
                    uint32_t* capacity);

// A key through an index's ordinal table (tableLength big-endian 16-bit
// entries): each key byte b gives the low byte of foldCharForMatch of entry
// b, 0 when b is not below tableLength. *length is the capacity of out on
// entry and the bytes written on return (one a key byte, never more than
// the capacity).
void mapKeyThroughOrdinals(const uint8_t* key, uint32_t keyLength, uint8_t* out, uint32_t* length,
                           const uint8_t* table, uint32_t tableLength);
// The same for a key of unitCount big-endian 16-bit units.
void mapKey16ThroughOrdinals(uint32_t unitCount, const uint8_t* key, uint8_t* out, uint32_t* length,
                             const uint8_t* table, uint32_t tableLength);

constexpr uint8_t kIndexTagEnd = 0xFF;

class IndexTagReader {
public:
    explicit IndexTagReader(IndexReader& index);

    // Reads the TAGX table of the index's header record; true when unusable.
    bool readTagTable();
    bool isValid() const { return m_valid && m_index && m_index->isOpen(); }
    uint32_t controlByteCount() const { return m_controlCount; }

    // Points at the entry of a position and rewinds; true on failure.
    bool setEntry(IndexPosition position);
    // Points at entry data directly (its end bounds every read).
    bool setEntryData(const uint8_t* data, const uint8_t* end);
    // Back to the first tag; true on failure.
    bool rewind();
    // The next TAGX tag (absent ones with length 0), or 0xFF at the end.
    uint32_t nextTag(uint32_t* valueLength, uint32_t* valuesPerEntry);
    // true when the tag is absent (the walk reached the end).
    bool findTag(uint32_t tag, uint32_t* valueLength, uint32_t* valuesPerEntry);
    // Reads count integers of the current tag (0 past its end); true on
    // failure (no current tag, or no value byte left).
    bool readValues(uint32_t* out, uint32_t count, bool advance);
    // Integers ending within the first byteCount bytes of the current tag's
    // values, divided by valuesPerEntry.
    uint32_t countValuesBefore(uint32_t byteCount, uint32_t valuesPerEntry) const;
    // Values of a tag from its first value not below minimum (the values
    // ascending), skip integers on, at most maximum of them.
    uint32_t readTagValuesFrom(uint32_t tag, uint32_t minimum, int32_t skip, uint32_t maximum,
                               uint32_t* out);
    bool readCncxText(uint32_t offset, WideString& out, bool attach);
    // The first value of tag read as a flat entry number below the total:
    // the position moves there (true).
    bool followEntryReference(IndexPosition& position, uint32_t tag);
    // Tag 25, then tag 22; the reader is pointed at the resulting entry.
    bool followRedirects(IndexPosition& position);

    const uint8_t* valuePointer() const { return m_valuePointer; }
    const uint8_t* readPointer() const { return m_readPointer; }

private:
    uint8_t controlByte(int32_t i) const;
    uint32_t integersLength(const uint8_t* from, uint32_t count) const;

    bool m_valid = false;
    IndexReader* m_index;
    const uint8_t* m_tags = nullptr;
    uint32_t m_tagCount = 0;
    uint32_t m_controlCount = 0;
    const uint8_t* m_entryData = nullptr;
    const uint8_t* m_entryEnd = nullptr;
    const uint8_t* m_readPointer = nullptr;
    int32_t m_controlIndex = -1;
    int32_t m_currentTag = -1; // TAGX entry index
    const uint8_t* m_sizePointer = nullptr;
    uint32_t m_valueLength = 0;
    const uint8_t* m_valuePointer = nullptr;
    bool m_hasTag = false;
};

// Every value of a tag of the reader's current entry, one at a time until
// the tag's bytes run out (at most maximum); false when absent or empty.
bool tagValues(IndexTagReader& tags, uint32_t tag, std::vector<uint32_t>& out,
               uint32_t maximum = 4096);
// The first value of a tag of the reader's current entry; false when absent.
bool firstTagValue(IndexTagReader& tags, uint32_t tag, uint32_t* value);
