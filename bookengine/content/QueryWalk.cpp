// The walks: each clause of the tree asked for its first match at or after
// an entry number, or its last at or before one; the operators combine their
// operands' answers, and every answer of a subtree is kept for the next ask.
#include "bookengine/content/QueryResult.h"

#include "bookengine/content/QueryResultParts.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/IndexTagReader.h"

namespace {

// A walk direction as the loops use it.
struct Way {
    bool forward;
    int64_t end;  // kEof or kBof
    int64_t step; // +1 or -1
    // a comes before b in the walk direction.
    bool before(int64_t a, int64_t b) const { return forward ? a < b : a > b; }
    // n is not past the end of a walk over total entries.
    bool within(int64_t n, int64_t total) const { return forward ? n < total : n >= 0; }
};

Way wayOf(QueryResult::Direction d) {
    const bool forward = d == QueryResult::Direction::Forward;
    return {forward, forward ? QueryResult::kEof : QueryResult::kBof, forward ? 1 : -1};
}

} // namespace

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
                                        c.likePattern);
}

const uint8_t* QueryResult::readableKey(int64_t n, uint32_t* length) {
    *length = 0;
    const IndexPosition p = m_table->positionOf(static_cast<int32_t>(n));
    if (p.record < 0)
        return nullptr;
    return m_table->entryKey(p, length);
}

bool QueryResult::unreadable(int64_t n) {
    uint32_t length = 0;
    return readableKey(n, &length) == nullptr;
}

int QueryResult::testedLeafHolds(const QueryClause& c, int64_t n) {
    if (c.kind != QueryClause::Like && c.kind != QueryClause::NotLike)
        return unreadable(n) ? -1 : leafHolds(c, n) ? 1 : 0;
    // A pattern reads the key once, for both questions.
    uint32_t length = 0;
    const uint8_t* key = readableKey(n, &length);
    if (!key)
        return -1;
    return m_table->keyMatchesPattern(key, length, c.likePattern) !=
                   (c.kind == QueryClause::NotLike)
               ? 1
               : 0;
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
        return leafWalk(Direction::Forward, c, n) == n;
    }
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
    IndexFindRequest request = encodedKeyRequest(key.data(), length, &at);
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

bool QueryResult::entryIsAnagram(const QueryClause& c, int64_t n) {
    AnagramLetters* a = c.anagram.get();
    if (!a)
        return false;
    const int64_t limit = a->spare;
    if (limit < 0)
        return false; // more letters the index cannot hold than may be left
    uint32_t length = 0;
    const uint8_t* key = m_table->entryKey(m_table->positionOf(static_cast<int32_t>(n)), &length);
    if (!key || !a->scratch.assign(a->table.entries))
        return false;
    const IndexCollationInfo& info = m_table->collationInfo();
    uint32_t covered = 0;
    const int32_t bound = limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
    if (info.wideKeys())
        return countKeyTableMatches16(key, length, bound, a->table.blankCount, &covered,
                                      m_weights16.empty() ? nullptr : m_weights16.data(),
                                      static_cast<uint32_t>(m_weights16.size()), a->scratch);
    return countKeyTableMatches(key, length, bound, a->table.blankCount, &covered,
                                info.keyWeights(), info.keyWeightCount(), a->scratch,
                                info.ordinalMode);
}

int64_t QueryResult::likeWalk(Direction d, const QueryClause& c, int64_t n) {
    const Way way = wayOf(d);
    const bool negated = c.kind == QueryClause::NotLike;
    // The keys that begin with the literal prefix follow its insertion point.
    const bool prefixed = !negated && c.prefixChars > 0;
    if (way.forward && prefixed && n < c.prefixStart)
        n = c.prefixStart;
    if (!way.forward && prefixed && n >= c.prefixEnd)
        n = c.prefixEnd - 1;
    for (; way.within(n, m_total); n += way.step) {
        uint32_t length = 0;
        const uint8_t* key = readableKey(n, &length);
        if (!key)
            return way.end; // an unreadable record ends the clause
        if (prefixed && (way.forward ? !m_table->keyMatchesPattern(key, length, c.prefixPattern)
                                     : n < c.prefixStart))
            return way.end; // past the keys that begin with the prefix
        if (m_table->keyMatchesPattern(key, length, c.likePattern) != negated)
            return n;
    }
    return way.end;
}

