/*
 * Keeps the reading position in a book and turns paging, settings and overlays into laid-out
 * screens for one window. Layout settings feed columnTemplates(), whose columns go into new
 * screens; a setting that alters the layout has to drop the cached screens, or stale ones would be
 * shown. Forward paging takes the next position from the reflowed screen, while backward paging
 * uses m_back, then m_savedBack, then a search that lays pages in reverse. A zoom or popup puts
 * its own image and lines in m_overlayImage and m_overlayLines, and paging calls go to it while it
 * is open.
 */
#include "bookengine/beryl/BylViewer.h"

#include "bookengine/base/ClampedMath.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylRasterCanvas.h"
#include "bookengine/beryl/BylViewerFlag.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>

namespace BylReader {

namespace {

bool sameColour(const CDraw::Color& c, int32_t r, int32_t g, int32_t b) {
    return c.red == r && c.green == g && c.blue == b;
}

// A metadata number: optional sign and decimal digits; anything else (and a
// missing value) is 0. Saturates instead of wrapping.
int64_t integerValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t v = 0;
    // Stops at the first character that is not a digit, so "12pt" gives 12 and "pt" gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Above this bound v * 10 + 9 might not fit. The limit INT64_MAX can also be negated
        // without overflow.
        if (v > (INT64_MAX - 9) / 10) {
            v = INT64_MAX;
            break;
        }
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

// Copies src into dst at (x, y), cut to dst; both of one pixel format.
void blit(CDraw::RasterImage& dst, const CDraw::RasterImage& src, int32_t x, int32_t y) {
    if (!dst.pixels() || !src.pixels() || dst.bpp() != src.bpp())
        return;
    // The overlap is computed in 64 bits so that x plus a width cannot overflow. With x = -5, a
    // source 20 wide and a target 10 wide, columns 0 to 9 of the target are filled from source
    // columns 5 to 14.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + src.width(), dst.width());
    const int64_t y1 = std::min<int64_t>(int64_t(y) + src.height(), dst.height());
    if (x1 <= x0 || y1 <= y0)
        return;
    const int64_t bpp = dst.bpp();
    for (int64_t row = y0; row < y1; ++row) {
        const uint8_t* s = src.pixels() + (row - y) * src.stride() + (x0 - x) * bpp;
        uint8_t* d = dst.pixels() + row * dst.stride() + x0 * bpp;
        std::memcpy(d, s, static_cast<size_t>((x1 - x0) * bpp));
    }
}

// Gives null for a null book as well as for another kind of book; the callers then fall back to 0,
// an empty string or a similar default.
BYLBook* bylBook(Book* book) {
    return dynamic_cast<BYLBook*>(book);
}

} // namespace

// True when neither size is three quarters of the other or less. For a = 100 this accepts b from
// 76 to 133: 134 * 3 / 4 is 100, which is no longer below 100. Back positions saved at one size
// are reused at another under this test.
bool closeFontSizes(int32_t a, int32_t b) {
    return int64_t(a) * 3 / 4 < b && int64_t(b) * 3 / 4 < a;
}

Viewer::Viewer(Book* b) : m_book(b) {
    setViewerInstanceCreated();
    m_cache = std::make_shared<ViewerInternals::ScreenCache>(this);
    m_styleRules = std::make_shared<MatchRule>();
    if (m_book) {
        // A new viewer: font size 100, the first page (within the book) and
        // no margins; the style rules are the book's own.
        m_fontSize = 100;
        // A book without pages leaves the current page at 0.
        int32_t page = 1;
        if (page > m_book->pageCount())
            page = m_book->pageCount();
        m_current = Position{page, 0};
        m_marginLeft = m_marginRight = 0;
        m_styleRules = std::make_shared<MatchRule>(m_book->stylesheet());
    }
}

bool Viewer::instanceCreated() {
    return viewerInstanceCreated();
}

// Converts the window from pixels to layout units by U / F, so a larger font size gives fewer
// units and thus less text per line. With 600 pixels, 1440 units per inch, font size 100, no
// margins and two columns 200 apart, the window is 8640 units wide and C is (8640 - 200) / 2 =
// 4220.
std::vector<ColumnLayout> Viewer::columnTemplates() {
    const int64_t W = std::max(m_width, 0), H = std::max(m_height, 0);
    const int64_t S = m_renderSettings.width;
    const int64_t F = std::max(m_fontSize, 1);
    const int64_t U = m_book ? m_book->unitsPerInch() : 1440;
    const int32_t n = std::clamp(m_columnCount, 1, 4);
    const int64_t G = std::max(m_gap, 0);
    // Margins wider than the window leave columns of width 0.
    const int64_t L = S > 0 ? W * m_marginLeft / S : 0;
    const int64_t R = S > 0 ? W * m_marginRight / S : 0;
    const int64_t C = std::max<int64_t>(0, (W * U / F - (n - 1) * G - R - L) / n);
    const int32_t V = clamp32(H * U / F);
    std::vector<ColumnLayout> templates;
    int64_t X = L;
    for (int32_t i = 0; i < n; ++i) {
        const bool last = i == n - 1;
        // A column that is not the last also takes half the gap on its right, and the last takes
        // the right margin; that extra strip is passed on as the band. In the example above the
        // first column is 4320 wide with a band of 100.
        const int64_t columnWidth = last ? C + std::max<int64_t>(R, 0) : C + G / 2;
        const int64_t band = last ? std::max<int64_t>(R, 0) : G / 2;
        templates.emplace_back(&m_renderSettings, clamp32(columnWidth), V, m_styleRules, clamp32(X),
                               clamp32(band), m_spacing);
        // The step uses C without the band, so the second column of the example starts at 4420.
        X += C + G;
    }
    return templates;
}

std::shared_ptr<ViewerInternals::ScreenState> Viewer::newScreen() {
    auto screen = std::make_shared<ViewerInternals::ScreenState>(
        m_book, m_fontSize, m_spacing, std::max(m_width, 0), std::max(m_height, 0));
    // The templates stay beside the working columns, which begin as a copy of them. No position is
    // set here.
    screen->templates = columnTemplates();
    screen->columnCount = static_cast<int32_t>(screen->templates.size());
    screen->gap = std::max(m_gap, 0);
    screen->columns = screen->templates;
    screen->canvasImage.setBackgroundColor(m_background);
    screen->canvasImage.setTextColor(m_secondColour);
    screen->canvasImage.setLinkColor(m_thirdColour);
    return screen;
}

// ---- Settings

void Viewer::dropScreens() {
    // The back positions are starts of screens laid under the old settings, so they go together
    // with the screens.
    m_cache->clear();
    m_back.clear();
}

// With a popup open this changes the popup's own size, where 0 stands for the book's size; the
// text beneath is left as it is. With another overlay open the call is ignored.
void Viewer::setFontSize(int32_t size) {
    if (m_popupShown) {
        m_popupFontSize = size <= 0 ? 0 : std::clamp(size, kMinFontSize, kMaxFontSize);
        renderPopup();
        return;
    }
    if (hasOverlay() || size == m_fontSize)
        return;
    // The history is set aside with the size it belongs to, before m_fontSize changes. Going from
    // 100 to 150 and on to 110 without paging keeps the positions of 100, and previousScreen()
    // takes them up again because 100 and 110 are close.
    if (!m_back.empty()) {
        m_oldFontSize = m_fontSize;
        m_savedBack = m_back;
    }
    m_cache->clear();
    m_fontSize = std::clamp(size, kMinFontSize, kMaxFontSize);
    m_back.clear();
    // Forced, because the room for a gap is measured in layout units and those depend on the font
    // size.
    setGap(m_gap, true);
}

void Viewer::setWindowSize(int32_t w, int32_t h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    const bool changed = w != m_width || h != m_height;
    if (changed)
        dropScreens();
    // The new size has to be stored before the calls below: setGap(), renderPopup() and zoom()
    // read it from the members.
    m_width = w;
    m_height = h;
    m_renderSettings.setSize(w, h);
    if (changed)
        setGap(m_gap, true);
    if (m_popupShown) {
        renderPopup();
    } else if (changed && hasOverlay() && m_zoomItem && !zoom(m_zoomItem, m_zoomRotate)) {
        // A zoom made for the old window would be placed and hit-tested
        // wrongly; one the new window has no room for closes.
        closeOverlay();
    }
}

void Viewer::setColumnCount(int32_t n) {
    if (n == m_columnCount)
        return;
    dropScreens();
    m_columnCount = std::clamp(n, 1, 4);
}

// A gap that does not fit between the margins is cut to a seventh of the room. With 600 pixels,
// 1440 units, font size 100, no margins and two columns, the room is 8640; a gap of 9000 becomes
// 1234. The force flag repeats the check when the value is the same but the window or font size
// has changed.
void Viewer::setGap(int32_t g, bool force) {
    if (g == m_gap && !force)
        return;
    // A single column has no gap in its layout, so its screens stay valid.
    if (m_columnCount != 1)
        dropScreens();
    int64_t value = std::max(g, 0);
    if (m_columnCount > 1) {
        const int64_t U = m_book ? m_book->unitsPerInch() : 1440;
        const int64_t T = int64_t(U) * m_width / std::max(m_fontSize, 1);
        const int64_t room = T - m_marginRight - m_marginLeft;
        if (room < value * (m_columnCount - 1))
            value = std::max<int64_t>(room / 7, 0);
    }
    m_gap = clamp32(value);
}

void Viewer::setSpacing(int32_t value) {
    // Limited before the comparison, so a value beyond the range that lands on the present setting
    // does not cost the cached screens.
    value = std::clamp(value, 0, 200);
    if (value == m_spacing)
        return;
    dropScreens();
    m_spacing = value;
}

void Viewer::clearMargins() {
    if (m_marginLeft == 0 && m_marginRight == 0)
        return;
    m_marginLeft = m_marginRight = 0;
    dropScreens();
}

void Viewer::setBackgroundColour(int32_t r, int32_t g, int32_t b) {
    if (sameColour(m_background, r, g, b))
        return;
    m_background = CDraw::Color{r, g, b};
    // Colours do not move text, so the cached screens and the back history are kept and the cache
    // is told the new colour.
    m_cache->setBackgroundColour(r, g, b);
    // A zoomed picture is a finished bitmap in the old colours and has to be drawn again from its
    // container.
    if (hasOverlay() && !m_popupShown && m_zoomItem)
        zoom(m_zoomItem, m_zoomRotate);
}

void Viewer::setSecondColour(int32_t r, int32_t g, int32_t b) {
    if (sameColour(m_secondColour, r, g, b))
        return;
    m_secondColour = CDraw::Color{r, g, b};
    m_cache->setSecondColour(r, g, b);
    if (hasOverlay() && !m_popupShown && m_zoomItem)
        zoom(m_zoomItem, m_zoomRotate);
}

void Viewer::setThirdColour(int32_t r, int32_t g, int32_t b) {
    if (sameColour(m_thirdColour, r, g, b))
        return;
    m_thirdColour = CDraw::Color{r, g, b};
    m_cache->setThirdColour(r, g, b);
    if (hasOverlay() && !m_popupShown && m_zoomItem)
        zoom(m_zoomItem, m_zoomRotate);
}

void Viewer::setStyles(const MatchRule& rules) {
    // Starts from the book's own rules each time, so rules of an earlier call do not pile up. The
    // result is a new tree, because layouts already made were given the old one.
    auto merged =
        m_book ? std::make_shared<MatchRule>(m_book->stylesheet()) : std::make_shared<MatchRule>();
    merged->assimilate(rules);
    m_styleRules = merged;
    // Screens laid with the old rules are stale.
    dropScreens();
    // Old ids may sit in the middle of a line under the new rules, so reading resumes by page
    // label.
    goToPageName(currentPageName());
}

void Viewer::reset() {
    setFontSize(100);
    goToPage(1);
    clearMargins();
}

void Viewer::clearCache() {
    log(LogKind::Info, "Clearing cache");
    // The reading position and the back history stay; screens are laid again when next asked for.
    m_cache->clear();
}

void Viewer::clearBackHistory() {
    m_back.clear();
    m_savedBack.clear();
}

// ---- Accessors

int32_t Viewer::effectiveFontSize() const {
    return m_popupShown && m_popupFontSize != 0 ? m_popupFontSize : m_fontSize;
}

int32_t Viewer::pageCount() const {
    return m_book ? m_book->pageCount() : 0;
}

int32_t Viewer::firstIdOf(int32_t page) const {
    BYLBook* byl = bylBook(m_book);
    return byl ? byl->pageStartPosition(page) : 0;
}

std::string Viewer::metadataValue(const std::string& key) const {
    BYLBook* byl = bylBook(m_book);
    return byl ? byl->metadata(key) : std::string();
}

// Id 0 stands for the top of the page and is replaced by the page's first id. A look-up that
// throws is logged and gives 0, so callers need not handle exceptions from the book.
int32_t Viewer::currentId() const {
    if (m_current.id != 0)
        return m_current.id;
    try {
        return firstIdOf(m_current.page);
    } catch (const std::exception& e) {
        log(LogKind::Error, "Got exception ", e.what());
        return 0;
    }
}

std::string Viewer::currentPageName() const {
    return m_book ? m_book->pageLabel(m_current.page) : std::string();
}

bool Viewer::hasTocPage() const {
    return !metadataValue("firstTOCPage").empty();
}

// ---- Navigation

void Viewer::goTo(int32_t page, int32_t id) {
    if (hasOverlay() || m_popupShown)
        closeOverlay();
    if (page < 1)
        page = 1;
    // Checked after the lower bound, so for an empty book the page ends as 0 and not 1.
    if (page > pageCount())
        page = pageCount();
    m_current = Position{page, id};
    m_atStart = false;
    // After a jump the recorded screens no longer lead up to the current one, and paging back
    // through them would land in the wrong place.
    if (m_keepHistory)
        clearBackHistory();
}

void Viewer::goToPageName(const std::string& name) {
    goToPage(m_book ? m_book->pageForLabel(name) : 1);
}

void Viewer::goToFirstTextPage() {
    goToPage(m_book ? m_book->pageForLabel(metadataValue("firstTextPage")) : 1);
}

void Viewer::goToFirstTocPage() {
    goToPage(m_book ? m_book->pageForLabel(metadataValue("firstTOCPage")) : 1);
}

void Viewer::goToId(int32_t id) {
    int32_t page = m_book ? m_book->pageForPosition(id) : 1;
    // The look-up may name a page beyond the last; the smaller of the two is used.
    page = std::min(page, pageCount());
    goToPosition(page, id);
}

void Viewer::goToPosition(int32_t page, int32_t id) {
    // On the last page the id is replaced by the page's first one, so that page is shown from its
    // top.
    if (m_book && page == pageCount())
        id = firstIdOf(page);
    goTo(page, id);
}

// This stack records places to return to after a jump and is separate from m_back, which records
// screens passed while paging.
void Viewer::pushGoBack() {
    m_goBackStack.push_back(m_current);
}

bool Viewer::popGoBack() {
    if (m_goBackStack.empty()) {
        log(LogKind::Debug, "Nothing to pop.");
        return false;
    }
    m_current = m_goBackStack.back();
    m_goBackStack.pop_back();
    return true;
}

// Undoes one thing per call: an open overlay closes first, and the stack is left for the next
// call.
bool Viewer::goBack() {
    if (hasOverlay() || m_popupShown) {
        closeOverlay();
        return true;
    }
    return popGoBack();
}

// m_atStart is handed to the cache as its reverse flag for a single request and then cleared, so
// later requests are plain forward ones.
std::shared_ptr<ViewerInternals::ScreenState> Viewer::screenAt(int32_t page, int32_t id) {
    auto screen = m_cache->get(m_atStart, page, id);
    m_atStart = false;
    return screen;
}

std::vector<ScreenLine> Viewer::currentLines() {
    // Overlay lines replace those of the screen beneath, so hit tests go to what is visible.
    if (hasOverlay())
        return m_overlayLines;
    auto screen = screenAt(m_current.page, m_current.id);
    if (!screen)
        return {};
    return screen->screenLines();
}

// Returns false when there is nowhere further to go, in which case the position and histories are
// untouched. With an overlay open the call pages or closes that and returns true.
bool Viewer::nextScreen() {
    if (hasOverlay() || m_popupShown) {
        overlayNext();
        return true;
    }
    log(LogKind::Info, "Current position: ", m_current.text());
    auto screen = screenAt(m_current.page, m_current.id);
    if (!screen)
        return false;
    // The next position is known after the reflow, so this must come before next is read.
    screen->reflow();
    const Position n = screen->next;
    // Near the end the following screen is laid out first, and the move is refused if it has no
    // lines; otherwise the reader would arrive at a blank screen. Earlier in the book this extra
    // layout is spared.
    if (screen->contentStart.page >= pageCount()) {
        auto following = screenAt(n.page, n.id);
        if (!following || following->screenLines().empty()) {
            log(LogKind::Info, "Attempted to go past end of book");
            return false;
        }
    }
    if (m_keepHistory) {
        m_back.push_back(m_current);
        // The oldest positions fall off the front. A negative limit counts as 0 and keeps nothing.
        while (m_back.size() > static_cast<size_t>(std::max(m_maxBack, 0)))
            m_back.pop_front();
    }
    // The saved history is continued as well while the sizes are close, so it still ends just
    // before the current screen if it is restored.
    if (!m_savedBack.empty() && closeFontSizes(m_oldFontSize, m_fontSize))
        m_savedBack.push_back(m_current);
    m_current = n;
    m_atStart = false;
    log(LogKind::Info, "Next position: ", n.text());
    return true;
}

// Recorded positions are preferred, because they name the very screens that were shown;
// previousPosition() has to estimate and lays out many pages.
void Viewer::previousScreen() {
    if (hasOverlay() || m_popupShown) {
        overlayPrevious();
        return;
    }
    log(LogKind::Info, "Current position: ", m_current.text());
    // The saved list is used when there is no newer history, and the next statement clears it
    // either way, so it serves at most once.
    if (m_back.empty() && !m_savedBack.empty() && closeFontSizes(m_oldFontSize, m_fontSize))
        m_back = m_savedBack;
    m_savedBack.clear();
    if (!m_back.empty()) {
        m_current = m_back.back();
        if (m_keepHistory) {
            m_back.pop_back();
            m_atStart = false;
        }
    } else {
        // Page 0 means the book's beginning was reached before a full screen was gathered. Reading
        // then starts at the top of page 1, with m_atStart set for the next screen request.
        const Position p = previousPosition();
        if (p.page >= 1) {
            m_atStart = false;
            m_current = p;
        } else {
            m_atStart = true;
            m_current = Position{1, 0};
        }
    }
    log(LogKind::Info, "Previous position: ", m_current.text());
}

namespace {

// One line of a backward search: its first id and the height it takes.
struct LinePair {
    int32_t id;
    int64_t height;
};

} // namespace

// Turns a position into one comparable id. A positive id stands as it is, 0 becomes the page's
// first id, and a negative id means the end of the book: its length, or INT32_MAX for another kind
// of book.
int32_t Viewer::targetId(const Position& target) const {
    if (target.id > 0)
        return target.id;
    if (target.id == 0)
        return firstIdOf(target.page);
    BYLBook* byl = bylBook(m_book);
    return byl ? byl->bookLength() : INT32_MAX;
}

// A backward walk lays pages into a column this many times the screen's
// height (a page rarely fills more), so each page's tree is walked once.
constexpr int64_t kWalkHeights = 256;

Viewer::Position Viewer::columnStartBefore(const ColumnLayout& templ, Position target,
                                           std::vector<std::pair<Position, bool>>& walked,
                                           size_t& chosen) {
    // Finds where a column must start to end just before the target. Pages are walked backwards
    // and line heights added up, nearest line first, until the column is full. walked receives the
    // lines in that order, each with a flag telling whether its page was laid from the top; chosen
    // is the index of the result, or SIZE_MAX when the start is a forced break or the book's
    // beginning was reached.
    walked.clear();
    chosen = SIZE_MAX;
    const int64_t columnHeight = templ.heightLimit;
    if (columnHeight <= 0 || !m_book)
        return Position{0, 0};
    target.id = targetId(target);
    BYLBook* byl = bylBook(m_book);
    ColumnLayout tall = templ;
    // Half of INT32_MAX at most, which leaves the layout room to add to a height without overflow.
    tall.heightLimit = clamp32(std::min<int64_t>(columnHeight * kWalkHeights, INT32_MAX / 2));
    int64_t sum = 0;
    // The latest page (after q) whose lines fitted, 0 while none did.
    int32_t laterPage = 0;
    size_t laterFirst = SIZE_MAX;
    // A position names the page where its screen's content began; the id
    // may lie on a later page, where the backward walk must begin.
    // Only a holder whose ids run on from the target page's counts: where
    // identifiers go backwards the look-up names unrelated pages.
    if (target.id > 0) {
        const int32_t holder = m_book->pageForPosition(target.id);
        if (holder > target.page && holder <= pageCount()) {
            const int32_t holderFirst = firstIdOf(holder);
            if (holderFirst <= target.id && holderFirst > firstIdOf(target.page))
                target.page = holder;
        }
    }
    // From here q counts down through the pages; sum carries over from one page to the next.
    int32_t q = std::min(target.page, pageCount());
    while (q >= 1) {
        std::vector<LinePair> pairs;
        int32_t breakId = INT32_MIN;
        // The page's lines were laid from its last blocks only.
        bool filled = false;
        // Nothing on the target's page lies before a target at its top.
        const bool before = q == target.page && target.id <= firstIdOf(q);
        std::shared_ptr<AbstractPage> page = before ? nullptr : m_book->page(q, false);
        std::shared_ptr<Container> root = page ? std::shared_ptr<Container>(page->root()) : nullptr;
        // Lays the page from an id on into one column of many times the
        // height, so its tree is walked once; a forced new page ends that
        // column early and the rest continues in another from its next start
        // id, which must grow (identifiers may go backwards, and a column
        // that does not advance would repeat).
        auto layFrom = [&](int32_t from) {
            pairs.clear();
            breakId = INT32_MIN;
            int32_t startId = from;
            while (true) {
                ColumnLayout column = tall;
                column.startId = startId;
                root->Draw(column);
                if (!column.hasContent())
                    break;
                std::vector<LinePair> layoutPairs;
                int64_t previousBottom = 0;
                // A line's height is the distance from the lowest bottom so far to its own bottom,
                // so spacing above it is included and a line beside another adds 0. Lines at y 0
                // and 25, both 20 high, give 20 and 25.
                for (const ScreenLine& line : column.lines) {
                    const int64_t bottom = int64_t(line.y) + line.h;
                    layoutPairs.push_back(
                        LinePair{line.firstId, std::max<int64_t>(bottom - previousBottom, 0)});
                    previousBottom = std::max(previousBottom, bottom);
                }
                // Space used below the last line belongs to that line; with a used height of 50
                // the 25 above becomes 30.
                if (!layoutPairs.empty())
                    layoutPairs.back().height +=
                        std::max<int64_t>(int64_t(column.usedHeight) - previousBottom, 0);
                // On the target's page the lines from the target on belong to the screen being
                // left.
                for (const LinePair& pr : layoutPairs)
                    if (q != target.page || pr.id < target.id)
                        pairs.push_back(pr);
                const int32_t next = column.nextStartId();
                // A forced new page before the target starts the screen there.
                if (column.firstNewPageId != 0 && column.firstNewPageId < target.id &&
                    column.firstNewPageId > breakId && column.firstNewPageId > startId)
                    breakId = column.firstNewPageId;
                const bool endedEarly = column.heightLimit < tall.heightLimit;
                if (endedEarly && next < target.id && next > startId) {
                    // Lines before the break belong to an earlier screen.
                    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                               [next](const LinePair& pr) { return pr.id < next; }),
                                pairs.end());
                    breakId = std::max(breakId, next);
                }
                // Room left and nothing deferred means that the page is laid to its end.
                if (column.hasRoom() && column.deferredId == 0)
                    break;
                if (next <= startId)
                    break;
                // What follows starts at or after the target and cannot be part of the earlier
                // screen.
                if (q == target.page && next >= target.id)
                    break;
                startId = next;
            }
        };
        if (root) {
            // Only the lines nearest the target matter: the page's last
            // blocks (before the target) are laid first, twice as many each
            // time until they fill the column; line breaks depend only on
            // where a block begins. Blocks must begin in growing order.
            const auto& kids = root->children;
            size_t m = 0;
            int32_t lastStart = 0;
            while (m < kids.size()) {
                const int32_t f = kids[m]->firstId();
                if (f <= lastStart || (q == target.page && f >= target.id))
                    break;
                lastStart = f;
                ++m;
            }
            const bool ordered = m == kids.size() || q == target.page;
            filled = false;
            // For a page of 10 blocks this tries the last 1, 2, 4 and 8, and after that the whole
            // page. Because the amount doubles, the repeated tries together cost about as much as
            // one more full pass.
            for (size_t take = 1; ordered && take < m && !filled; take *= 2) {
                layFrom(kids[m - take]->firstId());
                int64_t height = 0;
                for (const LinePair& pr : pairs)
                    height += pr.height;
                // A forced break also ends the search, since nothing before it can share the
                // screen.
                filled = breakId != INT32_MIN || sum + height >= columnHeight;
            }
            if (!filled)
                layFrom(0);
        }
        m_book->releaseChunks(false);
        // The layout yields lines from top to bottom, but the walk needs the nearest to the target
        // first.
        std::reverse(pairs.begin(), pairs.end());
        // Index in walked of this page's first entry, so that base + i names the same line as
        // pairs[i].
        const size_t base = walked.size();
        for (const LinePair& pr : pairs)
            walked.emplace_back(Position{q, pr.id}, !filled);
        bool fittedHere = false;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const LinePair& pr = pairs[i];
            if (breakId != INT32_MIN && pr.id < breakId)
                break;
            // With a column of 100 and heights 40, 40 and 30, the sum is 80 when the third line
            // would bring it to 110, so the column starts at the second. Reaching the height
            // exactly also counts as full.
            if (sum + pr.height >= columnHeight) {
                // Not even the nearest line of this page fits on top of what was gathered, so the
                // column starts at the top of the later page.
                if (i == 0 && laterPage != 0) {
                    chosen = laterFirst;
                    return Position{laterPage, 0};
                }
                // If no line has fitted yet, the line that is too tall is chosen itself; the
                // search thus still moves backwards.
                chosen = fittedHere ? base + i - 1 : base + i;
                return walked[chosen].first;
            }
            sum += pr.height;
            fittedHere = true;
        }
        // Everything after the break has fitted. chosen stays SIZE_MAX, which tells
        // previousPosition() that this start needs no check.
        if (breakId != INT32_MIN)
            return Position{q, breakId};
        if (fittedHere) {
            laterPage = q;
            // The last entry is the topmost line of this page, the one to return if the page
            // before has nothing that fits.
            laterFirst = walked.size() - 1;
        }
        // The previous page number that has a "pages" row.
        q = byl ? byl->previousPageNumber(q) : q - 1;
    }
    return Position{0, 0};
}

