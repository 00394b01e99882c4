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
#include "bookengine/layout/LayoutListener.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/ScreenLayout.h"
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
    // Margin modes.
    static constexpr int32_t kNoMargins = 0;
    static constexpr int32_t kBodyMargins = 1;
    static constexpr int32_t kCallerMargins = 2;
    // The page-record cache.
    static constexpr uint32_t kCacheSize = 64;
    static constexpr uint32_t kScreenCount = 3;

    LayoutContext();
    virtual ~LayoutContext(); // 0
    LayoutContext(const LayoutContext&) = delete;
    LayoutContext& operator=(const LayoutContext&) = delete;

    // Prepares the record to begin at the pair's start (it lays out no
    // lines): seeks the tokenizer there, or for a source that cannot seek
    // replays the text from the first page. The pair's unknown page number
    // is estimated. False when the seek, the replay or a save fails.
    virtual bool layoutPage(PagePair& pair, PageRecord& record, int32_t mode); // 1
    // The rules switch the settings store (true here).
    virtual bool layoutFlag(); // 2
    // The value kept with the view states; -1 here (a random layout key).
    virtual int32_t layoutParameter(); // 3

    // ---- set-up ----
    // Binds the layout to a text and forgets the first page.
    void attachTokenizer(MarkupTokenizer* tokenizer);
    void setUsageLog(UsageLog* log);
    void setFormList(FormList* forms) { m_formList = forms; }
    FormList* formList() const { return m_formList; }
    // The open-document cache through which pictures named by address open.
    void setDocumentCache(ImageOpener* cache) { m_documentCache = cache; }
    // The content source as layout sees it: its records (pictures) and the
    // book source behind it (null when it has none).
    void setContentSource(ImageOpener* records, BookSource* book);
    void setWindow(Window* window) { m_window = window; }
    void setHost(LayoutHost* host) { m_host = host; }
    // The host's font part, which chooses the book's face.
    void setGraphics(FontList* graphics) { m_graphics = graphics; }
    void setFrame(WindowFrame* frame) { m_frame = frame; }
    void setAnnotations(AnnotationStore* store) { m_annotations = store; }
    // Null goes back to the built-in listener, which does nothing.
    void setListener(LayoutListener* listener);
    // The layout key, the first page (found when not known), the page box;
    // false when the text has no first page.
    bool open();
    // Forgets the tokenizer, annotations and content source, the first page
    // and every cached record.
    void releaseSources();

    // ---- geometry and settings ----
    void setViewRect(const Rect& rect);
    void setMargins(int32_t top, int32_t left, int32_t right, int32_t bottom, bool callerFixed);
    // 0 gives 1 column, values above 255 give 255.
    void setColumnCount(uint32_t n);
    void setColumnGap(int32_t gap) { m_columnGap = gap; }
    // The view rectangle less the margins (unless the mode is none).
    Rect contentRect() const;
    // The first column that holds the point, with its rectangle; -1 and an
    // empty rectangle when none does.
    int32_t columnAt(const Point& point, Rect& out) const;
    int32_t columnGutter(uint32_t i) const;
    void computePageBox();
    // The view's settings as an element state; discards the layout.
    void applySettings(const ElementState& settings);
    // A new view size. out is the size the view reports ({0, 0} when the
    // current page could not be laid out).
    void setViewSize(const Size& size, Size& out);
    void relayout();

    // ---- page records ----
    // A known record next to a position: direction 0 the page that starts
    // there, ±1 one line, ±2 one screen, ±3 three lines. Null when not known.
    PageRecord* findPageRecord(uint32_t position, int32_t direction);
    PageRecord* currentPageRecord() { return findPageRecord(m_currentPosition, 0); }
    // The record that starts at the pair's start, laid out and stored when
    // not known; a known record's page number goes back into the pair.
    bool ensurePageRecord(PagePair& pair, int32_t mode);
    // Moves a laid-out record into the cache.
    bool storePageRecord(PageRecord& record);
    uint32_t firstPageStart() const;
    uint32_t currentPosition();
    int32_t currentPageNumber();
    int32_t currentPageLength();
    uint32_t textLength();
    // No restart point of the book source between the two positions.
    bool noBoundaryBetween(uint32_t p, uint32_t q);
    uint32_t positionOf(int32_t type);
    bool canMove(int32_t type);
    // Drops an off-screen screen or up to two old records; false when
    // nothing could be freed.
    bool freeMemory();
    // Bit 0: the size changed; bit 1: the settings changed (cached pages
    // are styled again).
    void discardLayout(int32_t mode);
    // Drops every screen with content and every record but those that start
    // at keep (and the current one, see the source).
    void pruneCache(uint32_t keep, bool& currentDropped);
    void beginPaint(int32_t flag);
    void endPaint();

    // ---- page drawing ----
    // Draws the screen that shows the position: into the window (toWindow),
    // or only into the screen's cached bitmap. A screen drawn before is
    // copied from its bitmap, or drawn again only inside the clip (null: the
    // whole view). False when no laid-out screen shows the position; the
    // window then gets the page background alone.
    bool drawScreen(uint32_t position, const Rect* clip, bool toWindow);
    // The screen of the current position into the window, laid out first
    // when needed; the frame's work bitmap is shown instead when it already
    // holds this page. False when no screen could be laid out.
    bool paintCurrentScreen(const Rect* clip);
    // Renders the current page offscreen when it has no cached bitmap.
    bool prepareCurrentPage();
    // The cached bitmap of the screen that shows the page found from the
    // position in the direction (0 the page there, -2 and 2 the screens
    // before and after), with a reference for the caller
    // (OffscreenBitmap::release); null when it has none.
    OffscreenBitmap* pageObjectAt(uint32_t position, int32_t direction = 0);
    OffscreenBitmap* currentPageObject() { return pageObjectAt(m_currentPosition, 0); }
    // The same, rendering the page offscreen first (laying it out when
    // needed).
    OffscreenBitmap* ensurePageObject(uint32_t position);
    // The screen of the current page, or null.
    ScreenLayout* currentScreen();
    ScreenLayout* screenOfCurrentPage() { return currentScreen(); }
    // Draws the lines and tables from the mark up to `to` (null: the end of
    // the list), then the embedded objects of the range in two phases.
    // 0xFF000000 as background means the page colour.
    bool drawItems(ScreenLayout& screen, DisplayListMark& from, const DisplayListMark* to,
                   uint32_t background);
    // Draws the screen's selected hotspot and selection over its page,
    // within the area when clipped.
    void drawHighlightsWithin(ScreenLayout& screen, const Rect& area, bool clipped);
    // Makes the screen's annotation cursor anew for its range; false (and no
    // cursor) without an annotation store.
    bool setUpAnnotationCursor(ScreenLayout& screen, bool forHotspots);
    // Merges a mark frame into the pending one: true when it is the same
    // mark's margin bar continued (the pending rectangle grows). Otherwise
    // replaced receives the old pending frame (kind -1 when there was none)
    // and the new frame becomes the pending one.
    bool mergeMarkFrame(RectRegion& pending, const Rect& rect, int32_t recordId, int32_t styleByte,
                        RectRegion& replaced);
    // A mark's frame at a run: for a margin bar, a bar centred in the gap
    // left of the run's column over the line's text area (three bars wide
    // for a hotspot); otherwise a square at the run's drawn position.
    Rect markFrameRect(int32_t runX, int32_t runY, int32_t areaTop, int32_t areaHeight,
                       bool marginBar, bool forHotspot) const;
    // Outlines a mark frame in its mark's colour; margin bars are not drawn.
    void drawMarkFrame(const RectRegion& frame);
    // A parameter of the host's platform object (the generic one's without
    // a host).
    int32_t hostMetric(PlatformMetric id) const;

