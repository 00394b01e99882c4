// Key lookup of the index reader: search-key encoding, the comparison under
// the index's collation, the two binary searches and the walk to the first
// or last of a run of equal keys.
#include "bookengine/base/CharFolding.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/Cp1252Mapping.h"
#include "bookengine/base/LigatureMapping.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/vela/IndexReader.h"

#include "bookengine/base/RecordDatabase.h"

#include <cstring>
#include <vector>

namespace {

// Covers three Unicode ranges: conjoining jamo, compatibility jamo and the composed syllables.
// ordinalOf keeps such a code as its own ordinal instead of searching the character table for it.
bool isHangul(char16_t c) {
    return (c >= 0x1100 && c <= 0x11F9) || (c >= 0x3131 && c <= 0x318E) ||
           (c >= 0xAC00 && c <= 0xD7A3);
}

// Unicode of a Windows-1252 byte: 0x80-0x9F through the code page's table.
char16_t unicodeOf1252(uint8_t byte) {
    // Outside 0x80-0x9F the code page agrees with Latin-1, so the byte value already is the code
    // point.
    if (byte < 0x80 || byte > 0x9F)
        return byte;
    // A pair that gives 0x2011 is passed over, so a byte listed with that character takes its
    // other pair, or its own value when it has none.
    for (uint32_t i = 0; i < kCp1252CodePagePairCount; ++i)
        if (kCp1252CodePagePairs[i].byte == byte && kCp1252CodePagePairs[i].character != 0x2011)
            return kCp1252CodePagePairs[i].character;
    // A byte of the range without a usable pair keeps its value, which makes it a C1 control
    // character.
    return byte;
}

// One character of a search key: its code point and source bytes (0 at the
// end of the text).
uint32_t decodeKeyChar(const uint8_t* text, uint32_t length, uint32_t at, int32_t codePage,
                       uint32_t* codePoint) {
    *codePoint = 0;
    // A result of 0 is what stops the loops of encodeKey and significantKeyLength, so every
    // non-zero result must move them forward.
    if (at >= length)
        return 0;
    switch (codePage) {
    case kCodePageUtf8: {
        const Utf8Step step = stepUtf8(text, length, at);
        // A step without a character leaves the code point at 0 but still hands back its length,
        // so encodeKey can pass over the bytes and go on behind them.
        if (step.hasChar)
            *codePoint = step.codePoint;
        return step.length;
    }
    case kCodePage1252:
        *codePoint = unicodeOf1252(text[at]);
        return 1;
    case kCodePageUtf16: {
        // An odd last byte is no unit and ends the text.
        if (length - at < 2)
            return 0;
        char16_t unit;
        // The key bytes need not be aligned for 16-bit reads. The unit is taken in the machine's
        // byte order, unlike the stored ordinals, which are big-endian.
        std::memcpy(&unit, text + at, 2);
        *codePoint = unit;
        // Surrogates are not joined here: each half comes back as a code of its own.
        return 2;
    }
    default:
        return 0;
    }
}

// The ordinal of one code; false when it has none.
bool ordinalOf(char16_t code, const IndexCollationInfo& info, uint32_t* ordinal) {
    // A code that does not fold, or a Hangul one, is not looked up: it stands for itself. Such a
    // 16-bit value is accepted only where ordinals take 2 bytes, so with 1-byte ordinals the code
    // has none.
    if (!isFoldableChar(code) || isHangul(code)) {
        *ordinal = code;
        return !info.oneByteOrdinals;
    }
    // The exact character is tried first and its folded form only when that is absent, so a table
    // that lists both forms keeps them apart.
    int32_t index = ordinalIndexOf(info.ordinalCount, info.characterTable, code);
    if (index < 0) {
        const char16_t folded = foldCharForMatch(code);
        if (folded != 0)
            index = ordinalIndexOf(info.ordinalCount, info.characterTable, folded);
    }
    // With 1-byte ordinals a table place above 255 cannot be stored in a key, so it counts as no
    // ordinal.
    if (index < 0 || (info.oneByteOrdinals && index > 0xFF))
        return false;
    *ordinal = static_cast<uint32_t>(index);
    return true;
}

// A key in keyCodePage (1252, 65001 or 65002) converted to targetCodePage (a
// 1252 key to UTF-8). false when the conversion fails.
bool convertKey(const uint8_t* key, uint32_t length, int32_t keyCodePage, int32_t targetCodePage,
                std::vector<uint8_t>& out) {
    std::vector<char16_t> units;
    if (keyCodePage == kCodePageUtf16) {
        // One unit more than the text needs, so the array is never empty and ends in a zero unit.
        // A key of 5 bytes gives 3 units, of which 4 bytes are filled and the odd byte is dropped.
        units.resize(length / 2 + 1);
        if (length >= 2)
            std::memcpy(units.data(), key, length & ~1u);
    } else if (keyCodePage != kCodePage1252 && keyCodePage != kCodePageUtf8) {
        return false;
    }
    // A first try with room for every usual expansion; a second with the size
    // the conversion asked for.
    out.resize(4 * static_cast<size_t>(length) + 16);
    // The size goes in as the room and comes back as the size used or wanted. A 10-byte key starts
    // with 56 bytes; if the conversion fails and asks for 80, the second try gets 80.
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t size = static_cast<uint32_t>(out.size());
        bool failed;
        if (keyCodePage == kCodePage1252)
            failed = transcodeToUtf8(&size, key, length, kCodePage1252, out.data());
        else if (keyCodePage == kCodePageUtf8)
            failed = transcodeFromUtf8(&size, key, length, targetCodePage, out.data(), nullptr);
        else
            failed = wideToCodePage(&size, targetCodePage, units.data(), length & ~1u, out.data(),
                                    nullptr);
        if (!failed) {
            out.resize(size);
            return true;
        }
        // A failure that asks for no more room than it had cannot be cured by growing, so it ends
        // the conversion at once.
        if (size <= out.size())
            return false;
        out.resize(size);
    }
    return false;
}

} // namespace