Viewer::Position Viewer::previousPosition() {
    if (!m_book)
        return Position{0, 0};
    const std::vector<ColumnLayout> templates = columnTemplates();
    std::vector<std::pair<Position, bool>> walked;
    size_t chosen = SIZE_MAX;
    Position start = m_current;
    // Columns are resolved from the last to the first, and the start found for one is the target
    // of the one to its left. The list is refilled on every call, so after the loop it describes
    // the first column, where the screen begins.
    for (size_t c = templates.size(); c-- > 0;) {
        start = columnStartBefore(templates[c], start, walked, chosen);
        if (start.page < 1)
            return Position{0, 0};
    }
    // A forced break is an exact start and is returned without a trial layout.
    if (chosen >= walked.size())
        return start;

    // Line heights taken backward differ a little from a forward layout (a
    // column's first line has no leading), so the estimate is checked by
    // laying the screen forward: the earliest line start whose screen
    // reaches the target wins, so going back never skips content.
    const int32_t goal = targetId(m_current);
    // The probe is reflowed and not rendered here, so its own window is 1 by 1; the column sizes
    // come with the templates.
    ViewerInternals::ScreenState probe(m_book, m_fontSize, m_spacing, 1, 1);
    probe.templates = templates;
    probe.columnCount = static_cast<int32_t>(templates.size());
    probe.gap = std::max(m_gap, 0);
    // Lays a screen from p and tells whether the screen after it begins at or beyond the present
    // one. If it began earlier, the text in between would be skipped.
    auto reaches = [&](const Position& p) {
        probe.setPosition(false, p.page, p.id);
        probe.reflow();
        const Position n = probe.next;
        const int32_t id = n.id != 0 ? n.id : firstIdOf(n.page);
        return id >= goal || n.page > pageCount();
    };
    // Together with the first trial this allows eight layouts at most, which bounds the time of
    // one step back.
    constexpr int kMaxChecks = 8;
    size_t i = chosen;
    int checks = 0;
    if (reaches(walked[i].first)) {
        // The list runs backwards through the book, so a higher index is an earlier start. A start
        // that works is moved earlier while it still reaches the target; one that fails is moved
        // later until it does.
        while (i + 1 < walked.size() && ++checks < kMaxChecks && reaches(walked[i + 1].first))
            ++i;
    } else {
        while (i > 0 && ++checks < kMaxChecks) {
            --i;
            if (reaches(walked[i].first))
                break;
        }
    }
    Position result = walked[i].first;
    // The first line of a page laid from its top stands for the page's top,
    // so nothing placed before it on that page is skipped.
    const bool pageFirst =
        walked[i].second && (i + 1 == walked.size() || walked[i + 1].first.page != result.page);
    if (pageFirst && result.page != m_current.page)
        result.id = 0;
    return result;
}