int64_t QueryResult::tagWalk(Direction d, const QueryClause& c, int64_t n) {
    const Way way = wayOf(d);
    const bool want = c.kind == QueryClause::HasTag;
    for (int tried = 1; way.within(n, m_total); n += way.step, ++tried) {
        if (unreadable(n))
            return way.end; // an unreadable record ends the clause
        if (entryHasTag(n, c.tag) == want)
            return n;
        if (m_bounded && tried >= 10) {
            m_bounded = false; // the caller goes on from here
            return n;
        }
    }
    return way.end;
}

int64_t QueryResult::keyTableWalk(Direction d, const QueryClause& c, int64_t n) {
    const Way way = wayOf(d);
    const bool want = c.kind == QueryClause::InKeyTable;
    // Forward, a key that is not in the other table skips this index ahead
    // to the other table's next key.
    const bool jumps = way.forward && want;
    std::vector<uint8_t> next;
    while (way.within(n, m_total)) {
        if (unreadable(n))
            return way.end; // an unreadable record ends the clause
        if (entryInKeyTable(c, n, jumps ? &next : nullptr) == want)
            return n;
        if (!jumps) {
            n += way.step;
            continue;
        }
        if (next.empty())
            return way.end; // the other table has no later key
        n = jumpToKey(d, next, n);
    }
    return way.end;
}

int64_t QueryResult::anagramWalk(Direction d, const QueryClause& c, int64_t n) {
    const Way way = wayOf(d);
    const bool negated = c.kind == QueryClause::NotAnagram;
    if (!c.anagram)
        return negated ? n : way.end;
    // Only the plain form jumps between the keys the letters can make: a
    // clause negated after it was added tests every entry, as one negated
    // from the start does.
    const bool jumps = !negated && c.anagram->jumps;
    std::vector<uint8_t> key;
    while (way.within(n, m_total)) {
        if (unreadable(n))
            return way.end; // an unreadable record ends the clause
        if (entryIsAnagram(c, n) != negated)
            return n;
        if (!jumps) {
            n += way.step;
            continue;
        }
        // The next key the letters can make, in the walk direction.
        if (!buildAnagramKey(c, n, way.forward, key))
            return way.end;
        n = jumpToKey(d, key, n);
    }
    return way.end;
}

int64_t QueryResult::leafWalk(Direction d, const QueryClause& c, int64_t n) {
    if (d == Direction::Forward) {
        if (n < 0)
            n = 0;
        if (n >= m_total)
            return kEof;
    } else {
        if (n >= m_total)
            n = m_total - 1;
        if (n < 0)
            return kBof;
    }
    return leafStep(d, c, n);
}

int64_t QueryResult::leafStep(Direction d, const QueryClause& c, int64_t n) {
    const Way way = wayOf(d);
    switch (c.kind) {
    case QueryClause::All:
        return n;
    case QueryClause::None:
        return way.end;
    case QueryClause::Like:
    case QueryClause::NotLike:
        return likeWalk(d, c, n);
    case QueryClause::InList:
        return way.forward ? listForward(c, n) : listBackward(c, n);
    case QueryClause::NotInList:
        return way.forward ? complementForward(c, n) : complementBackward(c, n);
    case QueryClause::HasTag:
    case QueryClause::LacksTag:
        return tagWalk(d, c, n);
    case QueryClause::InKeyTable:
    case QueryClause::NotInKeyTable:
        return keyTableWalk(d, c, n);
    case QueryClause::Anagram:
    case QueryClause::NotAnagram:
        return anagramWalk(d, c, n);
    case QueryClause::KeyEquals: {
        // The run of equal keys: reached from before it, ended past it.
        const int64_t nearEnd = way.forward ? c.firstEqual : c.lastEqual;
        const int64_t farEnd = way.forward ? c.lastEqual : c.firstEqual;
        if (c.firstEqual < 0 || way.before(farEnd, n))
            return way.end;
        return way.before(n, nearEnd) ? nearEnd : n;
    }
    case QueryClause::KeyDiffers:
        if (c.firstEqual >= 0 && n >= c.firstEqual && n <= c.lastEqual)
            n = (way.forward ? c.lastEqual : c.firstEqual) + way.step;
        return way.within(n, m_total) ? n : way.end;
    default:
        return way.end;
    }
}