// Turns search text into the ordinals an ordinal-mode index stores. Each character is decoded, has
// its prolonged sound mark resolved, is split if it is a ligature, and each resulting code is
// written as an ordinal of 1 byte or 2 big-endian bytes. capacity holds the room on entry and the
// full encoded size on return, even when less was written. The result is true when some code has
// no ordinal or the code page is not supported.
bool IndexReader::encodeKey(const uint8_t* text, uint32_t byteLength, int32_t codePage,
                            uint8_t* buffer, uint32_t* capacity, const IndexCollationInfo& info,
                            uint32_t* significantEnd) {
    // Without a buffer the room is 0 and the pass only measures, which is how significantKeyLength
    // uses it.
    const uint32_t room = buffer ? *capacity : 0;
    const uint32_t width = info.oneByteOrdinals ? 1 : 2;
    uint32_t written = 0;
    uint32_t significant = 0;
    bool noOrdinal = false;
    if (codePage != kCodePageUtf8 && codePage != kCodePage1252 && codePage != kCodePageUtf16) {
        *capacity = 0;
        if (significantEnd)
            *significantEnd = 0;
        return true;
    }
    char16_t preceding = 0; // the last kana with a vowel, as marked
    uint32_t at = 0;
    while (at < byteLength) {
        uint32_t codePoint = 0;
        const uint32_t used = decodeKeyChar(text, byteLength, at, codePage, &codePoint);
        if (used == 0)
            break;
        const uint32_t next = at + used;
        at = next;
        // A zero code point writes nothing and changes neither the significant end nor the
        // remembered kana.
        if (codePoint == 0)
            continue;
        char16_t units[2];
        const uint32_t unitCount = utf16Encode(codePoint, units);
        bool weighty = false;
        for (uint32_t u = 0; u < unitCount; ++u) {
            // What a prolonged sound mark becomes depends on the kana before it. preceding changes
            // only at a unit with a kana vowel, so characters of other kinds in between leave it
            // alone.
            const char16_t marked = markProlongedSound(units[u], preceding);
            if (kanaVowel(marked) != 0)
                preceding = marked;
            char16_t codes[2];
            const uint32_t codeCount = expandLigature(marked, codes);
            for (uint32_t k = 0; k < codeCount; ++k) {
                uint32_t ordinal = 0;
                // The missing ordinal is written as 0 so that the key keeps its length and find
                // can still locate a nearby entry; the flag then makes the lookup report no match.
                if (!ordinalOf(codes[k], info, &ordinal)) {
                    noOrdinal = true;
                    ordinal = 0;
                }
                if (keyCharWeight(ordinal, info.keyWeights(), info.keyWeightCount(),
                                  info.wideKeys()) != 0)
                    weighty = true;
                // Only whole ordinals are written, while the count below goes on past the room, so
                // the caller can see that the key was cut.
                if (buffer && written + width <= room) {
                    if (width == 1) {
                        buffer[written] = static_cast<uint8_t>(ordinal);
                    } else {
                        buffer[written] = static_cast<uint8_t>(ordinal >> 8);
                        buffer[written + 1] = static_cast<uint8_t>(ordinal);
                    }
                }
                written += width;
            }
        }
        // The end is kept in source bytes. As long as every code has an ordinal, trailing
        // characters of weight 0 do not move it.
        if (weighty || noOrdinal)
            significant = next;
    }
    *capacity = written;
    if (significantEnd)
        *significantEnd = significant;
    return noOrdinal;
}

