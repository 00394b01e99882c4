// The walks: each clause of the tree asked for its first match at or after
// an entry number, or its last at or before one; the operators combine their
// operands' answers, and every answer of a subtree is kept for the next ask.
#include "bookengine/content/QueryResult.h"

#include "bookengine/content/QueryResultParts.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/IndexTagReader.h"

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
    if (!isOperatorKind(c.kind))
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
    if (!isOperatorKind(c.kind))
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