protected:
    void drawPageBackground(ScreenLayout* screen);
    // The picture a BODY open at the start of the screen names as its
    // BACKGROUND, with one reference; null when there is none.
    BookImage* bodyBackground(const ScreenLayout& screen);
    bool drawLine(ScreenLayout& screen, DisplayListMark& mark, uint32_t background,
                  const Point& offset);
    bool drawTable(ScreenLayout& screen, DisplayListMark& mark, const DisplayListMark* to,
                   const Point& offset);
    bool drawEmbeddedObjects(ScreenLayout& screen, const DisplayListMark& from,
                             const DisplayListMark* to, int32_t phase);
    void drawBookmarkCorner(ScreenLayout& screen);
    // The style's font, background and text colour on the drawing target;
    // a text colour equal to the background falls back to the default.
    void applyDrawStyle(const TextStyle& style, uint32_t base, uint32_t pageColour);
    uint32_t defaultPageColour() const;

public:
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
    // A free screen, else the one whose page was used least recently;
    // hidden and reset.
    uint32_t chooseScreen();
    // Hides and resets every screen with content that does not show the
    // page at position; true when any was.
    bool hideOtherScreens(uint32_t position);
    // Lays the page that starts at position out into a chosen screen and
    // stores the record of the page after it; the screen, or null when the
    // record is not known or the run fails.
    ScreenLayout* layoutScreenAtStart(uint32_t position);

    // ---- navigation ----
    // Every move that fails shows the screen of the current position again.
    // Shows the page that holds the position; false at or past the end of
    // the text. The forced form lays the page out with the tokenizer
    // resynchronised and accepts the end of the text itself.
    bool goToPosition(uint32_t position);
    bool goToPositionForced(uint32_t position);
    // Page n from the estimates: 0 and 1 the first page, -1 (or an estimate
    // at or past the end of the text) the page that ends at the end.
    bool goToPageNumber(int32_t n);
    // A step from position (the current one): ±1 a line, ±2 a screen, ±3
    // three lines. A linkDirection other than 255 is written into the link
    // of the record reached.
    bool turnPage(uint32_t position, int32_t type, int32_t linkDirection);
    bool turnPageAndNotify(uint32_t position, int32_t type, int32_t linkDirection);
    // Makes the first line at least offset pixels below the top of the view
    // on the screen reached by direction the top line.
    bool scrollTo(int32_t offset, int32_t direction);
    // Moves forward until the page on screen reaches the range.
    bool showRange(uint32_t start, uint32_t end);
    // The screen of the page reached from the current one by direction,
    // laid out and rendered off screen when needed.
    bool layoutScreenAt(int32_t direction, ScreenLayout** out);
    bool ensureCurrentScreen();
    // Lays out the screen next to the current one (2 after, -2 before, 0
    // the current) so that the next turn finds it ready.
    bool prepareScreen(int32_t direction);
    // The screen of the current page ends with a page break.
    bool currentScreenEndsWithBreak();
    // The line before the record's start; boundary when a restart point of
    // the book lies between them.
    bool findPreviousPage(PageRecord& record, PageRecord** previous, bool& boundary);
    // The screen that ends at the record's start, stored with a -2 link.
    bool layoutPreviousScreen(PageRecord& record, PageRecord** out);
    // The start of the current page record, ~0 when there is none.
    uint32_t currentPageStart() { return currentPosition(); }
    // Shows the page of a stored location (its number and start), laid out
    // there when no cached page starts at it.
    bool showLocationRecord(const PagePair& location);

    // ---- view state ----
    // Appends the view-state record of the current page; pair gets its
    // number and start. The tokenizer state and open elements go with it
    // for a book that seeks (source kind 0).
    bool saveViewState(ByteStream& stream, PagePair& pair);
    // Makes the page at the pair's start current: a cached page as it is,
    // else from the stream's record, else laid out at the pair.
    bool restoreViewState(const PagePair& pair, ByteStream& stream);
    // Compares the annotation file's stored layout parameter with this
    // context's; when they differ, the position-dependent records go and
    // this parameter is stored. The parameter stored afterwards.
    int32_t checkAnnotationHeader();

    // ---- layout runs ----
    // Mode 0 fills every column, mode 1 lays out one line of the first.
    bool layoutScreen(ScreenLayout& screen, PageRecord& next, bool& moreText, bool& passedTopBreak,
                      int32_t mode);
    bool layoutColumn(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool& moreText,
                      bool& passedTopBreak, int32_t mode);
    bool buildLines(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool& firstInBox,
                    bool& passedTopBreak, int32_t mode);
    bool finishPage(LayoutRunState& page, DisplayListMark& mark);
    bool layoutNextPage(uint32_t position, bool offScreen);
    bool firstPageSearch(PageRecord& record);
    void restylePage(PageRecord& record);

    // Text styles, measurement and word breaking
    // The style's font on the drawing target: its size step over the base
    // font size (the window's steps), its style bits, its face (0: the
    // default face).
    void applyTextStyle(const TextStyle& style);
    // The colour text is drawn in; 0xFF000000 is the default text colour.
    void setTextColour(uint32_t colour);
    // The base font size plus the style's size step: what font-relative
    // lengths are multiples of.
    int32_t fontSizeFor(const TextStyle& style) const;
    // Breaks the word between the two marks that does not fit the remaining
    // width: at a dash in it, else at a syllable with a hyphen added (never
    // for Chinese, Japanese or Korean). startStyle is the style at the word's
    // start when it changed inside the word (else null); styleAfter comes in
    // as the current style and leaves as the one in force after the break.
    // True when broken: wordEnd then stands after the part that stays on the
    // line (and its hyphen), remaining is what is left of the line. False
    // leaves the list, the width and the style as they were.
    bool hyphenateWord(uint16_t language, DisplayList& list, const DisplayListMark& wordStart,
                       DisplayListMark& wordEnd, int32_t& remaining, const TextStyle* startStyle,
                       TextStyle& styleAfter);
    // The same, breaking after the last character that fits (with a hyphen
    // after a letter, outside the no-hyphen languages); false when not even
    // the first character fits.
    bool splitWordAtChar(uint16_t language, DisplayList& list, const DisplayListMark& wordStart,
                         DisplayListMark& wordEnd, int32_t& remaining, const TextStyle* startStyle,
                         TextStyle& styleAfter);