// Picks the comparison that fits the index: collation weights, plain bytes, or ordinals of either
// width. Both searches and stepToSameKey come through here, so they agree on which keys are equal.
// Lengths are in bytes; maximum counts significant characters where weights are used and bytes
// where they are not.
int IndexReader::compareKey(const uint8_t* search, uint32_t searchLength, const uint8_t* entry,
                            uint32_t entryLength, const IndexCollationInfo& info,
                            uint32_t maximum) {
    int result;
    if (!info.ordinalMode) {
        result = info.collationTable
                     ? compareOrderedKeys(search, searchLength, entry, entryLength,
                                          info.collationTable, 256, maximum)
                     : compareKeyBytes(search, searchLength, entry, entryLength, maximum);
    } else if (info.oneByteOrdinals) {
        result = compareOrderedKeys(search, searchLength, entry, entryLength, info.weightTable,
                                    info.weightTable ? info.ordinalCount : 0, maximum);
    } else {
        // The lengths are halved because this comparison counts characters; an odd last byte is
        // left out.
        result =
            compareOrdinalKeys(search, searchLength / 2, entry, entryLength / 2, info.weightTable,
                               info.weightTable ? info.ordinalCount : 0, maximum);
    }
    // Runs over the whole keys, since a maximum of 0 sets no limit. It can only order keys that
    // weigh the same, never reverse an order the weights have decided.
    if (result == 0 && info.byteTieBreak)
        result = compareKeyBytes(search, searchLength, entry, entryLength, 0);
    return result;
}

// Binary search over one record's entries, used by find on the header record and then on a data
// record. slot gets the equal entry or, failing that, the first entry that sorts after the key; it
// is idxtCount when the key sorts after them all, and stays -1 only for an empty header. With
// duplicates, whichever one the search meets first is returned.
bool IndexHeader::findKey(const uint8_t* key, uint32_t length, int32_t* slot,
                          const IndexCollationInfo& info, uint32_t maximum) const {
    *slot = -1;
    if (!data || idxtCount == 0)
        return false;
    // An unreadable entry compares as an empty key.
    auto compareWith = [&](uint32_t i) {
        uint32_t entryLength = 0;
        const uint8_t* entryKey = entry(i, keyLengthKind, &entryLength, nullptr, nullptr);
        return IndexReader::compareKey(key, length, entryKey, entryKey ? entryLength : 0, info,
                                       maximum);
    };
    uint32_t lo = 0;
    uint32_t hi = idxtCount - 1;
    uint32_t mid = hi / 2;
    // The bounds move to mid itself, not past it, so the loop must stop once mid meets one of them
    // or it would never end. With 5 entries and a key after entry 3, mid is 2, then 3, and the
    // next mid is 3 again, equal to lo.
    for (;;) {
        const int c = compareWith(mid);
        if (c == 0) {
            *slot = static_cast<int32_t>(mid);
            return true;
        }
        if (c > 0)
            lo = mid;
        else
            hi = mid;
        mid = lo + (hi - lo) / 2;
        if (mid == lo || mid == hi)
            break;
    }
    // At most two candidates are left. A key not after lo belongs at lo, otherwise at hi,
    // otherwise just behind hi.
    int c = compareWith(lo);
    if (c <= 0) {
        *slot = static_cast<int32_t>(lo);
        return c == 0;
    }
    c = compareWith(hi);
    if (c <= 0) {
        *slot = static_cast<int32_t>(hi);
        return c == 0;
    }
    *slot = static_cast<int32_t>(hi) + 1;
    return false;
}

