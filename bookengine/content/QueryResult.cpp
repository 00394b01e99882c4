#include "bookengine/content/QueryResult.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VarInt.h"

namespace {

int32_t partnerOf(int32_t kind) {
    if (kind == QueryClause::Or)
        return QueryClause::And;
    if (kind == QueryClause::And)
        return QueryClause::Or;
    if (kind >= QueryClause::InKeyTable && kind <= QueryClause::None)
        return ((kind - QueryClause::InKeyTable) % 2 == 0) ? kind + 1 : kind - 1;
    return kind; // kinds 2 and 3 stay
}

bool isBinary(int32_t kind) {
    return kind >= QueryClause::Or && kind <= QueryClause::Root;
}

// The integer at p (inside [start, end)).
uint32_t valueAt(const uint8_t* p, const uint8_t* end) {
    uint32_t v = 0;
    readIndexVarint(static_cast<uint32_t>(end - p), &v, p);
    return v;
}

} // namespace

// One forward integer of a posting list at p (p < end): most significant
// group first, bit 7 on its last byte, at most 8 bytes (as the reader).
static inline uint32_t decodeListInteger(const uint8_t* p, const uint8_t* end, uint32_t* value) {
    const size_t room = static_cast<size_t>(end - p);
    const uint32_t limit = room < 8 ? static_cast<uint32_t>(room) : 8;
    uint32_t result = 0;
    uint32_t used = 0;
    while (used < limit) {
        const uint8_t b = p[used++];
        result = (result << 7) | (b & 0x7Fu);
        if (b & 0x80)
            break;
    }
    *value = result;
    return used;
}

uint64_t varintRunBytes(uint64_t from, uint64_t to) {
    static const uint64_t limits[] = {128, 16384, 2097152, 268435456, UINT64_MAX};
    uint64_t bytes = 0;
    uint64_t low = 0;
    for (uint64_t width = 1; width <= 5 && from < to; ++width) {
        const uint64_t high = limits[width - 1];
        const uint64_t a = from > low ? from : low;
        const uint64_t b = to < high ? to : high;
        if (a < b)
            bytes += (b - a) * width;
        low = high;
    }
    return bytes;
}

QueryResult::QueryResult(IndexReader* table) : m_table(table) {
    seedRandomFromTime();
    m_seed = randomInt32();
}

QueryResult::QueryResult(IndexTable* table) : m_table(table ? table->reader() : nullptr) {
    m_indexTable = table;
    if (m_indexTable)
        m_indexTable->addRef();
    seedRandomFromTime();
    m_seed = randomInt32();
}

QueryResult::~QueryResult() {
    m_tags.reset(); // reads the table's index
    for (IndexTable* t : m_heldTables)
        t->release();
    if (m_companionTable)
        m_companionTable->release();
    if (m_indexTable)
        m_indexTable->release();
}

bool QueryResult::holdTable(IndexTable* table) {
    if (!table)
        return true;
    try {
        m_heldTables.push_back(table);
    } catch (const std::bad_alloc&) {
        return false;
    }
    table->addRef();
    return true;
}

IndexReader* QueryResult::companion() {
    if (m_companionReader)
        return m_companionReader;
    if (!m_companionFetched && m_indexTable) {
        m_companionFetched = true;
        m_companionTable = findCompanionIndexTable(m_indexTable);
    }
    return m_companionTable ? m_companionTable->reader() : nullptr;
}

int64_t QueryResult::insertionNumberOfKey(const uint8_t* key, uint32_t length) {
    if (!m_table)
        return -1;
    IndexPosition at;
    IndexFindRequest request;
    request.key = key;
    request.length = length;
    request.position = &at;
    request.alreadyEncoded = true;
    m_table->find(request);
    return insertionNumber(at);
}

int64_t QueryResult::insertionNumber(IndexPosition at) const {
    if (!m_table || at.record < 0)
        return -1;
    int64_t number = m_table->entryNumber(at);
    if (number < 0) {
        // Past the last entry of its record: the next record's first.
        number = m_table->entryNumber(IndexPosition{at.record + 1, 0});
        if (number < 0)
            number = entryTotal();
    }
    return number;
}

int32_t QueryResult::newRecordSet(CollectionPosition position, ScriptValueStore& store,
                                  ScriptValue& out) {
    if (!position.isEntry() || !m_table)
        return 1;
    IndexTable* naming = m_indexTable ? findNamingTable(m_indexTable) : nullptr;
    ScriptRecordSet* set = nullptr;
    try {
        set = new ScriptRecordSet(this, std::vector<int32_t>{position.entry}, naming);
    } catch (const std::bad_alloc&) {
        set = nullptr;
    }
    if (naming)
        naming->release(); // the record set holds its own reference
    if (!set)
        return 1;
    set->setPosition(m_table->positionOf(position.entry));
    if (store.newObjectValue(out, set) != 0) {
        delete set;
        return 1;
    }
    return 0;
}

CollectionPosition QueryResult::previous(CollectionPosition position) {
    if (position.atStart)
        return position; // flags come back unchanged
    const int64_t n = previousMatch(position.atEnd ? kEof : position.entry);
    return n >= 0 ? CollectionPosition::at(static_cast<int32_t>(n)) : CollectionPosition::start();
}

CollectionPosition QueryResult::next(CollectionPosition position) {
    if (position.atEnd)
        return position;
    const int64_t n = nextMatch(position.atStart ? kBof : position.entry);
    return n >= 0 ? CollectionPosition::at(static_cast<int32_t>(n)) : CollectionPosition::end();
}

bool QueryResult::entryText(CollectionPosition position, WideString& out) {
    out.setEmpty();
    if (!position.isEntry() || !m_table)
        return false;
    const int64_t n = seek(position.entry);
    if (n < 0)
        return false;
    return !m_table->readEntryKey(out, m_table->positionOf(static_cast<int32_t>(n)));
}

bool QueryResult::formattedText(CollectionPosition position, uint32_t, WideString& out) {
    return entryText(position, out);
}

bool QueryResult::pushLeaf(QueryClause clause) {
    clause.size = 1;
    clause.depth = 1;
    m_clauses.push_back(std::move(clause));
    m_roots.push_back(static_cast<int32_t>(m_clauses.size() - 1));
    return true;
}

bool QueryResult::addOperator(int32_t kind) {
    ++m_generation; // kept answers describe the list as it was
    if (kind == QueryClause::Negate) {
        if (m_roots.empty())
            return false;
        // Negation in place over the subtree's clauses (De Morgan for the
        // operators), without recursion.
        const int32_t root = m_roots.back();
        const int32_t first = root - m_clauses[static_cast<size_t>(root)].size + 1;
        for (int32_t i = first < 0 ? 0 : first; i <= root; ++i)
            m_clauses[static_cast<size_t>(i)].kind =
                partnerOf(m_clauses[static_cast<size_t>(i)].kind);
        return true;
    }
    if (!isBinary(kind) || m_roots.size() < 2)
        return false;
    const QueryClause& right = m_clauses[static_cast<size_t>(m_roots[m_roots.size() - 1])];
    const QueryClause& left = m_clauses[static_cast<size_t>(m_roots[m_roots.size() - 2])];
    const int32_t depth = 1 + (left.depth > right.depth ? left.depth : right.depth);
    if (depth > kMaxDepth)
        return false;
    QueryClause op;
    op.kind = kind;
    op.size = 1 + left.size + right.size;
    op.depth = depth;
    m_clauses.push_back(op);
    m_roots.pop_back();
    m_roots.back() = static_cast<int32_t>(m_clauses.size() - 1);
    if (kind == QueryClause::LeftAnd || kind == QueryClause::Root)
        m_hasKind2or3 = true;
    return true;
}

bool QueryResult::addTableClause(IndexReader* table, IndexPosition position, uint32_t tag,
                                 bool negate) {
    if (!table || !table->isOpen())
        return false;
    IndexTagReader tags(*table);
    uint32_t length = 0;
    uint32_t perEntry = 0;
    if (!tags.isValid() || tags.setEntry(position) || tags.findTag(tag, &length, &perEntry) ||
        perEntry != 1)
        return false;
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotInList : QueryClause::InList;
    if (length)
        clause.postings.assign(tags.valuePointer(), tags.valuePointer() + length);
    return pushLeaf(std::move(clause));
}

bool QueryResult::addTableClause(IndexTable* table, IndexPosition position, uint32_t tag,
                                 bool negate) {
    if (!table || !addTableClause(table->reader(), position, tag, negate))
        return false;
    if (!holdTable(table)) {
        m_clauses.pop_back();
        m_roots.pop_back();
        return false;
    }
    m_clauses.back().otherTable = table;
    return true;
}

bool QueryResult::addTagListClause(IndexReader* table, bool negate) {
    if (!table)
        return false;
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotInList : QueryClause::InList;
    clause.other = table;
    clause.active = true;
    return pushLeaf(std::move(clause));
}

bool QueryResult::addTagListClause(IndexTable* table, bool negate) {
    if (!table || !holdTable(table))
        return false;
    if (!addTagListClause(table->reader(), negate))
        return false;
    m_clauses.back().otherTable = table;
    return true;
}