protected:
    bool measureWordCharacters(const DisplayListMark& wordStart, const DisplayListMark& wordEnd,
                               int32_t remaining, WordCharacters& word);
    bool findHyphenation(uint16_t language, const DisplayListMark& wordStart,
                         const DisplayListMark& wordEnd, int32_t remaining, WordCut& cut);
    bool findCharSplit(uint16_t language, const DisplayListMark& wordStart,
                       const DisplayListMark& wordEnd, int32_t remaining, WordCut& cut);
    bool breakWord(bool atCharacter, uint16_t language, const DisplayListMark& wordStart,
                   DisplayListMark& wordEnd, int32_t& remaining, const TextStyle* startStyle,
                   TextStyle& styleAfter);
    // Cuts the word after its first `characters` characters (the run that
    // holds the cut split in two), with a hyphen item when asked.
    bool splitWordAt(uint16_t language, const DisplayListMark& wordStart, DisplayListMark& wordEnd,
                     uint32_t characters, bool withHyphen, int32_t hyphenWidth, int32_t& remaining,
                     TextStyle& styleAfter, bool& styled);

public:
    // Element handling
    // The token the tokenizer just read (it started at position) as items
    // of the page's list; the element table kept in step. False when the
    // page's content ends there (a document end marker, PWS:DEMOEND,
    // DC:LANGUAGE) or memory runs out. The end of the text gives a flow-end
    // break; every other token sets the list's end position to where the
    // tokenizer stands.
    bool handleToken(LayoutRunState& page, uint32_t position);

