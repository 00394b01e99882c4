/*
 * Holds an area as nothing, one rectangle or a list of them, and copies, measures, hit-tests,
 * draws and combines such areas. m_kind tells which form holds, and the readers check it before
 * they touch m_rect or m_list. symmetricDifference sorts the rectangles of two regions into rows
 * and hands each row to emitOddRuns, which gathers the result in a SegmentedArrayHolder. Sums of a
 * start and a length are made in 64 bits, so that rectangles near the ends of the 32-bit range do
 * not overflow. m_bounds is kept apart from the rectangles: bounds() computes its answer without
 * it, while hitTest and draw use it.
 */
#include "bookengine/layout/RectRegion.h"

#include "bookengine/base/WideString.h"
#include "bookengine/layout/Window.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <new>

namespace {

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(value, INT32_MIN), INT32_MAX));
}

int64_t endOf(int32_t start, int32_t length) {
    return int64_t{start} + length;
}

// The rectangle grown by margin on every side contains the point.
bool insideGrown(const Rect& rect, int32_t margin, const Point& point) {
    // The far edges are exclusive: x 10 with width 5 and margin 0 holds 10 to 14, and margin 2
    // makes it 8 to 16.
    return int64_t{rect.x} - margin <= point.x && point.x < endOf(rect.x, rect.width) + margin &&
           int64_t{rect.y} - margin <= point.y && point.y < endOf(rect.y, rect.height) + margin;
}

template <class T> std::unique_ptr<T[]> newBuffer(size_t n) {
    // Gives null when memory runs out instead of throwing, so callers must test it.
    return std::unique_ptr<T[]>(new (std::nothrow) T[n == 0 ? 1 : n]);
}

int compareValues(int32_t a, int32_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Emits the parts of one row (rectangles of one y and height) covered an odd
// number of times, as maximal runs.
bool emitOddRuns(const Rect* row, uint32_t count, int64_t* edges, SegmentedArrayHolder& out) {
    // edges needs room for two values per rectangle. Sorted, each edge flips the coverage between
    // even and odd: 0-10 and 5-15 have the edges 0, 5, 10, 15 and give the runs 0-5 and 10-15.
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        edges[n++] = row[i].x;
        edges[n++] = endOf(row[i].x, row[i].width);
    }
    std::sort(edges, edges + n);
    bool odd = false;
    int64_t runStart = 0;
    for (uint32_t i = 0; i < n;) {
        const int64_t at = edges[i];
        uint32_t same = 0;
        while (i < n && edges[i] == at) {
            ++same;
            ++i;
        }
        // Rectangles that touch merge this way: 0-5 and 5-10 meet in two edges at 5, and one run
        // 0-10 comes out.
        if ((same & 1) == 0)
            continue; // every edge here is matched by another: coverage parity holds
        odd = !odd;
        if (odd) {
            runStart = at;
        } else if (runStart <= INT32_MAX) {
            // Reached for runs whose start fits an int32_t; a longer width than fits is cut to the
            // largest value.
            const Rect run{static_cast<int32_t>(runStart), row[0].y, clampToInt32(at - runStart),
                           row[0].height};
            if (!out.append(run))
                return false;
        }
    }
    return true;
}

} // namespace

bool SegmentedArrayHolder::append(const Rect& rect) {
    // The list is made with the first rectangle, so a result without any costs no allocation.
    if (!m_list) {
        m_list.reset(new (std::nothrow) RectList());
        if (!m_list)
            return false;
    }
    return m_list->append(rect) >= 0;
}

int compareRects(const Rect& a, const Rect& b) {
    // y and height are compared first, which puts the rectangles of one row next to each other, as
    // symmetricDifference needs.
    if (a.y != b.y)
        return compareValues(a.y, b.y);
    if (a.height != b.height)
        return compareValues(a.height, b.height);
    if (a.x != b.x)
        return compareValues(a.x, b.x);
    return compareValues(a.width, b.width);
}

RectRegion::RectRegion(const RectRegion& other) {
    // A constructor has no result to hand on; if the copy fails, the region is left empty.
    assign(other);
}

RectRegion& RectRegion::operator=(const RectRegion& other) {
    assign(other);
    return *this;
}

bool RectRegion::assign(const RectRegion& other) {
    if (&other == this)
        return true;
    // The list is copied before any field changes. If that fails, this region does not keep its
    // old content but becomes empty, without flags, link or object.
    std::unique_ptr<RectList> list;
    if (other.m_list) {
        list.reset(new (std::nothrow) RectList());
        if (!list || !list->assign(*other.m_list)) {
            reset();
            m_flags = 0;
            m_link.release();
            m_object.release();
            return false;
        }
    }
    m_bounds = other.m_bounds;
    m_kind = other.m_kind;
    m_flags = other.m_flags;
    m_rect = other.m_rect;
    m_list = std::move(list);
    m_link = other.m_link;
    m_object = other.m_object;
    return true;
}

void RectRegion::reset() {
    m_bounds = kEmptyBounds;
    m_kind = kEmpty;
    m_list.reset();
}

void RectRegion::setRect(const Rect& rect) {
    // m_bounds is not touched here or in setRectList.
    m_kind = kSingle;
    m_rect = rect;
    m_list.reset();
}

void RectRegion::setRectList(std::unique_ptr<RectList> list) {
    m_kind = kList;
    m_list = std::move(list);
}