bool QueryResult::loadTagList(uint32_t n, IndexPosition position, uint32_t tag) {
    for (QueryClause& c : m_clauses) {
        if (!c.active || n-- != 0)
            continue;
        if (!c.other || !c.other->isOpen() ||
            (c.kind != QueryClause::InList && c.kind != QueryClause::NotInList))
            return false;
        IndexTagReader tags(*c.other);
        uint32_t length = 0;
        uint32_t perEntry = 0;
        if (!tags.isValid() || tags.setEntry(position) || tags.findTag(tag, &length, &perEntry) ||
            perEntry != 1)
            return false;
        try {
            c.postings.assign(tags.valuePointer(), tags.valuePointer() + length);
        } catch (const std::bad_alloc&) {
            return false;
        }
        c.external = nullptr;
        c.cursor = -1;
        c.lastStart = -1;
        c.density = 0;
        ++m_generation;
        return true;
    }
    return false;
}

bool QueryResult::addKeyTableClause(IndexReader* table, bool negate) {
    if (!table || !table->isOpen())
        return false;
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotInKeyTable : QueryClause::InKeyTable;
    clause.other = table;
    return pushLeaf(std::move(clause));
}

bool QueryResult::addKeyTableClause(IndexTable* table, bool negate) {
    if (!table || !holdTable(table))
        return false;
    if (!addKeyTableClause(table->reader(), negate))
        return false;
    m_clauses.back().otherTable = table;
    return true;
}

bool QueryResult::addPostingClause(const uint8_t* values, uint32_t length, bool negate) {
    if (!values && length)
        return false;
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotInList : QueryClause::InList;
    clause.external = length ? values : nullptr;
    clause.externalLength = length;
    return pushLeaf(std::move(clause));
}

bool QueryResult::addTagClause(int32_t tag, bool negate) {
    if (tag < 0)
        return false;
    QueryClause clause;
    clause.kind = negate ? QueryClause::LacksTag : QueryClause::HasTag;
    clause.tag = tag;
    return pushLeaf(std::move(clause));
}

bool QueryResult::addConstantClause(bool all) {
    QueryClause clause;
    clause.kind = all ? QueryClause::All : QueryClause::None;
    return pushLeaf(std::move(clause));
}

bool QueryResult::addTextClause(const WideString& text, int32_t kind) {
    if (kind == QueryClause::Like || kind == QueryClause::NotLike)
        return addLikeClause(text, kind == QueryClause::NotLike);
    if (kind == QueryClause::Anagram || kind == QueryClause::NotAnagram) {
        const bool negate = kind == QueryClause::NotAnagram;
        uint32_t end = text.length();
        uint32_t requested = 0;
        for (uint32_t i = 0; i < text.length(); ++i)
            if (text.data()[i] == u'%') {
                end = i;
                if (i + 1 == text.length())
                    return false; // "%" without its number
                for (uint32_t k = i + 1; k < text.length(); ++k) {
                    const char16_t d = text.data()[k];
                    if (d < u'0' || d > u'9')
                        return false;
                    const uint64_t next = uint64_t(requested) * 10 + uint64_t(d - u'0');
                    requested = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
                }
                break;
            }
        if (!m_table || !m_table->isOpen())
            return addConstantClause(negate);
        const IndexCollationInfo& info = m_table->collationInfo();
        const bool wide = info.ordinalMode && !info.oneByteOrdinals;
        std::vector<uint8_t> letters;
        int32_t blanks = 0;
        uint32_t missing = 0;
        for (uint32_t i = 0; i < end; ++i) {
            const char16_t c = text.data()[i];
            if (c == u'?') {
                if (blanks < INT32_MAX)
                    ++blanks;
                continue;
            }
            if (wide) {
                const int32_t ordinal = ordinalIndexOf(info.ordinalCount, info.characterTable, c);
                if (ordinal < 0) {
                    ++missing;
                    continue;
                }
                letters.push_back(static_cast<uint8_t>(ordinal >> 8));
                letters.push_back(static_cast<uint8_t>(ordinal));
            } else {
                uint8_t bytes[8];
                uint32_t size = sizeof bytes;
                bool lossy = false;
                const int32_t page = m_table->codePage() == 65002 ? 65001 : m_table->codePage();
                if (wideToCodePage(&size, page, &c, 2, bytes, &lossy) || lossy || size == 0 ||
                    size > sizeof bytes) {
                    ++missing;
                    continue;
                }
                letters.insert(letters.end(), bytes, bytes + size);
            }
        }
        return addAnagramClause(letters.data(), static_cast<uint32_t>(letters.size()), negate,
                                requested, blanks, missing);
    }
    if (kind != QueryClause::KeyEquals && kind != QueryClause::KeyDiffers)
        return false;
    QueryClause clause;
    clause.kind = kind;
    IndexPosition first;
    IndexPosition last;
    IndexFindRequest request;
    request.key = reinterpret_cast<const uint8_t*>(text.data());
    request.length = text.length() * 2;
    request.codePage = 65002;
    request.position = &first;
    const bool found = m_table && m_table->find(request);
    if (found) {
        request.position = &last;
        request.firstOrLast = false;
        m_table->find(request);
        clause.firstEqual = m_table->entryNumber(first);
        clause.lastEqual = m_table->entryNumber(last);
        if (clause.firstEqual < 0 || clause.lastEqual < clause.firstEqual)
            clause.firstEqual = clause.lastEqual = -1;
    }
    if (!m_table || !m_table->isOpen())
        clause.kind = kind == QueryClause::KeyEquals ? QueryClause::None : QueryClause::All;
    return pushLeaf(std::move(clause));
}

bool QueryResult::addAnagramClause(const uint8_t* letters, uint32_t length, bool negate,
                                   uint32_t requestedLength, int32_t blankCount,
                                   uint32_t missingLetters) {
    if (!m_table || !m_table->isOpen())
        return addConstantClause(negate);
    if (!letters && length)
        return false;
    const IndexCollationInfo& info = m_table->collationInfo();
    const bool wide = info.ordinalMode && !info.oneByteOrdinals;
    const uint8_t* table = wide ? info.weightTable : info.collationTable;
    const uint32_t tableLength = wide ? info.ordinalCount : (info.collationTable ? 256 : 0);
    auto data = std::make_shared<AnagramLetters>();
    // Only letters the index weighs count.
    std::vector<uint8_t> kept;
    if (wide) {
        for (uint32_t i = 0; i + 1 < length; i += 2)
            if (mapQueryUnit(static_cast<uint16_t>(letters[i] << 8 | letters[i + 1]), table,
                             tableLength) != 0) {
                kept.push_back(letters[i]);
                kept.push_back(letters[i + 1]);
            }
        if (LetterCountTable::buildUnits(data->table, kept.data(),
                                         static_cast<uint32_t>(kept.size() / 2), requestedLength,
                                         blankCount, table, tableLength))
            return false;
        if (m_weights16.empty() && table && tableLength) {
            m_weights16.resize(tableLength);
            for (uint32_t i = 0; i < tableLength; ++i)
                m_weights16[i] = static_cast<uint16_t>(table[2 * i] << 8 | table[2 * i + 1]);
        }
    } else {
        for (uint32_t i = 0; i < length; ++i)
            if (mapQueryByte(letters[i], table, tableLength) != 0)
                kept.push_back(letters[i]);
        if (LetterCountTable::buildBytes(data->table, kept.data(),
                                         static_cast<uint32_t>(kept.size()), requestedLength,
                                         blankCount, table, tableLength))
            return false;
    }
    if (!data->scratch.assign(data->table.entries))
        return false;
    data->missing = missingLetters;
    data->total = LetterCountTable::totalCount(data->table);
    // An exact anagram jumps from key to candidate key; with blanks, a
    // length allowance or negated, every entry is tested.
    data->jumps = !negate && blankCount == 0 && data->table.lengthBound == 0 &&
                  missingLetters == 0 && data->total > 0 &&
                  data->total * (wide ? 2 : 1) < kIndexKeyBufferSize;
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotAnagram : QueryClause::Anagram;
    clause.anagram = std::move(data);
    return pushLeaf(std::move(clause));
}