protected:
    bool emitEndOfFlow(DisplayList& list, uint32_t position);
    bool emitSpace(DisplayList& list, uint32_t position);
    bool emitText(DisplayList& list, uint32_t position, bool breakAnywhere);
    bool emitBreak(LayoutRunState& page, uint32_t position, int32_t code, int32_t displayKind,
                   bool atEnd, bool decorationChanged);
    bool handleTag(LayoutRunState& page, uint32_t position);
    bool buildReplacedElement(LayoutRunState& page, uint32_t position, bool& formStart);
    bool buildFormElement(LayoutRunState& page, uint32_t position);
    bool buildEmbeddedObject(DisplayList& list, uint32_t position, uint32_t id);
    RefPtr<ImageObject> makeFlowObject(uint32_t id, int32_t pictureRecord, int32_t mediaRecord);
    bool handleTableElement(DisplayList& list, uint32_t position, uint32_t id);
    bool handleTableElement(DisplayList& list, uint32_t position, uint32_t id, HtmlTag& tag);
    void handleLogMarker(DisplayList& list, uint32_t position);

public:
    // Line building
    // Builds one line at the mark into the box: a line record in front of
    // the items it takes, words broken or moved where they overflow. fits
    // (the first line of a box always fits) moves the mark past the line;
    // a line that does not fit leaves the mark at its record. produced is
    // false when the line stopped at a table before taking anything (the
    // record stays a zero-height marker); passedTopBreak when a page break
    // at the top was passed over. False when the source has no more content
    // or memory runs out.
    bool buildLine(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool& firstInBox,
                   bool& fits, bool& produced, bool& passedTopBreak);
    // Settles the formats, styles, paragraph ends, spaces and hyphens that
    // follow a line ended by a break; true when the source is exhausted.
    bool completeLine(LayoutRunState& page, DisplayListMark& lineEnd, bool bordered,
                      LineRecord& line, LineMetrics& metrics);
    // Reads the next token into the page's list (tokens of kind 4 passed
    // over); false when element handling ends the content.
    bool readMoreItems(LayoutRunState& page);
    // Reads tokens until the mark, at the end of the list, has an item to
    // stand at; false when element handling ends the content or the
    // tokenizer stops moving.
    bool readItemAt(LayoutRunState& page, const DisplayListMark& mark);

