// The index-backed services of a VELA book: opening its indexes by kind and
// by name, link targets found through them, and the key of the entry that
// covers a position.

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/IndexKeys.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

#include <new>
#include <vector>

namespace {

// Lookups by name or by text position all start by opening one of the book's indexes on an
// IndexReader local to the call, so no index stays open between calls. A name is then searched as
// an index key, and an IndexTagReader set to the entry found yields the numbers stored under its
// tags. Those numbers become a text position, a record to open or the fields of a BookLocation.
// Record numbers read from tags are relative to m_firstNonBookRecord and have it added before use,
// with 0 standing in when there is none.
constexpr uint32_t kIndexNamesKind = 7;
constexpr uint32_t kAnchorIndexKind = 3;
constexpr uint32_t kRangeIndexKind = 5;
constexpr uint32_t kEntryIndexKind = 8;

} // namespace

bool VelaBook::openIndexByKind(uint32_t kind, IndexReader& reader) {
    const uint16_t record = indexRecord(kind);
    if (record == 0xFFFF || !m_database || record >= m_database->recordCount())
        return false;
    // open returns an error code, so nonzero is failure here, as with readTagTable and setEntry
    // below.
    if (reader.open(m_database, record))
        return false;
    // With no non-book record, 0xFFFF narrows to -1 here, whereas the record sums in
    // openNamedIndex and findTarget take 0 for that case.
    reader.setBaseRecord(static_cast<int16_t>(m_firstNonBookRecord));
    return true;
}

// Collects the values of one tag from the entry filed under the name. The reader must already be
// open; it can be asked repeatedly, as findTarget does for a second tag of the same entry.
bool VelaBook::readIndexTags(IndexReader& reader, const char16_t* name, uint32_t length,
                             uint32_t tag, std::vector<uint32_t>& values) {
    WideString key;
    if (!key.append(name, length))
        return false;
    IndexPosition position;
    if (!reader.findText(key, &position, true))
        return false;
    IndexTagReader tags(reader);
    if (tags.readTagTable() || tags.setEntry(position))
        return false;
    return tagValues(tags, tag, values);
}

bool VelaBook::openNamedIndex(const char16_t* name, uint32_t length, uint32_t kind,
                              IndexReader& reader) {
    if (!name || length == 0 || kind > 2)
        return false;
    IndexReader names;
    if (!openIndexByKind(kIndexNamesKind, names))
        return false;
    WideString key;
    IndexPosition position;
    if (!key.append(name, length) || !names.findText(key, &position, true))
        return false;
    IndexTagReader tags(names);
    if (tags.readTagTable() || tags.setEntry(position))
        return false;
    std::vector<uint32_t> values;
    bool fromTag2 = false;
    if (kind == 0 || kind == 1) {
        // Kind 0 prefers tag 1 and falls back to tag 2; kind 1 has no fallback. fromTag2 records
        // which tag answered, because only a tag 2 record gets sub-indexes.
        if (!tagValues(tags, 1, values) && kind == 0) {
            fromTag2 = tagValues(tags, 2, values);
        }
    } else {
        fromTag2 = tagValues(tags, 2, values);
    }
    if (values.empty())
        return false;
    const uint32_t base = m_firstNonBookRecord == 0xFFFF ? 0 : m_firstNonBookRecord;
    // Summed in 64 bits so that a huge tag value can't wrap round to a small record number and
    // pass the check against recordCount.
    const uint64_t record = static_cast<uint64_t>(values[0]) + base;
    if (record >= m_database->recordCount() ||
        reader.open(m_database, static_cast<uint16_t>(record)))
        return false;
    reader.setBaseRecord(static_cast<int16_t>(m_firstNonBookRecord));
    // Reuses values, so the main record has to be computed before this. The tags still read from
    // names, a separate reader from the one just opened.
    if (fromTag2 && tagValues(tags, 6, values)) {
        // Tag 6 holds pairs of relative record and number; an odd last value is dropped. With base
        // 100, the values 3, 40, 7, 55 give sub-index 0 as record 103 with 40 and sub-index 1 as
        // record 107 with 55.
        const uint32_t pairs = static_cast<uint32_t>(values.size() / 2);
        reader.setSubIndexCount(pairs);
        for (uint32_t i = 0; i < pairs; ++i) {
            const uint64_t sub = static_cast<uint64_t>(values[2 * i]) + base;
            // A sum that doesn't fit below 0xFFFF is stored as 0xFFFF, the mark for no record,
            // rather than cut to 16 bits.
            reader.setSubIndex(i, sub < 0xFFFF ? static_cast<uint16_t>(sub) : 0xFFFF,
                               static_cast<int32_t>(values[2 * i + 1]));
        }
    }
    return true;
}

