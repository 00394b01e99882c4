/*
 * Interprets record 0 of a book database: a fixed big-endian header, then an optional EXTH block
 * of typed, variable-length records. detectBookRecord0 settles kind and version from the
 * database's type and creator plus the header, and readVelaHeader uses that result to decide which
 * fields to load. EXTH data takes a separate path: findExthBlock locates and bounds the block,
 * ExthWalker steps through it, and findExthValue and readBookExthMetadata consume what it yields.
 * Header pointers and EXTH values point into the caller's record bytes, so the record must stay
 * held while they are in use.
 */
#include "bookengine/vela/VelaHeader.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/RecordDatabase.h"

#include <vector>

namespace {

constexpr uint32_t kShortBookRecord0 = 40;
constexpr uint32_t kExthMinimumRecord0 = 224;
constexpr uint32_t kExthFlagPresent = 0x40;

bool isVelaDatabase(RecordDatabase* database) {
    uint32_t type = 0;
    uint32_t creator = 0;
    return database && database->headerInfo(nullptr, nullptr, nullptr, &type, &creator) &&
           type == fourCC("BOOK") && creator == fourCC("VELA");
}

// Record numbers sit in 32-bit fields but are kept as 16 bits, so an all-ones "none" of 0xFFFFFFFF
// becomes 0xFFFF.
uint16_t low16(uint32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

// Language fields: -1 (0xFFFF in the low half) means none.
uint16_t languageField(uint32_t value) {
    const uint16_t id = low16(value);
    return id == 0xFFFF ? 0 : id;
}

// Only a value of exactly four bytes counts as a number; for other lengths *number keeps its old
// content, so callers must test the result.
bool readNumber(const uint8_t* value, uint32_t length, uint32_t* number) {
    if (length != 4)
        return false;
    *number = readBigEndian32(value);
    return true;
}

} // namespace

uint32_t velaHeaderField(const uint8_t* record0, uint32_t size, uint32_t headerOffset,
                         uint32_t defaultValue) {
    // The sum is made in 64 bits so that a large headerOffset cannot wrap round to a small offset.
    // The check is against the record size, not the header's own stated length, so callers compare
    // that length themselves where it matters.
    const uint64_t offset = static_cast<uint64_t>(kVelaHeaderStart) + headerOffset;
    return fieldFits(offset, 4, size) ? readBigEndian32(record0 + offset) : defaultValue;
}

// The three outputs may be null and are written only on success. A true result with a null header
// means a book without a usable VELA header: either a TEXt/REAd database or a BOOK/VELA one whose
// record 0 is under 40 bytes, which keeps kind 3 and version 0.
bool detectBookRecord0(RecordDatabase* database, const uint8_t* record0, uint32_t size,
                       uint32_t* bookKind, uint32_t* fileVersion, const uint8_t** header) {
    uint32_t type = 0;
    uint32_t creator = 0;
    if (!database || !database->headerInfo(nullptr, nullptr, nullptr, &type, &creator))
        return false;
    uint32_t kind = 3;
    uint32_t version = 0;
    const uint8_t* velaHeader = nullptr;
    if (type == fourCC("BOOK") && creator == fourCC("VELA")) {
        if (size >= kShortBookRecord0) {
            if (readBigEndian32(record0 + kVelaHeaderStart) != fourCC("VELA"))
                return false;
            kind = velaHeaderField(record0, size, 8, 3);
            const uint32_t headerLength = velaHeaderField(record0, size, 4, 0);
            // The version occupies header bytes 20 to 23, so a header shorter than 24 bytes does
            // not contain it and is taken as version 2.
            version = headerLength >= 24 ? velaHeaderField(record0, size, 20, 2) : 2;
            // Each version has a minimum header length that covers fields read later: 116 takes in
            // the flags at 112, and 228 takes in the field at 224. For example, version 6 with
            // length 208 passes the version 4 test but is rejected by the last one.
            if (version < 2 || (version >= 3 && headerLength < 116) ||
                (version >= 4 && headerLength < 208) || (version >= 6 && headerLength < 228))
                return false;
            velaHeader = record0 + kVelaHeaderStart;
        }
    } else if (type == fourCC("TEXt") && creator == fourCC("REAd")) {
        if (size < 14)
            return false;
        // The size test must come before the read of byte 150, since only 14 bytes are assured
        // here. If neither marker matches, the database is still accepted, with kind 3 and version
        // 0.
        if ((size > 166 && record0[150] == 14) || readBigEndian16(record0 + 12) == 1) {
            kind = 2;
            version = 1;
        }
    } else {
        return false;
    }
    if (bookKind)
        *bookKind = kind;
    if (fileVersion)
        *fileVersion = version;
    if (header)
        *header = velaHeader;
    return true;
}

// Clears info first, so after a failure it holds only defaults. Without a VELA header it still
// succeeds, with just the leading fields filled and hasHeader left at its default.
bool readVelaHeader(RecordDatabase* database, const uint8_t* record0, uint32_t size,
                    VelaHeaderInfo* info) {
    *info = VelaHeaderInfo();
    const uint8_t* header = nullptr;
    if (!detectBookRecord0(database, record0, size, &info->bookKind, &info->fileVersion, &header))
        return false;
    // Record 0 has no minimum size at this point, so each leading field is read only if its last
    // byte is present.
    if (size >= 2)
        info->compression = readBigEndian16(record0);
    if (size >= 8)
        info->textLength = readBigEndian32(record0 + 4);
    if (size >= 10)
        info->textRecordCount = readBigEndian16(record0 + 8);
    if (size >= 12)
        info->textRecordSize = readBigEndian16(record0 + 10);
    if (size >= 14)
        info->recordKindField = readBigEndian16(record0 + 12);
    if (!header)
        return true;

    auto field = [record0, size](uint32_t offset, uint32_t defaultValue) {
        return velaHeaderField(record0, size, offset, defaultValue);
    };
    // A field beyond the end of the record gives 0xFFFF, the same value as a stored "none".
    auto record = [&field](uint32_t offset) { return low16(field(offset, 0xFFFFFFFF)); };
    const uint32_t version = info->fileVersion;
    info->hasHeader = true;
    info->headerLength = field(4, 0);
    info->textEncoding = static_cast<int32_t>(field(12, 0xFFFFFFFF));
    info->uniqueId = field(16, 0xFFFFFFFF);
    if (version >= 3) {
        info->orthographicIndex = record(24);
        info->inflectionIndex = record(28);
        info->indexNamesIndex = record(32);
        info->indexKeysIndex = record(36);
        // Six consecutive fields at offsets 40 to 60; the last ends at 64, where the next field
        // starts.
        for (uint32_t i = 0; i < 6; ++i)
            info->furtherIndexes[i] = record(40 + 4 * i);
        info->firstNonBookRecord = record(64);
        info->minimumReaderVersion = field(88, 0);
    }
    info->fullNameOffset = field(68, 0);
    info->fullNameLength = field(72, 0);
    info->locale = languageField(field(76, 0));
    info->inputLanguage = languageField(field(80, 0));
    info->outputLanguage = languageField(field(84, 0));
    info->firstImageRecord = record(92);
    // These offsets are read only for this compression, so compression must already have been set
    // above; otherwise the members keep their defaults.
    if (info->compression == kCompressionHuffCdic) {
        info->huffRecord = record(96);
        info->huffCount = low16(field(100, 0));
        info->datpRecord = record(104);
        info->keptField108 = record(108);
    }
    info->exthFlags = field(112, 0);
    if (version >= 4)
        info->index148 = record(148);
    if (version >= 5)
        info->index216 = record(216);
    if (version >= 6) {
        info->trailingFlags = field(224, 0);
        // Version 6 is accepted from length 228, but this field ends at 232, so a 228-byte header
        // leaves navigationIndex at its default.
        if (info->headerLength >= 232)
            info->navigationIndex = record(228);
    }
    return true;
}

// Returns null, with both outputs zero, unless the VELA tag, the flag, version 4 or later and the
// EXTH tag are all present. The size test comes first because the tag is then read without a
// further bounds check.
const uint8_t* findExthBlock(const uint8_t* record0, uint32_t size, uint32_t* blockLength,
                             uint32_t* recordCount) {
    *blockLength = 0;
    *recordCount = 0;
    if (size < kExthMinimumRecord0 || readBigEndian32(record0 + kVelaHeaderStart) != fourCC("VELA"))
        return nullptr;
    const uint32_t headerLength = velaHeaderField(record0, size, 4, 0);
    const uint32_t version = headerLength >= 24 ? velaHeaderField(record0, size, 20, 2) : 2;
    const uint32_t flags = velaHeaderField(record0, size, 112, 0);
    if (!(flags & kExthFlagPresent) || version < 4)
        return nullptr;
    // The block follows directly after the header, whose length comes from the file, so the sum is
    // 64-bit and must leave room for the 12-byte block header.
    const uint64_t start = static_cast<uint64_t>(kVelaHeaderStart) + headerLength;
    if (!fieldFits(start, 12, size))
        return nullptr;
    const uint8_t* block = record0 + start;
    if (readBigEndian32(block) != fourCC("EXTH"))
        return nullptr;
    const uint32_t stated = readBigEndian32(block + 4);
    // The stated length is cut to the bytes really present: with size 1000 and start 248, a stated
    // 800 becomes 752.
    const uint64_t room = size - start;
    *blockLength = stated < room ? stated : static_cast<uint32_t>(room);
    *recordCount = readBigEndian32(block + 8);
    return block;
}

// Here step is the distance from position to the next record, and remaining counts the bytes from
// position to the block's end. With 28 remaining and a step of 20, 8 are left, which fits one
// record with an empty value.
const uint8_t* findNextExthRecord(const uint8_t* position, uint32_t step, uint32_t* remaining,
                                  uint32_t* type, uint32_t* length) {
    if (step > *remaining)
        return nullptr;
    position += step;
    *remaining -= step;
    if (*remaining < 8)
        return nullptr;
    const uint32_t recordLength = readBigEndian32(position + 4);
    // The length includes the 8 bytes of type and length, so a smaller one is malformed, and one
    // beyond the remaining bytes would run out of the block.
    if (recordLength < 8 || recordLength > *remaining)
        return nullptr;
    *type = readBigEndian32(position);
    *length = recordLength;
    return position;
}

ExthWalker::ExthWalker(const uint8_t* block, uint32_t blockLength, uint32_t recordCount)
    : m_position(block), m_remaining(block ? blockLength : 0), m_left(block ? recordCount : 0) {}

// Iteration ends at the stated count or at the first record that does not fit, whichever comes
// first. The outputs are meaningful only when it returns true.
bool ExthWalker::next(uint32_t* type, const uint8_t** value, uint32_t* valueLength) {
    if (m_left == 0 || !m_position)
        return false;
    uint32_t length = 0;
    const uint8_t* record = findNextExthRecord(m_position, m_step, &m_remaining, type, &length);
    if (!record) {
        // The failed step may already have been taken off m_remaining, so the position is dropped
        // and later calls return false instead of applying it again.
        m_position = nullptr;
        return false;
    }
    m_position = record;
    m_step = length;
    --m_left;
    *value = record + 8;
    *valueLength = length - 8;
    return true;
}

// The first record of the type wins. An empty value gives a non-null pointer with length 0, which
// sets it apart from a missing one. A missing block needs no test, as the walker then yields
// nothing.
const uint8_t* findExthValue(const uint8_t* record0, uint32_t size, uint32_t type,
                             uint32_t* valueLength) {
    *valueLength = 0;
    uint32_t blockLength = 0;
    uint32_t count = 0;
    const uint8_t* block = findExthBlock(record0, size, &blockLength, &count);
    ExthWalker walker(block, blockLength, count);
    uint32_t recordType = 0;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    while (walker.next(&recordType, &value, &length)) {
        if (recordType == type) {
            *valueLength = length;
            return value;
        }
    }
    return nullptr;
}

bool readBookExthMetadata(RecordDatabase* database, BookExthMetadata* metadata) {
    *metadata = BookExthMetadata();
    if (!isVelaDatabase(database))
        return false;
    PdbRecord* record = database->fetchRecord(0);
    if (!record)
        return false;
    const uint8_t* record0 = record->data();
    const uint32_t size = record->size();
    uint32_t blockLength = 0;
    uint32_t count = 0;
    const uint8_t* block = findExthBlock(record0, size, &blockLength, &count);
    if (!block) {
        database->releaseRecord(record);
        return false;
    }
    const int32_t codePage = static_cast<int32_t>(velaHeaderField(record0, size, 12, 1252));
    bool seen101 = false, seen103 = false, seen113 = false, seen501 = false, seen503 = false;
    bool seen201 = false, seen202 = false;
    WideString text;
    // Repeated values are gathered into one string, so "A" and "B" give "A; B"; a value that fails
    // to convert is skipped.
    auto join = [&](WideString& gathered, const uint8_t* value, uint32_t length) {
        if (!convertBookText(value, length, codePage, text))
            return;
        if (gathered.isEmpty()) {
            gathered = text;
        } else {
            gathered.append(u"; ", 2);
            gathered.append(text);
        }
    };
    auto first = [&](bool& seen, WideString& out, const uint8_t* value, uint32_t length) {
        if (seen)
            return;
        // Marked before converting, so a first value that fails leaves the text empty and later
        // ones are still ignored.
        seen = true;
        if (!convertBookText(value, length, codePage, out))
            out.setEmpty();
    };
    ExthWalker walker(block, blockLength, count);
    uint32_t type = 0;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    uint32_t number = 0;
    while (walker.next(&type, &value, &length)) {
        switch (type) {
        case 100:
            join(metadata->author, value, length);
            break;
        case 101:
            first(seen101, metadata->publisher, value, length);
            break;
        case 103:
            first(seen103, metadata->description, value, length);
            break;
        case 105:
            join(metadata->subject, value, length);
            break;
        case 113:
            first(seen113, metadata->catalogueId, value, length);
            break;
        case 501:
            first(seen501, metadata->text501, value, length);
            break;
        case 503:
            first(seen503, metadata->updatedTitle, value, length);
            break;
        case 115:
            if (readNumber(value, length, &number))
                metadata->sample = number != 0;
            break;
        case 203:
            if (readNumber(value, length, &number))
                metadata->generatedCover = number != 0;
            break;
        case 201:
            // Unlike the text fields, a value of the wrong length does not use up the first place,
            // so a later well-formed record can still be taken.
            if (!seen201 && readNumber(value, length, &number)) {
                seen201 = true;
                metadata->cover = static_cast<int32_t>(number);
            }
            break;
        case 202:
            if (!seen202 && readNumber(value, length, &number)) {
                seen202 = true;
                metadata->thumbnail = static_cast<int32_t>(number);
            }
            break;
        case 401:
            // Accepts one byte or four. The comparison is unsigned, so 100 is kept while 101 and
            // 0xFFFFFFFF both become -1.
            if (length == 1)
                number = value[0];
            else if (!readNumber(value, length, &number))
                break;
            metadata->clippingLimit = number > 100 ? -1 : static_cast<int32_t>(number);
            break;
        case 420:
            if (readNumber(value, length, &number))
                metadata->number420 = static_cast<int32_t>(number);
            break;
        default:
            break;
        }
    }
    // Released only after the loop, because every value points into this record's bytes.
    database->releaseRecord(record);
    return true;
}

bool convertBookText(const uint8_t* bytes, uint32_t length, int32_t codePage, WideString& out) {
    out.setEmpty();
    if (length == 0)
        return true;
    uint32_t size = 0;
    // The first call has no buffer and only asks for the size. A false result with size 0 counts
    // as successful empty text; a true result goes on to the real conversion, where true means
    // failure instead.
    if (!codePageToWide(length, bytes, codePage, nullptr, &size))
        return size == 0;
    // The size is in bytes, two for each UTF-16 unit, so 10 bytes make 5 units and an odd size is
    // refused.
    if (size == 0 || size & 1)
        return false;
    std::vector<char16_t> units(size / 2);
    if (codePageToWide(length, bytes, codePage, units.data(), &size))
        return false;
    return out.assignUnits(size / 2, units.data());
}