protected:
    // Measures the run; a long one only as far as it takes to pass limit.
    bool measureRunWithin(TextRun& run, int32_t limit);

public:
    // Tables
    // Lays out the table at the mark (a TableStart) row by row into the
    // box, cutting it at the last row that fits; a table that cannot be laid
    // out is skipped. fits and produced are as buildLine's.
    bool tableStep(DisplayListMark& mark, LayoutRunState& page, LineBox& box, bool& fits,
                   bool& firstInBox, int32_t mode, bool& produced);

protected:
    // One row from the mark: measured (its cells added to the table) or
    // placed into the columns the table has sized.
    TableRowResult layoutTableRows(LayoutRunState& page, TableLayout& table, DisplayListMark& mark,
                                   const LineBox& box, bool measuring);
    void finishTable(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool firstInBox,
                     TableLayout& table, uint32_t rows, bool complete, CutRowList& cuts);
    bool saveCutRow(CutRowList& cuts, LayoutRunState& page, const DisplayListMark& mark,
                    int32_t rowIndex);
    void measureCellContent(const DisplayListMark& from, TableCell& cell,
                            const DisplayListMark& to);
    // Removes the items of a table from the mark through its end (a flow
    // end or the end of the text also stop it).
    void skipTableContent(LayoutRunState& page, DisplayListMark& mark, bool insideTable);
    void positionTableCells(const DisplayListMark& from, const DisplayListMark& to);

    int32_t m_tableDepth = 0; // tables being laid out, one inside another