// ---- Overlays

bool Viewer::zoom(const std::shared_ptr<Container>& container, bool rotate) {
    // Both early returns come before a member is changed, so a refused zoom leaves the present
    // view as it was.
    if (!container)
        return false;
    const int64_t w = container->box.width, h = container->box.height;
    const int64_t W = m_width, H = m_height;
    // An empty box has nothing to enlarge; a window without room around it
    // has nowhere to show it.
    if (w <= 0 || h <= 0 || W <= kZoomInset || H <= kZoomInset)
        return false;
    m_cache->clear();
    m_zoomFirstId = container->firstId();
    m_zoomLastId = container->lastId();
    // The argument may be m_zoomItem itself, as in the colour setters, so nothing above this line
    // may reset that member.
    m_zoomItem = container;
    m_zoomRotate = rotate;
    // Turned when window and item have opposite shapes: a 600 by 300 item in a 400 by 800 window
    // is shown sideways, and the width and height available to it are swapped below.
    const bool sideways = rotate && ((H < W && w < h) || (W < H && h < w));
    log(LogKind::Debug, "win: ", W, ",", H, " item: ", w, ",", h, " rotate: ", rotate);
    const int64_t aw = (sideways ? H : W) - kZoomInset;
    const int64_t ah = (sideways ? W : H) - kZoomInset;
    // Fits the width first and falls back to the height. For a 600 by 400 item in 700 by 350, the
    // width would need a height of 466, so the result is 525 by 350. Very thin items are kept at
    // least 1 pixel wide and high by the lines after this.
    int64_t tw = aw, th = h * aw / w;
    if (th > ah) {
        th = ah;
        tw = ah * w / h;
    }
    tw = std::max<int64_t>(tw, 1);
    th = std::max<int64_t>(th, 1);

    RasterCanvas canvas(static_cast<int32_t>(tw), static_cast<int32_t>(th), m_bytesPerPixel);
    canvas.setScale(m_fontSize, m_book ? m_book->unitsPerInch() : 1440);
    canvas.setBackgroundColor(m_background);
    canvas.setTextColor(m_secondColour);
    canvas.setLinkColor(m_thirdColour);
    canvas.clear();
    // The drawing calls take layout units, so the pixel rectangle is converted with the scale set
    // above.
    const Rect dest =
        canvas.toSource(Rect(0, 0, static_cast<int32_t>(tw), static_cast<int32_t>(th)));
    log(LogKind::Debug, "dest: ", 0, ",", 0, ",", tw, ",", th);
    // Order matters, as what is drawn later covers what is already there: the outlines come first
    // and the two passes over the items follow.
    container->drawOutlines(canvas, dest);
    container->drawItems(canvas, dest, true);
    container->drawItems(canvas, dest, false);

    // The size as seen in the window: a turned picture has its sides exchanged again before it is
    // centred.
    const int64_t dw = sideways ? th : tw, dh = sideways ? tw : th;
    const int32_t dx = static_cast<int32_t>((W - dw) / 2), dy = static_cast<int32_t>((H - dh) / 2);
    auto image =
        std::make_shared<CDraw::RasterImage>(m_width, m_height, m_bytesPerPixel, m_background);
    image->fill(m_background);
    if (CDraw::RasterImage* drawn = canvas.raster()) {
        if (sideways) {
            CDraw::RasterImage turned;
            turned.rotateFrom(*drawn);
            blit(*image, turned, dx, dy);
        } else {
            blit(*image, *drawn, dx, dy);
        }
    }
    m_overlayImage = image;
    // One line covers the whole picture and carries a GoBackCallback, so a hit on it leads back to
    // the text.
    ScreenLine line;
    line.firstId = m_zoomFirstId;
    line.lastId = m_zoomLastId;
    line.x = dx;
    line.y = dy;
    line.w = static_cast<int32_t>(dw);
    line.h = static_cast<int32_t>(dh);
    line.baseline = clamp32(int64_t(dy) + dh);
    line.callbacks.push_back(std::make_shared<GoBackCallback>());
    m_overlayLines.assign(1, line);
    return true;
}