bool QueryResult::addLikeClause(const WideString& pattern, bool negate, char16_t single,
                                char16_t any, bool narrow) {
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotLike : QueryClause::Like;
    if (!m_table || !m_table->isOpen()) {
        clause.kind = negate ? QueryClause::All : QueryClause::None;
        return pushLeaf(std::move(clause));
    }
    const IndexCollationInfo& info = m_table->collationInfo();
    const bool wide = info.ordinalMode && !info.oneByteOrdinals;
    bool encodable = true;
    uint32_t segmentChars = 0;
    bool literal = true; // still in the leading literal run
    // The pattern in key form with its "%" signs, for the n-gram choice.
    std::vector<uint8_t> keyText;
    uint16_t anyCode = static_cast<uint16_t>(any);
    if (wide) {
        const int32_t wildcard = ordinalIndexOf(info.ordinalCount, info.characterTable, single);
        clause.wildcard = wildcard >= 0 ? static_cast<uint16_t>(wildcard) : 0xFFFF;
        const int32_t anyOrdinal = ordinalIndexOf(info.ordinalCount, info.characterTable, any);
        anyCode = anyOrdinal >= 0 ? static_cast<uint16_t>(anyOrdinal) : 0xFFFE;
    } else {
        clause.wildcard = static_cast<uint16_t>(single < 0x80 ? single : '_');
        anyCode = static_cast<uint16_t>(any < 0x80 ? any : '%');
    }
    for (uint32_t i = 0; i < pattern.length() && encodable; ++i) {
        const char16_t c = pattern.data()[i];
        if (c == any) {
            clause.segments.push_back(segmentChars);
            segmentChars = 0;
            literal = false;
            if (wide) {
                keyText.push_back(static_cast<uint8_t>(anyCode >> 8));
                keyText.push_back(static_cast<uint8_t>(anyCode));
            } else {
                keyText.push_back(static_cast<uint8_t>(anyCode));
            }
            continue;
        }
        if (c == single)
            literal = false;
        if (wide) {
            const int32_t ordinal = c == single
                                        ? clause.wildcard
                                        : ordinalIndexOf(info.ordinalCount, info.characterTable, c);
            if (ordinal < 0) {
                encodable = false;
                break;
            }
            clause.pattern.push_back(static_cast<uint8_t>(ordinal >> 8));
            clause.pattern.push_back(static_cast<uint8_t>(ordinal));
        } else {
            uint8_t bytes[8];
            uint32_t size = sizeof bytes;
            bool lossy = false;
            const int32_t page = m_table->codePage() == 65002 ? 65001 : m_table->codePage();
            if (c == single) {
                bytes[0] = static_cast<uint8_t>(clause.wildcard);
                size = 1;
            } else if (wideToCodePage(&size, page, &c, 2, bytes, &lossy) || lossy || size == 0 ||
                       size > sizeof bytes) {
                encodable = false;
                break;
            }
            // 1-byte keys are matched byte by byte: a character of several
            // bytes counts as that many.
            clause.pattern.insert(clause.pattern.end(), bytes, bytes + size);
            keyText.insert(keyText.end(), bytes, bytes + size);
            segmentChars += size;
            if (literal)
                clause.prefixChars += size;
            continue;
        }
        keyText.push_back(clause.pattern[clause.pattern.size() - 2]);
        keyText.push_back(clause.pattern.back());
        ++segmentChars;
        if (literal)
            ++clause.prefixChars;
    }
    clause.segments.push_back(segmentChars);
    if (!encodable) {
        QueryClause constant;
        constant.kind = negate ? QueryClause::All : QueryClause::None;
        return pushLeaf(std::move(constant));
    }

    // The pattern's prefix and runs, and the rarest n-grams of the companion.
    FuzzyQuery query;
    const uint8_t* table = wide ? info.weightTable : info.collationTable;
    const uint32_t tableLength = wide ? info.ordinalCount : (info.collationTable ? 256 : 0);
    const bool failed =
        wide ? FuzzyQuery::setWordUnits(clause.wildcard, anyCode, query, keyText.data(),
                                        static_cast<uint32_t>(keyText.size() / 2), table,
                                        tableLength)
             : FuzzyQuery::setWordBytes(clause.wildcard, anyCode, query, keyText.data(),
                                        static_cast<uint32_t>(keyText.size()), table, tableLength);
    if (failed)
        return false;
    NgramSelection selection;
    IndexReader* ngrams = negate ? nullptr : companion();
    if (ngrams && ngrams->isOpen() && query.runCount > 0)
        addNgramClauses(query, wide, table, tableLength, *ngrams, selection);
    if (narrow) {
        const int holding = (query.longPrefix ? 1 : 0) + (query.prefixLength > 0 ? 1 : 0) +
                            (selection.filled() > 0 ? 1 : 0);
        if (holding < 2)
            return false; // too loose a term to walk
    }

    if (clause.prefixChars > 0 && clause.segments.size() == 1)
        clause.prefixChars = 0; // a whole-key pattern: the walk tests every entry
    if (clause.prefixChars > 0) {
        // The insertion point of the bare prefix is the first key that
        // begins with it (a prefix-limited look-up may land inside the run).
        const int64_t number =
            insertionNumberOfKey(clause.pattern.data(), clause.prefixChars * (wide ? 2 : 1));
        clause.prefixStart = number < 0 ? 0 : number;
    }
    if (!pushLeaf(std::move(clause)))
        return false;
    // Each chosen n-gram's posting list is joined by AND.
    for (const NgramMatch& m : selection.slots) {
        if (m.length == UINT32_MAX)
            continue;
        if (!addTableClause(ngrams, m.position, m.tag, false))
            continue;
        if (!addOperator(QueryClause::And)) {
            m_clauses.pop_back();
            m_roots.pop_back();
        }
    }
    return true;
}

bool QueryResult::addNgramClauses(const FuzzyQuery& query, bool units, const uint8_t* table,
                                  uint32_t tableLength, IndexReader& companion,
                                  NgramSelection& selection) {
    IndexTagReader tags(companion);
    if (!tags.isValid())
        return true;
    const uint16_t single = query.singleWildcard;
    for (uint32_t r = 0; r < query.runCount && r < query.runLengths.size(); ++r) {
        const uint32_t offset = query.runOffset(r);
        const uint32_t length = query.runLengths[r];
        if (length == 0 || offset + length > query.pattern.size())
            continue;
        const uint8_t* run = query.pattern.data() + offset;
        const bool first = r == 0;
        const bool last = r + 1 == query.runCount;
        if (units) {
            if (FuzzyQuery::lookupLettersAndPairsUnits(run, length, single, table, tableLength,
                                                       tags, selection, companion) ||
                ((first || last) && FuzzyQuery::lookupPositionalLettersUnits(
                                        selection, companion, run, length, single, table,
                                        tableLength, tags, query.prefixLength, first, last)))
                return true;
        } else if (FuzzyQuery::lookupLettersAndPairsBytes(run, length, single, table, tableLength,
                                                          tags, selection, companion) ||
                   ((first || last) && FuzzyQuery::lookupPositionalLettersBytes(
                                           selection, companion, run, length, single, table,
                                           tableLength, tags, query.prefixLength, first, last))) {
            return true;
        }
    }
    return false;
}

bool QueryResult::collectKeyTagMatches(IndexReader& table, const uint8_t* key, uint32_t length,
                                       IndexTagReader& tags, NgramSelection& selection) {
    if (!table.isOpen() || (!key && length))
        return true;
    IndexPosition at;
    IndexFindRequest request;
    request.key = key;
    request.length = length;
    request.position = &at;
    request.alreadyEncoded = true;
    request.anyMatch = true;
    if (!table.find(request) || tags.setEntry(at))
        return true;
    NgramMatch match;
    bool any = false;
    for (int guard = 0; guard < 256; ++guard) {
        uint32_t valueLength = 0;
        uint32_t perEntry = 0;
        const uint32_t tag = tags.nextTag(&valueLength, &perEntry);
        if (tag == kIndexTagEnd)
            break;
        if (valueLength == 0)
            continue;
        if (tag == 1 || tag == 37)
            match = {tag == 37 ? valueLength : 0, at, 37};
        else if (tag == 2 || tag == 39)
            match = {tag == 39 ? valueLength : 0, at, 39};
        else
            continue;
        any = true;
    }
    if (!any)
        return false;
    for (const NgramMatch& held : selection.slots)
        if (held.length != UINT32_MAX && held.position == match.position && held.tag == match.tag)
            return false; // the same list twice filters nothing more
    // Kept in order: the new list goes before the first longer one.
    for (int slot = 0; slot < 2; ++slot)
        if (selection.slots[slot].length > match.length) {
            if (slot == 0)
                selection.slots[1] = selection.slots[0];
            selection.slots[slot] = match;
            break;
        }
    return false;
}

IndexTable* QueryResult::clauseTable(uint32_t n) const {
    for (const QueryClause& c : m_clauses)
        if (c.active && n-- == 0) {
            if (c.otherTable)
                c.otherTable->addRef();
            return c.otherTable;
        }
    return nullptr;
}

bool QueryResult::tableUrl(WideString& out) const {
    out.setEmpty();
    return m_indexTable && m_indexTable->formatUrl(out);
}