public:
    // ---- state ----
    Window* drawTarget() const { return m_drawTarget; }
    Window* window() const { return m_window; }
    MarkupTokenizer* tokenizer() const { return m_tokenizer; }
    BookSource* bookSource() const { return m_contentBook; }
    const BaseState& baseState() const { return m_base; }
    PageRecord& firstRecord() { return m_firstRecord; }
    bool firstRecordValid() const { return m_firstValid != 0; }
    uint32_t cacheCount() const { return m_cache.count(); }
    PageRecord& cacheRecord(uint32_t i) const { return m_cache.at(i); }
    ScreenLayout& screen(uint32_t i) { return m_screens[i]; }
    uint8_t columnCount() const { return m_columnCount; }
    const Rect& column(uint32_t i) const { return m_columns.at(i); }
    const Rect& viewRect() const { return m_viewRect; }
    int32_t lastPageNumber() const { return m_lastPageNumber; }
    uint32_t lastPageStart() const { return m_lastPageStart; }
    uint32_t layoutKey() const { return m_layoutKey; }
    void setCurrentPosition(uint32_t position) { m_currentPosition = position; }
    void setCollectHosts(bool on) { m_collectHosts = on ? 1 : 0; }

    // What the session sets after applySettings.
    void setLinkColour(uint32_t colour) { m_base.linkColour = colour; }
    void setMarkColours(uint32_t highlight, uint32_t underline);
    void setUnderlineLinks(bool on) { m_base.underlineLinks = on ? 1 : 0; }
    void setExtraLineSpacing(int32_t spacing) { m_extraLineSpacing = spacing; }
    void setDefaultMediaSizes(const Size& audio, const Size& video);

    // ---- hotspots, selection and scrollable boxes ----
    // Everything here acts on the screen that shows the current position,
    // once it has been drawn: the hotspots and the selection are made from
    // where drawing put the runs.

    // Walks the screen's whole list and appends to out the regions the
    // visitor marks out between start and end: spans of text (one
    // rectangle per line), annotation frames, and, with controls, the
    // interactive objects. Runs in scrollable boxes are clipped to the box.
    // False when memory runs out.
    bool collectRegions(ScreenLayout& screen, TypedSegmentedArray<RectRegion>& out,
                        RegionVisitor& visitor, const DisplayListMark& start,
                        const DisplayListMark& end, bool controls);
    // The current screen's hotspots, built when needed; null when there is
    // no drawn current screen.
    TypedSegmentedArray<RectRegion>* currentHotspots();
    // The selected hotspot of the current page, -1 for none.
    int32_t selectedHotspot();
    // Makes another hotspot the selected one, redrawing the old and the new
    // highlight. An index below -1 counts as -1; one past the list selects
    // the last (none on a screen without hotspots). remember keeps the old
    // index for reselectPendingHotspot; focus hands the focus to the new
    // hotspot's control (or the window). Without built hotspots only the
    // index is stored. False when there is no current page.
    bool selectHotspot(int32_t index, bool remember = false, bool focus = false);
    void reselectPendingHotspot();
    void clearPendingHotspot() { m_pendingHotspot = -1; }
    // The first hotspot of the current screen under the point (each
    // rectangle grown by margin, inside the region's bounds); -1 for none.
    int32_t hotspotAt(const Point& point, int32_t margin);
    // The address of the selected hotspot's link; false without one.
    bool focusedLinkAddress(WideString& out);
    // Draws or takes away the highlight of a hotspot in the inverting fill;
    // a control of its own shows its focus instead.
    void drawHotspotHighlight(const RectRegion& region, bool on);
    // The selected hotspot's highlight and the selection, drawn by page
    // drawing inside its painting, after the screen is marked drawn.
    void drawHotspotsAndSelection(ScreenLayout& screen);
    // Gives the focus to the hotspot's control (the window without one), or
    // takes it away.
    void focusHotspotControl(const RectRegion& region, bool take);
    // Forgets the current screen's hotspots and cached rendering, so that
    // the screen is drawn and collected again.
    void invalidateCurrentScreen();
    void cancelPendingTransition();
    // Hands every object of the current screen to the callback, which gets
    // a reference of its own; stops when the context goes away or the
    // current screen changes meanwhile. False when no screen shows the
    // current position.
    bool visitPageObjects(void (*callback)(ImageObject* object));
    // An open TABLE among the table's elements, innermost first.
    static bool insideTable(const ElementTable& elements);

    // Selection units: text runs, embedded objects and inserted hyphens;
    // formats, lines and styles are passed over, anything else separates.
    // Moves the mark to the next (or back to the previous) item whose content
    // status is wantContent; at the list's end (or start) true only when
    // wantContent is false.
    static bool stepMark(DisplayListMark& mark, bool forward, bool wantContent);
    // The mark to the end of the n-th unit on.
    static void stepWords(DisplayListMark& mark, uint32_t n);
    bool selectNextUnit(ScreenLayout& screen, bool skipCurrent);
    bool selectPreviousUnit(ScreenLayout& screen);
    // Key 1: the unit at the start of the line before, 2: of the line after,
    // 3: the previous unit, 4: the next. True when a screen is laid out.
    bool moveSelectionUnit(int32_t key);
    // The current unit becomes anchor A (or B); redraw updates and draws
    // the selection.
    bool anchorUnit(bool toAnchorA, bool redraw);
    // The unit under the point becomes anchor A (or B), and the selection is
    // drawn; false when there is none.
    bool selectAt(const Point& point, bool toAnchorA);
    // The units of the screen shown that the text range [start, end)
    // touches become the selection, drawn; false when it touches none.
    bool selectRange(uint32_t start, uint32_t end);
    // The marks at the selection's first item and just past its last unit.
    bool orderedAnchors(ScreenLayout& screen, DisplayListMark& start, DisplayListMark& end);
    bool computeSelectionRegion(ScreenLayout& screen, RectRegion& out);
    // A new region from the anchors; with redraw only what changed is
    // inverted. False when the region cannot be made (nothing changes).
    bool updateSelectionRegion(ScreenLayout& screen, bool redraw);
    bool selectionEmpty(ScreenLayout& screen) const;
    struct SelectionRange {
        uint32_t start = 0;
        uint32_t end = 0;
    };
    SelectionRange selectionRange();
    // The selected text (at most 50 units, but for books of text kind 2)
    // and its language; an empty text and true without a selection.
    bool selectionText(WideString& text, uint16_t& language);
    // The text between two marks; language becomes that of the first
    // content's style when it has one.
    bool extractText(const DisplayListMark& start, const DisplayListMark& end, WideString& text,
                     uint16_t& language);
    Rect selectionBounds();
    Point selectionEndPoint();
    // Erases and forgets the selection; false.
    bool clearSelection();
    // Blinks the selection four times, ending as it began.
    bool flashSelection();
    // The address of the first selected picture that has one.
    bool offerToSelectedObjects(WideString& text);
    // The text of the first units of the screen.
    bool screenTextSample(WideString& text);
    // Frees the current screen's hotspots and selection region.
    void clearCurrentScreen();

    // Scrollable boxes (the page record's box entries).
    // The selected flag of the box under the point, and its id.
    uint8_t boxAtPoint(const Point& point, uint32_t& id);
    // Moves the boxes (which: an id; -1 the selected; -2 the selected, or
    // all when none is) to their base offsets plus delta, within their
    // content. out is zeroed. True when any moved.
    bool scrollBoxes(const Point& delta, Rect& out, int32_t which);
    void commitBoxScroll();
    Point boxScrollDelta(const ScrollBoxEntry& box, const Point& delta, bool fromBase) const;
    // The current scroll of the box with that id, each offset within 0 and
    // the box's largest; (0, 0) for a box without an entry.
    static Point boxScrollOffset(const TypedSegmentedArray<ScrollBoxEntry>& boxes, uint32_t id);
    // The rectangle's offset inside the box with that id, its scroll taken
    // off.
    static Point boxContentOffset(const TypedSegmentedArray<ScrollBoxEntry>& boxes,
                                  const Rect& rect, const Rect& boxRect, uint32_t id);
    // Flips one box's selection (which -1: every box to the opposite of the
    // first's) and redraws the frames that changed.
    bool toggleBoxSelection(int32_t which);

