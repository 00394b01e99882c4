#pragma once
// The pagination and page composition of one document view. A context never
// holds a whole book laid out: it keeps a cache of page records (where pages
// begin, how they link to their neighbours, what they show once laid out),
// the page geometry of the view (rectangle, margins, columns), the display
// settings, and three screens that hold the laid-out pages on and next to
// the screen. Page numbers are estimates from an average number of
// characters per page; the only exact positions are the page starts that
// layout has met.
//
// The reading session creates and wires a context:
//     LayoutContext context;
//     context.attachTokenizer(tokenizer);
//     context.setContentSource(records, book);
//     context.setWindow(window);  // and host, graphics, listener, frame
//     context.applySettings(settings);
//     context.open();
// and then asks it for positions, pages and screens. Every layout run runs
// between beginPaint and endPaint: text is measured through the drawing
// target the view's window hands out.

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/ElementHandling.h"
#include "bookengine/layout/LayoutDrawing.h"
#include "bookengine/layout/LayoutHotspots.h"
#include "bookengine/layout/LayoutListener.h"
#include "bookengine/layout/LayoutNavigation.h"
#include "bookengine/layout/LayoutRuns.h"
#include "bookengine/layout/LayoutSelection.h"
#include "bookengine/layout/LayoutSettings.h"
#include "bookengine/layout/LayoutTables.h"
#include "bookengine/layout/LayoutViewState.h"
#include "bookengine/layout/LineBuilder.h"
#include "bookengine/layout/PageGeometry.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/PageRecordCache.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/layout/TextMeasure.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/reader/PlatformMetric.h"

#include <cstdint>

class AnnotationStore;
class BookResource;
class BookSource;
class FontList;
class FormList;
class HtmlTag;
class RegionVisitor;
class WideString;
class BookImage;
class ImageObject;
class ImageOpener;
class LayoutHost;
class MarkupTokenizer;
class OffscreenBitmap;
class RectRegion;
class UsageLog;
class Window;
class WindowFrame;
struct LineBox;
struct WordCharacters;
struct WordCut;
struct LineMetrics;
class TableLayout;
class CutRowList;
struct TableRowResult;

// The state of one layout run: the record being filled (its start is the
// position reached so far), its list, and the flag element handling sets
// when the current style changed.
struct LayoutRunState {
    PageRecord* record = nullptr;
    DisplayList* list = nullptr;
    bool styleChanged = false;
};

class LayoutContext {
public:
    static constexpr uint32_t kCacheSize = PageRecordCache::kCapacity;
    static constexpr uint32_t kScreenCount = 3;
    using SelectionRange = LayoutSelection::SelectionRange;

    LayoutContext();
    virtual ~LayoutContext(); // 0
    LayoutContext(const LayoutContext&) = delete;
    LayoutContext& operator=(const LayoutContext&) = delete;

    virtual bool layoutPage(PagePair& pair, PageRecord& record, int32_t mode); // 1
    // The rules switch the settings store (true here).
    virtual bool layoutFlag(); // 2
    // The value kept with the view states; -1 here (a random layout key).
    virtual int32_t layoutParameter(); // 3

    // ---- set-up ----
    // Binds the layout to a text and forgets the first page.
    void attachTokenizer(MarkupTokenizer* tokenizer);
    void setUsageLog(UsageLog* log);
    void setFormList(FormList* forms) { m_links.formList = forms; }
    // The open-document cache through which pictures named by address open.
    void setDocumentCache(ImageOpener* cache) { m_links.documentCache = cache; }
    // The content source as layout sees it: its records (pictures) and the
    // book source behind it (null when it has none).
    void setContentSource(ImageOpener* records, BookSource* book);
    void setWindow(Window* window) { m_links.window = window; }
    void setHost(LayoutHost* host) { m_links.host = host; }
    void setGraphics(FontList* graphics) { m_links.graphics = graphics; }
    void setFrame(WindowFrame* frame) { m_links.frame = frame; }
    void setAnnotations(AnnotationStore* store) { m_links.annotations = store; }
    // Null goes back to the built-in listener, which does nothing.
    void setListener(LayoutListener* listener);
    bool open();
    void releaseSources();

