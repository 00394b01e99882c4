// Moving through the text: going to a position or a page number, turning by
// lines and screens, scrolling and showing a range, and the screens made
// ready next to the current one. Text is only ever laid out forwards, so a
// step back lays out from a point known to lie before the target and walks
// forward line by line. Every such walk ends when a step no longer moves the
// start, so a page whose line starts do not advance cannot hold it forever.

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"

#include <algorithm>
#include <vector>

namespace {

// How far back the line search lays out from a restart point.
constexpr uint32_t kPreviousLineReach = 4096;

struct LineSpan {
    uint32_t start;
    int32_t height;
};

// The line runs of the backward search lay out records that are never
// stored: the end of the text they meet is not where the last page starts.
class LastPageKeeper {
public:
    LastPageKeeper(int32_t& number, uint32_t& start)
        : m_number(number), m_start(start), m_savedNumber(number), m_savedStart(start) {}
    ~LastPageKeeper() {
        m_number = m_savedNumber;
        m_start = m_savedStart;
    }
    LastPageKeeper(const LastPageKeeper&) = delete;
    LastPageKeeper& operator=(const LastPageKeeper&) = delete;

private:
    int32_t& m_number;
    uint32_t& m_start;
    int32_t m_savedNumber;
    uint32_t m_savedStart;
};

} // namespace

// ---- helpers --------------------------------------------------------------

PageRecord* LayoutContext::stepOneLine(uint32_t position) {
    PageRecord* next = findPageRecord(position, 1);
    if (!next) {
        if (!layoutNextPage(position, true))
            return nullptr;
        next = findPageRecord(position, 1);
    }
    return next && next->start > position ? next : nullptr;
}

PageRecord* LayoutContext::previousScreenRecord(uint32_t position) {
    if (m_firstValid && position <= m_firstRecord.start)
        return &m_firstRecord;
    return findPageRecord(position, -2);
}

bool LayoutContext::layoutFromRestartPoint(uint32_t from, uint32_t before, PageRecord& record) {
    BookSource* book = bookSource();
    const int32_t restart = book && from < before
                                ? book->findBreakPosition(static_cast<int32_t>(from),
                                                          static_cast<int32_t>(before), true)
                                : -1;
    const bool atRestart = restart >= 0 && static_cast<uint32_t>(restart) >= from &&
                           static_cast<uint32_t>(restart) < before;
    PagePair pair{-1, atRestart ? static_cast<uint32_t>(restart) : from};
    return layoutPage(pair, record, atRestart ? 0 : 1);
}

// ---- going to a place -----------------------------------------------------

bool LayoutContext::goToPositionWith(uint32_t position, bool forced) {
    const uint32_t length = textLength();
    PagePair pair{-1, position};
    if ((forced ? position > length : position >= length) ||
        !ensurePageRecord(pair, forced ? 1 : 0)) {
        showCurrentScreen();
        return false;
    }
    PageRecord* record = recordFor(pair.start);
    if (!record) {
        showCurrentScreen();
        return false;
    }
    setScreenState(m_currentPosition, kScreenHidden);
    hideOtherScreens(record->start);
    m_currentPosition = record->start;
    m_listener->positionChanged();
    return true;
}

bool LayoutContext::goToPosition(uint32_t position) {
    return goToPositionWith(position, false);
}

bool LayoutContext::goToPositionForced(uint32_t position) {
    return goToPositionWith(position, true);
}

