// Moving through the text: going to a position or a page number, turning by
// lines and screens, scrolling and showing a range, and the screens made
// ready next to the current one. Text is only ever laid out forwards, so a
// step back lays out from a point known to lie before the target and walks
// forward line by line. Every such walk ends when a step no longer moves the
// start, so a page whose line starts do not advance cannot hold it forever.

#include "bookengine/layout/LayoutNavigation.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"

#include <algorithm>
#include <vector>

namespace {

// How far back the line search lays out from a restart point.
constexpr uint32_t kPreviousLineReach = 4096;

// One laid-out line as layoutPreviousScreen remembers it: the text position where it starts and
// its height. The full record is not kept, so the chosen line has to be laid out again later.
struct LineSpan {
    uint32_t start;
    int32_t height;
};

// The line runs of the backward search lay out records that are never
// stored: the end of the text they meet is not where the last page starts.
class LastPageKeeper {
public:
    explicit LastPageKeeper(PageRecordCache& records)
        : m_records(records), m_savedNumber(records.lastPageNumber()),
          m_savedStart(records.lastPageStart()) {}
    // Restoring in the destructor covers the early returns of the search as well as its normal
    // end.
    ~LastPageKeeper() { m_records.setLastPage(m_savedNumber, m_savedStart); }
    LastPageKeeper(const LastPageKeeper&) = delete;
    LastPageKeeper& operator=(const LastPageKeeper&) = delete;

private:
    PageRecordCache& m_records;
    int32_t m_savedNumber;
    uint32_t m_savedStart;
};

} // namespace

// ---- helpers --------------------------------------------------------------

PageRecord* LayoutNavigation::stepOneLine(uint32_t position) {
    // Asks the cache first, lays out the next line if the cache has no answer, then asks again. A
    // record that does not start after position is turned into null, and this is what lets the
    // loops built on this method end. Callers carry on with the start they read from the record,
    // not with the pointer.
    PageRecord* next = m_context.findPageRecord(position, PageStep::kLineForward);
    if (!next) {
        if (!m_context.layoutNextPage(position, true))
            return nullptr;
        next = m_context.findPageRecord(position, PageStep::kLineForward);
    }
    return next && next->start > position ? next : nullptr;
}

PageRecord* LayoutNavigation::previousScreenRecord(uint32_t position) {
    // Nothing comes before the first page, so a position at or before its start gets the first
    // record itself. Further on, the result can be null when no earlier screen is known.
    if (m_context.firstRecordValid() && position <= m_context.firstRecord().start)
        return &m_context.firstRecord();
    return m_context.findPageRecord(position, PageStep::kScreenBack);
}

bool LayoutNavigation::layoutFromRestartPoint(uint32_t from, uint32_t before, PageRecord& record) {
    BookSource* book = m_context.bookSource();
    // A break position is accepted if it lies in from..before, with before excluded. For 1000 and
    // 5096, a break at 1200 is used, while -1 or 6000 falls back to laying out at 1000. The
    // record's start can still differ from the place asked for, so both callers check that it lies
    // before their target.
    const int32_t restart = book && from < before
                                ? book->findBreakPosition(static_cast<int32_t>(from),
                                                          static_cast<int32_t>(before), true)
                                : -1;
    const bool atRestart = restart >= 0 && static_cast<uint32_t>(restart) >= from &&
                           static_cast<uint32_t>(restart) < before;
    PagePair pair{-1, atRestart ? static_cast<uint32_t>(restart) : from};
    return m_context.layoutPage(pair, record, atRestart ? 0 : 1);
}

// ---- going to a place -----------------------------------------------------

