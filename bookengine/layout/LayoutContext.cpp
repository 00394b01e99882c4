#include "bookengine/layout/LayoutContext.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/layout/ImageOpener.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/layout/Window.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"

#include <algorithm>

namespace {

uint32_t clampToPosition(uint64_t value) {
    return value > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(value);
}

} // namespace

// ---- construction and set-up ----------------------------------------------

LayoutContext::LayoutContext() {
    m_columns.reserve(1);
    m_columns.atGrow(0) = Rect();
}

LayoutContext::~LayoutContext() {
    m_weakRefs.clear();
    for (RefPtr<BookResource>& reference : m_styleReferences)
        reference.release();
    for (ScreenLayout& screen : m_screens)
        screen.reset();
}

bool LayoutContext::layoutFlag() {
    return true;
}

int32_t LayoutContext::layoutParameter() {
    return -1;
}

void LayoutContext::attachTokenizer(MarkupTokenizer* tokenizer) {
    m_tokenizer = tokenizer;
    m_firstValid = 0;
    m_firstRecord.reset();
    m_useClock = 0;
}

void LayoutContext::setUsageLog(UsageLog* log) {
    m_usageLog = log;
    if (m_usageLog && m_collectHosts)
        m_usageLog->clearLogHosts();
}

void LayoutContext::setContentSource(ImageOpener* records, BookSource* book) {
    m_contentSource = records;
    m_contentBook = book;
}

void LayoutContext::setListener(LayoutListener* listener) {
    m_listener = listener ? listener : &m_builtInListener;
}

void LayoutContext::setMarkColours(uint32_t highlight, uint32_t underline) {
    m_base.markColours[0] = highlight;
    m_base.markColours[1] = underline;
}

void LayoutContext::setDefaultMediaSizes(const Size& audio, const Size& video) {
    m_audioSize = audio;
    m_videoSize = video;
}

bool LayoutContext::open() {
    const int32_t parameter = layoutParameter();
    if (parameter == -1) {
        seedRandomFromTime();
        m_layoutKey = randomInt32();
    } else {
        m_layoutKey = static_cast<uint32_t>(parameter);
    }
    if (!m_firstValid && !firstPageSearch(m_firstRecord))
        return false;
    computePageBox();
    discardLayout(1);
    m_listener->layoutReset();
    return true;
}

void LayoutContext::releaseSources() {
    // The screens point into the cache and at the first record.
    for (ScreenLayout& screen : m_screens)
        screen.reset();
    m_tokenizer = nullptr;
    m_annotations = nullptr;
    m_contentSource = nullptr;
    m_contentBook = nullptr;
    m_firstRecord.reset();
    m_firstValid = 0;
    m_cache.freeBlocks();
}

// ---- geometry and settings ------------------------------------------------

void LayoutContext::setViewRect(const Rect& rect) {
    if (!(rect == m_viewRect))
        m_viewRect = rect;
}

void LayoutContext::setMargins(int32_t top, int32_t left, int32_t right, int32_t bottom,
                               bool callerFixed) {
    m_marginTop = top;
    m_marginLeft = left;
    m_marginRight = right;
    m_marginBottom = bottom;
    m_marginMode = callerFixed ? kCallerMargins : kBodyMargins;
}

void LayoutContext::setColumnCount(uint32_t n) {
    n = std::min<uint32_t>(std::max<uint32_t>(n, 1), 255);
    m_columnCount = static_cast<uint8_t>(n);
    m_columns.freeBlocks();
    if (m_columns.reserve(n))
        m_columns.atGrow(n - 1);
}

Rect LayoutContext::contentRect() const {
    if (m_marginMode == kNoMargins)
        return m_viewRect;
    return Rect(m_viewRect.x + m_marginLeft, m_viewRect.y + m_marginTop,
                m_viewRect.width - m_marginLeft - m_marginRight,
                m_viewRect.height - m_marginTop - m_marginBottom);
}

int32_t LayoutContext::columnAt(const Point& point, Rect& out) const {
    for (uint32_t i = 0; i < m_columns.count(); ++i) {
        const Rect& r = m_columns.at(i);
        if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y &&
            point.y < r.y + r.height) {
            out = r;
            return static_cast<int32_t>(i);
        }
    }
    out = Rect();
    return -1;
}