// The last answer of each subtree is kept (forward, its first match at or
// after memo.from): a walk that asks again inside that range, as OR and AND
// do with their operands, is answered at once, so walks stay linear whatever
// the tree. A bounded step's answer is not a match and is not kept.
int64_t QueryResult::walk(Direction d, int32_t i, int64_t n) {
    const Way way = wayOf(d);
    const QueryClause& c = m_clauses[static_cast<size_t>(i)];
    // Nothing of the subtree lies outside its range.
    if (way.forward) {
        if (n < c.rangeStart)
            n = c.rangeStart;
        if (n < 0)
            n = 0;
        if (n >= c.rangeEnd)
            return kEof;
    } else {
        if (n >= c.rangeEnd)
            n = c.rangeEnd - 1;
        if (n >= m_total)
            n = m_total - 1;
        if (n < 0 || n < c.rangeStart)
            return kBof;
    }
    QueryWalkMemo& memo = c.memo[way.forward ? 0 : 1];
    if (memo.generation == m_generation && memo.from >= 0 && !way.before(n, memo.from) &&
        (memo.result < 0 || !way.before(memo.result, n)))
        return memo.result;
    const bool bounded = m_bounded;
    const int64_t result = walkOnce(d, i, n);
    if (!bounded) {
        memo.generation = m_generation;
        memo.from = n;
        memo.result = result;
    }
    return result;
}

int64_t QueryResult::walkOnce(Direction d, int32_t i, int64_t n) {
    const Way way = wayOf(d);
    const QueryClause& c = m_clauses[static_cast<size_t>(i)];
    if (!isOperatorKind(c.kind))
        return leafWalk(d, c, n);
    const int32_t right = i - 1;
    const int32_t left = leftOf(i);
    if (left < 0)
        return way.end;
    if (c.kind == QueryClause::Root)
        return m_indexOnly ? leafWalk(d, QueryClause{}, n) : walk(d, right, n);
    if (c.kind == QueryClause::LeftAnd && m_indexOnly)
        return walk(d, left, n);
    if (c.kind == QueryClause::Or) {
        const int64_t a = walk(d, left, n);
        const int64_t b = walk(d, right, n);
        if (a < 0)
            return b;
        if (b < 0)
            return a;
        return way.before(a, b) ? a : b;
    }
    const QueryClause& l = m_clauses[static_cast<size_t>(left)];
    const QueryClause& r = m_clauses[static_cast<size_t>(right)];
    const bool lists = l.kind == QueryClause::InList && r.kind == QueryClause::InList;
    if (way.forward && lists) {
        bool handled = false;
        const int64_t found = intersectLists(l, r, n, &handled);
        if (handled)
            return found;
    }
    // An operand that tests entries one by one is asked about the other's
    // candidates only; of two such, the one expected to match more is asked.
    const bool testedLeft = isTestedLeaf(left);
    const bool testedRight = isTestedLeaf(right);
    if (testedLeft || testedRight) {
        const bool testRight = testedRight && (!testedLeft || r.expected >= l.expected);
        const int32_t driver = testRight ? left : right;
        const QueryClause& test = testRight ? r : l;
        for (int64_t at = n; way.within(at, m_total);) {
            const int64_t candidate = walk(d, driver, at);
            if (candidate < 0 || way.before(candidate, at))
                return way.end;
            if (way.forward ? candidate >= c.rangeEnd : candidate < c.rangeStart)
                return way.end; // past every entry both can match
            const int holds = testedLeafHolds(test, candidate);
            if (holds < 0)
                return way.end;
            if (holds > 0)
                return candidate;
            at = candidate + way.step;
        }
        return way.end;
    }
    // Leapfrog: the operand behind seeks to the other's value; forward, a
    // posting list seeks from its cursor.
    auto step = [&](const QueryClause& operand, int32_t at, int64_t from) {
        return way.forward && operand.kind == QueryClause::InList && from >= 0
                   ? listForward(operand, from)
                   : walk(d, at, from);
    };
    // The operand expected to match fewer leads.
    const bool rightLeads = r.expected < l.expected;
    const int32_t first = rightLeads ? right : left;
    const int32_t second = rightLeads ? left : right;
    const QueryClause& f = rightLeads ? r : l;
    const QueryClause& s = rightLeads ? l : r;
    int64_t a = step(f, first, n);
    if (a < 0)
        return way.end;
    int64_t b = step(s, second, a);
    if (way.forward && lists && a >= 0 && b >= 0 && a != b)
        mergeLists(f, s, a, b);
    while (a >= 0 && b >= 0 && a != b) {
        if (way.before(a, b))
            a = step(f, first, b);
        else
            b = step(s, second, a);
    }
    return (a >= 0 && b >= 0) ? a : way.end;
}