bool LayoutNavigation::goToPositionWith(uint32_t position, bool forced) {
    const uint32_t length = m_context.textLength();
    PagePair pair{-1, position};
    // The forced variant also accepts the very end of the text: with length 1000, position 1000
    // passes when forced and fails otherwise, while 999 passes the test in both. A refusal leaves
    // the current position alone and shows the current screen again.
    if ((forced ? position > length : position >= length) ||
        !m_context.ensurePageRecord(pair, forced ? 1 : 0)) {
        m_context.showCurrentScreen();
        return false;
    }
    PageRecord* record = m_context.records().match(pair.start, PageStep::kSame);
    if (!record) {
        m_context.showCurrentScreen();
        return false;
    }
    // The old screen is hidden before the position moves, and the listener is told last, when it
    // can already read the new position.
    m_context.setScreenState(m_context.shownPosition(), kScreenHidden);
    m_context.hideOtherScreens(record->start);
    m_context.setCurrentPosition(record->start);
    m_context.listener().positionChanged();
    return true;
}

bool LayoutNavigation::goToPosition(uint32_t position) {
    return goToPositionWith(position, false);
}

bool LayoutNavigation::goToPositionForced(uint32_t position) {
    return goToPositionWith(position, true);
}

// Sorts n into four cases: the first page, a page before the known last one, the known last page,
// and the end of a text whose last page is not known yet. The screen is hidden up front, so a
// failure has to show it again.
bool LayoutNavigation::goToPageNumber(int32_t n) {
    m_context.setScreenState(m_context.shownPosition(), kScreenHidden);
    if (!m_context.firstRecordValid() &&
        !m_context.runs().firstPageSearch(m_context.firstRecord())) {
        m_context.showCurrentScreen();
        return false;
    }
    const uint32_t wanted = static_cast<uint32_t>(n);
    // The estimate in 64 bits: a number from a script or the host may be
    // anything, and one that reaches past the text asks for its end.
    if (wanted > 1 && n != -1) {
        // With the first page at 0 and 2000 characters per page, page 5 is estimated at 8000; in a
        // text of 7500 that turns n into -1, the request for the last page. A negative n other
        // than -1 becomes a huge unsigned number and normally ends the same way.
        const uint64_t estimate = m_context.firstRecord().start +
                                  (static_cast<uint64_t>(wanted) - 1) * m_context.charsPerPage();
        if (estimate >= m_context.textLength())
            n = -1;
    }
    bool ok = true;
    // The unsigned comparisons carry the special values. 0 and 1 mean the first page, and -1
    // becomes the largest number, so it falls through to the last page. An unknown last page is
    // also -1, so an ordinary n then compares as smaller and is laid out at its estimated start.
    if (static_cast<uint32_t>(n) <= 1) {
        m_context.setCurrentPosition(m_context.firstRecord().start);
    } else if (static_cast<uint32_t>(n) < static_cast<uint32_t>(m_context.lastPageNumber())) {
        PagePair pair{n, m_context.pageStartEstimate(n)};
        PageRecord record;
        ok = m_context.layoutPage(pair, record, 1) && m_context.storePageRecord(record);
        if (ok)
            m_context.setCurrentPosition(pair.start);
    } else if (m_context.lastPageNumber() != -1) {
        PagePair pair{m_context.lastPageNumber(), m_context.lastPageStart()};
        ok = m_context.ensurePageRecord(pair, 0);
        PageRecord* last =
            ok ? m_context.records().match(m_context.lastPageStart(), PageStep::kSame) : nullptr;
        ok = last != nullptr;
        if (ok)
            m_context.setCurrentPosition(last->start);
    } else {
        PageRecord end;
        end.start = m_context.textLength();
        end.pageNumber = m_context.estimatePageNumber(end.start);
        PageRecord* before = nullptr;
        ok = layoutPreviousScreen(end, &before);
        if (ok)
            m_context.setCurrentPosition(before->start);
    }
    if (!ok) {
        m_context.showCurrentScreen();
        return false;
    }
    m_context.listener().positionChanged();
    return true;
}

bool LayoutNavigation::showLocationRecord(const PagePair& location) {
    // A location without a stream: a cached page, else the page laid out at
    // the stored start.
    ByteStream none;
    return m_context.restoreViewState(location, none);
}