// Brings the search key into the form the stored keys have. The result points either at the
// caller's bytes or into m_keyBuffer, so it lasts only until something else fills that buffer,
// such as expandedEntryKey or significantKeyLength. false means that the key could not be
// converted; a character without an ordinal is reported through noOrdinal instead.
bool IndexReader::prepareKey(const IndexFindRequest& request, const uint8_t** key, uint32_t* length,
                             bool* noOrdinal) {
    *noOrdinal = false;
    if (request.alreadyEncoded) {
        *key = request.key;
        *length = request.length;
        return true;
    }
    if (m_header.ordinalMode) {
        uint32_t size = kIndexKeyBufferSize;
        *noOrdinal = encodeKey(request.key, request.length, request.codePage, m_keyBuffer, &size,
                               m_collation, nullptr);
        // encodeKey reports the full size even when the buffer was too small. A longer key is cut
        // to a whole number of ordinals, so a 2-byte ordinal is never split.
        const uint32_t width = m_header.oneByteOrdinals ? 1 : 2;
        *key = m_keyBuffer;
        *length =
            size <= kIndexKeyBufferSize ? size : kIndexKeyBufferSize - kIndexKeyBufferSize % width;
        return true;
    }
    const int32_t indexPage = m_header.codePage;
    std::vector<uint8_t> converted;
    const uint8_t* source = request.key;
    uint32_t sourceLength = request.length;
    if (m_header.ligatureRules) {
        if ((request.codePage == kCodePageUtf8 || request.codePage == kCodePageUtf16) &&
            request.codePage != indexPage) {
            if (!convertKey(request.key, request.length, request.codePage, indexPage, converted))
                return false;
            source = converted.data();
            sourceLength = static_cast<uint32_t>(converted.size());
        }
        // The size is the room of the buffer on entry and the length of the mapped key afterwards.
        uint32_t size = kIndexKeyBufferSize;
        mapLigatures(source, sourceLength, m_keyBuffer, &size, m_header.ligatureRules,
                     m_header.ligatureCount, kLigaturesToStored);
        *key = m_keyBuffer;
        *length = size;
        return true;
    }
    // The key is used where it lies, without a copy and without the cut at the buffer size.
    if (request.codePage == indexPage) {
        *key = request.key;
        *length = request.length;
        return true;
    }
    if (request.codePage != kCodePage1252 && request.codePage != kCodePageUtf8 &&
        request.codePage != kCodePageUtf16)
        return false;
    if (!convertKey(request.key, request.length, request.codePage, indexPage, converted))
        return false;
    // Keys longer than the buffer are cut there.
    const uint32_t size = converted.size() < kIndexKeyBufferSize
                              ? static_cast<uint32_t>(converted.size())
                              : kIndexKeyBufferSize;
    if (size)
        std::memcpy(m_keyBuffer, converted.data(), size);
    *key = m_keyBuffer;
    *length = size;
    return true;
}

// Two-level lookup: the header record's keys choose the data record, then that record's own
// entries are searched. The position is reset first and filled as soon as the second search has a
// place, so a false result may still come with the position where the key would stand.
bool IndexReader::find(const IndexFindRequest& request) {
    const RecordReadBatch batch(m_database);
    IndexPosition scratch;
    IndexPosition& position = request.position ? *request.position : scratch;
    position = kNoIndexPosition;
    if (!isOpen() || (!request.key && request.length != 0))
        return false;
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    bool noOrdinal = false;
    if (!prepareKey(request, &key, &length, &noOrdinal))
        return false;

    int32_t slot = -1;
    // Whether the key was met exactly does not matter here, since the slot leads to the right
    // record either way. With header keys cat, map and zoo, the key dog gets slot 1 and so record
    // 2: each header key serves as the upper bound of its record.
    m_header.findKey(key, length, &slot, m_collation, request.maximum);
    if (slot < 0)
        return false;
    // A key after the last header key can only belong at the end of the last record.
    if (static_cast<uint32_t>(slot) == m_header.idxtCount)
        slot = static_cast<int32_t>(m_header.idxtCount) - 1;
    const int32_t record = slot + 1;
    if (loadRecord(record))
        return false;
    int32_t entry = -1;
    const bool found = m_current->header.findKey(key, length, &entry, m_collation, request.maximum);
    if (entry < 0)
        return false;
    // entry can be one past the record's last entry when the key sorts after all of them.
    position = {record, entry};
    if (!found)
        return false;
    // The search may have landed anywhere in a run of equal keys. firstOrLast walks back to the
    // first of the run, otherwise the walk goes forward to the last, across record borders if
    // needed. Each step compares stored keys in full, so maximum does not widen the run. The walk
    // leaves m_keyBuffer alone, because key may point there.
    if (!request.anyMatch) {
        while (stepToSameKey(position, !request.firstOrLast) == 0) {
        }
        // From the first of the run it looks forward for an entry whose bytes equal the key's. If
        // there is none, position stays on the first of the run and the lookup still succeeds.
        if (request.exactBytes && request.firstOrLast) {
            IndexPosition at = position;
            for (;;) {
                uint32_t storedLength = 0;
                const uint8_t* stored = entryKey(at, &storedLength);
                if (stored && compareKeyBytes(key, length, stored, storedLength, 0) == 0) {
                    position = at;
                    break;
                }
                if (stepToSameKey(at, true) != 0)
                    break;
            }
        }
    }
    // A key with a character the index cannot express never counts as found, even if its 0 ordinal
    // compared equal.
    return !noOrdinal;
}