int32_t LayoutContext::columnGutter(uint32_t i) const {
    if (i > 0 && i < m_columnCount)
        return m_columnGap;
    if (i == 0 || i == m_columnCount)
        return (m_marginLeft + m_marginRight) / 2;
    return 0;
}

void LayoutContext::computePageBox() {
    if (m_marginMode != kCallerMargins) {
        const ElementTable& elements = m_firstRecord.elements;
        const int32_t fontSize = m_baseFontSize;
        for (uint32_t index = 0; index < elements.wordCount();) {
            if (elements.tagIdAt(index) == kHtmlBody) {
                int32_t value = 0;
                if (elements.findAttributeValue(index, kHtmlTopmargin, &value))
                    m_marginTop =
                        resolveLength(static_cast<uint32_t>(value), fontSize, m_viewRect.height);
                if (elements.findAttributeValue(index, kHtmlLeftmargin, &value))
                    m_marginLeft =
                        resolveLength(static_cast<uint32_t>(value), fontSize, m_viewRect.width);
                if (elements.findAttributeValue(index, kHtmlRightmargin, &value))
                    m_marginRight =
                        resolveLength(static_cast<uint32_t>(value), fontSize, m_viewRect.width);
                if (elements.findAttributeValue(index, kHtmlBottommargin, &value))
                    m_marginBottom =
                        resolveLength(static_cast<uint32_t>(value), fontSize, m_viewRect.height);
                m_marginMode = kBodyMargins;
                break;
            }
            uint32_t next = 0;
            if (!elements.nextElement(index, &next))
                break;
            index = next;
        }
    }
    const Rect content = contentRect();
    const int32_t columns = m_columnCount;
    const int64_t gaps = static_cast<int64_t>(columns - 1) * m_columnGap;
    const int32_t width =
        static_cast<int32_t>((static_cast<int64_t>(content.width) - gaps) / columns);
    if (m_columns.count() < static_cast<uint32_t>(columns) && m_columns.reserve(columns))
        m_columns.atGrow(columns - 1);
    for (int32_t i = 0; i < columns && static_cast<uint32_t>(i) < m_columns.count(); ++i) {
        const int64_t x = content.x + static_cast<int64_t>(i) * (width + int64_t{m_columnGap});
        m_columns.at(i) = Rect(static_cast<int32_t>(x), content.y, width, content.height);
    }
}

void LayoutContext::applySettings(const ElementState& settings) {
    m_base.rules = layoutFlag() ? 1 : 0;
    m_base.state.displayKind = settings.displayKind;
    m_base.state.breakBefore = settings.breakBefore;
    m_base.state.breakAfter = settings.breakAfter;
    m_base.state.style = settings.style;
    m_base.state.format = settings.format;
    m_base.state.pageColour = settings.pageColour;

    m_baseFontSize = settings.style.sizeStep;
    m_face = settings.style.face;
    m_textColour = settings.style.textColour;
    m_backgroundColour = settings.style.backgroundColour;
    m_defaultAlignment = settings.format.alignment;

    TextStyle& style = m_base.state.style;
    style.sizeStep = 0;
    style.face = 0;
    style.textColour = kColourUnset;
    style.backgroundColour = kColourUnset;
    ParagraphFormat& format = m_base.state.format;
    format.alignment = 0;
    format.flags &= static_cast<uint8_t>(~(kParagraphBordered | kParagraphTopEdge));
    format.backgroundColour = kColourUnset;
    format.borderColour = 0;

    BookSource* book = bookSource();
    if (book)
        style.language = book->languageId();
    if (m_host && m_graphics) {
        uint32_t length = 0;
        const uint8_t* data = book ? book->exthDataBlock(&length) : nullptr;
        m_face = static_cast<uint8_t>(m_graphics->chooseFace(m_face, data, data ? length : 0));
    }
    discardLayout(2);
}

void LayoutContext::setViewSize(const Size& size, Size& out) {
    out = Size{};
    ScreenLayout* shown = nullptr;
    if (size.width == m_viewRect.width && size.height >= m_viewRect.height &&
        screenForPosition(0, m_currentPosition, &shown)) {
        out = Size{m_viewRect.width, shown->contentHeight + m_marginTop + m_marginBottom};
        return;
    }
    m_viewRect.width = size.width;
    m_viewRect.height = size.height;
    computePageBox();
    discardLayout(1);
    PageRecord* current = currentPageRecord();
    if (!current)
        return;
    if (!screenForPosition(0, current->start, &shown)) {
        shown = layoutScreenAtStart(current->start);
        if (!shown)
            return;
    }
    m_viewRect.height = shown->contentHeight + m_marginTop + m_marginBottom;
    out = Size{m_viewRect.width, m_viewRect.height};
}