// ---- turning --------------------------------------------------------------

bool LayoutNavigation::turnPage(uint32_t position, int32_t type, int32_t linkDirection) {
    // Moves the current position by one step without telling the listener, which lets showRange
    // take many steps and report once. A step already in the cache is used directly; otherwise
    // each type does its own layout work. Refusals and failed steps show the current screen again.
    if (!m_context.canMove(type)) {
        m_context.showCurrentScreen();
        return false;
    }
    m_context.setScreenState(m_context.shownPosition(), kScreenHidden);
    // Clears the selection on the page being left, so coming back to it does not bring back an old
    // highlight; the page reached is cleared at the end.
    if (PageRecord* current = m_context.currentPageRecord())
        current->selectedHotspot = -1;

    bool ok = true;
    if (PageRecord* known = m_context.findPageRecord(position, type)) {
        m_context.setCurrentPosition(known->start);
        known->selectedHotspot = -1;
    } else if (type == PageStep::kLineForward) {
        PageRecord* next = stepOneLine(position);
        ok = next != nullptr;
        if (ok)
            m_context.setCurrentPosition(next->start);
    } else if (type == PageStep::kThreeLinesForward) {
        uint32_t reached = position;
        // The position is set after the third line, so if one of the three steps fails, the reader
        // stays where the turn began.
        for (int i = 0; i < 3 && ok; ++i) {
            PageRecord* next = stepOneLine(reached);
            ok = next != nullptr;
            if (ok)
                reached = next->start;
        }
        if (ok)
            m_context.setCurrentPosition(reached);
    } else if (type == PageStep::kScreenForward) {
        // The current page is laid out into a throwaway screen just to learn where the next one
        // starts; next receives that record.
        ScreenLayout spare;
        spare.setPageRecord(m_context.findPageRecord(position, PageStep::kSame));
        if (spare.pageRecord()) {
            PageRecord next;
            bool moreText = false;
            bool passedTopBreak = false;
            if (m_context.runs().layoutScreen(spare, next, moreText, passedTopBreak, 0)) {
                const uint32_t start = next.start;
                // A next page counts if text remains, its start lies further on and it could be
                // stored. Otherwise the page just laid out is recorded as the last one, with its
                // number and start, and the turn fails.
                if (moreText && start > position && m_context.storePageRecord(next)) {
                    m_context.setCurrentPosition(start);
                } else {
                    m_context.records().setLastPage(spare.pageRecord()->pageNumber,
                                                    spare.pageRecord()->start);
                    ok = false;
                }
            }
            spare.reset();
        }
        // The layout run moved the shared tokenizer, so it is rewound, as after the line runs of
        // layoutPreviousScreen.
        m_context.rewindTokenizer();
    } else if (type == PageStep::kLineBack || type == PageStep::kThreeLinesBack ||
               type == PageStep::kScreenBack) {
        PageRecord* current = m_context.currentPageRecord();
        PageRecord* previous = nullptr;
        bool boundary = false;
        ok = current != nullptr;
        // If the line search finds nothing, the branch below goes back a whole screen instead. If
        // it finds a line across a boundary, the turn fails and that fallback is not tried.
        if (ok && type != PageStep::kScreenBack &&
            findPreviousPage(*current, &previous, boundary)) {
            ok = !boundary;
            uint32_t reached = previous->start;
            // The first line back is already taken, so this loop adds up to two more. A cached
            // step is used if it really lies earlier, otherwise the search runs again. Once one
            // line has been gained, a failed search or a boundary ends the loop with what was
            // reached, so three lines back can become one or two.
            for (int i = 1; i < 3 && ok && type == PageStep::kThreeLinesBack; ++i) {
                PageRecord* back = m_context.findPageRecord(reached, PageStep::kLineBack);
                if (!back || back->start >= reached) {
                    PageRecord* found = nullptr;
                    PageRecord* at = m_context.records().match(reached, PageStep::kSame);
                    if (!at || !findPreviousPage(*at, &found, boundary) || boundary ||
                        found->start >= reached)
                        break;
                    back = found;
                }
                reached = back->start;
            }
            if (ok)
                m_context.setCurrentPosition(reached);
        } else if (ok) {
            PageRecord* before = nullptr;
            ok = layoutPreviousScreen(*current, &before);
            if (ok)
                m_context.setCurrentPosition(before->start);
        }
    } else {
        ok = false;
    }
    if (!ok) {
        m_context.showCurrentScreen();
        return false;
    }
    // The step is looked up again because the record it leads to may not have existed before the
    // turn. kKeepLink leaves the stored direction alone.
    if (linkDirection != PageStep::kKeepLink) {
        if (PageRecord* reached = m_context.findPageRecord(position, type))
            reached->linkDirection = linkDirection;
    }
    if (PageRecord* current = m_context.currentPageRecord())
        current->selectedHotspot = -1;
    return true;
}

