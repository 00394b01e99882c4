/*
 * Evaluates a boolean query over the numbered entries of an index table and walks its matches in
 * either direction. The add methods build the query first, in postfix order: m_clauses holds
 * leaves and operators, and m_roots is a stack with the root of each subtree completed so far.
 * seek, nextMatch and previousMatch then hand the topmost complete subtree to forward or backward,
 * which recurse through the operators down to the leaf routines. Matching works on entry numbers,
 * with the negative kEof and kBof for no match; the position methods translate to and from index
 * positions at the edges.
 */
#include "bookengine/vela/QueryResult.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/vela/KeyPattern.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VarInt.h"

namespace {

// Gives the kind that replaces a clause's kind under negation. From InKeyTable to None the kinds
// are laid out in neighbouring pairs, the even offset first, so the order of the enumeration must
// keep each kind next to its opposite. Applying it twice gives the first kind back.
int32_t partnerOf(int32_t kind) {
    if (kind == QueryClause::Or)
        return QueryClause::And;
    if (kind == QueryClause::And)
        return QueryClause::Or;
    if (kind >= QueryClause::InKeyTable && kind <= QueryClause::None)
        return ((kind - QueryClause::InKeyTable) % 2 == 0) ? kind + 1 : kind - 1;
    return kind; // kinds 2 and 3 stay
}

// Relies on the operator kinds being contiguous from Or to Root in the enumeration.
bool isBinary(int32_t kind) { return kind >= QueryClause::Or && kind <= QueryClause::Root; }

// The integer at p (inside [start, end)).
uint32_t valueAt(const uint8_t* p, const uint8_t* end) {
    uint32_t v = 0;
    readIndexVarint(static_cast<uint32_t>(end - p), &v, p);
    return v;
}

} // namespace

// Sums the encoded size of every integer in [from, to) by splitting the range at the values where
// an encoding grows by a byte. From 126 to 130: 126 and 127 take 1 byte each, 128 and 129 take 2
// each, 6 in all. An empty or reversed range gives 0.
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

// The time only seeds the first draw; after that randomMatch carries its own state in m_seed.
QueryResult::QueryResult(IndexReader* table) : m_table(table) {
    seedRandomFromTime();
    m_seed = randomInt32();
}

QueryResult::~QueryResult() = default;

CollectionPosition QueryResult::previous(CollectionPosition position) {
    if (position.atStart)
        return position; // flags come back unchanged
    // previousMatch takes numbers strictly below its argument, so kEof stands for one past the
    // last entry.
    const int64_t n = previousMatch(position.atEnd ? kEof : position.entry);
    return n >= 0 ? CollectionPosition::at(static_cast<int32_t>(n)) : CollectionPosition::start();
}

CollectionPosition QueryResult::next(CollectionPosition position) {
    if (position.atEnd)
        return position;
    const int64_t n = nextMatch(position.atStart ? kBof : position.entry);
    return n >= 0 ? CollectionPosition::at(static_cast<int32_t>(n)) : CollectionPosition::end();
}

// Reads the key of the first match at or after the position, which is a later entry when the
// position itself does not match. out is emptied first, so a failure leaves no old text in it.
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

// Capped at INT32_MAX because entry numbers are narrowed to int32_t wherever they become
// positions.
int64_t QueryResult::entryTotal() const {
    if (!m_table || !m_table->isOpen())
        return 0;
    const uint64_t total = m_table->entryTotal();
    return total > INT32_MAX ? INT32_MAX : static_cast<int64_t>(total);
}

// A leaf is a complete subtree of size 1 and depth 1, so its index goes straight onto m_roots,
// where a later operator can take it as an operand.
bool QueryResult::pushLeaf(QueryClause clause) {
    clause.size = 1;
    clause.depth = 1;
    m_clauses.push_back(std::move(clause));
    m_roots.push_back(static_cast<int32_t>(m_clauses.size() - 1));
    return true;
}