void QueryResult::inflectionsOf(IndexPosition position, const WideString& key,
                                std::vector<WideString>& out) {
    if (!m_indexTable || !m_table || !m_table->isOpen() || !m_indexTable->loadInflectionTable())
        return;
    IndexTable* inflections = m_indexTable->inflectionTable();
    if (!inflections || !inflections->reader()->isOpen())
        return;
    IndexTagReader tags(*m_table);
    uint32_t length = 0;
    if (!tags.isValid() || tags.setEntry(position) || tags.findTag(42, &length, nullptr) ||
        length == 0)
        return;
    std::vector<uint32_t> rules;
    const uint8_t* p = tags.valuePointer();
    const uint8_t* end = p + length;
    while (p < end && rules.size() < 256) {
        uint32_t v = 0;
        p += decodeListInteger(p, end, &v);
        rules.push_back(v);
    }
    // The key in the encoding the rules work on.
    const bool utf8 = m_table->header().ordinalMode;
    uint8_t word[256];
    uint32_t wordLength = sizeof word;
    bool lossy = false;
    if (key.length() == 0 ||
        wideToCodePage(&wordLength, utf8 ? kCodePageUtf8 : m_table->codePage(), key.data(),
                       key.length() * 2, word, &lossy) ||
        lossy || wordLength > sizeof word)
        return;
    // The inflection entries by their rule number (tag 27), read once.
    IndexReader& rulesIndex = *inflections->reader();
    IndexTagReader ruleTags(rulesIndex);
    if (!ruleTags.isValid())
        return;
    const uint64_t ruleTotal = rulesIndex.entryTotal();
    std::vector<std::pair<uint32_t, int32_t>> numbered; // {rule number, entry}
    for (uint64_t e = 0; e < ruleTotal && e < 65536; ++e) {
        const IndexPosition at = rulesIndex.positionOf(static_cast<int32_t>(e));
        uint32_t number = 0;
        uint32_t valueLength = 0;
        if (ruleTags.setEntry(at) || ruleTags.findTag(27, &valueLength, nullptr) ||
            valueLength == 0 || ruleTags.readValues(&number, 1, false))
            continue;
        numbered.push_back({number, static_cast<int32_t>(e)});
    }
    for (uint32_t value : rules) {
        // The first entry of that rule number whose rule applies to the key.
        for (const auto& entry : numbered) {
            if (entry.first != value)
                continue;
            const IndexPosition at = rulesIndex.positionOf(entry.second);
            uint32_t ruleLength = 0;
            const uint8_t* ruleKey = rulesIndex.entryKey(at, &ruleLength);
            if (!ruleKey)
                continue;
            const std::vector<uint8_t> rule(ruleKey, ruleKey + ruleLength);
            uint32_t formLength = 0;
            const uint8_t* form =
                applyInflectionRule(m_indexTable->outputBuffer(), 1, word, wordLength, rule.data(),
                                    static_cast<uint32_t>(rule.size()), &formLength,
                                    true); // the removed letters must be the key's
            if (!form)
                continue;
            WideString text;
            if (!decodeCodePageText({form, formLength, false, true},
                                    utf8 ? kCodePageUtf16 : m_table->codePage(), text))
                out.push_back(text);
            break;
        }
    }
}

uint32_t QueryResult::countActiveClauses() const {
    uint32_t n = 0;
    for (const QueryClause& c : m_clauses)
        if (c.active)
            ++n;
    return n;
}

bool QueryResult::walksEverything() const {
    if (m_clauses.empty())
        return true;
    return m_clauses.back().kind == QueryClause::Root && m_indexOnly;
}

// --- posting lists ---------------------------------------------------------

bool QueryResult::listed(const QueryClause& c, int64_t n, const uint8_t** at) {
    if ((c.listLength() == 0) || n < 0 || n > UINT32_MAX)
        return false;
    uint32_t value = 0;
    const uint8_t* p =
        bisectVarints(static_cast<uint32_t>(n), c.listData(), c.listLength(), &value);
    if (at)
        *at = p;
    return p && value == n;
}

int64_t QueryResult::listForward(const QueryClause& c, int64_t n) {
    const int64_t total = m_total;
    const uint32_t length = c.listLength();
    if (length == 0 || n >= total)
        return kEof;
    if (n < 0)
        n = 0;
    const uint32_t target = static_cast<uint32_t>(n);
    const uint8_t* start = c.listData();
    const uint8_t* end = start + length;
    const uint8_t* p = start;
    uint32_t lowValue = 0;
    if (c.cursor >= 0 && c.cursorValue <= target) {
        if (c.cursorValue == target)
            return n;
        // The list ascends up to the cursor, as far as it has been read.
        p = start + c.cursorNext;
        lowValue = c.cursorValue;
    }
    // A few integers forward from the cursor: the steps of a walk land near
    // each other.
    uint32_t value = 0;
    const uint8_t* found = nullptr;
    uint32_t foundLength = 0;
    const bool far = c.density && p > start &&
                     ((static_cast<uint64_t>(target - lowValue) * c.density) >> 16) > 24;
    for (int k = 0; k < 5 && p < end && !far; ++k) {
        const uint32_t used = decodeListInteger(p, end, &value);
        if (value >= target) {
            found = p;
            foundLength = used;
            break;
        }
        lowValue = value;
        p += used;
    }
    if (!found && p < end) {
        found = searchList(c, p, lowValue, target, &value, &foundLength);
    }
    if (!found || value < target || value >= total)
        return kEof;
    c.cursor = found - start;
    c.cursorNext = c.cursor + foundLength;
    c.cursorValue = value;
    return value;
}

// The first integer not below target in [low, end of the list), where low
// starts an integer and every integer before it is below target. Bisection
// on byte offsets, each split placed where the values say the target lies
// when that keeps halving the range, so a long list is read in a few probes
// and never decoded; every probe stays inside the list.
const uint8_t* QueryResult::searchList(const QueryClause& c, const uint8_t* low, uint32_t lowValue,
                                       uint32_t target, uint32_t* value, uint32_t* foundLength) {
    uint32_t ignored = 0;
    if (!foundLength)
        foundLength = &ignored;
    const uint8_t* start = c.listData();
    const uint8_t* end = start + c.listLength();
    if (c.lastStart < 0) {
        // The last integer: back from the end to the byte after an ending one.
        const uint8_t* q = end - 1;
        for (int k = 0; k < 8 && q > start && !(q[-1] & 0x80); ++k)
            --q;
        c.lastStart = q - start;
        decodeListInteger(q, end, &c.lastValue);
        uint32_t first = 0;
        decodeListInteger(start, end, &first);
        // Bytes per value, 16 fractional bits.
        if (c.lastValue > first)
            c.density = (static_cast<uint64_t>(c.lastStart) << 16) / (c.lastValue - first);
    }
    const uint8_t* high = end;
    uint32_t highValue = c.lastValue;
    const uint8_t* candidate = nullptr;
    uint32_t candidateValue = 0;
    if (start + c.lastStart >= low && c.lastValue >= target) {
        candidate = start + c.lastStart;
        candidateValue = c.lastValue;
        high = candidate;
    }
    // One probe a little before where the list's mean density puts the
    // target, then a few integers on: an even list is read in one probe.
    if (c.density && target > lowValue) {
        const uint64_t estimate = (static_cast<uint64_t>(target - lowValue) * c.density) >> 16;
        if (estimate > 4 && estimate - 4 < static_cast<uint64_t>(high - low)) {
            const uint8_t* probe = low + (estimate - 4);
            while (probe < high && !(probe[-1] & 0x80))
                ++probe;
            if (probe < high) {
                uint32_t v = 0;
                const uint32_t used = decodeListInteger(probe, end, &v);
                if (v < target) {
                    low = probe + used;
                    lowValue = v;
                    for (int k = 0; k < 8 && low < high; ++k) {
                        const uint32_t next = decodeListInteger(low, end, &v);
                        if (v >= target) {
                            *value = v;
                            *foundLength = next;
                            return low;
                        }
                        low += next;
                        lowValue = v;
                    }
                } else {
                    high = probe;
                    highValue = v;
                    candidate = probe;
                    candidateValue = v;
                }
            }
        }
    }
    bool interpolate = true;
    while (high - low > 24) {
        const size_t span = static_cast<size_t>(high - low);
        size_t offset = span / 2;
        if (interpolate && highValue > lowValue && target > lowValue) {
            const uint64_t estimate =
                static_cast<uint64_t>(target - lowValue) * span / (highValue - lowValue);
            offset = estimate < span ? static_cast<size_t>(estimate) : span - 1;
            if (offset == 0)
                offset = 1;
        }
        const uint8_t* probe = low + offset;
        while (probe < high && !(probe[-1] & 0x80))
            ++probe; // the next integer's first byte
        if (probe >= high) {
            probe = low + span / 2;
            while (probe < high && !(probe[-1] & 0x80))
                ++probe;
            if (probe >= high)
                break;
        }
        uint32_t v = 0;
        const uint32_t used = decodeListInteger(probe, end, &v);
        if (v < target) {
            low = probe + used;
            lowValue = v;
        } else {
            high = probe;
            highValue = v;
            candidate = probe;
            candidateValue = v;
        }
        // A split that did not halve the range is followed by a plain one.
        interpolate = static_cast<size_t>(high - low) * 2 <= span;
    }
    for (const uint8_t* p = low; p < high;) {
        uint32_t v = 0;
        const uint32_t used = decodeListInteger(p, end, &v);
        if (v >= target) {
            *value = v;
            *foundLength = used;
            return p;
        }
        p += used;
    }
    if (candidate) {
        *value = candidateValue;
        *foundLength = decodeListInteger(candidate, end, &candidateValue);
    }
    return candidate;
}