bool LayoutNavigation::turnPageAndNotify(uint32_t position, int32_t type, int32_t linkDirection) {
    if (!turnPage(position, type, linkDirection))
        return false;
    m_context.listener().positionChanged();
    return true;
}

// ---- scrolling and ranges -------------------------------------------------

bool LayoutNavigation::scrollTo(int32_t offset, int32_t direction) {
    PageRecord* current = m_context.currentPageRecord();
    PageRecord* target = current ? m_context.findPageRecord(current->start, direction) : nullptr;
    if (!m_context.canMove(PageStep::kScreenForward) || !target) {
        m_context.showCurrentScreen();
        return false;
    }
    const uint32_t screenStart = target->start;
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(PageStep::kSame, screenStart, &screen))
        screen = m_context.layoutScreenAtStart(screenStart);
    if (!screen) {
        m_context.showCurrentScreen();
        return false;
    }
    // Looks for the first line at or below offset, measured from the top of the view. With the
    // view at 20 and offset 50, a line at y 60 is passed over and one at 75 is taken. If no line
    // qualifies, or that line starts before the screen's own start, the move becomes a whole
    // screen forward.
    uint32_t wanted = screenStart;
    bool screenStep = true;
    for (DisplayListMark mark(&screen->list()); !mark.atEnd(); mark.next()) {
        if (mark.currentKind() != kDisplayLineRecord)
            continue;
        const LineRecord* line = mark.entryOf<LineRecord>();
        if (line && static_cast<int64_t>(line->y) - m_context.viewRect().y >= offset) {
            if (mark.currentPosition() >= screenStart) {
                wanted = mark.currentPosition();
                screenStep = false;
            }
            break;
        }
    }
    m_context.setScreenState(m_context.shownPosition(), kScreenHidden);
    uint32_t reached = screenStart;
    if (screenStep) {
        PageRecord* next = m_context.findPageRecord(screenStart, PageStep::kScreenForward);
        if (!next) {
            m_context.showCurrentScreen();
            return false;
        }
        reached = next->start;
    } else {
        // Goes forward record by record instead of jumping to wanted, so the position set below is
        // the start of a record in the cache. If a step fails, the last start reached is used.
        while (reached < wanted) {
            PageRecord* next = stepOneLine(reached);
            if (!next)
                break;
            reached = next->start;
        }
    }
    m_context.setCurrentPosition(reached);
    m_context.listener().positionChanged();
    return true;
}