bool LayoutContext::goToPageNumber(int32_t n) {
    setScreenState(m_currentPosition, kScreenHidden);
    if (!m_firstValid && !firstPageSearch(m_firstRecord)) {
        showCurrentScreen();
        return false;
    }
    const uint32_t wanted = static_cast<uint32_t>(n);
    // The estimate in 64 bits: a number from a script or the host may be
    // anything, and one that reaches past the text asks for its end.
    if (wanted > 1 && n != -1) {
        const uint64_t estimate =
            m_firstRecord.start + (static_cast<uint64_t>(wanted) - 1) * charsPerPage();
        if (estimate >= textLength())
            n = -1;
    }
    bool ok = true;
    if (static_cast<uint32_t>(n) <= 1) {
        m_currentPosition = m_firstRecord.start;
    } else if (static_cast<uint32_t>(n) < static_cast<uint32_t>(m_lastPageNumber)) {
        PagePair pair{n, pageStartEstimate(n)};
        PageRecord record;
        ok = layoutPage(pair, record, 1) && storePageRecord(record);
        if (ok)
            m_currentPosition = pair.start;
    } else if (m_lastPageNumber != -1) {
        PagePair pair{m_lastPageNumber, m_lastPageStart};
        ok = ensurePageRecord(pair, 0);
        PageRecord* last = ok ? recordFor(m_lastPageStart) : nullptr;
        ok = last != nullptr;
        if (ok)
            m_currentPosition = last->start;
    } else {
        PageRecord end;
        end.start = textLength();
        end.pageNumber = estimatePageNumber(end.start);
        PageRecord* before = nullptr;
        ok = layoutPreviousScreen(end, &before);
        if (ok)
            m_currentPosition = before->start;
    }
    if (!ok) {
        showCurrentScreen();
        return false;
    }
    m_listener->positionChanged();
    return true;
}

bool LayoutContext::showLocationRecord(const PagePair& location) {
    // A location without a stream: a cached page, else the page laid out at
    // the stored start.
    ByteStream none;
    return restoreViewState(location, none);
}

// ---- turning --------------------------------------------------------------

bool LayoutContext::turnPage(uint32_t position, int32_t type, int32_t linkDirection) {
    if (!canMove(type)) {
        showCurrentScreen();
        return false;
    }
    setScreenState(m_currentPosition, kScreenHidden);
    if (PageRecord* current = currentPageRecord())
        current->selectedHotspot = -1;

    bool ok = true;
    if (PageRecord* known = findPageRecord(position, type)) {
        m_currentPosition = known->start;
        known->selectedHotspot = -1;
    } else if (type == 1) {
        PageRecord* next = stepOneLine(position);
        ok = next != nullptr;
        if (ok)
            m_currentPosition = next->start;
    } else if (type == 3) {
        uint32_t reached = position;
        for (int i = 0; i < 3 && ok; ++i) {
            PageRecord* next = stepOneLine(reached);
            ok = next != nullptr;
            if (ok)
                reached = next->start;
        }
        if (ok)
            m_currentPosition = reached;
    } else if (type == 2) {
        ScreenLayout spare;
        spare.pageRecord = findPageRecord(position, 0);
        if (spare.pageRecord) {
            PageRecord next;
            bool moreText = false;
            bool passedTopBreak = false;
            if (layoutScreen(spare, next, moreText, passedTopBreak, 0)) {
                const uint32_t start = next.start;
                if (moreText && start > position && storePageRecord(next)) {
                    m_currentPosition = start;
                } else {
                    m_lastPageNumber = spare.pageRecord->pageNumber;
                    m_lastPageStart = spare.pageRecord->start;
                    ok = false;
                }
            }
            spare.reset();
        }
        rewindTokenizer();
    } else if (type == -1 || type == -3 || type == -2) {
        PageRecord* current = currentPageRecord();
        PageRecord* previous = nullptr;
        bool boundary = false;
        ok = current != nullptr;
        if (ok && type != -2 && findPreviousPage(*current, &previous, boundary)) {
            ok = !boundary;
            uint32_t reached = previous->start;
            for (int i = 1; i < 3 && ok && type == -3; ++i) {
                PageRecord* back = findPageRecord(reached, -1);
                if (!back || back->start >= reached) {
                    PageRecord* found = nullptr;
                    PageRecord* at = recordFor(reached);
                    if (!at || !findPreviousPage(*at, &found, boundary) || boundary ||
                        found->start >= reached)
                        break;
                    back = found;
                }
                reached = back->start;
            }
            if (ok)
                m_currentPosition = reached;
        } else if (ok) {
            PageRecord* before = nullptr;
            ok = layoutPreviousScreen(*current, &before);
            if (ok)
                m_currentPosition = before->start;
        }
    } else {
        ok = false;
    }
    if (!ok) {
        showCurrentScreen();
        return false;
    }
    if (linkDirection != 255) {
        if (PageRecord* reached = findPageRecord(position, type))
            reached->linkDirection = linkDirection;
    }
    if (PageRecord* current = currentPageRecord())
        current->selectedHotspot = -1;
    return true;
}