void RectRegion::moveInto(RectRegion& other) {
    if (&other == this)
        return;
    other.m_bounds = m_bounds;
    other.m_kind = m_kind;
    other.m_flags = m_flags;
    other.m_link = std::move(m_link);
    other.m_object = std::move(m_object);
    other.m_rect = m_rect;
    // The list is handed over, not copied; a list region moved from keeps its kind but counts no
    // rectangles, which is why the readers test m_list too.
    other.m_list = std::move(m_list);
}

Rect RectRegion::bounds() const {
    Rect united;
    if (m_kind == kSingle)
        return m_rect;
    if (m_kind == kList && m_list)
        for (uint32_t i = 0; i < m_list->count(); ++i)
            united.unite(m_list->at(i));
    return united;
}

uint32_t RectRegion::rectCount() const {
    if (m_kind == kSingle)
        return 1;
    return m_list ? m_list->count() : 0;
}

uint32_t RectRegion::rects(const Rect** out, uint32_t capacity) const {
    if (m_kind == kSingle) {
        if (capacity == 0)
            return 0;
        out[0] = &m_rect;
        return 1;
    }
    const uint32_t n = std::min(rectCount(), capacity);
    // The pointers lead into this region and hold until its rectangles change. Without a list the
    // count is 0, so m_list is not followed.
    for (uint32_t i = 0; i < n; ++i)
        out[i] = &m_list->at(i);
    return n;
}

bool RectRegion::rectangles(RectList& out) const {
    if (m_kind == kSingle)
        return out.append(m_rect) >= 0;
    const uint32_t n = rectCount();
    for (uint32_t i = 0; i < n; ++i)
        if (out.append(m_list->at(i)) < 0)
            return false;
    return true;
}

Point RectRegion::endPoint() const {
    const Rect* last = nullptr;
    if (m_kind == kSingle)
        last = &m_rect;
    else if (m_kind == kList && m_list && m_list->count() > 0)
        last = m_list->last();
    if (!last)
        return Point{};
    // The last point inside, not the edge after it: x 10 with width 5 gives 14.
    return Point{clampToInt32(endOf(last->x, last->width) - 1),
                 clampToInt32(endOf(last->y, last->height) - 1)};
}

bool RectRegion::hitTest(int32_t margin, const Point& point) const {
    // The bounds are tested without the margin, so the margin widens the rectangles just as far as
    // m_bounds reaches.
    if (!insideGrown(m_bounds, 0, point))
        return false;
    if (m_kind == kSingle)
        return insideGrown(m_rect, margin, point);
    if (m_kind != kList || !m_list)
        return false;
    for (uint32_t i = 0; i < m_list->count(); ++i)
        if (insideGrown(m_list->at(i), margin, point))
            return true;
    return false;
}

bool RectRegion::linkText(WideString& out) const {
    if (!m_link || m_link->text.isEmpty())
        return false;
    return out.assign(m_link->text);
}

void RectRegion::draw(Window* window, bool highlighted) const {
    // Both states are the same inverting fill: on and off alternate.
    (void)highlighted;
    if (!window)
        return;
    if (m_kind == kSingle) {
        window->fillRegion(&m_rect, 1, m_bounds);
        return;
    }
    if (m_kind != kList || !m_list)
        return;
    // The list's blocks are handed over run by run; each run is contiguous.
    for (uint32_t i = 0, n = 0; i < m_list->count(); i += n) {
        const Rect* run = m_list->runAt(i, &n);
        window->fillRegion(run, n, m_bounds);
    }
}

bool RectRegion::symmetricDifference(const RectRegion& first, const RectRegion& second,
                                     RectRegion& result) {
    // With one side empty the answer is a full copy of the other, its bounds, flags and link
    // included.
    if (second.rectCount() == 0)
        return result.assign(first);
    if (first.rectCount() == 0)
        return result.assign(second);

    const uint32_t total = first.rectCount() + second.rectCount();
    auto all = newBuffer<Rect>(total);
    auto edges = newBuffer<int64_t>(size_t{total} * 2);
    if (!all || !edges)
        return false;
    uint32_t count = 0;
    for (const RectRegion* region : {&first, &second})
        for (uint32_t i = 0; i < region->rectCount(); ++i) {
            const Rect& rect = region->m_kind == kSingle ? region->m_rect : region->m_list->at(i);
            // Empty rectangles cover nothing and are left out; if none remain, the result is an
            // empty region.
            if (!rect.isEmpty())
                all[count++] = rect;
        }
    std::sort(all.get(), all.get() + count,
              [](const Rect& a, const Rect& b) { return compareRects(a, b) < 0; });

    SegmentedArrayHolder out;
    for (uint32_t start = 0; start < count;) {
        uint32_t end = start + 1;
        // A row takes rectangles with the same y and the same height. Those that overlap but
        // differ in either are not cut against each other; both stay whole.
        while (end < count && all[end].y == all[start].y && all[end].height == all[start].height)
            ++end;
        if (!emitOddRuns(all.get() + start, end - start, edges.get(), out))
            return false;
        start = end;
    }

    // Built apart and moved at the end, so result may be one of the two inputs, and a failure in
    // the row work leaves it unchanged.
    RectRegion difference;
    if (out.count() > 0)
        difference.setRectList(out.take());
    difference.moveInto(result);
    return true;
}