// Negates the topmost subtree or joins the two topmost into one. All checks come before the first
// change, so a refused operator leaves the query as it was.
bool QueryResult::addOperator(int32_t kind) {
    if (kind == QueryClause::Negate) {
        if (m_roots.empty())
            return false;
        // Negation in place over the subtree's clauses (De Morgan for the
        // operators), without recursion.
        const int32_t root = m_roots.back();
        // In postfix order a subtree fills the size entries that end at its root: a root at index
        // 6 with size 3 covers 4 to 6.
        const int32_t first = root - m_clauses[static_cast<size_t>(root)].size + 1;
        for (int32_t i = first < 0 ? 0 : first; i <= root; ++i)
            m_clauses[static_cast<size_t>(i)].kind = partnerOf(m_clauses[static_cast<size_t>(i)].kind);
        return true;
    }
    if (!isBinary(kind) || m_roots.size() < 2)
        return false;
    const QueryClause& right = m_clauses[static_cast<size_t>(m_roots[m_roots.size() - 1])];
    const QueryClause& left = m_clauses[static_cast<size_t>(m_roots[m_roots.size() - 2])];
    const int32_t depth = 1 + (left.depth > right.depth ? left.depth : right.depth);
    // forward and backward recurse once per level, so this limit bounds their stack use.
    if (depth > kMaxDepth)
        return false;
    QueryClause op;
    op.kind = kind;
    // The sizes are read before the push_back below, which may reallocate m_clauses and leave left
    // and right dangling.
    op.size = 1 + left.size + right.size;
    op.depth = depth;
    m_clauses.push_back(op);
    // The right operand's root is dropped and the left one's slot is overwritten, so two finished
    // subtrees become one.
    m_roots.pop_back();
    m_roots.back() = static_cast<int32_t>(m_clauses.size() - 1);
    if (kind == QueryClause::LeftAnd || kind == QueryClause::Root)
        m_hasKind2or3 = true;
    return true;
}

// Takes the list stored under a tag of one entry of a table, which may be another table than the
// one queried. Only a tag with one value per entry is accepted, since the list is later read as a
// plain run of entry numbers.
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
    // The bytes are copied into the clause because the reader they belong to ends with this call.
    if (length)
        clause.postings.assign(tags.valuePointer(), tags.valuePointer() + length);
    return pushLeaf(std::move(clause));
}

// Keeps only a pointer to the caller's bytes, unlike addTableClause, so they must stay valid and
// unchanged for as long as the query is walked. An empty list is accepted: it matches no entry, or
// every entry when negated.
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