bool LayoutContext::turnPageAndNotify(uint32_t position, int32_t type, int32_t linkDirection) {
    if (!turnPage(position, type, linkDirection))
        return false;
    m_listener->positionChanged();
    return true;
}

// ---- scrolling and ranges -------------------------------------------------

bool LayoutContext::scrollTo(int32_t offset, int32_t direction) {
    PageRecord* current = currentPageRecord();
    PageRecord* target = current ? findPageRecord(current->start, direction) : nullptr;
    if (!canMove(2) || !target) {
        showCurrentScreen();
        return false;
    }
    const uint32_t screenStart = target->start;
    ScreenLayout* screen = nullptr;
    if (!screenForPosition(0, screenStart, &screen))
        screen = layoutScreenAtStart(screenStart);
    if (!screen) {
        showCurrentScreen();
        return false;
    }
    uint32_t wanted = screenStart;
    bool screenStep = true;
    for (DisplayListMark mark(&screen->list); !mark.atEnd(); mark.next()) {
        if (mark.currentKind() != kDisplayLineRecord)
            continue;
        const LineRecord* line = mark.entryOf<LineRecord>();
        if (line && static_cast<int64_t>(line->y) - m_viewRect.y >= offset) {
            if (mark.currentPosition() >= screenStart) {
                wanted = mark.currentPosition();
                screenStep = false;
            }
            break;
        }
    }
    setScreenState(m_currentPosition, kScreenHidden);
    uint32_t reached = screenStart;
    if (screenStep) {
        PageRecord* next = findPageRecord(screenStart, 2);
        if (!next) {
            showCurrentScreen();
            return false;
        }
        reached = next->start;
    } else {
        while (reached < wanted) {
            PageRecord* next = stepOneLine(reached);
            if (!next)
                break;
            reached = next->start;
        }
    }
    m_currentPosition = reached;
    m_listener->positionChanged();
    return true;
}

bool LayoutContext::showRange(uint32_t start, uint32_t end) {
    ensureCurrentScreen();
    PageRecord* current = currentPageRecord();
    if (!current)
        return false;
    const uint32_t s0 = current->start;
    uint32_t r = s0;
    // -1: the end of the screen is not known.
    int64_t e = current->contentEnd == ~0u ? -1 : int64_t{current->contentEnd};
    if (e < 0 || e >= end)
        return true;
    setScreenState(m_currentPosition, kScreenHidden);
    int32_t step = 2;
    bool stepped = false;
    while (r < start && (e < end || r == s0 || step == 2)) {
        if (step == 2 && e >= start) {
            if (stepped) {
                if (PageRecord* back = previousScreenRecord(r))
                    r = back->start;
            }
            step = 1;
        }
        const uint32_t from = r;
        if (!turnPage(r, step, 255)) {
            showCurrentScreen();
            return false;
        }
        stepped = true;
        r = currentPosition();
        ScreenLayout* screen = nullptr;
        if (!screenForPosition(0, r, &screen))
            layoutScreenAtStart(r);
        if (PageRecord* next = findPageRecord(m_currentPosition, 2))
            e = next->start;
        else if (PageRecord* now = currentPageRecord())
            e = now->contentEnd == ~0u ? -1 : int64_t{now->contentEnd};
        else
            e = -1;
        if (r <= from)
            break;
    }
    if (PageRecord* now = currentPageRecord())
        m_currentPosition = now->start;
    m_listener->positionChanged();
    return true;
}

// ---- screens --------------------------------------------------------------