void Viewer::showPopup(const std::vector<std::shared_ptr<Container>>& items) {
    showPopupAt(items, 0, {});
}

void Viewer::showPopupAt(const std::vector<std::shared_ptr<Container>>& items, int32_t row,
                         const std::vector<int32_t>& rowHistory) {
    // Null items are left out, so renderPopup() can read the first and last entry without a test.
    // The row and its history let a caller reopen a popup at a later page.
    m_popupItems.clear();
    for (const auto& item : items)
        if (item)
            m_popupItems.push_back(item);
    m_popupShown = true;
    m_popupRow = row;
    m_popupRowHistory = rowHistory;
    renderPopup();
}

// Lays the items from m_popupRow into a single column, draws it at the top left of a window-sized
// image and keeps its lines for hit tests. Called again after a change of row, popup size or
// window.
void Viewer::renderPopup() {
    if (!m_popupShown)
        return;
    if (m_popupItems.empty()) {
        // Nothing to show: the popup closes rather than staying in effect
        // without an image, which would hold paging for ever.
        closeOverlay();
        return;
    }
    m_cache->clear();
    m_overlayImage.reset();
    const auto& attrs = m_popupItems.front()->attributes;
    auto type = attrs.find("type");
    // The first item's type names the metadata entry to read: a type "footnote" looks for
    // "footnoteSize".
    const std::string kind = type == attrs.end() ? std::string() : type->second;
    int64_t bookSize = integerValue(metadataValue("fontSize"));
    int64_t kindSize = integerValue(metadataValue(kind + "Size"));
    const int64_t E =
        std::clamp(m_popupFontSize != 0 ? m_popupFontSize : m_fontSize, 1, kMaxFontSize);
    const int64_t U = m_book ? std::max(m_book->unitsPerInch(), 1) : 1440;
    // num / den is the number of pixels per layout unit. With size 100, 1440 units, a book size of
    // 12 and a kind size of 8, the fraction 3 / 2 gives 300 / 2880, half as large again as the
    // plain 100 / 1440, which brings small notes up to the size of the main text.
    int64_t num = E, den = U;
    if (bookSize > 0 && kindSize > 0) {
        // The kind's own scale, within kMaxPopupScale times either way of
        // the plain one, so no column is laid vast or vanishingly small.
        constexpr int64_t kLimit = 1000000;
        bookSize = std::min(bookSize, kLimit);
        kindSize = std::min(kindSize, kLimit);
        if (bookSize > kindSize * kMaxPopupScale)
            bookSize = kindSize * kMaxPopupScale;
        if (kindSize > bookSize * kMaxPopupScale)
            kindSize = bookSize * kMaxPopupScale;
        const int64_t g = std::gcd(bookSize, kindSize);
        num = E * (bookSize / g);
        den = (kindSize / g) * U;
        // Both parts are passed on as 32-bit numbers. If one is too large, the ratio is taken in
        // steps of 1/1024, a slight rounding that keeps it from being cut off.
        if (num > INT32_MAX || den > INT32_MAX) {
            num = E * bookSize * 1024 / kindSize;
            den = U * 1024;
        }
    }
    // The window is turned into layout units by the inverse scale; 600 pixels at 300 / 2880 are
    // 5760 units.
    const int32_t columnWidth = clamp32(mulDiv64(std::max(m_width, 0), den, num));
    const int32_t columnHeight = clamp32(mulDiv64(std::max(m_height, 0), den, num));
    RenderSettings settings = m_renderSettings;
    settings.setSize(m_width, m_height);
    // The column holds a pointer to the local settings, so both must live until the drawing below
    // is done.
    ColumnLayout column(&settings, columnWidth, columnHeight, m_styleRules, 0, 0, 0);
    column.startId = m_popupRow;
    column.expandPopups = true;
    for (const auto& item : m_popupItems)
        item->Draw(column);
    if (!column.hasContent()) {
        closeOverlay();
        return;
    }
    m_popupNextRow = column.nextStartId();
    // A next page must begin after this one, or paging would not end.
    if (m_popupItems.back()->lastId() < m_popupNextRow || m_popupNextRow <= m_popupRow)
        m_popupNextRow = 0;

    // At least 1 pixel and at most the window, so the canvas has a valid size even for a window of
    // width or height 0.
    const int32_t pw =
        std::clamp(clamp32(mulDiv64(column.width, num, den)), 1, std::max(m_width, 1));
    const int32_t ph =
        std::clamp(clamp32(mulDiv64(column.usedHeight, num, den)), 1, std::max(m_height, 1));
    RasterCanvas canvas(pw, ph, m_bytesPerPixel);
    canvas.setScale(static_cast<int32_t>(num), static_cast<int32_t>(den));
    canvas.setBackgroundColor(m_background);
    canvas.setTextColor(m_secondColour);
    canvas.setLinkColor(m_thirdColour);
    canvas.clear();
    column.drawColumn(canvas);
    auto image = std::make_shared<CDraw::RasterImage>(std::max(m_width, 1), std::max(m_height, 1),
                                                      m_bytesPerPixel, m_background);
    image->fill(m_background);
    if (canvas.raster())
        blit(*image, *canvas.raster(), 0, 0);
    m_overlayImage = image;

    // The column's lines are in layout units, while hit tests work in window pixels. The image is
    // placed at 0, 0, so scaling is enough and no offset is added.
    auto px = [&](int32_t v) { return clamp32(mulDiv64(v, num, den)); };
    m_overlayLines = column.lines;
    for (ScreenLine& l : m_overlayLines) {
        l.x = px(l.x);
        l.y = px(l.y);
        l.w = px(l.w);
        l.h = px(l.h);
        l.baseline = px(l.baseline);
        for (ScreenWord& w : l.words) {
            w.x = px(w.x);
            w.y = px(w.y);
            w.w = px(w.w);
            w.h = px(w.h);
        }
    }
}

