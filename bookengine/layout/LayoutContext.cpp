/*
 * Turns a book's markup into pages: it keeps page records, cached by start position, and lays them
 * out into a small set of screens. open finds the first page and computes the page box; after that
 * screenForPosition looks for a finished screen and layoutScreenAtStart fills one from a cached
 * record. A successful layout also yields the record of the following page, which goes into the
 * cache for the next step forward. Screens hold pointers to cached records, so wholesale changes
 * to the cache reset the screens first. Changes of size or settings pass through discardLayout,
 * which cuts the indexed cache down while keeping the reader's place.
 */
#include "bookengine/layout/LayoutContext.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/layout/ImageOpener.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/layout/Window.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"

#include <algorithm>

namespace {

// Positions are handed to the tokenizer and the book as signed 32-bit numbers, so a larger
// estimate stops at 0x7FFFFFFF instead of turning negative.
uint32_t clampToPosition(uint64_t value) {
    return value > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(value);
}

} // namespace

// ---- construction and set-up ----------------------------------------------

LayoutContext::LayoutContext() = default;

LayoutContext::~LayoutContext() {
    m_weakRefs.clear();
    for (RefPtr<BookResource>& reference : m_styleReferences)
        reference.release();
    // Reset in the body, while the member cache that the screens' record pointers lead into still
    // exists.
    for (ScreenLayout& screen : m_screens)
        screen.reset();
}

bool LayoutContext::layoutFlag() {
    return true;
}

// The answer -1 stands for no fixed key and makes open draw a random one.
int32_t LayoutContext::layoutParameter() {
    return -1;
}

// The cached records carry states saved by the earlier tokenizer, so the cache restarts together
// with the change.
void LayoutContext::attachTokenizer(MarkupTokenizer* tokenizer) {
    m_links.tokenizer = tokenizer;
    m_records.restart();
}

void LayoutContext::setUsageLog(UsageLog* log) {
    m_links.usageLog = log;
    if (log && m_collectHosts)
        log->clearLogHosts();
}

void LayoutContext::setContentSource(ImageOpener* records, BookSource* book) {
    m_links.contentSource = records;
    m_links.contentBook = book;
}

// Fills an empty place only; a book given through setContentSource stays.
void LayoutContext::adoptBookSource(BookSource* book) {
    if (!m_links.contentBook)
        m_links.contentBook = book;
}

void LayoutContext::setListener(LayoutListener* listener) {
    // Null brings back the built-in listener, which lets the rest of the code call m_listener
    // without a check.
    m_listener = listener ? listener : &m_builtInListener;
}

void LayoutContext::setMarkColours(uint32_t highlight, uint32_t underline) {
    m_settings.base.markColours[0] = highlight;
    m_settings.base.markColours[1] = underline;
}

void LayoutContext::setDefaultMediaSizes(const Size& audio, const Size& video) {
    m_settings.audioSize = audio;
    m_settings.videoSize = video;
}

// The layout key, the first page (found when not known), the page box;
// false when the text has no first page.
bool LayoutContext::open() {
    const int32_t parameter = layoutParameter();
    if (parameter == -1) {
        seedRandomFromTime();
        m_layoutKey = randomInt32();
    } else {
        m_layoutKey = static_cast<uint32_t>(parameter);
    }
    // The search runs only when no first page is known. It has to come before computePageBox,
    // which reads the body margins from the first record's elements.
    if (!m_records.firstValid() && !m_runs.firstPageSearch(m_records.first()))
        return false;
    computePageBox();
    // Whatever was laid out for an earlier page box goes before the listener hears of the reset.
    discardLayout(1);
    m_listener->layoutReset();
    return true;
}

// Forgets the tokenizer, annotations and content source, the first page
// and every cached record.
void LayoutContext::releaseSources() {
    // The screens point into the cache and at the first record.
    for (ScreenLayout& screen : m_screens)
        screen.reset();
    m_links.tokenizer = nullptr;
    m_links.annotations = nullptr;
    m_links.contentSource = nullptr;
    m_links.contentBook = nullptr;
    m_records.clear();
}