bool LayoutContext::layoutScreenAt(int32_t direction, ScreenLayout** out) {
    *out = nullptr;
    PageRecord* current = currentPageRecord();
    if (!current)
        return false;
    const uint32_t from = current->start;
    if (screenForPosition(direction, from, out))
        return true;
    PageRecord* target = findPageRecord(from, direction);
    if (!target)
        return false;
    const uint32_t t = target->start;
    ScreenLayout* screen = nullptr;
    if (!screenForPosition(0, t, &screen) && !layoutScreenAtStart(t))
        return false;
    if (!screenForPosition(direction, t, &screen))
        return false;
    // Rendered into the screen's bitmap only: showing it is the caller's.
    drawScreen(screen->pageStart(), nullptr, false);
    *out = screen;
    return true;
}

bool LayoutContext::ensureCurrentScreen() {
    PageRecord* current = currentPageRecord();
    if (!current)
        return false;
    ScreenLayout* screen = nullptr;
    if (current->contentEnd != ~0u || screenForPosition(0, current->start, &screen))
        return true;
    return layoutScreenAtStart(current->start) != nullptr;
}

bool LayoutContext::prepareScreen(int32_t direction) {
    PageRecord* current = currentPageRecord();
    if (!current)
        return false;
    const uint32_t from = current->start;
    uint32_t target = from;
    ScreenLayout* screen = nullptr;
    if (direction == 2) {
        if (!screenForPosition(0, from, &screen) && !layoutScreenAtStart(from))
            return false;
        PageRecord* next = findPageRecord(from, 2);
        if (!next)
            return false;
        target = next->start;
    } else if (direction == -2) {
        PageRecord* before = findPageRecord(from, -2);
        if (!before && !layoutPreviousScreen(*current, &before))
            return false;
        target = before->start;
    } else if (direction != 0) {
        return false;
    }
    if (screenForPosition(0, target, &screen))
        return true;
    return layoutScreenAtStart(target) != nullptr;
}

bool LayoutContext::currentScreenEndsWithBreak() {
    ScreenLayout* screen = nullptr;
    if (!screenForPosition(0, m_currentPosition, &screen) || screen->list.entryCount() == 0)
        return false;
    DisplayListMark last(&screen->list);
    for (DisplayListMark mark(&screen->list); !mark.atEnd(); mark.next())
        last = mark;
    if (last.currentKind() != kDisplayBreakItem)
        return false;
    const BreakItem* item = last.entryOf<BreakItem>();
    return item && item->type == BreakItem::kPageBreak;
}

// ---- the backward searches ------------------------------------------------

bool LayoutContext::findPreviousPage(PageRecord& record, PageRecord** previous, bool& boundary) {
    *previous = nullptr;
    boundary = false;
    if (!m_firstValid && !firstPageSearch(m_firstRecord))
        return false;
    const uint32_t q = record.start;
    if (q <= m_firstRecord.start)
        return false;

    uint32_t s = 0;
    bool known = false;
    if (PageRecord* linked = findPageRecord(q, -2)) {
        if (linked->start < q) {
            s = linked->start;
            known = true;
        }
    }
    if (!known) {
        s = m_firstRecord.start;
        for (uint32_t i = 0; i < m_cache.count(); ++i) {
            const uint32_t start = m_cache.at(i).start;
            if (start < q && start > s)
                s = start;
        }
    }
    if (q - s > kPreviousLineReach) {
        PageRecord fresh;
        if (!layoutFromRestartPoint(q - kPreviousLineReach, q, fresh))
            return false;
        s = fresh.start;
        if (s >= q || !storePageRecord(fresh))
            return false;
    }
    if (s >= q)
        return false;
    while (s < q) {
        PageRecord* next = stepOneLine(s);
        if (!next)
            return false;
        s = next->start;
    }
    PageRecord* from = s <= m_firstRecord.start ? &m_firstRecord : findPageRecord(s, -1);
    if (!from)
        return false;
    *previous = from;
    boundary = !noBoundaryBetween(q, from->start);
    return true;
}