// Resolves the text to a range of equal keys now, so that walking the clause needs only number
// comparisons and no key reads.
bool QueryResult::addTextClause(const WideString& text, int32_t kind) {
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
        // The second look-up asks for the last equal entry, so a key stored several times gives
        // the whole range. If the two numbers do not form a range, both become -1, which the leaf
        // routines take as no equal key.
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

// Splits the pattern at each % into segments and encodes the rest the way the keys are stored.
// With 1-byte keys, "ab%c_" gives the pattern bytes "abc_", segments {2, 2} and prefixChars 2.
// There is one segment more than there are % signs, and empty segments are kept.
bool QueryResult::addLikeClause(const WideString& pattern, bool negate) {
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
    if (wide) {
        // A character table without an underscore leaves 0xFFFF as the wildcard. The value is
        // unsigned, so an underscore in the pattern cannot fail the negative-ordinal test below.
        const int32_t wildcard = ordinalIndexOf(info.ordinalCount, info.characterTable, u'_');
        clause.wildcard = wildcard >= 0 ? static_cast<uint16_t>(wildcard) : 0xFFFF;
    }
    for (uint32_t i = 0; i < pattern.length() && encodable; ++i) {
        const char16_t c = pattern.data()[i];
        if (c == u'%') {
            clause.segments.push_back(segmentChars);
            segmentChars = 0;
            literal = false;
            continue;
        }
        if (c == u'_')
            literal = false;
        if (wide) {
            const int32_t ordinal = c == u'_' ? clause.wildcard
                                              : ordinalIndexOf(info.ordinalCount,
                                                               info.characterTable, c);
            if (ordinal < 0) {
                encodable = false;
                break;
            }
            // Ordinals go in high byte first, two bytes per character, while segmentChars and
            // prefixChars count characters. Hence the doubled request length for the prefix
            // look-up.
            clause.pattern.push_back(static_cast<uint8_t>(ordinal >> 8));
            clause.pattern.push_back(static_cast<uint8_t>(ordinal));
        } else {
            uint8_t bytes[8];
            uint32_t size = sizeof bytes;
            bool lossy = false;
            const int32_t page = m_table->codePage() == 65002 ? 65001 : m_table->codePage();
            if (wideToCodePage(&size, page, &c, 2, bytes, &lossy) || lossy || size == 0 ||
                size > sizeof bytes) {
                encodable = false;
                break;
            }
            // 1-byte keys are matched byte by byte: a character of several
            // bytes counts as that many.
            clause.pattern.insert(clause.pattern.end(), bytes, bytes + size);
            segmentChars += size;
            if (literal)
                clause.prefixChars += size;
            continue;
        }
        ++segmentChars;
        if (literal)
            ++clause.prefixChars;
    }
    clause.segments.push_back(segmentChars);
    // A character that the key encoding cannot express matches no key, so the whole clause becomes
    // a constant.
    if (!encodable) {
        QueryClause constant;
        constant.kind = negate ? QueryClause::All : QueryClause::None;
        return pushLeaf(std::move(constant));
    }
    if (clause.prefixChars > 0 && clause.segments.size() == 1)
        clause.prefixChars = 0; // a whole-key pattern: the walk tests every entry
    if (clause.prefixChars > 0) {
        IndexPosition at;
        IndexFindRequest request;
        request.key = clause.pattern.data();
        request.length = clause.prefixChars * (wide ? 2 : 1);
        request.position = &at;
        // The insertion point of the bare prefix is the first key that
        // begins with it (a prefix-limited look-up may land inside the run).
        request.alreadyEncoded = true;
        m_table->find(request);
        int64_t number = at.record >= 0 ? m_table->entryNumber(at) : -1;
        if (number < 0 && at.record >= 0) {
            // Past the last entry of its record: the next record's first.
            const IndexPosition next{at.record + 1, 0};
            number = m_table->entryNumber(next);
            if (number < 0)
                number = entryTotal();
        }
        // For a pattern with a literal prefix, likeForward starts here instead of at entry 0. When
        // no key sorts at or after the prefix this is the entry total, and the forward walk ends
        // at once.
        clause.prefixStart = number < 0 ? 0 : number;
    }
    return pushLeaf(std::move(clause));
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
    const uint8_t* p = bisectVarints(static_cast<uint32_t>(n), c.listData(),
                                     c.listLength(), &value);
    if (at)
        *at = p;
    return p && value == n;
}

// Finds the first listed value at or after n. The cursor in the clause remembers the last value
// returned and is used only when it is not past n; a seek to an earlier number starts again from
// the front.
int64_t QueryResult::listForward(const QueryClause& c, int64_t n) {
    const int64_t total = entryTotal();
    if ((c.listLength() == 0) || n >= total)
        return kEof;
    if (n < 0)
        n = 0;
    const uint8_t* start = c.listData();
    const uint8_t* end = start + c.listLength();
    const uint8_t* from = start;
    if (c.cursor >= 0 && c.cursorValue <= n) {
        if (c.cursorValue == n)
            return n;
        from = start + c.cursor; // the list ascends from here on, as far as it is read
    }
    // A few integers forward from the cursor, then bisection of the rest.
    uint32_t value = 0;
    const uint8_t* p = from;
    const uint8_t* found = nullptr;
    for (int k = 0; k < 5 && p < end; ++k) {
        const uint32_t used = readIndexVarint(static_cast<uint32_t>(end - p), &value, p);
        if (used == 0)
            break;
        if (value >= n) {
            found = p;
            break;
        }
        p += used;
    }
    if (!found && p < end) {
        // Gallop from the cursor (seeks of a walk land near each other),
        // then bisect the last window.
        const uint8_t* low = p;
        const uint8_t* high = end;
        // The window doubles from 64 bytes with each probe that is still below n, so a near target
        // costs a few probes and a far one a logarithmic number.
        for (size_t window = 64; static_cast<size_t>(end - low) > window; window *= 2) {
            const uint8_t* probe = low + window;
            // The last byte of an integer has its high bit set. A probe that lands inside an
            // integer moves on until the byte before it is such a last byte; decoding from the
            // middle would give a wrong value.
            while (probe < end && !(probe[-1] & 0x80))
                ++probe; // the next integer's first byte
            if (probe >= end)
                break;
            uint32_t v = 0;
            const uint32_t used = readIndexVarint(static_cast<uint32_t>(end - probe), &v, probe);
            if (used == 0)
                break;
            if (v >= n) {
                // The window includes the probed integer, because that one may itself be the first
                // value not below n.
                high = probe + used;
                break;
            }
            low = probe + used;
        }
        found = bisectVarints(static_cast<uint32_t>(n), low, static_cast<uint32_t>(high - low),
                              &value);
        // In an ascending list the narrowed window holds at least the probed value, so this second
        // search matters only where the order is broken.
        if (!found && high != end)
            found = bisectVarints(static_cast<uint32_t>(n), high,
                                  static_cast<uint32_t>(end - high), &value);
    }
    // Values at or beyond the entry total name no entry of this table and end the walk. The cursor
    // moves only on success.
    if (!found || value < n || value >= total)
        return kEof;
    c.cursor = found - start;
    c.cursorValue = value;
    return value;
}

// Finds the first value above n and steps back one integer. In the list 3, 7, 12 with n = 8, the
// search for 9 stops at 12 and the step back gives 7.
int64_t QueryResult::listBackward(const QueryClause& c, int64_t n) {
    if ((c.listLength() == 0) || n < 0)
        return kBof;
    const int64_t total = entryTotal();
    if (n >= total)
        n = total - 1;
    const uint8_t* start = c.listData();
    const uint8_t* end = start + c.listLength();
    uint32_t value = 0;
    const uint8_t* p = bisectVarints(static_cast<uint32_t>(n + 1), start,
                                     c.listLength(), &value);
    // No value is above n, so the last integer of the list is the candidate.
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
    const int64_t total = entryTotal();
    if (n < 0)
        n = 0;
    // Each round starts past the previous run, so the walk ends.
    while (n < total) {
        const uint8_t* p = nullptr;
        if (!listed(c, n, &p))
            return n;
        // True when n to n + k are all listed. In an ascending list without repeats, the bytes
        // from n to n + k equal varintRunBytes only if no number between them is missing. The test
        // against total also ensures that the galloping below ends.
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
        // With 5, 6, 7, 9 listed and n = 5: k = 1 holds, k = 3 fails because 8 is missing, and
        // bisection finds k = 2. So n moves to 8, which is not listed and is returned.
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
    const int64_t total = entryTotal();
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
    return entryMatchesPattern(*m_table, m_table->positionOf(static_cast<int32_t>(n)),
                               c.pattern.data(), c.segments.data(),
                               static_cast<uint32_t>(c.segments.size()), c.wildcard);
}

bool QueryResult::entryHasPrefix(const QueryClause& c, int64_t n) {
    // Two segments, the second empty, mean the prefix followed by %. The literal run stops before
    // any underscore, so no wildcard is needed.
    const uint32_t segments[2] = {c.prefixChars, 0};
    return entryMatchesPattern(*m_table, m_table->positionOf(static_cast<int32_t>(n)),
                               c.pattern.data(), segments, 2, 0xFFFF);
}

// With a literal prefix the matches lie in one contiguous run of the sorted keys: the walk jumps
// to its start and stops at the first key without the prefix. A negated pattern cannot use this,
// as its matches may lie on both sides of the run.
int64_t QueryResult::likeForward(const QueryClause& c, int64_t n) {
    const int64_t total = entryTotal();
    const bool negated = c.kind == QueryClause::NotLike;
    if (!negated && c.prefixChars > 0 && n < c.prefixStart)
        n = c.prefixStart;
    for (; n < total; ++n) {
        if (!negated && c.prefixChars > 0 && !entryHasPrefix(c, n))
            return kEof; // past the keys that begin with the prefix
        if (entryLike(c, n) != negated)
            return n;
    }
    return kEof;
}

// Only the start of the prefix run is known, so entries after the run are tested one by one, and
// the walk stops once n drops below prefixStart.
int64_t QueryResult::likeBackward(const QueryClause& c, int64_t n) {
    const bool negated = c.kind == QueryClause::NotLike;
    for (; n >= 0; --n) {
        if (!negated && c.prefixChars > 0 && n < c.prefixStart)
            return kBof;
        if (entryLike(c, n) != negated)
            return n;
    }
    return kBof;
}

// Gives the first number at or after n that satisfies one leaf. A kind without a case here matches
// nothing.
int64_t QueryResult::leafForward(const QueryClause& c, int64_t n) {
    const int64_t total = entryTotal();
    if (n < 0)
        n = 0;
    if (n >= total)
        return kEof;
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
        for (; n < total; ++n)
            if (entryHasTag(n, c.tag) == (c.kind == QueryClause::HasTag))
                return n;
        return kEof;
    case QueryClause::KeyEquals:
        // The equal keys form one range, so the answer is n clamped to it. With entries 4 to 6
        // equal, n = 2 gives 4, n = 5 gives 5 and n = 7 gives kEof; KeyDiffers turns 5 into 7.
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

// The mirror of leafForward: the last number at or before n that satisfies the leaf, with n first
// pulled back to the last entry.
int64_t QueryResult::leafBackward(const QueryClause& c, int64_t n) {
    const int64_t total = entryTotal();
    if (n >= total)
        n = total - 1;
    if (n < 0)
        return kBof;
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
        for (; n >= 0; --n)
            if (entryHasTag(n, c.tag) == (c.kind == QueryClause::HasTag))
                return n;
        return kBof;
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

// Gives the smallest match at or after n for the subtree rooted at i. The right operand's root
// sits directly before its operator, and the left operand's lies before the whole right subtree.
int64_t QueryResult::forward(int32_t i, int64_t n) {
    const QueryClause& c = m_clauses[static_cast<size_t>(i)];
    if (!isBinary(c.kind))
        return leafForward(c, n);
    const int32_t right = i - 1;
    const int32_t left = leftOf(i);
    if (left < 0)
        return kEof;
    // Root does not intersect its operands: only the right one is evaluated, or neither when
    // m_indexOnly is set.
    if (c.kind == QueryClause::Root)
        return m_indexOnly ? leafForward(QueryClause{}, n) : forward(right, n);
    // With m_indexOnly the right operand is ignored; otherwise LeftAnd is evaluated below exactly
    // like And.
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
    // Leapfrog: the operand behind seeks to the other's value.
    int64_t a = forward(left, n);
    if (a < 0)
        return kEof;
    int64_t b = forward(right, a);
    while (a >= 0 && b >= 0 && a != b) {
        if (a < b)
            a = forward(left, b);
        else
            b = forward(right, a);
    }
    return (a >= 0 && b >= 0) ? a : kEof;
}

// The mirror of forward: the largest match at or before n. Or takes the larger of the two answers,
// and in the leapfrog the larger value seeks down to the smaller.
int64_t QueryResult::backward(int32_t i, int64_t n) {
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

// The first match at or after from, with from itself included; a negative number counts as 0.
int64_t QueryResult::seek(int64_t from) {
    if (!m_table || entryTotal() == 0)
        return kEof;
    if (from < 0)
        from = 0;
    if (walksEverything())
        return from < entryTotal() ? from : kEof;
    // A list with open subtrees is evaluated at its last complete one.
    return forward(m_roots.empty() ? static_cast<int32_t>(m_clauses.size() - 1) : m_roots.back(),
                   from);
}

int64_t QueryResult::nextMatch(int64_t from) {
    if (from == kEof)
        return kEof;
    // The + 1 leaves the current entry out; a negative start other than kEof begins at entry 0.
    return seek(from < 0 ? 0 : from + 1);
}

int64_t QueryResult::previousMatch(int64_t from) {
    if (from == kBof || !m_table || entryTotal() == 0)
        return kBof;
    const int64_t start = from == kEof ? entryTotal() - 1 : from - 1;
    if (start < 0)
        return kBof;
    if (walksEverything())
        return start;
    return backward(m_roots.empty() ? static_cast<int32_t>(m_clauses.size() - 1) : m_roots.back(),
                    start);
}

// Draws a number below the total and takes the first match from there, wrapping to the front if
// none follows. With 100 entries, a draw of 1234 and matches at 10 and 20, seek(34) finds nothing
// and seek(0) gives 10. The reduced number is also the seed of the next draw.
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
    // n is not negative only when seek found a table, so m_table needs no further test here.
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kIndexPastEnd;
}

IndexPosition QueryResult::nextPosition(IndexPosition from) {
    const int64_t n = nextMatch(m_table ? m_table->entryNumber(from) : kEof);
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kIndexPastEnd;
}

// kIndexPastEnd starts at the last entry, so a backward walk can begin there; running out gives
// kNoIndexPosition, while the forward methods give kIndexPastEnd.
IndexPosition QueryResult::previousPosition(IndexPosition from) {
    const int64_t start = from == kIndexPastEnd ? kEof : (m_table ? m_table->entryNumber(from) : kBof);
    const int64_t n = previousMatch(start);
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kNoIndexPosition;
}

// Counts the groups of values an entry holds under a tag, independent of the query: 6 values at 2
// per entry make 3 groups. If perEntry is 0 the plain number of values is returned, which also
// avoids a division by zero.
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