// ---- geometry and settings ------------------------------------------------

void LayoutContext::setMargins(int32_t top, int32_t left, int32_t right, int32_t bottom,
                               bool callerFixed) {
    m_geometry.setMargins(top, left, right, bottom, callerFixed);
}

int32_t LayoutContext::columnAt(const Point& point, Rect& out) const {
    return m_geometry.columnAt(point, out);
}

void LayoutContext::computePageBox() {
    m_geometry.takeBodyMargins(m_records.first().elements, m_settings.baseFontSize);
    m_geometry.layColumns();
}

// Splits the settings in two. The reader's absolute choices go into m_settings, while the base
// style that page records begin with keeps neutral values in their place: a sizeStep of 12 becomes
// baseFontSize 12 and a base sizeStep of 0. The whole style and format are copied first and
// neutralised afterwards, so that order matters.
void LayoutContext::applySettings(const ElementState& settings) {
    m_settings.base.rules = layoutFlag() ? 1 : 0;
    m_settings.base.state.displayKind = settings.displayKind;
    m_settings.base.state.breakBefore = settings.breakBefore;
    m_settings.base.state.breakAfter = settings.breakAfter;
    m_settings.base.state.style = settings.style;
    m_settings.base.state.format = settings.format;
    m_settings.base.state.pageColour = settings.pageColour;

    m_settings.baseFontSize = settings.style.sizeStep;
    m_settings.face = settings.style.face;
    m_settings.textColour = settings.style.textColour;
    m_settings.backgroundColour = settings.style.backgroundColour;
    m_settings.defaultAlignment = settings.format.alignment;

    TextStyle& style = m_settings.base.state.style;
    style.sizeStep = 0;
    style.face = 0;
    style.textColour = kColourUnset;
    style.backgroundColour = kColourUnset;
    ParagraphFormat& format = m_settings.base.state.format;
    format.alignment = 0;
    // Clears just the two border bits; the other paragraph flags from the settings stay in force.
    format.flags &= static_cast<uint8_t>(~(kParagraphBordered | kParagraphTopEdge));
    format.backgroundColour = kColourUnset;
    format.borderColour = 0;

    BookSource* book = bookSource();
    // Has to follow the copy of the whole style above, which would otherwise overwrite the book's
    // language.
    if (book)
        style.language = book->languageId();
    if (m_links.host && m_links.graphics) {
        uint32_t length = 0;
        const uint8_t* data = book ? book->exthDataBlock(&length) : nullptr;
        // The face asked for is a proposal: chooseFace sees it together with the book's EXTH data,
        // and its answer replaces it. Without a book the data is null with length 0.
        m_settings.face = static_cast<uint8_t>(
            m_links.graphics->chooseFace(m_settings.face, data, data ? length : 0));
    }
    // Mode 2 also passes discardLayout's first test (mode & 3), so screens and surplus records go
    // before the remaining records are styled again.
    discardLayout(2);
}

// A new view size. out is the size the view reports ({0, 0} when the
// current page could not be laid out).
void LayoutContext::setViewSize(const Size& size, Size& out) {
    out = Size{};
    ScreenLayout* shown = nullptr;
    const Rect& view = m_geometry.viewRect();
    const int32_t margins = m_geometry.marginTop() + m_geometry.marginBottom();
    // With the width unchanged and the height no smaller, a current page that is already on a
    // screen needs no new line breaks. Only the reported height is worked out: content of 700 with
    // margins of 40 gives 740, even when 900 was asked for.
    if (size.width == view.width && size.height >= view.height &&
        screenForPosition(PageStep::kSame, m_currentPosition, &shown)) {
        out = Size{view.width, shown->contentHeight() + margins};
        return;
    }
    m_geometry.setViewSize(size.width, size.height);
    computePageBox();
    discardLayout(1);
    PageRecord* current = currentPageRecord();
    if (!current)
        return;
    // discardLayout has just reset the screens, so the page is normally laid out afresh below.
    if (!screenForPosition(PageStep::kSame, current->start, &shown)) {
        shown = layoutScreenAtStart(current->start);
        if (!shown)
            return;
    }
    // The view shrinks or grows to the page's real content, so the size reported can differ in
    // height from the one asked for.
    m_geometry.setViewHeight(shown->contentHeight() + margins);
    out = Size{view.width, view.height};
}

