#pragma once
// Record 0 of a book: the 16-byte text header, the VELA header and the EXTH
// block of tagged metadata.

#include "bookengine/base/WideString.h"

#include <cstdint>

class RecordDatabase;

constexpr uint32_t kVelaHeaderStart = 16; // record-0 offset of the VELA header
constexpr uint32_t kNoIndexRecord = 0xFFFF;

// A book text (a name, an EXTH value) in the book's code page as a
// WideString; false when it cannot be converted.
bool convertBookText(const uint8_t* bytes, uint32_t length, int32_t codePage, WideString& out);

// Classifies record 0. "BOOK"/"VELA": record 0 under 40 bytes is a book with
// no header, version 0 and book kind 3; otherwise the "VELA" magic and the
// header-length rules of its version decide, and *header points at record 0
// + 16. "TEXt"/"REAd": book kind 2 version 1 or book kind 3 version 0, no
// header (under 14 bytes: no). Any other type: no. Each output may be null.
bool detectBookRecord0(RecordDatabase* database, const uint8_t* record0, uint32_t size,
                       uint32_t* bookKind, uint32_t* fileVersion, const uint8_t** header);

// A 32-bit field at a VELA header offset, or defaultValue when record 0 does
// not hold the field to its end.
uint32_t velaHeaderField(const uint8_t* record0, uint32_t size, uint32_t headerOffset,
                         uint32_t defaultValue);

// The fields of record 0 the book reads, each read only when its version
// condition holds and record 0 holds it (else its default).
struct VelaHeaderInfo {
    uint16_t compression = 0;
    uint32_t textLength = 0;
    uint16_t textRecordCount = 0;
    uint16_t textRecordSize = 0;
    uint16_t recordKindField = 0;
    bool hasHeader = false;
    uint32_t headerLength = 0;
    uint32_t bookKind = 3;
    int32_t textEncoding = -1;
    uint32_t uniqueId = 0xFFFFFFFF;
    uint32_t fileVersion = 0;
    uint16_t orthographicIndex = kNoIndexRecord;
    uint16_t inflectionIndex = kNoIndexRecord;
    uint16_t indexNamesIndex = kNoIndexRecord;
    uint16_t indexKeysIndex = kNoIndexRecord;
    uint16_t furtherIndexes[6] = {kNoIndexRecord, kNoIndexRecord, kNoIndexRecord,
                                  kNoIndexRecord, kNoIndexRecord, kNoIndexRecord};
    uint16_t firstNonBookRecord = kNoIndexRecord;
    uint32_t fullNameOffset = 0;
    uint32_t fullNameLength = 0;
    uint16_t locale = 0;
    uint16_t inputLanguage = 0;
    uint16_t outputLanguage = 0;
    uint32_t minimumReaderVersion = 0;
    uint16_t firstImageRecord = kNoIndexRecord;
    uint16_t huffRecord = kNoIndexRecord;   // compression "DH" only
    uint16_t huffCount = 0;                 // compression "DH" only
    uint16_t datpRecord = kNoIndexRecord;   // header offset 104, "DH" only
    uint16_t keptField108 = kNoIndexRecord; // "DH" only
    uint32_t exthFlags = 0;
    uint16_t index148 = kNoIndexRecord;        // version >= 4
    uint16_t index216 = kNoIndexRecord;        // version >= 5
    uint32_t trailingFlags = 0;                // version >= 6
    uint16_t navigationIndex = kNoIndexRecord; // version >= 6, header length >= 232
};

constexpr uint16_t kCompressionNone = 1;
constexpr uint16_t kCompressionPalmDoc = 2;
constexpr uint16_t kCompressionHuffCdic = 0x4448; // "DH"

// Reads the text header and, when detectBookRecord0 accepts the record, the
// VELA header. False when it does not.
bool readVelaHeader(RecordDatabase* database, const uint8_t* record0, uint32_t size,
                    VelaHeaderInfo* info);

// The EXTH block ("EXTH" head) when the EXTH flag bit 6 is set, the version
// is 4 or more, record 0 is at least 224 bytes, holds header length + 28
// bytes and the magic; *blockLength is bounded by record 0.
const uint8_t* findExthBlock(const uint8_t* record0, uint32_t size, uint32_t* blockLength,
                             uint32_t* recordCount);

// One step of the EXTH walk: steps `step` bytes on from position (12 from the
// head, a record's length from a record) and gives the record there, or null
// when the step passes *remaining, fewer than 8 bytes remain, or the record's
// length is under 8 or exceeds what remains. *remaining counts from the
// returned record.
const uint8_t* findNextExthRecord(const uint8_t* position, uint32_t step, uint32_t* remaining,
                                  uint32_t* type, uint32_t* length);

// The walk over the records of a block: ends at a record that does not fit,
// at the end of the block and after the stated count.
class ExthWalker {
public:
    ExthWalker(const uint8_t* block, uint32_t blockLength, uint32_t recordCount);
    bool next(uint32_t* type, const uint8_t** value, uint32_t* valueLength);

private:
    const uint8_t* m_position;
    uint32_t m_remaining;
    uint32_t m_step = 12;
    uint32_t m_left;
};

// The value of the first record of that type in the walk, or null (length
// 0).
const uint8_t* findExthValue(const uint8_t* record0, uint32_t size, uint32_t type,
                             uint32_t* valueLength);

struct BookExthMetadata {
    WideString author;           // 100, every record joined with "; "
    WideString publisher;        // 101, first
    WideString description;      // 103, first
    WideString subject;          // 105, every record joined with "; "
    WideString catalogueId;      // 113, first
    WideString updatedTitle;     // 503, first
    WideString text501;          // 501, first
    int32_t cover = -1;          // 201, first 4-byte record
    int32_t thumbnail = -1;      // 202, first 4-byte record
    bool generatedCover = false; // 203, last
    bool sample = false;         // 115, last
    int32_t clippingLimit = -1;  // 401, last; above 100 gives -1
    int32_t number420 = -1;      // 420, last
};

// Reads every EXTH record of record 0 once, in block order, texts converted
// from the book's text encoding. True when the EXTH block was found (only in
// "BOOK"/"VELA" databases).
bool readBookExthMetadata(RecordDatabase* database, BookExthMetadata* metadata);