// Two posting lists walked side by side from their cursors while the one
// behind is close to the other (a few integers); a longer gap seeks. Ends
// with a == b (a common value), or hands a and b back to the leapfrog
// (one of them -2 at an end, or a list that does not ascend).
void QueryResult::mergeLists(const QueryClause& l, const QueryClause& r, int64_t& a, int64_t& b) {
    struct Side {
        const QueryClause* c;
        const uint8_t* start;
        const uint8_t* end;
        const uint8_t* next;
        uint32_t value;
        const uint8_t* at;
        int run = 0;
        void commit() const {
            c->cursor = at - start;
            c->cursorNext = next - start;
            c->cursorValue = value;
        }
    };
    auto sideOf = [](const QueryClause& c) {
        const uint8_t* start = c.listData();
        return Side{&c,
                    start,
                    start + c.listLength(),
                    start + c.cursorNext,
                    c.cursorValue,
                    start + c.cursor};
    };
    Side x = sideOf(l);
    Side y = sideOf(r);
    if (x.value != a || y.value != b)
        return;
    while (x.value != y.value) {
        Side& behind = x.value < y.value ? x : y;
        Side& ahead = x.value < y.value ? y : x;
        ahead.run = 0; // runs count the steps of one side in a row
        const bool far =
            behind.c->density &&
            ((static_cast<uint64_t>(ahead.value - behind.value) * behind.c->density) >> 16) > 12;
        if (far || ++behind.run > 3 || behind.next >= behind.end) {
            // A long gap (or the list's end): the seek with its search.
            x.commit();
            y.commit();
            const int64_t found = listForward(*behind.c, ahead.value);
            (&behind == &x ? a : b) = found;
            (&behind == &x ? b : a) = ahead.value;
            if (found < 0)
                return;
            behind = sideOf(*behind.c);
            behind.run = 0;
            continue;
        }
        uint32_t v = 0;
        const uint32_t used = decodeListInteger(behind.next, behind.end, &v);
        if (v <= behind.value || v >= m_total) {
            // Not ascending, or past the entries: the leapfrog decides.
            x.commit();
            y.commit();
            a = x.value;
            b = y.value;
            return;
        }
        behind.at = behind.next;
        behind.next += used;
        behind.value = v;
    }
    x.commit();
    y.commit();
    a = b = x.value;
}

// The first value at or after n of two posting lists, walked on from
// their cursors: the list behind steps while the gap is a few integers and
// seeks (with its search) beyond. *handled is false when the cursors do not
// allow it or a list does not ascend; the leapfrog then decides.
int64_t QueryResult::intersectLists(const QueryClause& l, const QueryClause& r, int64_t n,
                                    bool* handled) {
    *handled = false;
    if (l.cursor < 0 || r.cursor < 0 || l.cursorValue > n || r.cursorValue > n ||
        l.listLength() == 0 || r.listLength() == 0 || n >= m_total)
        return kEof;
    struct Side {
        const QueryClause* c;
        const uint8_t* start;
        const uint8_t* end;
        const uint8_t* at;
        const uint8_t* next;
        uint32_t value;
        void commit() const {
            c->cursor = at - start;
            c->cursorNext = next - start;
            c->cursorValue = value;
        }
    };
    auto sideOf = [](const QueryClause& c) {
        const uint8_t* start = c.listData();
        return Side{
            &c,           start, start + c.listLength(), start + c.cursor, start + c.cursorNext,
            c.cursorValue};
    };
    const uint32_t target = static_cast<uint32_t>(n);
    Side x = sideOf(l);
    Side y = sideOf(r);
    *handled = true;
    const uint32_t total = static_cast<uint32_t>(m_total);
    // Moves one side up to goal: 0 there, 1 at the end of the entries, 2 a
    // list that does not ascend.
    auto advance = [&](Side & side, uint32_t goal) __attribute__((always_inline))->int {
        if (side.value >= goal)
            return 0;
        const bool far = side.c->density &&
                         ((static_cast<uint64_t>(goal - side.value) * side.c->density) >> 16) > 12;
        const uint8_t* at = side.at;
        const uint8_t* next = side.next;
        uint32_t value = side.value;
        for (int steps = far ? 3 : 0; steps < 3; ++steps) {
            if (next >= side.end)
                break;
            uint32_t v = 0;
            const uint32_t used = decodeListInteger(next, side.end, &v);
            if (v <= value || v >= total) {
                side.at = at;
                side.next = next;
                side.value = value;
                return v >= total && v > value ? 1 : 2;
            }
            at = next;
            next += used;
            value = v;
            if (value >= goal) {
                side.at = at;
                side.next = next;
                side.value = value;
                return 0;
            }
        }
        if (next >= side.end)
            return 1;
        // A long gap: the search of the rest of the list.
        uint32_t v = 0;
        uint32_t used = 0;
        const uint8_t* found = searchList(*side.c, next, value, goal, &v, &used);
        if (!found || v < goal || v >= total) {
            side.at = at;
            side.next = next;
            side.value = value;
            return 1;
        }
        side.at = found;
        side.next = found + used;
        side.value = v;
        return 0;
    };
    for (;;) {
        const int xs = advance(x, y.value > target ? y.value : target);
        if (xs != 0) {
            y.commit();
            if (xs == 1) {
                x.commit();
                return kEof;
            }
            x.commit();
            *handled = false;
            return kEof;
        }
        if (x.value == y.value)
            break;
        const int ys = advance(y, x.value);
        if (ys != 0) {
            x.commit();
            y.commit();
            if (ys == 2)
                *handled = false;
            return kEof;
        }
        if (x.value == y.value)
            break;
    }
    x.commit();
    y.commit();
    return x.value;
}

int64_t QueryResult::listBackward(const QueryClause& c, int64_t n) {
    if ((c.listLength() == 0) || n < 0)
        return kBof;
    const int64_t total = m_total;
    if (n >= total)
        n = total - 1;
    const uint8_t* start = c.listData();
    const uint8_t* end = start + c.listLength();
    uint32_t value = 0;
    const uint8_t* p = bisectVarints(static_cast<uint32_t>(n + 1), start, c.listLength(), &value);
    if (!p)
        p = end;
    if (p == start)
        return kBof;
    const uint8_t* previous = skipVarints(p, -1, start, c.listLength());
    if (!previous)
        return kBof;
    value = valueAt(previous, end);
    // A list that does not ascend ends the walk here.
    return value <= n ? static_cast<int64_t>(value) : kBof;
}

// The first number at or after n that is not listed: runs of listed values
// are skipped by the dense-run test (the bytes between two integers equal
// what every value between them takes) without reading them.
int64_t QueryResult::complementForward(const QueryClause& c, int64_t n) {
    const int64_t total = m_total;
    if (n < 0)
        n = 0;
    // Each round starts past the previous run, so the walk ends.
    while (n < total) {
        const uint8_t* p = nullptr;
        if (!listed(c, n, &p))
            return n;
        auto runReaches = [&](int64_t k) {
            const uint8_t* q = nullptr;
            return n + k < total && listed(c, n + k, &q) && q > p &&
                   static_cast<uint64_t>(q - p) ==
                       varintRunBytes(static_cast<uint64_t>(n), static_cast<uint64_t>(n + k));
        };
        // Gallop over run lengths, then bisect the run's end.
        int64_t good = 0; // n..n+good are listed
        int64_t step = 1;
        int64_t bad = -1;
        while (bad < 0) {
            const int64_t k = good + step;
            if (runReaches(k)) {
                good = k;
                step *= 2;
            } else {
                bad = k;
            }
        }
        while (bad - good > 1) {
            const int64_t k = good + (bad - good) / 2;
            if (runReaches(k))
                good = k;
            else
                bad = k;
        }
        n += good + 1;
    }
    return kEof;
}

int64_t QueryResult::complementBackward(const QueryClause& c, int64_t n) {
    const int64_t total = m_total;
    if (n >= total)
        n = total - 1;
    // Listed values are few compared with a run's bytes only when dense;
    // walking back one number at a time stays bounded by the run's length.
    while (n >= 0 && listed(c, n, nullptr))
        --n;
    return n >= 0 ? n : kBof;
}

// --- evaluation ------------------------------------------------------------

bool QueryResult::entryHasTag(int64_t n, int32_t tag) {
    IndexPosition position = m_table->positionOf(static_cast<int32_t>(n));
    if (!m_tags)
        m_tags = std::make_unique<IndexTagReader>(*m_table);
    IndexTagReader& tags = *m_tags;
    if (!tags.isValid())
        return false;
    tags.followRedirects(position);
    uint32_t length = 0;
    if (tags.setEntry(position) || tags.findTag(static_cast<uint32_t>(tag), &length, nullptr))
        return false;
    return length > 0;
}

bool QueryResult::entryLike(const QueryClause& c, int64_t n) {
    return m_table->entryMatchesPattern(m_table->positionOf(static_cast<int32_t>(n)),
                                        c.pattern.data(), c.segments.data(),
                                        static_cast<uint32_t>(c.segments.size()), c.wildcard);
}

