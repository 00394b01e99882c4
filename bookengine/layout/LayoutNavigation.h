#pragma once
// The page navigation of one layout context: going to a position or a page
// number, turning by a line, three lines or a screen, scrolling a line to
// the top, showing a range, and finding the start of the line and of the
// screen before a page (text is only ever laid out forwards).

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/markup/ElementStyle.h"

#include <cstdint>

class LayoutContext;

class LayoutNavigation {
public:
    explicit LayoutNavigation(LayoutContext& context) : m_context(context) {}
    LayoutNavigation(const LayoutNavigation&) = delete;
    LayoutNavigation& operator=(const LayoutNavigation&) = delete;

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
    // Shows the page of a stored location (its number and start), laid out
    // there when no cached page starts at it.
    bool showLocationRecord(const PagePair& location);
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

private:
    LayoutContext& m_context; // the context that owns this part
};