protected:
    // The record that stands for the position as currentPageRecord finds it
    // (no stamp).
    PageRecord* recordFor(uint32_t position);
    PageRecord* findOne(uint32_t position, int32_t direction);
    void stamp(PageRecord& record) { record.stamp = m_useClock++; }
    bool screenShows(const ScreenLayout& screen, const PageRecord& record) const;
    // Steps of setScreenState on the screen itself.
    bool changeScreenState(ScreenLayout& screen, uint8_t state);
    // The tokenizer back at the start of the text.
    void rewindTokenizer();
    bool goToPositionWith(uint32_t position, bool forced);
    // The record a line step from position reaches, the line laid out off
    // screen when it is not known; null when none follows.
    PageRecord* stepOneLine(uint32_t position);
    // The record before position: its -2 link, or the first page when
    // position is at or before its start.
    PageRecord* previousScreenRecord(uint32_t position);
    // Lays out a new record at the last restart point of the book in
    // [from, before), or at from itself when there is none.
    bool layoutFromRestartPoint(uint32_t from, uint32_t before, PageRecord& record);
    // The table items of the elements open at a page's start made again,
    // so that layout goes on inside the table cell.
    bool remakeOpenTable(PageRecord& record);

    WeakRefList m_weakRefs;
    RefPtr<BookResource> m_styleReferences[3];
    int32_t m_paintDepth = 0;
    Window* m_drawTarget = nullptr;
    Window* m_window = nullptr;
    FontList* m_graphics = nullptr;
    WindowFrame* m_frame = nullptr;
    LayoutHost* m_host = nullptr;
    Rect m_viewRect;
    TypedSegmentedArray<Rect> m_columns{4};
    uint8_t m_columnCount = 1;
    int32_t m_columnGap = 0;
    int32_t m_marginTop = 0;
    int32_t m_marginLeft = 0;
    int32_t m_marginRight = 0;
    int32_t m_marginBottom = 0;
    int32_t m_marginMode = kNoMargins;
    uint32_t m_currentPosition = 0;
    uint32_t m_layoutKey = 0;
    int32_t m_pendingHotspot = -1;

    MarkupTokenizer* m_tokenizer = nullptr;
    UsageLog* m_usageLog = nullptr;
    FormList* m_formList = nullptr;
    ImageOpener* m_documentCache = nullptr;
    ImageOpener* m_contentSource = nullptr;
    BookSource* m_contentBook = nullptr;
    AnnotationStore* m_annotations = nullptr;

    PageRecord m_firstRecord;
    uint8_t m_firstValid = 0;
    uint8_t m_collectHosts = 0;
    int32_t m_lastPageNumber = -1;
    uint32_t m_lastPageStart = 0;

    // Display settings: the base state style resolution reads, then what
    // the layout keeps of the settings.
    BaseState m_base;
    int8_t m_baseFontSize = 0;
    uint8_t m_face = 0;
    uint32_t m_textColour = 0xFF000000u;
    uint32_t m_backgroundColour = 0xFF000000u;
    int32_t m_defaultAlignment = 0;
    int32_t m_extraLineSpacing = 0; // added below every line
    Size m_audioSize;
    Size m_videoSize;

    TypedSegmentedArray<PageRecord> m_cache{2}; // 4 a block, at most 64
    uint32_t m_useClock = 0;
    ScreenLayout m_screens[kScreenCount];

    LayoutListener m_builtInListener;
    LayoutListener* m_listener = &m_builtInListener;

    // Hotspots and selection.
    // The screen of the current position with its hotspots built, or null.
    ScreenLayout* readyCurrentScreen();
    void drawBoxFrame(const ScreenLayout& screen, const ScrollBoxEntry& box);
};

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
        if (!m_contentBook)
            m_contentBook = book;
    }
    BookSource* sessionBookSource() const { return m_bookSource; }

    bool layoutFlag() override;
    int32_t layoutParameter() override;

private:
    BookSource* m_bookSource = nullptr;
    bool m_rules = true;
    int32_t m_parameter = -1;
};

// Tells an object of the screen shown that it is shown (event 4, with two
// zero words), then drops the reference handed in. Nothing else sends that
// event: page drawing sends none.
void signalImageObject(ImageObject* object);