    // ---- geometry and settings ----
    void setViewRect(const Rect& rect) { m_geometry.setViewRect(rect); }
    void setMargins(int32_t top, int32_t left, int32_t right, int32_t bottom, bool callerFixed);
    void setColumnCount(uint32_t n) { m_geometry.setColumnCount(n); }
    void setColumnGap(int32_t gap) { m_geometry.setColumnGap(gap); }
    Rect contentRect() const { return m_geometry.contentRect(); }
    int32_t columnAt(const Point& point, Rect& out) const;
    int32_t columnGutter(uint32_t i) const { return m_geometry.columnGutter(i); }
    void computePageBox();
    // The view's settings as an element state; discards the layout.
    void applySettings(const ElementState& settings);
    void setViewSize(const Size& size, Size& out);
    void relayout();
    // What the session sets after applySettings.
    void setLinkColour(uint32_t colour) { m_settings.base.linkColour = colour; }
    void setMarkColours(uint32_t highlight, uint32_t underline);
    void setUnderlineLinks(bool on) { m_settings.base.underlineLinks = on ? 1 : 0; }
    void setExtraLineSpacing(int32_t spacing) { m_settings.extraLineSpacing = spacing; }
    void setDefaultMediaSizes(const Size& audio, const Size& video);

    // ---- page records ----
    // A known record a page step (PageStep) away from a position:
    // PageStep::kSame the page that starts there. Null when not known.
    PageRecord* findPageRecord(uint32_t position, int32_t direction);
    PageRecord* currentPageRecord() { return findPageRecord(m_currentPosition, PageStep::kSame); }
    bool ensurePageRecord(PagePair& pair, int32_t mode);
    bool storePageRecord(PageRecord& record);
    uint32_t firstPageStart() const { return m_records.firstStart(); }
    uint32_t currentPosition();
    int32_t currentPageNumber();
    int32_t currentPageLength();
    // The start of the current page record, ~0 when there is none.
    uint32_t currentPageStart() { return currentPosition(); }
    uint32_t textLength();
    bool noBoundaryBetween(uint32_t p, uint32_t q);
    uint32_t positionOf(int32_t type);
    bool canMove(int32_t type);
    bool freeMemory();
    void discardLayout(int32_t mode);
    void pruneCache(uint32_t keep, bool& currentDropped);
    void beginPaint(int32_t flag);
    void endPaint();
    // Estimates.
    uint32_t charsPerPage() const;
    int32_t estimatePageNumber(uint32_t position) const;
    uint32_t pageStartEstimate(int32_t n) const;

    // ---- screens ----
    // The screen that shows the page findPageRecord(position, direction)
    // finds.
    bool screenForPosition(int32_t direction, uint32_t position, ScreenLayout** out);
    bool setScreenState(uint32_t position, uint8_t state);
    bool showCurrentScreen() { return setScreenState(m_currentPosition, kScreenShown); }
    void hideAndReset(ScreenLayout& screen);
    uint32_t chooseScreen();
    bool hideOtherScreens(uint32_t position);
    ScreenLayout* layoutScreenAtStart(uint32_t position);
    // Steps of setScreenState on the screen itself.
    bool changeScreenState(ScreenLayout& screen, uint8_t state);
    // The tokenizer back at the start of the text.
    void rewindTokenizer();
    ScreenLayout& screen(uint32_t i) { return m_screens[i]; }
    OffscreenBitmap* currentPageObject() { return pageObjectAt(m_currentPosition, 0); }
    ScreenLayout* screenOfCurrentPage() { return currentScreen(); }

