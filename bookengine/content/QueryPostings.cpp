// The posting-list clauses: a list's values read forward from the walk's
// cursor with a search beyond, backward by bisection, two lists intersected
// side by side, and the complement of a list with its dense runs skipped.
#include "bookengine/content/QueryResult.h"

#include "bookengine/content/QueryResultParts.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/VarInt.h"

namespace {

// The integer at p (inside [start, end)).
uint32_t valueAt(const uint8_t* p, const uint8_t* end) {
    uint32_t v = 0;
    readIndexVarint(static_cast<uint32_t>(end - p), &v, p);
    return v;
}

// One posting list walked on from its clause's cursor: the integer at `at`
// (its value) and where the next one begins; commit stores the place back
// as the cursor.
struct ListSide {
    const QueryClause* c;
    const uint8_t* start;
    const uint8_t* end;
    const uint8_t* at;
    const uint8_t* next;
    uint32_t value;
    int run = 0; // steps of this side in a row
    void commit() const {
        c->cursor = at - start;
        c->cursorNext = next - start;
        c->cursorValue = value;
    }
};

ListSide sideOf(const QueryClause& c) {
    const uint8_t* start = c.listData();
    return ListSide{
        &c, start, start + c.listLength(), start + c.cursor, start + c.cursorNext, c.cursorValue};
}

} // namespace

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
    // The first byte of the integer that starts at or after p (high when none).
    auto integerFrom = [&](const uint8_t* p) {
        while (p < high && !(p[-1] & 0x80))
            ++p;
        return p;
    };
    // A probe's integer narrows the range to the side of the target.
    auto narrow = [&](const uint8_t* probe, uint32_t v, uint32_t used) {
        if (v < target) {
            low = probe + used;
            lowValue = v;
            return true;
        }
        high = probe;
        highValue = v;
        candidate = probe;
        candidateValue = v;
        return false;
    };
    // One probe a little before where the list's mean density puts the
    // target, then a few integers on: an even list is read in one probe.
    if (c.density && target > lowValue) {
        const uint64_t estimate = (static_cast<uint64_t>(target - lowValue) * c.density) >> 16;
        if (estimate > 4 && estimate - 4 < static_cast<uint64_t>(high - low)) {
            const uint8_t* probe = integerFrom(low + (estimate - 4));
            if (probe < high) {
                uint32_t v = 0;
                const uint32_t used = decodeListInteger(probe, end, &v);
                if (narrow(probe, v, used)) {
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
        const uint8_t* probe = integerFrom(low + offset);
        if (probe >= high) {
            probe = integerFrom(low + span / 2);
            if (probe >= high)
                break;
        }
        uint32_t v = 0;
        const uint32_t used = decodeListInteger(probe, end, &v);
        narrow(probe, v, used);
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
    ListSide x = sideOf(l);
    ListSide y = sideOf(r);
    if (x.value != a || y.value != b)
        return;
    while (x.value != y.value) {
        ListSide& behind = x.value < y.value ? x : y;
        ListSide& ahead = x.value < y.value ? y : x;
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
    const uint32_t target = static_cast<uint32_t>(n);
    ListSide x = sideOf(l);
    ListSide y = sideOf(r);
    *handled = true;
    const uint32_t total = static_cast<uint32_t>(m_total);
    // Moves one side up to goal: 0 there, 1 at the end of the entries, 2 a
    // list that does not ascend.
    auto advance = [&](ListSide & side, uint32_t goal) __attribute__((always_inline))->int {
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