// Searches with 16-bit text, hence the length doubled to bytes, and lands on the first of equal
// keys. position may be null when only the answer matters.
bool IndexReader::findText(const WideString& key, IndexPosition* position, bool exactBytes) {
    IndexFindRequest request;
    request.key = reinterpret_cast<const uint8_t*>(key.data());
    request.length = key.length() * 2;
    request.position = position;
    request.exactBytes = exactBytes;
    request.codePage = kCodePageUtf16;
    request.firstOrLast = true;
    return find(request);
}

// Moves to the neighbouring entry only if its key compares equal: 0 when moved, 1 otherwise, with
// position left as it was. The end of the index, an unreadable key and a different key all give 1,
// which ends the callers' loops.
int IndexReader::stepToSameKey(IndexPosition& position, bool forward) {
    uint32_t length = 0;
    const uint8_t* key = entryKey(position, &length);
    if (!key)
        return 1;
    IndexPosition next = position;
    if (moveBy(forward ? 1 : -1, next) != 0)
        return 1;
    // Within one record the first key stays readable, as both entries lie in the same loaded data;
    // only a change of record needs the copy.
    if (next.record != position.record) {
        // Loading the neighbour's record releases this one.
        m_stepKey.assign(key, key + length);
        key = m_stepKey.data();
    }
    uint32_t nextLength = 0;
    const uint8_t* nextKey = entryKey(next, &nextLength);
    if (!nextKey || compareKey(key, length, nextKey, nextLength, m_collation, 0) != 0)
        return 1;
    position = next;
    return 0;
}

// Gives the length in source bytes up to the last character that carries weight, so a caller can
// drop an ignorable tail. It is 0 when no character has weight or when the index has no table to
// tell.
uint32_t IndexReader::significantKeyLength(const uint8_t* text, uint32_t byteLength,
                                           int32_t codePage) {
    if (!isOpen() || !text)
        return 0;
    if (m_header.ordinalMode) {
        uint32_t size = 0;
        uint32_t end = 0;
        // With no buffer and no room only the significant end is worked out, and m_keyBuffer stays
        // untouched.
        encodeKey(text, byteLength, codePage, nullptr, &size, m_collation, &end);
        return end;
    }
    if (!m_collation.collationTable)
        return 0;
    // Narrowed to single bytes, each remembering where its source character
    // ends, so the answer is in source bytes.
    uint32_t sourceEnds[kIndexKeyBufferSize];
    uint32_t n = 0;
    uint32_t at = 0;
    while (at < byteLength && n < kIndexKeyBufferSize) {
        uint32_t codePoint = 0;
        uint32_t used;
        // The byte itself is the index into the collation table, so it needs no decoding.
        if (codePage == kCodePage1252) {
            codePoint = text[at];
            used = 1;
        } else if (codePage == kCodePageUtf16 || codePage == kCodePageUtf8) {
            used = decodeKeyChar(text, byteLength, at, codePage, &codePoint);
            if (used == 0)
                break;
            // ASCII and 0xA0-0xFF have the same value in code page 1252; other characters need the
            // pair table. Code points above 0xFFFF have no place there and become 0.
            if (codePoint > 0x7F && !(codePoint >= 0xA0 && codePoint <= 0xFF))
                codePoint = codePoint <= 0xFFFF ? lookupCharPair(kCp1252CodePagePairCount,
                                                                 static_cast<uint16_t>(codePoint),
                                                                 kCp1252CodePagePairs, 0)
                                                : 0;
        } else {
            return 0;
        }
        at += used;
        m_keyBuffer[n] = static_cast<uint8_t>(codePoint);
        sourceEnds[n] = at;
        ++n;
    }
    // The result counts characters from 1, hence the - 1. For three 16-bit characters of which the
    // last has no weight, it is 2, and sourceEnds[1] gives 4 bytes.
    const uint32_t end = endOfLastMarkedChar(n, m_keyBuffer, m_collation.collationTable);
    return end ? sourceEnds[end - 1] : 0;
}
