// Building a query: the clauses of each kind, the operators and negation,
// the LIKE pattern in the index's key form with its n-gram pre-filter, and
// the anagram letters.
#include "bookengine/content/QueryResult.h"

#include <algorithm>

#include "bookengine/base/CodePage.h"
#include "bookengine/base/LigatureMapping.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResultParts.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/IndexTagReader.h"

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

// The values of a tag at an entry of the index as a posting list: the tag
// must have one value a group. False when they cannot be read or memory
// runs out.
bool readPostingList(IndexReader& index, IndexPosition position, uint32_t tag,
                     std::vector<uint8_t>& out) {
    IndexTagReader tags(index);
    uint32_t length = 0;
    uint32_t perEntry = 0;
    if (!tags.isValid() || tags.setEntry(position) || tags.findTag(tag, &length, &perEntry) ||
        perEntry != 1)
        return false;
    try {
        out.assign(tags.valuePointer(), tags.valuePointer() + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

bool encodeKeyText(const IndexReader& index, const char16_t* text, uint32_t length,
                   std::vector<uint8_t>& key) {
    key.clear();
    if (length == 0)
        return true;
    const IndexCollationInfo& info = index.collationInfo();
    const IndexHeader& header = index.header();
    // Room for a ligature letter's two ordinals, or UTF-8's three bytes, a
    // unit.
    const uint32_t room = 4 * length + 4;
    uint32_t size = room;
    if (info.ordinalMode) {
        key.resize(room);
        const bool noOrdinal =
            IndexReader::encodeKey(reinterpret_cast<const uint8_t*>(text), 2 * length,
                                   kCodePageUtf16, key.data(), &size, info, nullptr);
        key.resize(noOrdinal || size > room ? 0 : size);
        return !noOrdinal && size <= room;
    }
    // The code page's bytes, then, with ligature rules, the stored form of
    // them; the first step on the stack for ordinary lengths.
    const bool ligatures = header.ligatureRules && header.ligatureCount;
    uint8_t local[512];
    std::vector<uint8_t> heap;
    uint8_t* bytes = local;
    if (!ligatures) {
        key.resize(room);
        bytes = key.data();
    } else if (room > sizeof local) {
        heap.resize(room);
        bytes = heap.data();
    }
    // A character the code page cannot hold would become its substitute
    // byte and match keys that hold that byte.
    bool lossy = false;
    const int32_t page = index.codePage() == 65002 ? 65001 : index.codePage();
    if (wideToCodePage(&size, page, text, 2 * length, bytes, &lossy) || lossy || size == 0 ||
        size > room) {
        key.clear();
        return false;
    }
    if (!ligatures) {
        key.resize(size);
        return true;
    }
    uint32_t written = 2 * size; // a byte becomes at most two
    key.resize(written);
    mapLigatures(bytes, size, key.data(), &written, header.ligatureRules, header.ligatureCount,
                 kLigaturesToStored);
    key.resize(written);
    return true;
}

namespace {

uint32_t keyCodeAt(const std::vector<uint8_t>& key, size_t i, bool wide) {
    return wide ? static_cast<uint32_t>(key[i] << 8 | key[i + 1]) : key[i];
}

void putKeyCode(std::vector<uint8_t>& out, uint32_t code, bool wide) {
    if (wide)
        out.push_back(static_cast<uint8_t>(code >> 8));
    out.push_back(static_cast<uint8_t>(code));
}

// A code of the key form that stands for a wildcard in the pattern's key
// text: the preferred one (the wildcard's own code or ordinal) unless a
// literal of the pattern has it, else the highest code no literal has.
uint32_t wildcardCode(int64_t preferred, const std::vector<uint32_t>& literals, uint32_t avoid,
                      bool wide) {
    auto taken = [&](int64_t code) {
        return code == avoid ||
               std::binary_search(literals.begin(), literals.end(), static_cast<uint32_t>(code));
    };
    const int64_t highest = wide ? 0xFFFF : 0xFF;
    if (preferred >= 0 && preferred <= highest && !taken(preferred))
        return static_cast<uint32_t>(preferred);
    int64_t code = highest;
    while (code > 0 && taken(code))
        --code;
    return static_cast<uint32_t>(code);
}

} // namespace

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

bool QueryResult::holdClauseTable(IndexTable* table) {
    if (!holdTable(table)) {
        m_clauses.pop_back();
        m_roots.pop_back();
        return false;
    }
    m_clauses.back().otherTable = table;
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

bool QueryResult::pushLeaf(QueryClause clause) {
    clause.size = 1;
    clause.depth = 1;
    m_clauses.push_back(std::move(clause));
    m_roots.push_back(static_cast<int32_t>(m_clauses.size() - 1));
    planClause(m_roots.back());
    return true;
}

int64_t QueryResult::listEntries(uint64_t bytes) const {
    const int64_t total = entryTotal();
    if (bytes == 0 || total <= 0)
        return 0;
    // Values spread over the entries take this many bytes each on average.
    const uint64_t all = varintRunBytes(0, static_cast<uint64_t>(total));
    const uint64_t entries = bytes * static_cast<uint64_t>(total) / all;
    return entries < 1 ? 1 : entries > uint64_t(total) ? total : static_cast<int64_t>(entries);
}

void QueryResult::planClause(int32_t i) {
    QueryClause& c = m_clauses[static_cast<size_t>(i)];
    const int64_t total = entryTotal();
    int64_t start = 0;
    int64_t end = total;
    int64_t expected = total;
    auto rest = [total](int64_t part) { return part >= total ? 0 : total - part; };
    switch (c.kind) {
    case QueryClause::Or:
    case QueryClause::And:
    case QueryClause::LeftAnd: {
        const int32_t left = leftOf(i);
        if (left < 0)
            break;
        const QueryClause& l = m_clauses[static_cast<size_t>(left)];
        const QueryClause& r = m_clauses[static_cast<size_t>(i - 1)];
        if (c.kind == QueryClause::LeftAnd) {
            // Either way it means, its matches are its left operand's.
            start = l.rangeStart;
            end = l.rangeEnd;
            expected = l.expected;
        } else if (c.kind == QueryClause::And) {
            start = l.rangeStart > r.rangeStart ? l.rangeStart : r.rangeStart;
            end = l.rangeEnd < r.rangeEnd ? l.rangeEnd : r.rangeEnd;
            expected = l.expected < r.expected ? l.expected : r.expected;
        } else if (l.rangeStart >= l.rangeEnd || r.rangeStart >= r.rangeEnd) {
            const QueryClause& other = l.rangeStart >= l.rangeEnd ? r : l;
            start = other.rangeStart;
            end = other.rangeEnd;
            expected = other.expected;
        } else {
            start = l.rangeStart < r.rangeStart ? l.rangeStart : r.rangeStart;
            end = l.rangeEnd > r.rangeEnd ? l.rangeEnd : r.rangeEnd;
            expected = l.expected > total - r.expected ? total : l.expected + r.expected;
        }
        break;
    }
    case QueryClause::None:
        start = end = expected = 0;
        break;
    case QueryClause::Like:
        if (c.prefixChars > 0) {
            start = c.prefixStart;
            end = c.prefixEnd > start ? c.prefixEnd : start;
            expected = end - start;
        }
        break;
    case QueryClause::KeyEquals:
        if (c.firstEqual < 0) {
            start = end = expected = 0;
        } else {
            start = c.firstEqual;
            end = c.lastEqual + 1;
            expected = end - start;
        }
        break;
    case QueryClause::KeyDiffers:
        if (c.firstEqual >= 0)
            expected = rest(c.lastEqual - c.firstEqual + 1);
        break;
    case QueryClause::InList:
        expected = listEntries(c.listLength());
        break;
    case QueryClause::NotInList:
        expected = rest(listEntries(c.listLength()));
        break;
    default:
        break; // tested entry by entry, or every entry
    }
    c.rangeStart = start;
    c.rangeEnd = end;
    c.expected = expected;
}

void QueryResult::planClauses(int32_t first, int32_t last) {
    // Operands come before their operator.
    for (int32_t i = first < 0 ? 0 : first; i <= last; ++i)
        planClause(i);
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
        planClauses(first, root);
        return true;
    }
    if (!isOperatorKind(kind) || m_roots.size() < 2)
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
    planClause(m_roots.back());
    if (kind == QueryClause::LeftAnd || kind == QueryClause::Root)
        m_hasKind2or3 = true;
    return true;
}

bool QueryResult::addTableClause(IndexReader* table, IndexPosition position, uint32_t tag,
                                 bool negate) {
    if (!table || !table->isOpen())
        return false;
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotInList : QueryClause::InList;
    if (!readPostingList(*table, position, tag, clause.postings))
        return false;
    return pushLeaf(std::move(clause));
}

bool QueryResult::addTableClause(IndexTable* table, IndexPosition position, uint32_t tag,
                                 bool negate) {
    return table && addTableClause(table->reader(), position, tag, negate) &&
           holdClauseTable(table);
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
    return table && addTagListClause(table->reader(), negate) && holdClauseTable(table);
}

bool QueryResult::loadTagList(uint32_t n, IndexPosition position, uint32_t tag) {
    for (QueryClause& c : m_clauses) {
        if (!c.active || n-- != 0)
            continue;
        if (!c.other || !c.other->isOpen() ||
            (c.kind != QueryClause::InList && c.kind != QueryClause::NotInList))
            return false;
        if (!readPostingList(*c.other, position, tag, c.postings))
            return false;
        c.external = nullptr;
        c.cursor = -1;
        c.lastStart = -1;
        c.density = 0;
        ++m_generation;
        planClauses(0, static_cast<int32_t>(m_clauses.size()) - 1);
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
    return table && addKeyTableClause(table->reader(), negate) && holdClauseTable(table);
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
        const char16_t* chars = text.data();
        std::vector<uint8_t> letters;
        std::vector<uint8_t> codes;
        uint32_t missing = 0;
        auto put = [&]() { letters.insert(letters.end(), codes.begin(), codes.end()); };
        // The letters between blanks are encoded together, as a key's
        // characters are (a ligature rule may take two). A letter the index
        // cannot encode is left over, and the letters on either side of it
        // are encoded apart.
        auto encodeRun = [&](uint32_t from, uint32_t to) {
            if (encodeKeyText(*m_table, chars + from, to - from, codes)) {
                put();
                return;
            }
            for (uint32_t piece = from, k = from; k <= to; ++k) {
                if (k < to && encodeKeyText(*m_table, chars + k, 1, codes))
                    continue;
                if (encodeKeyText(*m_table, chars + piece, k - piece, codes)) {
                    put();
                } else {
                    for (uint32_t one = piece; one < k; ++one)
                        if (encodeKeyText(*m_table, chars + one, 1, codes))
                            put();
                }
                if (k < to)
                    ++missing;
                piece = k + 1;
            }
        };
        int32_t blanks = 0;
        for (uint32_t i = 0; i < end;) {
            if (chars[i] == u'?') {
                if (blanks < INT32_MAX)
                    ++blanks;
                ++i;
                continue;
            }
            uint32_t stop = i;
            while (stop < end && chars[stop] != u'?')
                ++stop;
            encodeRun(i, stop);
            i = stop;
        }
        return addAnagramClause(letters.data(), static_cast<uint32_t>(letters.size()), negate,
                                requested, blanks, missing);
    }
    if (kind != QueryClause::KeyEquals && kind != QueryClause::KeyDiffers)
        return false;
    QueryClause clause;
    clause.kind = kind;
    std::vector<uint8_t> key;
    if (m_table && m_table->isOpen() && encodeKeyText(*m_table, text.data(), text.length(), key))
        keyRun(key, clause.firstEqual, clause.lastEqual);
    else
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
    const bool wide = info.wideKeys();
    const uint8_t* table = info.keyWeights();
    const uint32_t tableLength = info.keyWeightCount();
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
    data->total = LetterCountTable::totalCount(data->table);
    // A letter no key can hold is always left over: one of the letters a
    // key may leave unused, and one of those it leaves.
    const uint64_t all = uint64_t(blankCount > 0 ? blankCount : 0) + data->total + missingLetters;
    data->spare = static_cast<int64_t>(std::min<uint64_t>(all, requestedLength)) -
                  static_cast<int64_t>(missingLetters);
    // An exact anagram jumps from key to candidate key where the keys are in
    // the order of the letters' weights; with blanks, a length allowance or
    // negated, every entry is tested.
    data->jumps = !negate && blankCount == 0 && data->table.lengthBound == 0 &&
                  missingLetters == 0 && data->total > 0 &&
                  data->total * (wide ? 2 : 1) < kIndexKeyBufferSize && info.keysInWeightOrder();
    if (data->jumps) {
        // The keys' order is not the weights' where some letters lie beyond
        // the table (the own codes of 2-byte ordinals): those sort last.
        const uint32_t count = data->table.entries.count();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t letter = data->table.entries[i].letter;
            data->letterWeight.push_back(keyCharWeight(letter, table, tableLength, wide));
            data->letterOrder.push_back(keyCharOrder(letter, table, tableLength, wide));
            data->keyOrder.push_back(i);
        }
        std::stable_sort(data->keyOrder.begin(), data->keyOrder.end(), [&](uint32_t x, uint32_t y) {
            return data->letterOrder[x] < data->letterOrder[y];
        });
    }
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotAnagram : QueryClause::Anagram;
    clause.anagram = std::move(data);
    return pushLeaf(std::move(clause));
}

bool QueryResult::addLikeClause(const WideString& pattern, bool negate, char16_t single,
                                char16_t any, bool narrow) {
    if (!m_table || !m_table->isOpen())
        return addConstantClause(negate);
    const bool wide = m_table->collationInfo().wideKeys();
    // The pattern in the key form, its literal runs encoded as the keys are.
    const char16_t* text = pattern.data();
    const uint32_t length = pattern.length();
    std::vector<PatternPiece> pieces;
    std::vector<uint8_t> codes;
    pieces.reserve(2 * length);
    for (uint32_t i = 0; i < length;) {
        if (text[i] == any || text[i] == single) {
            pieces.push_back({text[i] == any ? PatternPiece::Any : PatternPiece::Single, 0});
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < length && text[end] != any && text[end] != single)
            ++end;
        if (!encodeKeyText(*m_table, text + i, end - i, codes))
            return addConstantClause(negate);
        for (size_t k = 0; k + (wide ? 1 : 0) < codes.size(); k += wide ? 2 : 1)
            pieces.push_back({PatternPiece::Literal, keyCodeAt(codes, k, wide)});
        i = end;
    }
    return addKeyPatternClause(pieces, negate, narrow, single, any);
}

bool QueryResult::addKeyPatternClause(const std::vector<PatternPiece>& pieces, bool negate,
                                      bool narrow, char16_t single, char16_t any) {
    if (!m_table || !m_table->isOpen())
        return addConstantClause(negate);
    QueryClause clause;
    clause.kind = negate ? QueryClause::NotLike : QueryClause::Like;
    const IndexCollationInfo& info = m_table->collationInfo();
    const bool wide = info.wideKeys();
    const uint8_t* table = info.keyWeights();
    const uint32_t tableLength = info.keyWeightCount();

    // A literal the index ignores (weight 0) leaves the pattern, as such
    // characters leave the keys it is matched against.
    struct Item {
        PatternPiece::Kind kind;
        uint32_t code;
        uint32_t weight;
    };
    std::vector<Item> items;
    std::vector<uint32_t> literals;
    items.reserve(pieces.size());
    literals.reserve(pieces.size());
    for (const PatternPiece& piece : pieces) {
        if (piece.kind != PatternPiece::Literal) {
            items.push_back({piece.kind, 0, 0});
        } else if (const uint32_t weight = keyCharWeight(piece.code, table, tableLength, wide)) {
            items.push_back({piece.kind, piece.code, weight});
            literals.push_back(piece.code);
        }
    }
    std::sort(literals.begin(), literals.end());
    // The wildcards in the key text: the ordinals of "_" and "%" in ordinal
    // mode, the characters themselves otherwise, unless a literal has them.
    auto preferred = [&](char16_t c) -> int64_t {
        if (info.ordinalMode)
            return ordinalIndexOf(info.ordinalCount, info.characterTable, c);
        return c < 0x80 ? c : -1;
    };
    const uint32_t singleCode = wildcardCode(preferred(single), literals, UINT32_MAX, wide);
    const uint32_t anyCode = wildcardCode(preferred(any), literals, singleCode, wide);

    std::vector<KeyPattern::Char> chars;
    std::vector<uint32_t> segments(1, 0);
    std::vector<uint8_t> keyText; // with its wildcards, for the n-gram choice
    std::vector<uint8_t> prefixKey;
    chars.reserve(items.size());
    keyText.reserve(2 * items.size());
    prefixKey.reserve(2 * items.size());
    bool leading = true; // still in the literal run the pattern begins with
    for (const Item& item : items) {
        if (item.kind == PatternPiece::Any) {
            segments.push_back(0);
            leading = false;
            putKeyCode(keyText, anyCode, wide);
            continue;
        }
        const bool wildcard = item.kind == PatternPiece::Single;
        chars.push_back({item.weight, wildcard});
        ++segments.back();
        putKeyCode(keyText, wildcard ? singleCode : item.code, wide);
        if (wildcard)
            leading = false;
        if (leading) {
            ++clause.prefixChars;
            putKeyCode(prefixKey, item.code, wide);
        }
    }

    // The pattern's prefix and runs, and the rarest n-grams of the companion.
    FuzzyQuery query;
    const bool failed =
        wide ? FuzzyQuery::setWordUnits(
                   static_cast<uint16_t>(singleCode), static_cast<uint16_t>(anyCode), query,
                   keyText.data(), static_cast<uint32_t>(keyText.size() / 2), table, tableLength)
             : FuzzyQuery::setWordBytes(static_cast<uint16_t>(singleCode),
                                        static_cast<uint16_t>(anyCode), query, keyText.data(),
                                        static_cast<uint32_t>(keyText.size()), table, tableLength);
    if (failed)
        return false;
    // A whole-key pattern tests every entry; so does any pattern where the
    // keys are not in the order of the weights it matches by.
    if (segments.size() == 1 || !info.keysInWeightOrder())
        clause.prefixChars = 0;
    if (clause.prefixChars > 0) {
        // The insertion point of the bare prefix is the first key that
        // begins with it (a prefix-limited look-up may land inside the run).
        const int64_t number =
            insertionNumberOfKey(prefixKey.data(), static_cast<uint32_t>(prefixKey.size()));
        clause.prefixStart = number < 0 ? 0 : number;
    }
    // The walks test many keys against the pattern and its prefix.
    std::vector<KeyPattern::Char> prefixChars(chars.begin(), chars.begin() + clause.prefixChars);
    clause.prefixPattern.set(std::move(prefixChars), {clause.prefixChars, 0}, wide);
    clause.likePattern.set(std::move(chars), std::move(segments), wide);
    // The entries the pattern's own walk reads: the keys that begin with
    // its literal prefix, or every entry.
    int64_t walked = entryTotal();
    if (clause.prefixChars > 0) {
        clause.prefixEnd = prefixRunEnd(clause, clause.prefixStart);
        if (!negate)
            walked = clause.prefixEnd - clause.prefixStart;
    }

    // The companion's posting lists of the pattern's letters, pairs and
    // placed letters each hold every key the pattern matches. Looked up by
    // cost: not when all the pattern's letters lie in its prefix (every key
    // of the prefix's run is then on each list), nor for a run too short to
    // repay the look-ups; kept when the shorter list leaves fewer entries
    // to test (each tested apart, in another record) than the run holds.
    constexpr int64_t kLookupEntries = 32; // the walk a look-up costs
    constexpr int64_t kTestedEntry = 4;    // a listed entry's test against one walked
    bool worth = false;
    if (m_ngramUse == NgramUse::Always) {
        worth = true;
    } else if (m_ngramUse == NgramUse::ByCost && walked > kLookupEntries) {
        const uint32_t unit = wide ? 2 : 1;
        // Only a prefix that is walked covers its letters.
        for (uint32_t i = clause.prefixChars > 0 ? query.prefixLength : 0;
             i + unit <= query.pattern.size() && !worth; i += unit) {
            const uint16_t c =
                wide ? static_cast<uint16_t>(query.pattern[i] << 8 | query.pattern[i + 1])
                     : query.pattern[i];
            worth = c != query.singleWildcard;
        }
    }
    NgramSelection selection;
    IndexReader* ngrams = negate || (!worth && !narrow) ? nullptr : companion();
    if (ngrams && ngrams->isOpen() && query.runCount > 0)
        addNgramClauses(query, wide, table, tableLength, *ngrams, selection);
    if (narrow) {
        const int holding = (query.longPrefix ? 1 : 0) + (query.prefixLength > 0 ? 1 : 0) +
                            (selection.filled() > 0 ? 1 : 0);
        if (holding < 2)
            return false; // too loose a term to walk
    }
    const bool keep = worth && (m_ngramUse == NgramUse::Always ||
                                (selection.filled() > 0 &&
                                 listEntries(selection.slots[0].length) * kTestedEntry < walked));
    if (!keep)
        selection = NgramSelection(); // the pattern's walk alone reads less

    // The chosen n-grams' posting lists are joined first and the pattern
    // after them: the lists meet by their order, and only the entries on
    // both are read and tested against the pattern.
    const size_t before = m_clauses.size();
    uint32_t lists = 0;
    for (const NgramMatch& m : selection.slots) {
        if (m.length == UINT32_MAX || !addTableClause(ngrams, m.position, m.tag, false))
            continue;
        if (++lists == 2 && !addOperator(QueryClause::And)) {
            m_clauses.pop_back();
            m_roots.pop_back();
            lists = 1;
        }
    }
    pushLeaf(std::move(clause));
    if (lists > 0 && !addOperator(QueryClause::And)) {
        // The pattern alone, as without a companion.
        QueryClause like = std::move(m_clauses.back());
        m_clauses.resize(before);
        m_roots.resize(m_roots.size() - 2);
        pushLeaf(std::move(like));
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
    IndexFindRequest request = encodedKeyRequest(key, length, &at);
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