    // ---- state ----
    const LayoutLinks& links() const { return m_links; }
    Window* window() const { return m_links.window; }
    WindowFrame* frame() const { return m_links.frame; }
    FormList* formList() const { return m_links.formList; }
    MarkupTokenizer* tokenizer() const { return m_links.tokenizer; }
    BookSource* bookSource() const { return m_links.contentBook; }
    Window* drawTarget() const { return m_drawTarget; }
    LayoutListener& listener() const { return *m_listener; }
    const LayoutSettings& settings() const { return m_settings; }
    const BaseState& baseState() const { return m_settings.base; }
    const PageGeometry& geometry() const { return m_geometry; }
    const Rect& viewRect() const { return m_geometry.viewRect(); }
    uint8_t columnCount() const { return m_geometry.columnCount(); }
    const Rect& column(uint32_t i) const { return m_geometry.column(i); }
    PageRecordCache& records() { return m_records; }
    PageRecord& firstRecord() { return m_records.first(); }
    bool firstRecordValid() const { return m_records.firstValid(); }
    uint32_t cacheCount() const { return m_records.count(); }
    PageRecord& cacheRecord(uint32_t i) const { return m_records.at(i); }
    int32_t lastPageNumber() const { return m_records.lastPageNumber(); }
    uint32_t lastPageStart() const { return m_records.lastPageStart(); }
    uint32_t layoutKey() const { return m_layoutKey; }
    // The position field itself, which currentPosition() reads through the
    // cache.
    uint32_t shownPosition() const { return m_currentPosition; }
    void setCurrentPosition(uint32_t position) { m_currentPosition = position; }
    bool collectHosts() const { return m_collectHosts != 0; }
    void setCollectHosts(bool on) { m_collectHosts = on ? 1 : 0; }