void LayoutContext::relayout() {
    computePageBox();
    discardLayout(1);
}

// ---- page records ---------------------------------------------------------

PageRecord* LayoutContext::findPageRecord(uint32_t position, int32_t direction) {
    return m_records.find(position, direction);
}

// Besides the screen's own record this accepts one whose link ends at the page shown.
// storePageRecord uses it to spare both kinds when it looks for a record to overwrite.
bool LayoutContext::screenShows(const ScreenLayout& screen, const PageRecord& record) const {
    return screen.pageRecord() &&
           (screen.pageRecord() == &record || screen.pageRecord()->start == record.linkEnd);
}

// Moves a laid-out record into the cache.
bool LayoutContext::storePageRecord(PageRecord& record) {
    PageRecord& first = m_records.first();
    // A record that links forward to the first page gets its mirror link: if it starts at 500 and
    // links to a first page at 2000, the first page now links to 500 with the direction negated.
    if (m_records.firstValid() && record.linkEnd == first.start && record.linkDirection > 0) {
        first.linkEnd = record.start;
        first.linkDirection = -record.linkDirection;
    }
    // A record with the same start is replaced by preference, then one that matches the new
    // record's link.
    PageRecord* replaced = m_records.match(record.start, PageStep::kSame);
    if (!replaced)
        replaced = m_records.match(record.linkEnd, record.linkDirection);

    PageRecord* target = nullptr;
    // Only a record in the indexed list may be overwritten here. If match answered some other
    // record, target stays null and a slot is sought below.
    for (uint32_t i = 0; replaced && i < m_records.count(); ++i) {
        if (&m_records.at(i) == replaced)
            target = replaced;
    }
    if (!target && m_records.count() < kCacheSize) {
        target = m_records.append();
        // A failed append is fatal only for an empty list; otherwise an existing record is given
        // up instead.
        if (!target && m_records.count() == 0)
            return false;
    }
    if (!target) {
        // The lowest stamp among the records that no screen shows is overwritten. When every
        // record is in use on a screen, slot 0 is taken.
        for (uint32_t i = 0; i < m_records.count(); ++i) {
            PageRecord& candidate = m_records.at(i);
            bool shown = false;
            for (const ScreenLayout& screen : m_screens)
                shown = shown || screenShows(screen, candidate);
            if (!shown && (!target || candidate.stamp < target->stamp))
                target = &candidate;
        }
        if (!target)
            target = &m_records.at(0);
    }
    // The caller's record is often a local variable, so a screen that points at it must be led to
    // the cache slot before the contents move there.
    for (ScreenLayout& screen : m_screens) {
        if (screen.pageRecord() == &record)
            screen.setPageRecord(target);
    }
    target->moveFrom(record);
    return true;
}

// The record that starts at the pair's start, laid out and stored when
// not known; a known record's page number goes back into the pair.
bool LayoutContext::ensurePageRecord(PagePair& pair, int32_t mode) {
    // A hit is stamped as just used, which puts it behind older records when storePageRecord
    // chooses one to overwrite.
    if (PageRecord* known = m_records.match(pair.start, PageStep::kSame)) {
        m_records.stamp(*known);
        pair.pageNumber = known->pageNumber;
        return true;
    }
    // A second look by start alone, for a record in the list that match did not answer.
    for (uint32_t i = 0; i < m_records.count(); ++i) {
        PageRecord& record = m_records.at(i);
        if (record.start == pair.start) {
            m_records.stamp(record);
            pair.pageNumber = record.pageNumber;
            return true;
        }
    }
    PageRecord record;
    return layoutPage(pair, record, mode) && storePageRecord(record);
}