bool LayoutContext::layoutPreviousScreen(PageRecord& record, PageRecord** out) {
    *out = nullptr;
    if (!m_firstValid && !firstPageSearch(m_firstRecord))
        return false;
    const uint32_t c = record.start;
    const int32_t endPageNumber = record.pageNumber;
    const uint64_t reach = uint64_t{charsPerPage()} * 4;
    uint32_t s = reach < c ? static_cast<uint32_t>(c - reach) : 0;
    s = std::max(s, m_firstRecord.start);

    LastPageKeeper keeper(m_lastPageNumber, m_lastPageStart);
    PageRecord first;
    if (!layoutFromRestartPoint(s, c, first) || first.start >= c)
        return false;

    // One line of the first column at line into a spare screen; next gets
    // the record of the line after it.
    const auto layOutLine = [this](PageRecord& line, PageRecord& next, int32_t& height,
                                   bool& moreText, bool& passedTopBreak) {
        ScreenLayout spare;
        spare.pageRecord = &line;
        const bool ok = layoutScreen(spare, next, moreText, passedTopBreak, 1);
        rewindTokenizer();
        height = spare.contentHeight;
        spare.reset();
        return ok;
    };

    // One list of {start, height} per column, filled in turn.
    const uint32_t columns = std::max<uint32_t>(m_columnCount, 1);
    std::vector<std::vector<LineSpan>> lists(1);
    {
        PageRecord line;
        if (!line.copyFrom(first))
            return false;
        bool lastEndedAtBreak = false;
        for (;;) {
            PageRecord next;
            bool moreText = false;
            bool passedTopBreak = false;
            int32_t height = 0;
            if (!layOutLine(line, next, height, moreText, passedTopBreak))
                return false;
            if (height > 0 && (lastEndedAtBreak || passedTopBreak) && !lists.back().empty()) {
                if (lists.size() < columns) {
                    lists.emplace_back();
                } else {
                    std::vector<LineSpan> reused = std::move(lists.front());
                    reused.clear();
                    lists.erase(lists.begin());
                    lists.push_back(std::move(reused));
                }
            }
            lists.back().push_back(LineSpan{line.start, height});
            if (!moreText || next.start <= line.start || next.start >= c)
                break;
            lastEndedAtBreak = next.hardBreak != 0;
            line = std::move(next);
        }
    }

    int32_t available = m_viewRect.height;
    if (m_marginMode != kNoMargins)
        available -= m_marginTop + m_marginBottom;
    uint32_t previousStart = c;
    uint32_t used = 1;
    for (size_t li = lists.size(); li-- > 0 && used <= columns;) {
        const std::vector<LineSpan>& list = lists[li];
        int64_t sum = 0;
        for (size_t pi = list.size(); pi-- > 0;) {
            sum += list[pi].height;
            if (sum > available && pi + 1 != list.size()) {
                if (++used > columns)
                    break;
                sum = list[pi].height;
            }
            previousStart = list[pi].start;
        }
        if (used <= columns && !list.empty())
            ++used;
    }

    PageRecord result;
    if (first.start == previousStart) {
        if (!result.copyFrom(first))
            return false;
    } else {
        PageRecord line;
        if (!line.copyFrom(first))
            return false;
        for (;;) {
            PageRecord next;
            bool moreText = false;
            bool passedTopBreak = false;
            int32_t height = 0;
            const bool ok = layOutLine(line, next, height, moreText, passedTopBreak);
            if (!ok || !moreText || next.start <= line.start || next.start > previousStart)
                return false;
            if (next.start == previousStart) {
                result = std::move(next);
                break;
            }
            line = std::move(next);
        }
        result.pageNumber = endPageNumber <= 1 ? 1 : endPageNumber - 1;
    }
    // Stored even when it is the first page, so that the -2 step from c
    // finds it (a lookup that reaches the first page's start gives the
    // first record itself).
    result.linkEnd = c;
    result.linkDirection = -2;
    result.oneWay = 1;
    result.contentEnd = ~0u;
    const uint32_t start = result.start;
    if (!storePageRecord(result))
        return false;
    *out = recordFor(start);
    if (*out)
        stamp(**out);
    return *out != nullptr;
}