    // ---- the parts of the layout, and their operations the context names ----
    LayoutSelection& selection();
    bool moveSelectionUnit(uint32_t key);
    bool anchorUnit(bool toAnchorA, bool redraw);
    bool selectAt(const Point& point, bool toAnchorA);
    bool selectRange(uint32_t start, uint32_t end);
    bool computeSelectionRegion(ScreenLayout& screen, RectRegion& out);
    bool updateSelectionRegion(ScreenLayout& screen, bool redraw);
    bool selectionEmpty(ScreenLayout& screen) const;
    SelectionRange selectionRange();
    bool selectionText(WideString& text, uint16_t& language);
    Rect selectionBounds();
    Point selectionEndPoint();
    bool clearSelection();
    bool screenTextSample(WideString& text);
    void clearCurrentScreen();
    uint8_t boxAtPoint(const Point& point, uint32_t& id);
    bool scrollBoxes(const Point& delta, Rect& out, int32_t which);
    void commitBoxScroll();
    bool toggleBoxSelection(int32_t which);
    LayoutHotspots& hotspots();
    bool collectRegions(ScreenLayout& screen, TypedSegmentedArray<RectRegion>& out,
                        RegionVisitor& visitor, const DisplayListMark& start,
                        const DisplayListMark& end, bool controls);
    TypedSegmentedArray<RectRegion>* currentHotspots();
    int32_t selectedHotspot();
    bool selectHotspot(int32_t index, bool remember = false, bool focus = false);
    void reselectPendingHotspot();
    int32_t hotspotAt(const Point& point, int32_t margin);
    bool focusedLinkAddress(WideString& out);
    void drawHotspotHighlight(const RectRegion& region, bool on);
    void drawHotspotsAndSelection(ScreenLayout& screen);
    void focusHotspotControl(const RectRegion& region, bool take);
    void invalidateCurrentScreen();
    void cancelPendingTransition();
    bool visitPageObjects(void (*callback)(ImageObject* object));
    static bool insideTable(const ElementTable& elements);
    LayoutNavigation& navigation();
    bool goToPosition(uint32_t position);
    bool goToPositionForced(uint32_t position);
    bool goToPageNumber(int32_t n);
    bool turnPage(uint32_t position, int32_t type, int32_t linkDirection);
    bool scrollTo(int32_t offset, int32_t direction);
    bool showRange(uint32_t start, uint32_t end);
    bool layoutScreenAt(int32_t direction, ScreenLayout** out);
    bool prepareScreen(int32_t direction);
    bool currentScreenEndsWithBreak();
    bool layoutPreviousScreen(PageRecord& record, PageRecord** out);
    bool showLocationRecord(const PagePair& location);
    LayoutDrawing& drawing();
    bool drawScreen(uint32_t position, const Rect* clip, bool toWindow);
    bool paintCurrentScreen(const Rect* clip);
    bool prepareCurrentPage();
    OffscreenBitmap* pageObjectAt(uint32_t position, int32_t direction = PageStep::kSame);
    OffscreenBitmap* ensurePageObject(uint32_t position);
    ScreenLayout* currentScreen();
    bool drawItems(ScreenLayout& screen, DisplayListMark& from, const DisplayListMark* to,
                   uint32_t background);
    TextMeasure& measure();
    void applyTextStyle(const TextStyle& style);
    void setTextColour(uint32_t colour);
    int32_t fontSizeFor(const TextStyle& style) const;
    bool hyphenateWord(uint16_t language, DisplayList& list, const DisplayListMark& wordStart,
                       DisplayListMark& wordEnd, int32_t& remaining, const TextStyle* startStyle,
                       TextStyle& styleAfter);
    bool splitWordAtChar(uint16_t language, DisplayList& list, const DisplayListMark& wordStart,
                         DisplayListMark& wordEnd, int32_t& remaining, const TextStyle* startStyle,
                         TextStyle& styleAfter);
    LayoutTables& tables();
    LineBuilder& lines();
    bool buildLine(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool& firstInBox,
                   bool& fits, bool& produced, bool& passedTopBreak);
    bool completeLine(LayoutRunState& page, DisplayListMark& lineEnd, bool bordered,
                      LineRecord& line, LineMetrics& metrics);
    bool readMoreItems(LayoutRunState& page);
    LayoutRuns& runs();
    bool layoutNextPage(uint32_t position, bool offScreen);
    ElementHandling& elements();
    bool handleToken(LayoutRunState& page, uint32_t position);
    bool buildReplacedElement(LayoutRunState& page, uint32_t position, bool& formStart);
    bool buildFormElement(LayoutRunState& page, uint32_t position);
    LayoutViewState& viewState();
    bool saveViewState(ByteStream& stream, PagePair& pair);
    bool restoreViewState(const PagePair& pair, ByteStream& stream);

protected:
    // The session's book source stands for the content's when the content
    // source gave none.
    void adoptBookSource(BookSource* book);

private:
    bool screenShows(const ScreenLayout& screen, const PageRecord& record) const;

    WeakRefList m_weakRefs;
    RefPtr<BookResource> m_styleReferences[3];
    int32_t m_paintDepth = 0;
    Window* m_drawTarget = nullptr; // the window's, between beginPaint and endPaint
    LayoutLinks m_links;
    PageGeometry m_geometry;
    LayoutSettings m_settings;
    uint32_t m_currentPosition = 0;
    uint32_t m_layoutKey = 0;
    uint8_t m_collectHosts = 0;
    PageRecordCache m_records;
    ScreenLayout m_screens[kScreenCount];
    LayoutListener m_builtInListener;
    LayoutListener* m_listener = &m_builtInListener; // the session's, or the built-in one

    LayoutSelection m_selection{*this};
    LayoutHotspots m_hotspots{*this};
    LayoutNavigation m_navigation{*this};
    LayoutDrawing m_drawing{*this};
    TextMeasure m_measure{*this};
    LayoutTables m_tables{*this};
    LineBuilder m_lines{*this};
    LayoutRuns m_runs{*this};
    ElementHandling m_elements{*this};
    LayoutViewState m_viewState{*this};
};