void LayoutContext::relayout() {
    computePageBox();
    discardLayout(1);
}

// ---- page records ---------------------------------------------------------

PageRecord* LayoutContext::findOne(uint32_t position, int32_t direction) {
    if (m_firstValid) {
        if (direction <= 0 && position <= m_firstRecord.start)
            return &m_firstRecord;
        position = std::max(position, m_firstRecord.start);
    }
    const auto keyOf = [position, direction](const PageRecord& r, uint32_t& key) {
        if (direction == 0 && r.start == position) {
            key = r.start;
            return true;
        }
        if (r.linkEnd == position && r.linkDirection == direction) {
            key = r.start;
            return true;
        }
        if (!r.oneWay && r.start == position && r.linkDirection == -direction) {
            key = r.linkEnd;
            return true;
        }
        return false;
    };
    uint32_t key = 0;
    bool found = m_firstValid && keyOf(m_firstRecord, key);
    for (uint32_t i = 0; !found && i < m_cache.count(); ++i)
        found = keyOf(m_cache.at(i), key);
    if (!found)
        return nullptr;
    if (m_firstValid && key == m_firstRecord.start)
        return &m_firstRecord;
    for (uint32_t i = 0; i < m_cache.count(); ++i) {
        if (m_cache.at(i).start == key)
            return &m_cache.at(i);
    }
    return nullptr;
}

PageRecord* LayoutContext::findPageRecord(uint32_t position, int32_t direction) {
    PageRecord* record = nullptr;
    if (direction == 3 || direction == -3) {
        const int32_t step = direction > 0 ? 1 : -1;
        for (int i = 0; i < 3; ++i) {
            // A step that does not move the start is not a line.
            record = findOne(position, step);
            if (!record || record->start == position)
                return nullptr;
            position = record->start;
        }
    } else {
        record = findOne(position, direction);
    }
    if (record)
        stamp(*record);
    return record;
}

PageRecord* LayoutContext::recordFor(uint32_t position) {
    return findOne(position, 0);
}

bool LayoutContext::screenShows(const ScreenLayout& screen, const PageRecord& record) const {
    return screen.pageRecord &&
           (screen.pageRecord == &record || screen.pageRecord->start == record.linkEnd);
}

bool LayoutContext::storePageRecord(PageRecord& record) {
    if (m_firstValid && record.linkEnd == m_firstRecord.start && record.linkDirection > 0) {
        m_firstRecord.linkEnd = record.start;
        m_firstRecord.linkDirection = -record.linkDirection;
    }
    PageRecord* replaced = recordFor(record.start);
    if (!replaced)
        replaced = findOne(record.linkEnd, record.linkDirection);

    PageRecord* target = nullptr;
    for (uint32_t i = 0; replaced && i < m_cache.count(); ++i) {
        if (&m_cache.at(i) == replaced)
            target = replaced;
    }
    if (!target && m_cache.count() < kCacheSize) {
        const uint32_t n = m_cache.count();
        if (m_cache.reserve(n + 1)) {
            target = &m_cache.atGrow(n);
            target->reset();
        } else if (n == 0) {
            return false;
        }
    }
    if (!target) {
        for (uint32_t i = 0; i < m_cache.count(); ++i) {
            PageRecord& candidate = m_cache.at(i);
            bool shown = false;
            for (const ScreenLayout& screen : m_screens)
                shown = shown || screenShows(screen, candidate);
            if (!shown && (!target || candidate.stamp < target->stamp))
                target = &candidate;
        }
        if (!target)
            target = &m_cache.at(0);
    }
    for (ScreenLayout& screen : m_screens) {
        if (screen.pageRecord == &record)
            screen.pageRecord = target;
    }
    target->moveFrom(record);
    return true;
}

bool LayoutContext::ensurePageRecord(PagePair& pair, int32_t mode) {
    if (PageRecord* known = recordFor(pair.start)) {
        stamp(*known);
        pair.pageNumber = known->pageNumber;
        return true;
    }
    for (uint32_t i = 0; i < m_cache.count(); ++i) {
        PageRecord& record = m_cache.at(i);
        if (record.start == pair.start) {
            stamp(record);
            pair.pageNumber = record.pageNumber;
            return true;
        }
    }
    PageRecord record;
    return layoutPage(pair, record, mode) && storePageRecord(record);
}