bool QueryResult::entryHasPrefix(const QueryClause& c, int64_t n) {
    const uint32_t segments[2] = {c.prefixChars, 0};
    return m_table->entryMatchesPattern(m_table->positionOf(static_cast<int32_t>(n)),
                                        c.pattern.data(), segments, 2, 0xFFFF);
}

int64_t QueryResult::likeForward(const QueryClause& c, int64_t n) {
    const int64_t total = m_total;
    const bool negated = c.kind == QueryClause::NotLike;
    if (!negated && c.prefixChars > 0 && n < c.prefixStart)
        n = c.prefixStart;
    for (; n < total; ++n) {
        if (unreadable(n))
            return kEof; // an unreadable record ends the clause
        if (!negated && c.prefixChars > 0 && !entryHasPrefix(c, n))
            return kEof; // past the keys that begin with the prefix
        if (entryLike(c, n) != negated)
            return n;
    }
    return kEof;
}

int64_t QueryResult::likeBackward(const QueryClause& c, int64_t n) {
    const bool negated = c.kind == QueryClause::NotLike;
    for (; n >= 0; --n) {
        if (unreadable(n))
            return kBof; // an unreadable record ends the clause
        if (!negated && c.prefixChars > 0 && n < c.prefixStart)
            return kBof;
        if (entryLike(c, n) != negated)
            return n;
    }
    return kBof;
}

bool QueryResult::unreadable(int64_t n) {
    const IndexPosition p = m_table->positionOf(static_cast<int32_t>(n));
    if (p.record < 0)
        return true;
    if (m_table->currentRecordNumber() != p.record && m_table->loadRecord(p.record))
        return true;
    uint32_t length = 0;
    return m_table->entryKey(p, &length) == nullptr && length == 0;
}

bool QueryResult::isTestedLeaf(int32_t i) const {
    if (i < 0)
        return false;
    const QueryClause& c = m_clauses[static_cast<size_t>(i)];
    switch (c.kind) {
    case QueryClause::Like:
    case QueryClause::NotLike:
    case QueryClause::HasTag:
    case QueryClause::LacksTag:
    case QueryClause::InKeyTable:
    case QueryClause::NotInKeyTable:
    case QueryClause::NotAnagram:
        return true;
    case QueryClause::Anagram:
        return !c.anagram || !c.anagram->jumps;
    default:
        return false;
    }
}

bool QueryResult::leafHolds(const QueryClause& c, int64_t n) {
    switch (c.kind) {
    case QueryClause::Like:
    case QueryClause::NotLike:
        return entryLike(c, n) != (c.kind == QueryClause::NotLike);
    case QueryClause::HasTag:
    case QueryClause::LacksTag:
        return entryHasTag(n, c.tag) == (c.kind == QueryClause::HasTag);
    case QueryClause::InKeyTable:
    case QueryClause::NotInKeyTable:
        return entryInKeyTable(c, n, nullptr) == (c.kind == QueryClause::InKeyTable);
    case QueryClause::Anagram:
    case QueryClause::NotAnagram:
        return entryIsAnagram(c, n) == (c.kind == QueryClause::Anagram);
    default:
        return leafForward(c, n) == n;
    }
}

int64_t QueryResult::tagForward(const QueryClause& c, int64_t n) {
    const bool want = c.kind == QueryClause::HasTag;
    for (int tried = 1; n < m_total; ++n, ++tried) {
        if (unreadable(n))
            return kEof; // an unreadable record ends the clause
        if (entryHasTag(n, c.tag) == want)
            return n;
        if (m_bounded && tried >= 10) {
            m_bounded = false; // the caller goes on from here
            return n;
        }
    }
    return kEof;
}

int64_t QueryResult::tagBackward(const QueryClause& c, int64_t n) {
    const bool want = c.kind == QueryClause::HasTag;
    for (int tried = 1; n >= 0; --n, ++tried) {
        if (unreadable(n))
            return kBof; // an unreadable record ends the clause
        if (entryHasTag(n, c.tag) == want)
            return n;
        if (m_bounded && tried >= 10) {
            m_bounded = false;
            return n;
        }
    }
    return kBof;
}

// Whether the entry's key is a key of the other table; *nextOther (when
// asked) receives the other table's first key after it, empty when there
// is none.
bool QueryResult::entryInKeyTable(const QueryClause& c, int64_t n,
                                  std::vector<uint8_t>* nextOther) {
    if (nextOther)
        nextOther->clear();
    if (!c.other || !c.other->isOpen())
        return false;
    uint32_t length = 0;
    const uint8_t* stored =
        m_table->entryKey(m_table->positionOf(static_cast<int32_t>(n)), &length);
    if (!stored)
        return false;
    // The other table may share this reader: its look-up moves the record.
    const std::vector<uint8_t> key(stored, stored + length);
    IndexPosition at;
    IndexFindRequest request;
    request.key = key.data();
    request.length = length;
    request.position = &at;
    request.alreadyEncoded = true;
    request.anyMatch = true;
    if (c.other->find(request))
        return true;
    if (nextOther && at.record >= 0) {
        int64_t number = c.other->entryNumber(at);
        if (number < 0)
            number = c.other->entryNumber(IndexPosition{at.record + 1, 0});
        if (number >= 0) {
            uint32_t nextLength = 0;
            const uint8_t* next =
                c.other->entryKey(c.other->positionOf(static_cast<int32_t>(number)), &nextLength);
            if (next)
                nextOther->assign(next, next + nextLength);
        }
    }
    return false;
}

int64_t QueryResult::keyTableForward(const QueryClause& c, int64_t n) {
    const bool want = c.kind == QueryClause::InKeyTable;
    std::vector<uint8_t> next;
    while (n < m_total) {
        if (unreadable(n))
            return kEof; // an unreadable record ends the clause
        if (entryInKeyTable(c, n, want ? &next : nullptr) == want)
            return n;
        if (!want) {
            ++n;
            continue;
        }
        if (next.empty())
            return kEof; // the other table has no later key
        // Skip this index ahead to the other table's next key.
        const int64_t jump = insertionNumberOfKey(next.data(), static_cast<uint32_t>(next.size()));
        // A look-up that disagrees with the order steps one entry.
        n = jump > n ? jump : n + 1;
    }
    return kEof;
}

int64_t QueryResult::keyTableBackward(const QueryClause& c, int64_t n) {
    const bool want = c.kind == QueryClause::InKeyTable;
    for (; n >= 0; --n) {
        if (unreadable(n))
            return kBof;
        if (entryInKeyTable(c, n, nullptr) == want)
            return n;
    }
    return kBof;
}

bool QueryResult::entryIsAnagram(const QueryClause& c, int64_t n) {
    AnagramLetters* a = c.anagram.get();
    if (!a)
        return false;
    const int64_t limit = static_cast<int64_t>(a->table.lengthBound) - a->missing;
    if (limit < 0)
        return false; // letters the index cannot hold are left over
    uint32_t length = 0;
    const uint8_t* key = m_table->entryKey(m_table->positionOf(static_cast<int32_t>(n)), &length);
    if (!key || !a->scratch.assign(a->table.entries))
        return false;
    const IndexCollationInfo& info = m_table->collationInfo();
    uint32_t covered = 0;
    const int32_t bound = limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
    if (info.ordinalMode && !info.oneByteOrdinals)
        return countKeyTableMatches16(key, length, bound, a->table.blankCount, &covered,
                                      m_weights16.empty() ? nullptr : m_weights16.data(),
                                      static_cast<uint32_t>(m_weights16.size()), a->scratch);
    return countKeyTableMatches(key, length, bound, a->table.blankCount, &covered,
                                info.collationTable, info.collationTable ? 256 : 0, a->scratch);
}