// The operations of the layout's parts under the context's names.
inline LayoutSelection& LayoutContext::selection() {
    return m_selection;
}
inline bool LayoutContext::moveSelectionUnit(uint32_t key) {
    return m_selection.moveSelectionUnit(key);
}
inline bool LayoutContext::anchorUnit(bool toAnchorA, bool redraw) {
    return m_selection.anchorUnit(toAnchorA, redraw);
}
inline bool LayoutContext::selectAt(const Point& point, bool toAnchorA) {
    return m_selection.selectAt(point, toAnchorA);
}
inline bool LayoutContext::selectRange(uint32_t start, uint32_t end) {
    return m_selection.selectRange(start, end);
}
inline bool LayoutContext::computeSelectionRegion(ScreenLayout& screen, RectRegion& out) {
    return m_selection.computeSelectionRegion(screen, out);
}
inline bool LayoutContext::updateSelectionRegion(ScreenLayout& screen, bool redraw) {
    return m_selection.updateSelectionRegion(screen, redraw);
}
inline bool LayoutContext::selectionEmpty(ScreenLayout& screen) const {
    return m_selection.selectionEmpty(screen);
}
inline LayoutContext::SelectionRange LayoutContext::selectionRange() {
    return m_selection.selectionRange();
}
inline bool LayoutContext::selectionText(WideString& text, uint16_t& language) {
    return m_selection.selectionText(text, language);
}
inline Rect LayoutContext::selectionBounds() {
    return m_selection.selectionBounds();
}
inline Point LayoutContext::selectionEndPoint() {
    return m_selection.selectionEndPoint();
}
inline bool LayoutContext::clearSelection() {
    return m_selection.clearSelection();
}
inline bool LayoutContext::screenTextSample(WideString& text) {
    return m_selection.screenTextSample(text);
}
inline void LayoutContext::clearCurrentScreen() {
    m_selection.clearCurrentScreen();
}
inline uint8_t LayoutContext::boxAtPoint(const Point& point, uint32_t& id) {
    return m_selection.boxAtPoint(point, id);
}
inline bool LayoutContext::scrollBoxes(const Point& delta, Rect& out, int32_t which) {
    return m_selection.scrollBoxes(delta, out, which);
}
inline void LayoutContext::commitBoxScroll() {
    m_selection.commitBoxScroll();
}
inline bool LayoutContext::toggleBoxSelection(int32_t which) {
    return m_selection.toggleBoxSelection(which);
}
inline LayoutHotspots& LayoutContext::hotspots() {
    return m_hotspots;
}
inline bool LayoutContext::collectRegions(ScreenLayout& screen,
                                          TypedSegmentedArray<RectRegion>& out,
                                          RegionVisitor& visitor, const DisplayListMark& start,
                                          const DisplayListMark& end, bool controls) {
    return m_hotspots.collectRegions(screen, out, visitor, start, end, controls);
}
inline TypedSegmentedArray<RectRegion>* LayoutContext::currentHotspots() {
    return m_hotspots.currentHotspots();
}
inline int32_t LayoutContext::selectedHotspot() {
    return m_hotspots.selectedHotspot();
}
inline bool LayoutContext::selectHotspot(int32_t index, bool remember, bool focus) {
    return m_hotspots.selectHotspot(index, remember, focus);
}
inline void LayoutContext::reselectPendingHotspot() {
    m_hotspots.reselectPendingHotspot();
}
inline int32_t LayoutContext::hotspotAt(const Point& point, int32_t margin) {
    return m_hotspots.hotspotAt(point, margin);
}
inline bool LayoutContext::focusedLinkAddress(WideString& out) {
    return m_hotspots.focusedLinkAddress(out);
}
inline void LayoutContext::drawHotspotHighlight(const RectRegion& region, bool on) {
    m_hotspots.drawHotspotHighlight(region, on);
}
inline void LayoutContext::drawHotspotsAndSelection(ScreenLayout& screen) {
    m_hotspots.drawHotspotsAndSelection(screen);
}
inline void LayoutContext::focusHotspotControl(const RectRegion& region, bool take) {
    m_hotspots.focusHotspotControl(region, take);
}
inline void LayoutContext::invalidateCurrentScreen() {
    m_hotspots.invalidateCurrentScreen();
}
inline void LayoutContext::cancelPendingTransition() {
    m_hotspots.cancelPendingTransition();
}
inline bool LayoutContext::visitPageObjects(void (*callback)(ImageObject* object)) {
    return m_hotspots.visitPageObjects(callback);
}
inline bool LayoutContext::insideTable(const ElementTable& elements) {
    return LayoutHotspots::insideTable(elements);
}
inline LayoutNavigation& LayoutContext::navigation() {
    return m_navigation;
}
inline bool LayoutContext::goToPosition(uint32_t position) {
    return m_navigation.goToPosition(position);
}
inline bool LayoutContext::goToPositionForced(uint32_t position) {
    return m_navigation.goToPositionForced(position);
}
inline bool LayoutContext::goToPageNumber(int32_t n) {
    return m_navigation.goToPageNumber(n);
}
inline bool LayoutContext::turnPage(uint32_t position, int32_t type, int32_t linkDirection) {
    return m_navigation.turnPage(position, type, linkDirection);
}
inline bool LayoutContext::scrollTo(int32_t offset, int32_t direction) {
    return m_navigation.scrollTo(offset, direction);
}
inline bool LayoutContext::showRange(uint32_t start, uint32_t end) {
    return m_navigation.showRange(start, end);
}
inline bool LayoutContext::layoutScreenAt(int32_t direction, ScreenLayout** out) {
    return m_navigation.layoutScreenAt(direction, out);
}
inline bool LayoutContext::prepareScreen(int32_t direction) {
    return m_navigation.prepareScreen(direction);
}
inline bool LayoutContext::currentScreenEndsWithBreak() {
    return m_navigation.currentScreenEndsWithBreak();
}
inline bool LayoutContext::layoutPreviousScreen(PageRecord& record, PageRecord** out) {
    return m_navigation.layoutPreviousScreen(record, out);
}
inline bool LayoutContext::showLocationRecord(const PagePair& location) {
    return m_navigation.showLocationRecord(location);
}
inline LayoutDrawing& LayoutContext::drawing() {
    return m_drawing;
}
inline bool LayoutContext::drawScreen(uint32_t position, const Rect* clip, bool toWindow) {
    return m_drawing.drawScreen(position, clip, toWindow);
}
inline bool LayoutContext::paintCurrentScreen(const Rect* clip) {
    return m_drawing.paintCurrentScreen(clip);
}
inline bool LayoutContext::prepareCurrentPage() {
    return m_drawing.prepareCurrentPage();
}
inline OffscreenBitmap* LayoutContext::pageObjectAt(uint32_t position, int32_t direction) {
    return m_drawing.pageObjectAt(position, direction);
}
inline OffscreenBitmap* LayoutContext::ensurePageObject(uint32_t position) {
    return m_drawing.ensurePageObject(position);
}
inline ScreenLayout* LayoutContext::currentScreen() {
    return m_drawing.currentScreen();
}
inline bool LayoutContext::drawItems(ScreenLayout& screen, DisplayListMark& from,
                                     const DisplayListMark* to, uint32_t background) {
    return m_drawing.drawItems(screen, from, to, background);
}
inline TextMeasure& LayoutContext::measure() {
    return m_measure;
}
inline void LayoutContext::applyTextStyle(const TextStyle& style) {
    m_measure.applyTextStyle(style);
}
inline void LayoutContext::setTextColour(uint32_t colour) {
    m_measure.setTextColour(colour);
}
inline int32_t LayoutContext::fontSizeFor(const TextStyle& style) const {
    return m_measure.fontSizeFor(style);
}
inline bool LayoutContext::hyphenateWord(uint16_t language, DisplayList& list,
                                         const DisplayListMark& wordStart, DisplayListMark& wordEnd,
                                         int32_t& remaining, const TextStyle* startStyle,
                                         TextStyle& styleAfter) {
    return m_measure.hyphenateWord(language, list, wordStart, wordEnd, remaining, startStyle,
                                   styleAfter);
}
inline bool LayoutContext::splitWordAtChar(uint16_t language, DisplayList& list,
                                           const DisplayListMark& wordStart,
                                           DisplayListMark& wordEnd, int32_t& remaining,
                                           const TextStyle* startStyle, TextStyle& styleAfter) {
    return m_measure.splitWordAtChar(language, list, wordStart, wordEnd, remaining, startStyle,
                                     styleAfter);
}
inline LayoutTables& LayoutContext::tables() {
    return m_tables;
}
inline LineBuilder& LayoutContext::lines() {
    return m_lines;
}
inline bool LayoutContext::buildLine(LayoutRunState& page, LineBox& box, DisplayListMark& mark,
                                     bool& firstInBox, bool& fits, bool& produced,
                                     bool& passedTopBreak) {
    return m_lines.buildLine(page, box, mark, firstInBox, fits, produced, passedTopBreak);
}
inline bool LayoutContext::completeLine(LayoutRunState& page, DisplayListMark& lineEnd,
                                        bool bordered, LineRecord& line, LineMetrics& metrics) {
    return m_lines.completeLine(page, lineEnd, bordered, line, metrics);
}
inline bool LayoutContext::readMoreItems(LayoutRunState& page) {
    return m_lines.readMoreItems(page);
}
inline LayoutRuns& LayoutContext::runs() {
    return m_runs;
}
inline bool LayoutContext::layoutNextPage(uint32_t position, bool offScreen) {
    return m_runs.layoutNextPage(position, offScreen);
}
inline ElementHandling& LayoutContext::elements() {
    return m_elements;
}
inline bool LayoutContext::handleToken(LayoutRunState& page, uint32_t position) {
    return m_elements.handleToken(page, position);
}
inline bool LayoutContext::buildReplacedElement(LayoutRunState& page, uint32_t position,
                                                bool& formStart) {
    return m_elements.buildReplacedElement(page, position, formStart);
}
inline bool LayoutContext::buildFormElement(LayoutRunState& page, uint32_t position) {
    return m_elements.buildFormElement(page, position);
}
inline LayoutViewState& LayoutContext::viewState() {
    return m_viewState;
}
inline bool LayoutContext::saveViewState(ByteStream& stream, PagePair& pair) {
    return m_viewState.saveViewState(stream, pair);
}
inline bool LayoutContext::restoreViewState(const PagePair& pair, ByteStream& stream) {
    return m_viewState.restoreViewState(pair, stream);
}

// The context the session makes for a book: its rules switch and view-state
// parameter come from the book's header, which the session hands over.
class SessionLayoutContext : public LayoutContext {
public:
    SessionLayoutContext() = default;

    // The header values: format version 1 (a plain text book) or a minimum
    // reader version of 1 switch the rules off (a minimum reader version of
    // 0 counts as absent); the parameter is the book's unique id.
    void setHeaderValues(uint32_t formatVersion, uint32_t minimumReaderVersion, uint32_t uniqueId);
    // The book source behind the content; it is also the context's book
    // source when the content source gave none.
    void setBookSource(BookSource* book) {
        m_bookSource = book;
        adoptBookSource(book);
    }
    BookSource* sessionBookSource() const { return m_bookSource; }

    bool layoutFlag() override;
    int32_t layoutParameter() override;

private:
    BookSource* m_bookSource = nullptr; // the session's, which outlives the context
    bool m_rules = true;
    int32_t m_parameter = -1;
};

// Tells an object of the screen shown that it is shown (event 4, with two
// zero words), then drops the reference handed in. Nothing else sends that
// event: page drawing sends none.
void signalImageObject(ImageObject* object);