bool LayoutContext::layoutPage(PagePair& pair, PageRecord& record, int32_t mode) {
    if (!m_tokenizer)
        return false;
    BookSource* book = bookSource();
    if (book && book->cannotSeek()) {
        // A source that cannot seek: replay from the first page, keeping
        // only the open elements and styles.
        if (!record.copyFrom(m_firstRecord) || !record.ensureList())
            return false;
        m_firstRecord.savedState.rewind();
        m_tokenizer->restoreState(m_firstRecord.savedState);
        LayoutRunState page{&record, record.list, false};
        bool good = true;
        beginPaint(1);
        for (;;) {
            int32_t position = 0;
            m_tokenizer->sourcePosition(&position);
            if (static_cast<uint32_t>(position) >= pair.start)
                break;
            good = readMoreItems(page) || m_tokenizer->tokenKind() == kHtmlTokenEnd;
            record.list->clear();
            if (!good || m_tokenizer->tokenKind() == kHtmlTokenEnd)
                break;
        }
        endPaint();
        if (!good)
            return false;
        int32_t reached = 0;
        m_tokenizer->sourcePosition(&reached);
        record.pageNumber = pair.pageNumber;
        record.start = static_cast<uint32_t>(reached);
        clearSavedState(record.savedState);
        if (!m_tokenizer->saveState(record.savedState))
            return false;
    } else {
        if (!m_tokenizer->seek(static_cast<int32_t>(pair.start), mode != 0))
            return false;
        int32_t reached = 0;
        m_tokenizer->sourcePosition(&reached);
        pair.start = static_cast<uint32_t>(reached);
        record.pageNumber = pair.pageNumber;
        record.start = pair.start;
        bool saved = false;
        for (int attempt = 0; attempt < 2 && !saved; ++attempt) {
            if (attempt > 0)
                freeMemory();
            clearSavedState(record.savedState);
            saved = m_tokenizer->saveState(record.savedState) &&
                    record.elements.assign(m_firstRecord.elements);
        }
        if (!saved)
            return false;
        record.style = m_base.state.style;
        record.format = m_base.state.format;
        record.selectedHotspot = -1;
        record.attributes.pageColour = kColourUnset;
    }
    // A new record stands for its own start only.
    record.linkEnd = record.start;
    record.linkDirection = 0;
    record.oneWay = 0;
    record.contentEnd = ~0u;
    if (pair.pageNumber == -1) {
        pair.pageNumber = estimatePageNumber(record.start);
        record.pageNumber = pair.pageNumber;
    }
    return true;
}

uint32_t LayoutContext::firstPageStart() const {
    return m_firstValid ? m_firstRecord.start : ~0u;
}

uint32_t LayoutContext::currentPosition() {
    PageRecord* record = recordFor(m_currentPosition);
    return record ? record->start : ~0u;
}

int32_t LayoutContext::currentPageNumber() {
    PageRecord* record = recordFor(m_currentPosition);
    return record ? record->pageNumber : -1;
}

int32_t LayoutContext::currentPageLength() {
    PageRecord* record = recordFor(m_currentPosition);
    if (!record || record->contentEnd == ~0u || record->contentEnd <= record->start)
        return -1;
    return static_cast<int32_t>(record->contentEnd - record->start);
}