bool LayoutNavigation::showRange(uint32_t start, uint32_t end) {
    // Without this the end of the current screen could still be unknown, and the test below would
    // return before moving.
    ensureCurrentScreen();
    PageRecord* current = m_context.currentPageRecord();
    if (!current)
        return false;
    const uint32_t s0 = current->start;
    uint32_t r = s0;
    // -1: the end of the screen is not known.
    int64_t e = current->contentEnd == ~0u ? -1 : int64_t{current->contentEnd};
    if (e < 0 || e >= end)
        return true;
    m_context.setScreenState(m_context.shownPosition(), kScreenHidden);
    int32_t step = PageStep::kScreenForward;
    bool stepped = false;
    // Screens are stepped over quickly until one reaches start, then lines bring the end of the
    // range into view. With screens of 1000 characters from 0 and a range of 2500..2700, r goes to
    // 1000 and 2000, back to 1000, then on by lines until e reaches 2700, which puts r near 1700.
    while (r < start && (e < end || r == s0 || step == PageStep::kScreenForward)) {
        if (step == PageStep::kScreenForward && e >= start) {
            // The step back needs an earlier screen step. If the first screen already reaches
            // start, moving by lines begins right where the reader is.
            if (stepped) {
                if (PageRecord* back = previousScreenRecord(r))
                    r = back->start;
            }
            step = PageStep::kLineForward;
        }
        const uint32_t from = r;
        if (!turnPage(r, step, PageStep::kKeepLink)) {
            m_context.showCurrentScreen();
            return false;
        }
        stepped = true;
        r = m_context.currentPosition();
        ScreenLayout* screen = nullptr;
        // Laying out the screen makes its end known, which e needs below. The next screen's start
        // is preferred, then the record's own contentEnd, and -1 if neither is there.
        if (!m_context.screenForPosition(PageStep::kSame, r, &screen))
            m_context.layoutScreenAtStart(r);
        if (PageRecord* next =
                m_context.findPageRecord(m_context.shownPosition(), PageStep::kScreenForward))
            e = next->start;
        else if (PageRecord* now = m_context.currentPageRecord())
            e = now->contentEnd == ~0u ? -1 : int64_t{now->contentEnd};
        else
            e = -1;
        // A turn that does not get past from would otherwise repeat forever.
        if (r <= from)
            break;
    }
    if (PageRecord* now = m_context.currentPageRecord())
        m_context.setCurrentPosition(now->start);
    m_context.listener().positionChanged();
    return true;
}

// ---- screens --------------------------------------------------------------

bool LayoutNavigation::layoutScreenAt(int32_t direction, ScreenLayout** out) {
    *out = nullptr;
    PageRecord* current = m_context.currentPageRecord();
    if (!current)
        return false;
    const uint32_t from = current->start;
    // A screen that already exists is handed back as it is. Without a known record in the wanted
    // direction the call fails; unlike prepareScreen, it does not search backwards for one.
    if (m_context.screenForPosition(direction, from, out))
        return true;
    PageRecord* target = m_context.findPageRecord(from, direction);
    if (!target)
        return false;
    const uint32_t t = target->start;
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(PageStep::kSame, t, &screen) &&
        !m_context.layoutScreenAtStart(t))
        return false;
    if (!m_context.screenForPosition(direction, t, &screen))
        return false;
    // Rendered into the screen's bitmap only: showing it is the caller's.
    m_context.drawScreen(screen->pageStart(), nullptr, false);
    *out = screen;
    return true;
}

bool LayoutNavigation::ensureCurrentScreen() {
    PageRecord* current = m_context.currentPageRecord();
    if (!current)
        return false;
    ScreenLayout* screen = nullptr;
    // A known contentEnd is enough, so true does not promise that a screen object exists, just
    // that the page has been laid out or its screen is present.
    if (current->contentEnd != ~0u ||
        m_context.screenForPosition(PageStep::kSame, current->start, &screen))
        return true;
    return m_context.layoutScreenAtStart(current->start) != nullptr;
}