// A null name is accepted only with length 0. The cases handled here clear and fill location only
// once the lookup has succeeded, so their failures leave it as it was.
bool VelaBook::findTarget(const char16_t* name, uint32_t length, int32_t kind,
                          BookLocation* location, int32_t limit) {
    if (!location || (!name && length))
        return false;
    const uint32_t base = m_firstNonBookRecord == 0xFFFF ? 0 : m_firstNonBookRecord;
    std::vector<uint32_t> values;
    switch (kind) {
    case BookLocation::kAnchor: {
        // "#ch1" and "ch1" find the same anchor; a lone "#" becomes empty and fails below.
        if (length && name[0] == u'#') {
            ++name;
            --length;
        }
        IndexReader reader;
        if (!length || !openIndexByKind(kAnchorIndexKind, reader) ||
            !readIndexTags(reader, name, length, 1, values))
            return false;
        location->clear();
        location->kind = BookLocation::kAnchor;
        location->name.append(name, length);
        location->position = static_cast<int32_t>(values[0]);
        return true;
    }
    case 4:
    case 5: {
        IndexReader reader;
        // Failure to open isn't final: the fallback below needs no index-names index.
        const bool opened = openIndexByKind(kIndexNamesKind, reader);
        if (opened && length && readIndexTags(reader, name, length, kind == 4 ? 1 : 2, values)) {
            location->clear();
            location->kind = BookLocation::kIndexRecord;
            location->name.append(name, length);
            // The position of this kind of location is a record number in the database, not a text
            // offset.
            location->position = static_cast<int32_t>(static_cast<uint64_t>(values[0]) + base);
            if (limit != -1) {
                std::vector<uint32_t> pairs;
                if (readIndexTags(reader, name, length, 6, pairs)) {
                    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
                        // A limit other than -1 is a database record number, so the base is taken
                        // off before comparing with the relative records of tag 6. With base 100,
                        // limit 107 and pairs 3, 40, 7, 55, values[0] becomes 55. Signed 64-bit
                        // arithmetic makes a limit below the base negative, which matches no pair.
                        // Without a match the target still counts as found.
                        if (static_cast<int64_t>(pairs[i]) ==
                            static_cast<int64_t>(limit) - static_cast<int64_t>(base)) {
                            location->values[0] = static_cast<int32_t>(pairs[i + 1]);
                            break;
                        }
                    }
                }
            }
            return true;
        }
        // An empty name without a limit means the book's orthographic index. Its record number is
        // used as it stands, without the base.
        if (limit == -1 && length == 0 && m_orthographicIndex != 0xFFFF) {
            location->clear();
            location->kind = BookLocation::kIndexRecord;
            location->position = m_orthographicIndex;
            return true;
        }
        return false;
    }
    case BookLocation::kNamedRange: {
        IndexReader reader;
        if (!openIndexByKind(kRangeIndexKind, reader))
            return false;
        // Keys in this index carry a leading brace, so the name "a" is searched as "{a".
        std::vector<char16_t> key(1, u'{');
        key.insert(key.end(), name, name + length);
        if (!readIndexTags(reader, key.data(), static_cast<uint32_t>(key.size()), 8, values) ||
            values.size() < 2)
            return false;
        std::vector<uint32_t> further;
        // Tag 4 is optional: without it the range is still found and values[2] is 0.
        const bool hasFurther =
            readIndexTags(reader, key.data(), static_cast<uint32_t>(key.size()), 4, further);
        location->clear();
        location->kind = BookLocation::kNamedRange;
        location->name.append(name, length);
        location->position = static_cast<int32_t>(values[0]);
        location->values[0] = static_cast<int32_t>(values[0]);
        location->values[1] = static_cast<int32_t>(values[1]);
        location->values[2] = hasFurther ? static_cast<int32_t>(further[0]) : 0;
        return true;
    }
    case BookLocation::kNamedEntry: {
        IndexReader reader;
        if (!length || !openIndexByKind(kEntryIndexKind, reader))
            return false;
        WideString key;
        IndexPosition position;
        if (!key.append(name, length) || !reader.findText(key, &position, true))
            return false;
        IndexTagReader tags(reader);
        if (tags.readTagTable() || tags.setEntry(position))
            return false;
        location->clear();
        location->kind = BookLocation::kNamedEntry;
        location->name.append(name, length);
        // Tags 69, 5 and 70 fill values[0], values[1] and values[2] in that order; a missing tag
        // leaves what clear set.
        const uint32_t tagsOfValues[3] = {69, 5, 70};
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t value = 0;
            if (firstTagValue(tags, tagsOfValues[i], &value))
                location->values[i] = static_cast<int32_t>(value);
        }
        // Tag 101 gives the position and values[3] directly. Failing that, an entry whose tag 69
        // value is 0 to 31 covers the whole text, from 0 to textLength(). For other entries both
        // fields stay as cleared.
        if (tagValues(tags, 101, values) && values.size() >= 2) {
            location->position = static_cast<int32_t>(values[0]);
            location->values[3] = static_cast<int32_t>(values[1]);
        } else if (location->values[0] >= 0 && location->values[0] < 32) {
            location->position = 0;
            location->values[3] = textLength();
        }
        return true;
    }
    default:
        return BookSource::findTarget(name, length, kind, location, limit);
    }
}

bool VelaBook::entryKeyAt(int32_t position, WideString* text) {
    if (!text)
        return false;
    IndexReader reader;
    if (!openIndexByKind(kEntryIndexKind, reader))
        return false;
    IndexPosition entry;
    // The entry index opened above is passed in, so the position is looked up there and the entry
    // returned belongs to this reader.
    if (!navigationEntryAt(position, &reader, &entry))
        return false;
    uint32_t length = 0;
    const uint8_t* key = reader.expandedEntryKey(entry, &length);
    if (!key || length == 0)
        return false;
    // The key is decoded by the index's code page, not by m_textEncoding.
    const bool eightBit = reader.codePage() == 65002;
    CodePageText source{key, length, false, eightBit};
    if (decodeCodePageText(source, eightBit ? 65002 : reader.codePage(), *text))
        return false;
    return !text->isEmpty();
}