uint32_t LayoutContext::textLength() {
    BookSource* source = m_tokenizer ? m_tokenizer->inputSource() : nullptr;
    const int32_t length = source ? source->textLength() : 0;
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

bool LayoutContext::noBoundaryBetween(uint32_t p, uint32_t q) {
    BookSource* book = bookSource();
    if (!book)
        return true;
    const uint32_t from = std::min(p, q) + 1;
    const uint32_t to = std::max(p, q) + 1;
    return book->findBreakPosition(static_cast<int32_t>(from), static_cast<int32_t>(to), true) ==
           -1;
}

uint32_t LayoutContext::positionOf(int32_t type) {
    PageRecord* current = recordFor(m_currentPosition);
    if (type < -2 || type > 2 || !current)
        return ~0u;
    if (type == 0)
        return current->start;
    const uint32_t from = type < 0 ? current->start : m_currentPosition;
    if (PageRecord* record = findPageRecord(from, type))
        return record->start;
    if (type == 2)
        return current->contentEnd;
    return ~0u;
}

bool LayoutContext::canMove(int32_t type) {
    PageRecord* current = recordFor(m_currentPosition);
    const uint32_t c = current ? current->start : ~0u;
    if (type == 0)
        return true;
    if (type >= 1 && type <= 3) {
        uint32_t p = ~0u;
        if (PageRecord* next = findPageRecord(m_currentPosition, 2))
            p = next->start;
        else if (current)
            p = current->contentEnd;
        if (p == ~0u)
            return true;
        if (p >= textLength())
            return false;
        return noBoundaryBetween(p, c);
    }
    if (type >= -3 && type <= -1) {
        if (m_firstValid && c <= m_firstRecord.start)
            return m_contentSource && m_contentSource->hasBookCover();
        uint32_t p = positionOf(type);
        if (p == ~0u) {
            if (c == 0)
                return false;
            p = c - 1;
        }
        return noBoundaryBetween(c, p);
    }
    return true;
}

bool LayoutContext::freeMemory() {
    PageRecord* current = recordFor(m_currentPosition);
    for (ScreenLayout& screen : m_screens) {
        if (screen.pageRecord && screen.pageRecord != current && screen.hasContent()) {
            hideAndReset(screen);
            return true;
        }
    }
    if (!current)
        return false;
    bool emptied = false;
    for (int round = 0; round < 2; ++round) {
        PageRecord* oldest = nullptr;
        for (uint32_t i = 0; i < m_cache.count(); ++i) {
            PageRecord& record = m_cache.at(i);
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

void LayoutContext::discardLayout(int32_t mode) {
    if (mode & 3) {
        for (ScreenLayout& screen : m_screens)
            hideAndReset(screen);
        PageRecord* current = recordFor(m_currentPosition);
        if (current && current != &m_firstRecord && m_cache.count() > 1) {
            PageRecord& first = m_cache.at(0);
            if (current != &first)
                first.moveFrom(*current);
            while (m_cache.count() > 1)
                m_cache.removeLast();
            first.linkEnd = first.start;
            first.linkDirection = 0;
            first.contentEnd = ~0u;
            stamp(first);
        }
        if (m_frame)
            m_frame->workKey[1] = -1;
    }
    if (mode & 2) {
        beginPaint(1);
        for (uint32_t i = 0; i < m_cache.count(); ++i)
            restylePage(m_cache.at(i));
        endPaint();
    }
    m_lastPageNumber = -1;
}

void LayoutContext::pruneCache(uint32_t keep, bool& currentDropped) {
    hideOtherScreens(~0u);
    bool keepAtKeep = false;
    for (uint32_t i = 0; i < m_cache.count(); ++i)
        keepAtKeep = keepAtKeep || m_cache.at(i).start == keep;
    const bool keepCurrent = keep == m_currentPosition || !keepAtKeep;
    bool currentKept = false;
    for (uint32_t i = 0; i < m_cache.count(); ++i) {
        PageRecord& record = m_cache.at(i);
        if (record.start == keep)
            continue;
        if (keepCurrent && record.start == m_currentPosition) {
            currentKept = true;
            continue;
        }
        record.reset();
    }
    if (m_firstValid && keepCurrent && m_firstRecord.start == m_currentPosition)
        currentKept = true;
    currentDropped = !currentKept;
}

void LayoutContext::beginPaint(int32_t flag) {
    if (!m_window)
        return;
    Window* target = m_window->beginPaint(flag);
    ++m_paintDepth;
    m_drawTarget = target;
}

void LayoutContext::endPaint() {
    if (!m_window || m_paintDepth == 0)
        return;
    --m_paintDepth;
    m_window->endPaint();
    if (m_paintDepth == 0)
        m_drawTarget = nullptr;
}

// ---- estimates ------------------------------------------------------------

uint32_t LayoutContext::charsPerPage() const {
    const uint32_t f = static_cast<uint32_t>(static_cast<int32_t>(m_baseFontSize));
    if (f == 0)
        return 1;
    const Rect& first = m_columns.at(0);
    const uint32_t w = first.width > 0 ? static_cast<uint32_t>(first.width) : 0;
    const uint32_t h = first.height > 0 ? static_cast<uint32_t>(first.height) : 0;
    const uint64_t product = static_cast<uint64_t>((2ull * w) / f) * (h / f);
    if (product == 0)
        return 1;
    const uint64_t total = product * m_columnCount;
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

int32_t LayoutContext::estimatePageNumber(uint32_t position) const {
    if (position <= m_firstRecord.start)
        return 1;
    const uint32_t pages = std::max<uint32_t>(1, (position - m_firstRecord.start) / charsPerPage());
    return pages >= 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(pages + 1);
}

uint32_t LayoutContext::pageStartEstimate(int32_t n) const {
    const uint64_t steps = n > 1 ? static_cast<uint64_t>(n - 1) : 0;
    return clampToPosition(m_firstRecord.start + steps * charsPerPage());
}

// ---- screens --------------------------------------------------------------

bool LayoutContext::screenForPosition(int32_t direction, uint32_t position, ScreenLayout** out) {
    *out = nullptr;
    PageRecord* record = findPageRecord(position, direction);
    if (!record)
        return false;
    for (ScreenLayout& screen : m_screens) {
        if (screen.pageRecord && screen.pageRecord->start == record->start) {
            *out = &screen;
            return true;
        }
    }
    return false;
}

bool LayoutContext::changeScreenState(ScreenLayout& screen, uint8_t state) {
    if (screen.state == state)
        return true;
    if (state == kScreenHidden)
        m_listener->screenHidden();
    const uint8_t old = screen.state;
    screen.state = state;
    // The controls of the screen's hotspots follow its state; a screen never
    // drawn has no hotspot list and no control is told.
    if (screen.layout(*this)) {
        for (uint32_t i = 0; i < screen.hotspots.count(); ++i) {
            ImageObject* object = screen.hotspots.at(i).object();
            Control* control = object && object->isInteractive() ? object->control() : nullptr;
            if (control)
                control->setShown(state == kScreenShown);
        }
    }
    if ((old == kScreenNone || old == kScreenHidden) && state == kScreenShown)
        return m_listener->screenShown(old == kScreenHidden);
    return old != kScreenNone;
}

bool LayoutContext::setScreenState(uint32_t position, uint8_t state) {
    ScreenLayout* screen = nullptr;
    if (!screenForPosition(0, position, &screen))
        return false;
    return changeScreenState(*screen, state);
}

void LayoutContext::hideAndReset(ScreenLayout& screen) {
    if ((screen.pageRecord && screen.state != kScreenHidden) || screen.state != kScreenNone)
        changeScreenState(screen, kScreenHidden);
    screen.reset();
}

uint32_t LayoutContext::chooseScreen() {
    uint32_t chosen = kScreenCount;
    for (uint32_t i = 0; i < kScreenCount && chosen == kScreenCount; ++i) {
        if (!m_screens[i].pageRecord)
            chosen = i;
    }
    if (chosen == kScreenCount) {
        chosen = 0;
        for (uint32_t i = 1; i < kScreenCount; ++i) {
            if (m_screens[i].pageRecord->stamp < m_screens[chosen].pageRecord->stamp)
                chosen = i;
        }
    }
    hideAndReset(m_screens[chosen]);
    return chosen;
}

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

ScreenLayout* LayoutContext::layoutScreenAtStart(uint32_t position) {
    ScreenLayout& screen = m_screens[chooseScreen()];
    PageRecord* record = findPageRecord(position, 0);
    if (!record)
        return nullptr;
    screen.pageRecord = record;
    PageRecord next;
    bool moreText = false;
    bool passedTopBreak = false;
    if (!layoutScreen(screen, next, moreText, passedTopBreak, 0)) {
        hideAndReset(screen);
        rewindTokenizer();
        return nullptr;
    }
    if (!moreText || !storePageRecord(next)) {
        m_lastPageNumber = screen.pageRecord->pageNumber;
        m_lastPageStart = screen.pageRecord->start;
    }
    rewindTokenizer();
    return &screen;
}

void LayoutContext::rewindTokenizer() {
    if (m_tokenizer)
        m_tokenizer->seek(0, true);
}

// ---- the session's context ------------------------------------------------

void SessionLayoutContext::setHeaderValues(uint32_t formatVersion, uint32_t minimumReaderVersion,
                                           uint32_t uniqueId) {
    m_rules = !(formatVersion == 1 || minimumReaderVersion == 1);
    m_parameter = static_cast<int32_t>(uniqueId);
}

bool SessionLayoutContext::layoutFlag() {
    return m_rules;
}

int32_t SessionLayoutContext::layoutParameter() {
    return m_parameter;
}