bool LayoutNavigation::prepareScreen(int32_t direction) {
    PageRecord* current = m_context.currentPageRecord();
    if (!current)
        return false;
    const uint32_t from = current->start;
    uint32_t target = from;
    ScreenLayout* screen = nullptr;
    // Laying out the current screen first is what can supply the record of the next one. Going
    // back, a missing record is searched for with layoutPreviousScreen instead. The target is laid
    // out but not drawn, and the current position stays.
    if (direction == PageStep::kScreenForward) {
        if (!m_context.screenForPosition(PageStep::kSame, from, &screen) &&
            !m_context.layoutScreenAtStart(from))
            return false;
        PageRecord* next = m_context.findPageRecord(from, PageStep::kScreenForward);
        if (!next)
            return false;
        target = next->start;
    } else if (direction == PageStep::kScreenBack) {
        PageRecord* before = m_context.findPageRecord(from, PageStep::kScreenBack);
        if (!before && !layoutPreviousScreen(*current, &before))
            return false;
        target = before->start;
    } else if (direction != PageStep::kSame) {
        return false;
    }
    if (m_context.screenForPosition(PageStep::kSame, target, &screen))
        return true;
    return m_context.layoutScreenAtStart(target) != nullptr;
}

bool LayoutNavigation::currentScreenEndsWithBreak() {
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &screen) ||
        screen->list().entryCount() == 0)
        return false;
    // The mark moves forwards, so the last item is found by copying each mark on the way. The
    // empty list is ruled out above, so last stands on a real entry.
    DisplayListMark last(&screen->list());
    for (DisplayListMark mark(&screen->list()); !mark.atEnd(); mark.next())
        last = mark;
    if (last.currentKind() != kDisplayBreakItem)
        return false;
    const BreakItem* item = last.entryOf<BreakItem>();
    return item && item->type == BreakItem::kPageBreak;
}

// ---- the backward searches ------------------------------------------------