// Prepares the record to begin at the pair's start (it lays out no
// lines): seeks the tokenizer there, or for a source that cannot seek
// replays the text from the first page. The pair's unknown page number
// is estimated. False when the seek, the replay or a save fails.
bool LayoutContext::layoutPage(PagePair& pair, PageRecord& record, int32_t mode) {
    MarkupTokenizer* tokenizer = m_links.tokenizer;
    if (!tokenizer)
        return false;
    PageRecord& first = m_records.first();
    BookSource* book = bookSource();
    if (book && book->cannotSeek()) {
        // A source that cannot seek: replay from the first page, keeping
        // only the open elements and styles.
        if (!record.copyFrom(first) || !record.ensureList())
            return false;
        // The saved state is read from its beginning, so it is rewound before each replay.
        first.savedState.rewind();
        tokenizer->restoreState(first.savedState);
        LayoutRunState page{&record, record.list.get(), false};
        bool good = true;
        // Sets m_drawTarget for the replay. A failed replay must pass endPaint too, which is why
        // good is tested only after it.
        beginPaint(1);
        for (;;) {
            int32_t position = 0;
            tokenizer->sourcePosition(&position);
            if (static_cast<uint32_t>(position) >= pair.start)
                break;
            // Reaching the end of the text is no failure, even when readMoreItems answers false
            // there.
            good = readMoreItems(page) || tokenizer->tokenKind() == kHtmlTokenEnd;
            record.list->clear();
            if (!good || tokenizer->tokenKind() == kHtmlTokenEnd)
                break;
        }
        endPaint();
        if (!good)
            return false;
        // Items are read whole, so the replay can stop beyond the place asked for: with 5000
        // wanted and items ending at 4990 and 5012, the record starts at 5012.
        int32_t reached = 0;
        tokenizer->sourcePosition(&reached);
        record.pageNumber = pair.pageNumber;
        record.start = static_cast<uint32_t>(reached);
        clearSavedState(record.savedState);
        if (!tokenizer->saveState(record.savedState))
            return false;
    } else {
        if (!tokenizer->seek(static_cast<int32_t>(pair.start), mode != 0))
            return false;
        int32_t reached = 0;
        tokenizer->sourcePosition(&reached);
        // The tokenizer may settle on another position than the one asked for; the caller gets the
        // position reached through the pair.
        pair.start = static_cast<uint32_t>(reached);
        record.pageNumber = pair.pageNumber;
        record.start = pair.start;
        bool saved = false;
        // When the save or the copy of the elements fails, freeMemory makes room and both are
        // tried once more. The saved state is cleared first so that nothing of the failed attempt
        // remains in it.
        for (int attempt = 0; attempt < 2 && !saved; ++attempt) {
            if (attempt > 0)
                freeMemory();
            clearSavedState(record.savedState);
            saved =
                tokenizer->saveState(record.savedState) && record.elements.assign(first.elements);
        }
        if (!saved)
            return false;
        record.style = m_settings.base.state.style;
        record.format = m_settings.base.state.format;
        record.selectedHotspot = -1;
        record.attributes.pageColour = kColourUnset;
    }
    // A new record stands for its own start only.
    record.linkEnd = record.start;
    record.linkDirection = PageStep::kSame;
    record.oneWay = 0;
    // ~0u marks an end that is not known yet; currentPageLength answers -1 for such a page.
    record.contentEnd = ~0u;
    if (pair.pageNumber == -1) {
        pair.pageNumber = estimatePageNumber(record.start);
        record.pageNumber = pair.pageNumber;
    }
    return true;
}

uint32_t LayoutContext::currentPosition() {
    PageRecord* record = m_records.match(m_currentPosition, PageStep::kSame);
    return record ? record->start : ~0u;
}