// Does nothing when neither a popup nor an image is present. m_zoomItem stays set, so code that
// redraws a zoom must also test hasOverlay(), as the colour setters do.
void Viewer::closeOverlay() {
    if (!m_overlayImage && !m_popupShown)
        return;
    m_popupItems.clear();
    m_popupRowHistory.clear();
    m_popupShown = false;
    m_overlayImage.reset();
}

void Viewer::overlayNext() {
    // A next row of 0 marks the last page of a popup; going on from there, or from a zoomed
    // picture, closes the overlay and returns to the text.
    if (m_popupShown && m_popupNextRow != 0) {
        m_popupRowHistory.push_back(m_popupRow);
        m_popupRow = m_popupNextRow;
        renderPopup();
    } else {
        closeOverlay();
    }
}

void Viewer::overlayPrevious() {
    // Goes back through the rows recorded by overlayNext(). On a popup's first page the history is
    // empty, and the overlay closes.
    if (m_popupShown && !m_popupRowHistory.empty()) {
        m_popupRow = m_popupRowHistory.back();
        m_popupRowHistory.pop_back();
        renderPopup();
    } else {
        closeOverlay();
    }
}

// ---- Size rules

bool Viewer::viewerFontSize(double bookFontSize, double settingsSize, int32_t& size) {
    if (bookFontSize == 0 || std::isnan(bookFontSize))
        return false;
    // A book size of 12 and a setting of 1.5 give 120 / 12 / 14 * 150, about 107.1, which is cut
    // to 107 if the limits allow it.
    const double v = 120.0 / bookFontSize / 14.0 * (settingsSize * 100.0);
    if (std::isnan(v))
        return false;
    // Limited while still a double: converting a value outside the range of int32_t, such as
    // infinity, would be undefined. On the false returns size is left unchanged.
    size =
        static_cast<int32_t>(std::trunc(std::clamp(v, double(kMinFontSize), double(kMaxFontSize))));
    return true;
}

bool Viewer::pageNumberPosition(int64_t n, int64_t bookLength, int64_t& position) {
    if (n < 1)
        return false;
    // (n - 1) * 100 / 3 is at least n - 1: a page number past the length is
    // refused before the product is formed.
    if (n - 1 > bookLength)
        return false;
    // Rounds (n - 1) * 100 / 3 up, which puts three page numbers on every 100 positions: pages 1,
    // 2, 3 and 4 begin at 0, 34, 67 and 100. The 128-bit type holds the product for the largest n.
    const __int128 p = (static_cast<__int128>(n - 1) * 100 + 2) / 3;
    if (p > bookLength)
        return false;
    position = static_cast<int64_t>(p);
    return true;
}

} // namespace BylReader