bool LayoutNavigation::findPreviousPage(PageRecord& record, PageRecord** previous, bool& boundary) {
    *previous = nullptr;
    boundary = false;
    if (!m_context.firstRecordValid() && !m_context.runs().firstPageSearch(m_context.firstRecord()))
        return false;
    const uint32_t q = record.start;
    if (q <= m_context.firstRecord().start)
        return false;

    uint32_t s = 0;
    bool known = false;
    if (PageRecord* linked = m_context.findPageRecord(q, PageStep::kScreenBack)) {
        if (linked->start < q) {
            s = linked->start;
            known = true;
        }
    }
    if (!known) {
        // Takes the nearest cached start before q, at worst the first page. With q 5000, the first
        // page at 100 and cached starts 800, 4200 and 6000, the walk begins at 4200.
        s = m_context.firstRecord().start;
        for (uint32_t i = 0; i < m_context.cacheCount(); ++i) {
            const uint32_t start = m_context.cacheRecord(i).start;
            if (start < q && start > s)
                s = start;
        }
    }
    // Keeps the walk short: with q 10000 and s 3000 the distance is 7000, so layout restarts from
    // about 5904. The fresh record has to be stored, because stepOneLine looks for records in the
    // cache.
    if (q - s > kPreviousLineReach) {
        PageRecord fresh;
        if (!layoutFromRestartPoint(q - kPreviousLineReach, q, fresh))
            return false;
        s = fresh.start;
        if (s >= q || !m_context.storePageRecord(fresh))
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
    // The walk stopped at the first start not before q, so the line wanted is the one leading to
    // s.
    PageRecord* from = s <= m_context.firstRecord().start
                           ? &m_context.firstRecord()
                           : m_context.findPageRecord(s, PageStep::kLineBack);
    if (!from)
        return false;
    *previous = from;
    boundary = !m_context.noBoundaryBetween(q, from->start);
    return true;
}

// Lays out lines forward from a point well before c, adds up their heights backwards from c until
// the columns are full, then lays out again to get the record of the line where that screen
// starts.
bool LayoutNavigation::layoutPreviousScreen(PageRecord& record, PageRecord** out) {
    *out = nullptr;
    if (!m_context.firstRecordValid() && !m_context.runs().firstPageSearch(m_context.firstRecord()))
        return false;
    const uint32_t c = record.start;
    const int32_t endPageNumber = record.pageNumber;
    // Four pages of text are taken as the reach, in 64 bits so the product cannot overflow. With
    // 1500 characters per page and c 10000, s is 4000; with c 5000 it is 0. The next line then
    // raises s to the first page's start if needed.
    const uint64_t reach = uint64_t{m_context.charsPerPage()} * 4;
    uint32_t s = reach < c ? static_cast<uint32_t>(c - reach) : 0;
    s = std::max(s, m_context.firstRecord().start);

    LastPageKeeper keeper(m_context.records());
    PageRecord first;
    if (!layoutFromRestartPoint(s, c, first) || first.start >= c)
        return false;

    // One line of the first column at line into a spare screen; next gets
    // the record of the line after it.
    const auto layOutLine = [this](PageRecord& line, PageRecord& next, int32_t& height,
                                   bool& moreText, bool& passedTopBreak) {
        // The height is read before the spare screen is reset, and the reset comes before the
        // caller replaces line, whose address the screen was given.
        ScreenLayout spare;
        spare.setPageRecord(&line);
        const bool ok = m_context.runs().layoutScreen(spare, next, moreText, passedTopBreak, 1);
        m_context.rewindTokenizer();
        height = spare.contentHeight();
        spare.reset();
        return ok;
    };

    // One list of {start, height} per column, filled in turn.
    const uint32_t columns = std::max<uint32_t>(m_context.columnCount(), 1);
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
            // A break starts a new list, and as many lists are kept as there are columns. With two
            // columns and lines A B, C D, E F between breaks, A B is dropped when E arrives. With
            // one column, what precedes the last break is forgotten, so the screen found does not
            // reach back across it.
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
            // The line is added before the test for the end, so the one that runs up to c is
            // counted too. The lists therefore hold at least one line, and the start chosen below
            // lies before c.
            lists.back().push_back(LineSpan{line.start, height});
            if (!moreText || next.start <= line.start || next.start >= c)
                break;
            lastEndedAtBreak = next.hardBreak != 0;
            line = std::move(next);
        }
    }

    int32_t available = m_context.viewRect().height;
    if (m_context.geometry().marginMode() != PageGeometry::kNoMargins)
        available -= m_context.geometry().marginTop() + m_context.geometry().marginBottom();
    uint32_t previousStart = c;
    uint32_t used = 1;
    for (size_t li = lists.size(); li-- > 0 && used <= columns;) {
        const std::vector<LineSpan>& list = lists[li];
        int64_t sum = 0;
        // With lines of 30 and room for 100, three fit in a column (90); the fourth would make 120
        // and starts the next column, or ends the search if there is none. The last line of a list
        // is taken even if it is taller than the column, so the search gains at least that line.
        for (size_t pi = list.size(); pi-- > 0;) {
            sum += list[pi].height;
            if (sum > available && pi + 1 != list.size()) {
                if (++used > columns)
                    break;
                sum = list[pi].height;
            }
            previousStart = list[pi].start;
        }
        // A list that is used up ends its column even if room is left, since a break separates it
        // from the list before.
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
        // Repeats the first walk to the chosen start. Passing it without meeting it exactly means
        // the two walks disagree, and the search fails rather than return a different line.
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
        // Counts down from the page stepped back from, but not below 1: 7 gives 6, and 1 or an
        // unknown -1 gives 1. A result copied from first keeps the number it was laid out with.
        result.pageNumber = endPageNumber <= 1 ? 1 : endPageNumber - 1;
    }
    // Stored even when it is the first page, so that the -2 step from c
    // finds it (a lookup that reaches the first page's start gives the
    // first record itself).
    result.linkEnd = c;
    result.linkDirection = PageStep::kScreenBack;
    result.oneWay = 1;
    // The end of this page is unknown until it is laid out as a screen; ensureCurrentScreen and
    // showRange recognise this value.
    result.contentEnd = ~0u;
    const uint32_t start = result.start;
    if (!m_context.storePageRecord(result))
        return false;
    *out = m_context.records().match(start, PageStep::kSame);
    if (*out)
        m_context.records().stamp(**out);
    return *out != nullptr;
}