// The next key after entry n's (before it, backward) in collation order
// that is made of exactly the clause's letters: the longest usable prefix
// of the entry's key, then the next available letter beyond the key's own,
// then the remaining letters ascending (descending backward). False when
// there is none.
bool QueryResult::buildAnagramKey(const QueryClause& c, int64_t n, bool forwardWalk,
                                  std::vector<uint8_t>& out) {
    out.clear();
    const AnagramLetters& a = *c.anagram;
    const IndexCollationInfo& info = m_table->collationInfo();
    const bool wide = info.ordinalMode && !info.oneByteOrdinals;
    const uint8_t* table = wide ? info.weightTable : info.collationTable;
    const uint32_t tableLength = wide ? info.ordinalCount : (info.collationTable ? 256 : 0);
    auto weightOf = [&](uint16_t ch) {
        return wide ? mapQueryUnit(ch, table, tableLength)
                    : mapQueryByte(static_cast<uint8_t>(ch), table, tableLength);
    };
    const uint32_t letters = a.table.entries.count();
    std::vector<uint32_t> weights(letters);
    std::vector<uint32_t> left(letters);
    for (uint32_t i = 0; i < letters; ++i) {
        weights[i] = weightOf(a.table.entries[i].letter);
        left[i] = a.table.entries[i].count;
    }
    uint32_t length = 0;
    const uint8_t* stored =
        m_table->entryKey(m_table->positionOf(static_cast<int32_t>(n)), &length);
    if (!stored)
        return false;
    // The key as letter indexes (characters of weight 0 skipped); -1 for a
    // character that is not one of the letters.
    std::vector<uint32_t> keyWeights;
    for (uint32_t i = 0; i + (wide ? 1 : 0) < length; i += wide ? 2 : 1) {
        const uint16_t ch =
            wide ? static_cast<uint16_t>(stored[i] << 8 | stored[i + 1]) : stored[i];
        if (const uint32_t w = weightOf(ch))
            keyWeights.push_back(w);
    }
    auto letterOf = [&](uint32_t w) -> int32_t {
        for (uint32_t i = 0; i < letters; ++i)
            if (weights[i] == w)
                return static_cast<int32_t>(i);
        return -1;
    };
    std::vector<int32_t> used; // letter index of each prefix character
    while (used.size() < keyWeights.size()) {
        const int32_t i = letterOf(keyWeights[used.size()]);
        if (i < 0 || left[static_cast<size_t>(i)] == 0)
            break;
        --left[static_cast<size_t>(i)];
        used.push_back(i);
    }
    auto emit = [&](int32_t i) {
        const uint16_t ch = a.table.entries[static_cast<uint32_t>(i)].letter;
        if (wide)
            out.push_back(static_cast<uint8_t>(ch >> 8));
        out.push_back(static_cast<uint8_t>(ch));
    };
    for (size_t l = used.size() + 1; l-- > 0;) {
        if (l < used.size())
            ++left[static_cast<size_t>(used[l])]; // give the prefix character back
        int32_t choice = -1;
        bool anyLeft = false;
        for (uint32_t i = 0; i < letters; ++i)
            anyLeft = anyLeft || left[i] > 0;
        if (l == keyWeights.size()) {
            // The whole key is usable: forward, the key with the rest added.
            if (!forwardWalk || !anyLeft)
                continue;
        } else {
            const uint32_t at = keyWeights[l];
            for (uint32_t k = 0; k < letters; ++k) {
                const uint32_t i = forwardWalk ? k : letters - 1 - k;
                if (left[i] > 0 && (forwardWalk ? weights[i] > at : weights[i] < at)) {
                    choice = static_cast<int32_t>(i);
                    break;
                }
            }
            if (choice < 0 && !(!forwardWalk && !anyLeft))
                continue;
        }
        for (size_t k = 0; k < l; ++k)
            emit(used[k]);
        if (choice >= 0) {
            emit(choice);
            --left[static_cast<size_t>(choice)];
        }
        for (uint32_t k = 0; k < letters; ++k) {
            const uint32_t i = forwardWalk ? k : letters - 1 - k;
            for (uint32_t r = 0; r < left[i]; ++r)
                emit(static_cast<int32_t>(i));
        }
        return true;
    }
    return false;
}

int64_t QueryResult::anagramForward(const QueryClause& c, int64_t n) {
    const bool negated = c.kind == QueryClause::NotAnagram;
    if (!c.anagram)
        return negated ? n : kEof;
    if (!c.anagram->jumps) {
        for (; n < m_total; ++n) {
            if (unreadable(n))
                return kEof;
            if (entryIsAnagram(c, n) != negated)
                return n;
        }
        return kEof;
    }
    std::vector<uint8_t> key;
    while (n < m_total) {
        if (unreadable(n))
            return kEof; // an unreadable record ends the clause
        if (entryIsAnagram(c, n))
            return n;
        if (!buildAnagramKey(c, n, true, key))
            return kEof;
        const int64_t jump = insertionNumberOfKey(key.data(), static_cast<uint32_t>(key.size()));
        // Every step ends past its start, whatever the look-up says.
        n = jump > n ? jump : n + 1;
    }
    return kEof;
}

int64_t QueryResult::anagramBackward(const QueryClause& c, int64_t n) {
    const bool negated = c.kind == QueryClause::NotAnagram;
    if (!c.anagram)
        return negated ? n : kBof;
    if (!c.anagram->jumps) {
        for (; n >= 0; --n) {
            if (unreadable(n))
                return kBof;
            if (entryIsAnagram(c, n) != negated)
                return n;
        }
        return kBof;
    }
    std::vector<uint8_t> key;
    while (n >= 0) {
        if (unreadable(n))
            return kBof; // an unreadable record ends the clause
        if (entryIsAnagram(c, n))
            return n;
        if (!buildAnagramKey(c, n, false, key))
            return kBof;
        IndexPosition at;
        IndexFindRequest request;
        request.key = key.data();
        request.length = static_cast<uint32_t>(key.size());
        request.position = &at;
        request.alreadyEncoded = true;
        request.firstOrLast = false; // the last of an equal run
        const bool found = m_table->find(request);
        int64_t jump = found ? m_table->entryNumber(at) : insertionNumber(at) - 1;
        if (at.record < 0)
            jump = n - 1;
        n = jump < n ? jump : n - 1;
    }
    return kBof;
}

int64_t QueryResult::leafForward(const QueryClause& c, int64_t n) {
    if (n < 0)
        n = 0;
    if (n >= m_total)
        return kEof;
    return leafForwardStep(c, n);
}

int64_t QueryResult::leafBackward(const QueryClause& c, int64_t n) {
    if (n >= m_total)
        n = m_total - 1;
    if (n < 0)
        return kBof;
    return leafBackwardStep(c, n);
}

int64_t QueryResult::leafForwardStep(const QueryClause& c, int64_t n) {
    const int64_t total = m_total;
    switch (c.kind) {
    case QueryClause::All:
        return n;
    case QueryClause::None:
        return kEof;
    case QueryClause::Like:
    case QueryClause::NotLike:
        return likeForward(c, n);
    case QueryClause::InList:
        return listForward(c, n);
    case QueryClause::NotInList:
        return complementForward(c, n);
    case QueryClause::HasTag:
    case QueryClause::LacksTag:
        return tagForward(c, n);
    case QueryClause::InKeyTable:
    case QueryClause::NotInKeyTable:
        return keyTableForward(c, n);
    case QueryClause::Anagram:
    case QueryClause::NotAnagram:
        return anagramForward(c, n);
    case QueryClause::KeyEquals:
        if (c.firstEqual < 0 || n > c.lastEqual)
            return kEof;
        return n > c.firstEqual ? n : c.firstEqual;
    case QueryClause::KeyDiffers:
        if (c.firstEqual >= 0 && n >= c.firstEqual && n <= c.lastEqual)
            n = c.lastEqual + 1;
        return n < total ? n : kEof;
    default:
        return kEof;
    }
}

int64_t QueryResult::leafBackwardStep(const QueryClause& c, int64_t n) {
    switch (c.kind) {
    case QueryClause::All:
        return n;
    case QueryClause::None:
        return kBof;
    case QueryClause::Like:
    case QueryClause::NotLike:
        return likeBackward(c, n);
    case QueryClause::InList:
        return listBackward(c, n);
    case QueryClause::NotInList:
        return complementBackward(c, n);
    case QueryClause::HasTag:
    case QueryClause::LacksTag:
        return tagBackward(c, n);
    case QueryClause::InKeyTable:
    case QueryClause::NotInKeyTable:
        return keyTableBackward(c, n);
    case QueryClause::Anagram:
    case QueryClause::NotAnagram:
        return anagramBackward(c, n);
    case QueryClause::KeyEquals:
        if (c.firstEqual < 0 || n < c.firstEqual)
            return kBof;
        return n < c.lastEqual ? n : c.lastEqual;
    case QueryClause::KeyDiffers:
        if (c.firstEqual >= 0 && n >= c.firstEqual && n <= c.lastEqual)
            n = c.firstEqual - 1;
        return n >= 0 ? n : kBof;
    default:
        return kBof;
    }
}

// The last answer of each subtree is kept (its first match at or after
// memoFrom): a walk that asks again inside that range, as OR and AND do
// with their operands, is answered at once, so walks stay linear whatever
// the tree. A bounded step's answer is not a match and is not kept.
int64_t QueryResult::forward(int32_t i, int64_t n) {
    const QueryClause& c = m_clauses[static_cast<size_t>(i)];
    if (n < 0)
        n = 0;
    if (c.memoGeneration == m_generation && c.memoFrom >= 0 && n >= c.memoFrom &&
        (c.memoResult < 0 || n <= c.memoResult))
        return c.memoResult;
    const bool bounded = m_bounded;
    const int64_t result = forwardOnce(i, n);
    if (!bounded) {
        c.memoGeneration = m_generation;
        c.memoFrom = n;
        c.memoResult = result;
    }
    return result;
}