int32_t LayoutContext::currentPageNumber() {
    PageRecord* record = m_records.match(m_currentPosition, PageStep::kSame);
    return record ? record->pageNumber : -1;
}

int32_t LayoutContext::currentPageLength() {
    PageRecord* record = m_records.match(m_currentPosition, PageStep::kSame);
    // Without a known end beyond the start there is no length. A page from 4000 to 5200 answers
    // 1200.
    if (!record || record->contentEnd == ~0u || record->contentEnd <= record->start)
        return -1;
    return static_cast<int32_t>(record->contentEnd - record->start);
}

// A missing tokenizer or source, or a length below 1, answers 0. canMove then refuses forward
// steps whose target position is known.
uint32_t LayoutContext::textLength() {
    MarkupTokenizer* tokenizer = m_links.tokenizer;
    BookSource* source = tokenizer ? tokenizer->inputSource() : nullptr;
    const int32_t length = source ? source->textLength() : 0;
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

// No restart point of the book source between the two positions.
bool LayoutContext::noBoundaryBetween(uint32_t p, uint32_t q) {
    BookSource* book = bookSource();
    if (!book)
        return true;
    // Both ends are moved up by one, so a restart point exactly at the lower position does not
    // count: 100 and 200 search from 101 to 201.
    const uint32_t from = std::min(p, q) + 1;
    const uint32_t to = std::max(p, q) + 1;
    return book->findBreakPosition(static_cast<int32_t>(from), static_cast<int32_t>(to), true) ==
           -1;
}

uint32_t LayoutContext::positionOf(int32_t type) {
    PageRecord* current = m_records.match(m_currentPosition, PageStep::kSame);
    if (type < PageStep::kScreenBack || type > PageStep::kScreenForward || !current)
        return ~0u;
    if (type == PageStep::kSame)
        return current->start;
    // Steps back are looked up from the start of the page, forward ones from the current position
    // itself.
    const uint32_t from = type < 0 ? current->start : m_currentPosition;
    if (PageRecord* record = findPageRecord(from, type))
        return record->start;
    // The end of the current page is where the next one begins, so a full step forward has an
    // answer even without a record. It is still ~0u while the page's end is unknown.
    if (type == PageStep::kScreenForward)
        return current->contentEnd;
    return ~0u;
}

bool LayoutContext::canMove(int32_t type) {
    PageRecord* current = m_records.match(m_currentPosition, PageStep::kSame);
    const uint32_t c = current ? current->start : ~0u;
    if (type == PageStep::kSame)
        return true;
    if (type >= PageStep::kLineForward && type <= PageStep::kThreeLinesForward) {
        uint32_t p = ~0u;
        // The next page's start comes from its record if there is one, otherwise from the end of
        // the current page. If neither is known the move is allowed, and the layout has to find
        // out.
        if (PageRecord* next = findPageRecord(m_currentPosition, PageStep::kScreenForward))
            p = next->start;
        else if (current)
            p = current->contentEnd;
        if (p == ~0u)
            return true;
        if (p >= textLength())
            return false;
        return noBoundaryBetween(p, c);
    }
    if (type >= PageStep::kThreeLinesBack && type <= PageStep::kLineBack) {
        // On the first page or before it, the one thing left to turn back to is a real book cover.
        if (m_records.firstValid() && c <= m_records.first().start)
            return m_links.contentSource && m_links.contentSource->hasBookCover();
        uint32_t p = positionOf(type);
        if (p == ~0u) {
            if (c == 0)
                return false;
            // With no record before the page, the position just before it stands in. For a page at
            // 3000 that makes 2999, and noBoundaryBetween searches from 3000 to 3001, so a restart
            // point at the page's own start stops the move.
            p = c - 1;
        }
        return noBoundaryBetween(c, p);
    }
    return true;
}

// Drops an off-screen screen or up to two old records; false when
// nothing could be freed.
bool LayoutContext::freeMemory() {
    PageRecord* current = m_records.match(m_currentPosition, PageStep::kSame);
    // A screen not showing the current page goes first, and one is enough for a call: its page can
    // be laid out again from its record.
    for (ScreenLayout& screen : m_screens) {
        if (screen.pageRecord() && screen.pageRecord() != current && screen.hasContent()) {
            hideAndReset(screen);
            return true;
        }
    }
    // Without a current record there is nothing to tell the reader's page from the others, so no
    // record is given up.
    if (!current)
        return false;
    bool emptied = false;
    for (int round = 0; round < 2; ++round) {
        PageRecord* oldest = nullptr;
        for (uint32_t i = 0; i < m_records.count(); ++i) {
            PageRecord& record = m_records.at(i);
            // A record already reset still occupies its slot. Skipping it keeps the answer honest:
            // true means that something was really let go.
            const bool empty = record.pageNumber == -1 && record.start == 0 && !record.list &&
                               record.savedState.length() == 0 && record.elements.isEmpty();
            if (&record != current && !empty && (!oldest || record.stamp < oldest->stamp))
                oldest = &record;
        }
        if (!oldest)
            break;
        oldest->reset();
        emptied = true;
    }
    return emptied;
}

// Bit 0: the size changed; bit 1: the settings changed (cached pages
// are styled again).
void LayoutContext::discardLayout(int32_t mode) {
    // Either bit drops the screens. They are hidden before the records move, because they point at
    // them.
    if (mode & 3) {
        for (ScreenLayout& screen : m_screens)
            hideAndReset(screen);
        PageRecord* current = m_records.match(m_currentPosition, PageStep::kSame);
        // The reader's page moves into slot 0 and the rest of the list goes: with pages at 0, 3000
        // and 6000 and the reader at 6000, slot 0 then holds 6000. Its link and content end came
        // from the old layout and are cleared.
        if (current && current != &m_records.first() && m_records.count() > 1) {
            PageRecord& first = m_records.at(0);
            if (current != &first)
                first.moveFrom(*current);
            m_records.keepFirstOnly();
            first.linkEnd = first.start;
            first.linkDirection = PageStep::kSame;
            first.contentEnd = ~0u;
            m_records.stamp(first);
        }
        if (m_links.frame)
            m_links.frame->forgetWorkPage();
    }
    // Runs after the cut above, so only the surviving records are styled again, inside a painting
    // that supplies the draw target.
    if (mode & 2) {
        beginPaint(1);
        for (uint32_t i = 0; i < m_records.count(); ++i)
            m_runs.restylePage(m_records.at(i));
        endPaint();
    }
    // Which page is the last depends on the layout, so it has to be found again.
    m_records.forgetLastPage();
}

// Drops every screen with content and every record but those that start
// at keep (and the current one, see the source).
void LayoutContext::pruneCache(uint32_t keep, bool& currentDropped) {
    // No page starts at ~0u, so this hides every screen with content before the records behind
    // them are emptied.
    hideOtherScreens(~0u);
    bool keepAtKeep = false;
    for (uint32_t i = 0; i < m_records.count(); ++i)
        keepAtKeep = keepAtKeep || m_records.at(i).start == keep;
    // The current page is spared when it is the one to keep, and also when no record in the list
    // starts at keep.
    const bool keepCurrent = keep == m_currentPosition || !keepAtKeep;
    bool currentKept = false;
    for (uint32_t i = 0; i < m_records.count(); ++i) {
        PageRecord& record = m_records.at(i);
        if (record.start == keep)
            continue;
        if (keepCurrent && record.start == m_currentPosition) {
            currentKept = true;
            continue;
        }
        record.reset();
    }
    if (m_records.firstValid() && keepCurrent && m_records.first().start == m_currentPosition)
        currentKept = true;
    currentDropped = !currentKept;
}

void LayoutContext::beginPaint(int32_t flag) {
    if (!m_links.window)
        return;
    Window* target = m_links.window->beginPaint(flag);
    // Paintings may nest. The depth counts them so that an inner endPaint leaves m_drawTarget in
    // place.
    ++m_paintDepth;
    m_drawTarget = target;
}

void LayoutContext::endPaint() {
    // An end without a matching begin is ignored, which keeps the depth from going below 0.
    if (!m_links.window || m_paintDepth == 0)
        return;
    --m_paintDepth;
    m_links.window->endPaint();
    if (m_paintDepth == 0)
        m_drawTarget = nullptr;
}

// ---- estimates ------------------------------------------------------------

uint32_t LayoutContext::charsPerPage() const {
    const uint32_t f = static_cast<uint32_t>(static_cast<int32_t>(m_settings.baseFontSize));
    if (f == 0)
        return 1;
    const Rect& first = m_geometry.column(0);
    const uint32_t w = first.width > 0 ? static_cast<uint32_t>(first.width) : 0;
    const uint32_t h = first.height > 0 ? static_cast<uint32_t>(first.height) : 0;
    // Reckons a character as half the font size wide and a line as one font size high. A column of
    // 600 by 800 at size 12 holds 100 characters in each of 66 lines, 6600 in all, and two such
    // columns 13200. The early answers of 1 protect estimatePageNumber's division.
    const uint64_t product = static_cast<uint64_t>((2ull * w) / f) * (h / f);
    if (product == 0)
        return 1;
    const uint64_t total = product * m_geometry.columnCount();
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

int32_t LayoutContext::estimatePageNumber(uint32_t position) const {
    const uint32_t first = m_records.first().start;
    if (position <= first)
        return 1;
    // Any position after the first page's start is at least page 2. With the first page at 1000
    // and 6600 characters a page, 14500 gives 13500 / 6600 = 2, hence page 3.
    const uint32_t pages = std::max<uint32_t>(1, (position - first) / charsPerPage());
    return pages >= 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(pages + 1);
}

uint32_t LayoutContext::pageStartEstimate(int32_t n) const {
    // The reverse estimate: page 3 in the same book starts at 1000 + 2 * 6600 = 14200. Numbers of
    // 1 and below give the first page's start.
    const uint64_t steps = n > 1 ? static_cast<uint64_t>(n - 1) : 0;
    return clampToPosition(m_records.first().start + steps * charsPerPage());
}

// ---- screens --------------------------------------------------------------

bool LayoutContext::screenForPosition(int32_t direction, uint32_t position, ScreenLayout** out) {
    *out = nullptr;
    PageRecord* record = findPageRecord(position, direction);
    if (!record)
        return false;
    for (ScreenLayout& screen : m_screens) {
        // Compared by start and not by record address, so a screen is found even when the lookup
        // answers another record for the same page.
        if (screen.pageRecord() && screen.pageRecord()->start == record->start) {
            *out = &screen;
            return true;
        }
    }
    return false;
}

bool LayoutContext::changeScreenState(ScreenLayout& screen, uint8_t state) {
    // Setting the same state again tells neither the listener nor the controls.
    if (screen.state() == state)
        return true;
    // The listener hears of the hiding while the screen still has its old state and its controls
    // are untouched.
    if (state == kScreenHidden)
        m_listener->screenHidden();
    const uint8_t old = screen.state();
    screen.setState(state);
    // The controls of the screen's hotspots follow its state; a screen never
    // drawn has no hotspot list and no control is told.
    if (screen.layout(*this)) {
        for (uint32_t i = 0; i < screen.hotspots().count(); ++i) {
            ImageObject* object = screen.hotspots().at(i).object();
            Control* control = object && object->isInteractive() ? object->control() : nullptr;
            if (control)
                control->setShown(state == kScreenShown);
        }
    }
    // For a screen coming into view the listener's answer is passed on; its argument is true when
    // the screen returns from hiding and false on its first showing. Other changes answer whether
    // the screen had a state before.
    if ((old == kScreenNone || old == kScreenHidden) && state == kScreenShown)
        return m_listener->screenShown(old == kScreenHidden);
    return old != kScreenNone;
}

bool LayoutContext::setScreenState(uint32_t position, uint8_t state) {
    ScreenLayout* screen = nullptr;
    if (!screenForPosition(PageStep::kSame, position, &screen))
        return false;
    return changeScreenState(*screen, state);
}

void LayoutContext::hideAndReset(ScreenLayout& screen) {
    // Skips only a screen with neither a page nor a state. One already hidden passes the test, but
    // changeScreenState returns at once for it, so the listener is not told twice.
    if ((screen.pageRecord() && screen.state() != kScreenHidden) || screen.state() != kScreenNone)
        changeScreenState(screen, kScreenHidden);
    screen.reset();
}

// A free screen, else the one whose page was used least recently;
// hidden and reset.
uint32_t LayoutContext::chooseScreen() {
    // kScreenCount, one past the last index, means that no free screen has been found yet.
    uint32_t chosen = kScreenCount;
    for (uint32_t i = 0; i < kScreenCount && chosen == kScreenCount; ++i) {
        if (!m_screens[i].pageRecord())
            chosen = i;
    }
    if (chosen == kScreenCount) {
        chosen = 0;
        // Here every screen has a page record, so the stamps can be read without a null check.
        for (uint32_t i = 1; i < kScreenCount; ++i) {
            if (m_screens[i].pageRecord()->stamp < m_screens[chosen].pageRecord()->stamp)
                chosen = i;
        }
    }
    hideAndReset(m_screens[chosen]);
    return chosen;
}

// Hides and resets every screen with content that does not show the
// page at position; true when any was.
bool LayoutContext::hideOtherScreens(uint32_t position) {
    bool any = false;
    for (ScreenLayout& screen : m_screens) {
        if (screen.hasContent() && screen.pageStart() != position) {
            hideAndReset(screen);
            any = true;
        }
    }
    return any;
}

// Lays the page that starts at position out into a chosen screen and
// stores the record of the page after it; the screen, or null when the
// record is not known or the run fails.
ScreenLayout* LayoutContext::layoutScreenAtStart(uint32_t position) {
    // The screen is chosen and emptied before the record is looked up, so a call that answers null
    // has still given up a screen's content.
    ScreenLayout& screen = m_screens[chooseScreen()];
    PageRecord* record = findPageRecord(position, PageStep::kSame);
    if (!record)
        return nullptr;
    screen.setPageRecord(record);
    PageRecord next;
    bool moreText = false;
    bool passedTopBreak = false;
    if (!m_runs.layoutScreen(screen, next, moreText, passedTopBreak, 0)) {
        // The reset takes away the half-finished page, and the tokenizer goes back to the start as
        // it does after a successful run.
        hideAndReset(screen);
        rewindTokenizer();
        return nullptr;
    }
    // next is stored only when text remains. If none does, or the store fails, this page is noted
    // as the last one.
    if (!moreText || !storePageRecord(next)) {
        m_records.setLastPage(screen.pageRecord()->pageNumber, screen.pageRecord()->start);
    }
    rewindTokenizer();
    return &screen;
}

void LayoutContext::rewindTokenizer() {
    if (m_links.tokenizer)
        m_links.tokenizer->seek(0, true);
}

// ---- the session's context ------------------------------------------------

void SessionLayoutContext::setHeaderValues(uint32_t formatVersion, uint32_t minimumReaderVersion,
                                           uint32_t uniqueId) {
    // A 1 in either version field switches the rules off: format 6 with minimum reader 1 gives
    // false.
    m_rules = !(formatVersion == 1 || minimumReaderVersion == 1);
    // The book's id becomes its layout key, so the same book gets the same key at every opening.
    // An id of 0xFFFFFFFF turns into -1, for which open draws a random key.
    m_parameter = static_cast<int32_t>(uniqueId);
}

// applySettings reads this into the base state, so setHeaderValues has to come before it to take
// effect.
bool SessionLayoutContext::layoutFlag() {
    return m_rules;
}

int32_t SessionLayoutContext::layoutParameter() {
    return m_parameter;
}