int64_t QueryResult::backward(int32_t i, int64_t n) {
    const QueryClause& c = m_clauses[static_cast<size_t>(i)];
    if (n >= m_total)
        n = m_total - 1;
    if (n < 0)
        return kBof;
    if (c.memoBackGeneration == m_generation && c.memoBackFrom >= 0 && n <= c.memoBackFrom &&
        (c.memoBackResult < 0 || n >= c.memoBackResult))
        return c.memoBackResult;
    const bool bounded = m_bounded;
    const int64_t result = backwardOnce(i, n);
    if (!bounded) {
        c.memoBackGeneration = m_generation;
        c.memoBackFrom = n;
        c.memoBackResult = result;
    }
    return result;
}

int64_t QueryResult::forwardOnce(int32_t i, int64_t n) {
    const QueryClause& c = m_clauses[static_cast<size_t>(i)];
    if (!isBinary(c.kind))
        return leafForward(c, n);
    const int32_t right = i - 1;
    const int32_t left = leftOf(i);
    if (left < 0)
        return kEof;
    if (c.kind == QueryClause::Root)
        return m_indexOnly ? leafForward(QueryClause{}, n) : forward(right, n);
    if (c.kind == QueryClause::LeftAnd && m_indexOnly)
        return forward(left, n);
    if (c.kind == QueryClause::Or) {
        const int64_t a = forward(left, n);
        const int64_t b = forward(right, n);
        if (a < 0)
            return b;
        if (b < 0)
            return a;
        return a < b ? a : b;
    }
    if (c.kind == QueryClause::And || c.kind == QueryClause::LeftAnd) {
        const QueryClause& l = m_clauses[static_cast<size_t>(left)];
        const QueryClause& r = m_clauses[static_cast<size_t>(right)];
        if (l.kind == QueryClause::InList && r.kind == QueryClause::InList) {
            bool handled = false;
            const int64_t found = intersectLists(l, r, n, &handled);
            if (handled)
                return found;
        }
    }
    // An operand that tests entries one by one is asked about the other's
    // candidates only.
    const bool testRight = isTestedLeaf(right);
    if (testRight != isTestedLeaf(left)) {
        const int32_t driver = testRight ? left : right;
        const QueryClause& test = m_clauses[static_cast<size_t>(testRight ? right : left)];
        for (int64_t at = n; at < m_total;) {
            const int64_t candidate = forward(driver, at);
            if (candidate < 0 || candidate < at || unreadable(candidate))
                return kEof;
            if (leafHolds(test, candidate))
                return candidate;
            at = candidate + 1;
        }
        return kEof;
    }
    // Leapfrog: the operand behind seeks to the other's value.
    const QueryClause& l = m_clauses[static_cast<size_t>(left)];
    const QueryClause& r = m_clauses[static_cast<size_t>(right)];
    auto step = [&](const QueryClause& operand, int32_t at, int64_t from) {
        return operand.kind == QueryClause::InList && from >= 0 ? listForward(operand, from)
                                                                : forward(at, from);
    };
    int64_t a = step(l, left, n);
    if (a < 0)
        return kEof;
    int64_t b = step(r, right, a);
    if (a >= 0 && b >= 0 && a != b && l.kind == QueryClause::InList &&
        r.kind == QueryClause::InList)
        mergeLists(l, r, a, b);
    while (a >= 0 && b >= 0 && a != b) {
        if (a < b)
            a = step(l, left, b);
        else
            b = step(r, right, a);
    }
    return (a >= 0 && b >= 0) ? a : kEof;
}

int64_t QueryResult::backwardOnce(int32_t i, int64_t n) {
    const QueryClause& c = m_clauses[static_cast<size_t>(i)];
    if (!isBinary(c.kind))
        return leafBackward(c, n);
    const int32_t right = i - 1;
    const int32_t left = leftOf(i);
    if (left < 0)
        return kBof;
    if (c.kind == QueryClause::Root)
        return m_indexOnly ? leafBackward(QueryClause{}, n) : backward(right, n);
    if (c.kind == QueryClause::LeftAnd && m_indexOnly)
        return backward(left, n);
    if (c.kind == QueryClause::Or) {
        const int64_t a = backward(left, n);
        const int64_t b = backward(right, n);
        if (a < 0)
            return b;
        if (b < 0)
            return a;
        return a > b ? a : b;
    }
    if (isTestedLeaf(right) != isTestedLeaf(left)) {
        const int32_t driver = isTestedLeaf(right) ? left : right;
        const QueryClause& test =
            m_clauses[static_cast<size_t>(isTestedLeaf(right) ? right : left)];
        for (int64_t at = n; at >= 0;) {
            const int64_t candidate = backward(driver, at);
            if (candidate < 0 || candidate > at || unreadable(candidate))
                return kBof;
            if (leafHolds(test, candidate))
                return candidate;
            at = candidate - 1;
        }
        return kBof;
    }
    int64_t a = backward(left, n);
    if (a < 0)
        return kBof;
    int64_t b = backward(right, a);
    while (a >= 0 && b >= 0 && a != b) {
        if (a > b)
            a = backward(left, b);
        else
            b = backward(right, a);
    }
    return (a >= 0 && b >= 0) ? a : kBof;
}

int64_t QueryResult::seek(int64_t from) {
    m_total = entryTotal();
    if (!m_table || m_total == 0)
        return kEof;
    if (from < 0)
        from = 0;
    if (walksEverything())
        return from < m_total ? from : kEof;
    // A list with open subtrees is evaluated at its last complete one.
    return forward(m_roots.empty() ? static_cast<int32_t>(m_clauses.size() - 1) : m_roots.back(),
                   from);
}

int64_t QueryResult::nextMatch(int64_t from) {
    if (from == kEof)
        return kEof;
    return seek(from < 0 ? 0 : from + 1);
}

int64_t QueryResult::previousMatch(int64_t from) {
    m_total = entryTotal();
    if (from == kBof || !m_table || m_total == 0)
        return kBof;
    const int64_t start = from == kEof ? m_total - 1 : from - 1;
    if (start < 0)
        return kBof;
    if (walksEverything())
        return start;
    return backward(m_roots.empty() ? static_cast<int32_t>(m_clauses.size() - 1) : m_roots.back(),
                    start);
}

int64_t QueryResult::randomMatch() {
    const int64_t total = entryTotal();
    if (total == 0)
        return kEof;
    seedRandom(m_seed);
    const uint32_t r = randomInt32();
    m_seed = static_cast<uint32_t>(r % static_cast<uint64_t>(total));
    const int64_t found = seek(m_seed);
    return found >= 0 ? found : seek(0);
}

IndexPosition QueryResult::seekPosition(IndexPosition from) {
    const int64_t n = seek(m_table ? m_table->entryNumber(from) : 0);
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kIndexPastEnd;
}

IndexPosition QueryResult::nextPosition(IndexPosition from) {
    const int64_t n = nextMatch(m_table ? m_table->entryNumber(from) : kEof);
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kIndexPastEnd;
}

IndexPosition QueryResult::previousPosition(IndexPosition from) {
    const int64_t start =
        from == kIndexPastEnd ? kEof : (m_table ? m_table->entryNumber(from) : kBof);
    const int64_t n = previousMatch(start);
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kNoIndexPosition;
}

IndexPosition QueryResult::firstMatch() {
    return seekPosition(IndexPosition{1, 0});
}

bool QueryResult::findKey(bool first, const WideString& key, IndexPosition& position) {
    const IndexPosition from = position;
    position = kIndexPastEnd;
    if (!m_table || !m_table->isOpen())
        return false;
    // The run of entries with that key.
    IndexPosition low;
    IndexPosition high;
    IndexFindRequest request;
    request.key = reinterpret_cast<const uint8_t*>(key.data());
    request.length = key.length() * 2;
    request.codePage = 65002;
    request.position = &low;
    if (!m_table->find(request))
        return false;
    request.position = &high;
    request.firstOrLast = false;
    m_table->find(request);
    const int64_t lowNumber = m_table->entryNumber(low);
    const int64_t highNumber = m_table->entryNumber(high);
    if (lowNumber < 0 || highNumber < lowNumber)
        return false;
    const int64_t n = first ? seek(lowNumber) : nextMatch(m_table->entryNumber(from));
    if (n < lowNumber || n > highNumber)
        return false;
    position = m_table->positionOf(static_cast<int32_t>(n));
    return true;
}

bool QueryResult::evaluateClause(uint32_t n, IndexPosition position) {
    if (!m_table)
        return false;
    const int64_t entry = m_table->entryNumber(position);
    if (entry < 0)
        return false;
    m_total = entryTotal();
    for (const QueryClause& c : m_clauses)
        if (c.active && n-- == 0)
            return leafHolds(c, entry);
    return false;
}

uint32_t QueryResult::tagGroupCount(IndexPosition position, uint32_t tag) {
    if (!m_table || !m_table->isOpen())
        return 0;
    IndexTagReader tags(*m_table);
    if (!tags.isValid())
        return 0;
    tags.followRedirects(position);
    uint32_t length = 0;
    uint32_t perEntry = 0;
    if (tags.setEntry(position) || tags.findTag(tag, &length, &perEntry) || length == 0)
        return 0;
    const uint32_t values = tags.countValuesBefore(length, 1);
    return perEntry ? values / perEntry : values;
}
