/*
 * Turns pointer, key and command input on a book page into calls on two objects: the
 * LayoutContext, for hotspots, selection and scroll boxes, and the ReadingSession, for page moves,
 * links and menus. A pointer gesture runs from pointerDown through pointerMove to pointerUp, and
 * the flags set by the press decide whether the release is a link tap, a selection, a box scroll
 * or nothing. Keys go first to a running selection, then to the page. Both objects are held as
 * plain pointers and tested for null, and after calls that may close the session the handlers test
 * sessionClosing() before they go on.
 */
#include "bookengine/session/BookPageView.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/layout/Window.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

#include <cstdlib>

namespace {

// Platform parameters: the radius within which a press finds a link, and
// the distance past which a press becomes a drag.

// What stands for a page count the layout does not know.
constexpr int32_t kUnknownPageCount = 300;

// The right and bottom edges lie outside: with x 10 and width 5, the points 10 to 14 are inside
// and 15 is not. An empty rectangle contains no point.
bool contains(const Rect& r, const Point& p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

// The comparisons are strict, so rectangles that only share an edge do not overlap: x 0 with width
// 10 and x 10 do not meet.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

} // namespace

BookPageView::BookPageView(ReadingSession* session) : m_session(session) {}

BookPageView::~BookPageView() {
    // Out of the tree while this view's operations still answer.
    detachFromParent();
}

// The hotspot number, the link and the gesture flags belong to the layout they were taken from, so
// a change of layout drops them all. A press in progress ends here without a tap. Null is allowed:
// the methods that need a layout test for it.
void BookPageView::setLayout(LayoutContext* layout) {
    m_layout = layout;
    m_pressed = m_linkTap = m_boxDrag = m_selectionStarted = false;
    m_selectionMode = kNoSelection;
    m_linkHotspot = -1;
    m_link.release();
}

ReaderSettings* BookPageView::settings() const {
    return m_session ? m_session->settings() : nullptr;
}

// Without a session or platform the value is 0. A press then searches for links with no radius,
// and a movement of one unit already counts as a drag.
int32_t BookPageView::parameter(PlatformMetric number) const {
    GenericPlatform* platform = m_session ? m_session->platform() : nullptr;
    return platform ? platform->metric(number) : 0;
}

bool BookPageView::selectionAllowed() const {
    const ReaderSettings* s = settings();
    return s && s->selectionEnabled();
}

bool BookPageView::multiColumn() const {
    const ReaderSettings* s = settings();
    return s && s->columnCount() > 1;
}

// ---- view state ----

int32_t BookPageView::anchorPosition() {
    // Here -1 stands both for no layout and for a layout that has no current page record.
    if (!m_layout)
        return -1;
    PageRecord* record = m_layout->currentPageRecord();
    return record ? static_cast<int32_t>(record->start) : -1;
}

bool BookPageView::restoreState(ByteStream& stream) {
    if (!m_layout)
        return false;
    // The saved state is applied to the place now shown: only the start of the location is filled
    // in.
    PagePair location;
    location.start = m_layout->currentPosition();
    return restoreStateAt(location, stream);
}

bool BookPageView::restoreStateAt(const PagePair& location, ByteStream& stream) {
    return m_layout && m_layout->restoreViewState(location, stream);
}

bool BookPageView::saveState(ByteStream& stream) {
    if (!m_layout)
        return false;
    PagePair pair;
    if (!m_layout->saveViewState(stream, pair))
        return false;
    // The view's own bytes follow the layout's state after padding. When m_state is empty neither
    // padding nor block is written, so the stream ends with the layout's part.
    if (m_state.length() > 0 && (!stream.pad() || !stream.writeBlock(m_state.bytes())))
        return false;
    return stream.ok();
}

// Gives the place shown relative to the first page, the page count, and the text left from the
// start of the screen to the end. With a first page at 1000, a screen at 2500 and a text of 10000,
// position is 1500 and length is 7500. The outputs are left untouched when it returns false.
bool BookPageView::readingFigures(int32_t& position, int32_t& pageCount, int32_t& length) {
    ContentSource* source = m_session ? m_session->contentSource() : nullptr;
    if (!m_layout || !source || !source->book())
        return false;
    PageRecord* record = m_layout->currentPageRecord();
    if (!record)
        return false;
    const uint32_t first = m_layout->firstPageStart();
    const uint32_t start = record->start;
    // The subtraction is unsigned, so a screen that starts before the first page is caught here
    // and gives 0 instead of a huge number. The length below is guarded in the same way.
    position = static_cast<int32_t>(start >= first ? start - first : 0);
    pageCount = m_layout->lastPageNumber();
    if (pageCount <= 0)
        pageCount = kUnknownPageCount;
    const uint32_t total = m_layout->textLength();
    length = static_cast<int32_t>(total > start ? total - start : 0);
    return true;
}

void BookPageView::applySettings() {
    ReaderSettings* s = settings();
    if (!m_layout || !s)
        return;
    // Font size, face, colours and alignment are handed over as one style. The selection is
    // cleared along with the change, so no earlier selection outlives the new settings.
    ElementState view;
    view.style.sizeStep = static_cast<int8_t>(s->fontSize());
    view.style.face = s->faceNumber();
    view.style.textColour = s->textColour();
    view.style.backgroundColour = s->backgroundColour();
    view.format.alignment = s->alignment();
    m_layout->applySettings(view);
    m_layout->clearSelection();
    m_layout->setLinkColour(s->linkColour());
    m_layout->setMarkColours(s->highlightColour(), s->noteColour());
    ContentSource* source = m_session ? m_session->contentSource() : nullptr;
    const int32_t kind = source ? source->address().kind : 0;
    // Clamps the setting to 1..255: 0 gives 1 column and 300 gives 255.
    const int32_t columns = s->columnCount() < 1     ? 1
                            : s->columnCount() > 255 ? 255
                                                     : s->columnCount();
    // Content of a kind other than 0 gets margins of 1 and the set number of columns, even in a
    // preview. Only kind 0 takes the margins from the settings and is held to one column in a
    // preview.
    if (kind != 0) {
        m_layout->setColumnCount(static_cast<uint32_t>(columns));
        m_layout->setMargins(1, 1, 1, 1, false);
    } else {
        m_layout->setColumnCount(m_preview ? 1u : static_cast<uint32_t>(columns));
        // Both margins must be at most 1 for this case; a horizontal margin of 1 with a vertical
        // one of 5 goes to the other branch. The last argument is true only here, and only outside
        // a preview.
        if (s->horizontalMargin() <= 1 && s->verticalMargin() <= 1)
            m_layout->setMargins(1, 1, 1, 1, !m_preview);
        else
            m_layout->setMargins(s->verticalMargin(), s->horizontalMargin(), s->horizontalMargin(),
                                 s->verticalMargin(), false);
    }
    // The page box is computed once columns, margins and gap are all set, and the old layout is
    // discarded last, so that the next one is built from the complete set of values.
    m_layout->setColumnGap(s->columnGap());
    m_layout->computePageBox();
    m_layout->discardLayout(3);
}

// ---- control ----

bool BookPageView::hitTest(const Point& point) {
    return m_session && contains(m_session->bounds(), point);
}

bool BookPageView::intersects(const Rect& area) {
    return m_session && overlaps(area, m_session->bounds());
}

// The layout is discarded only when the area really changed, so repeated calls with the same
// rectangle cost nothing. The view counts as laid out even without a layout.
Rect BookPageView::layOut(const Rect& area) {
    if (m_layout && !(area == m_layout->viewRect())) {
        m_layout->setViewRect(area);
        m_layout->computePageBox();
        m_layout->discardLayout(1);
    }
    setLaidOut(true);
    return Rect{};
}

// Null when the number is out of range, when the hotspot has no object, or when the object has no
// control. The number is checked on each call because callers pass one remembered from the press,
// and the current screen's hotspots may be fewer by then.
Control* BookPageView::formControlOf(int32_t hotspot) {
    TypedSegmentedArray<RectRegion>* hotspots = m_layout ? m_layout->currentHotspots() : nullptr;
    if (!hotspots || hotspot < 0 || static_cast<uint32_t>(hotspot) >= hotspots->count())
        return nullptr;
    ImageObject* object = hotspots->at(static_cast<uint32_t>(hotspot)).object();
    return object ? object->control() : nullptr;
}

void BookPageView::clearHighlightedLink() {
    if (m_layout && m_layout->selectedHotspot() >= 0)
        m_layout->selectHotspot(-1);
}

// The press is offered in a fixed order: an engaged child, a scroll box, the area above the
// content, a hotspot, and last the text. The result tells whether the press was taken; when it is
// kept for a tap or a selection, m_pressed stays set for the moves and the release.
bool BookPageView::pointerDown(const Point& point) {
    if (activeChild() && isChildEngaged())
        return ContainerControl::pointerDown(point);
    if (!m_layout)
        return false;
    uint32_t box = 0;
    // A box drag is tracked by m_boxDrag alone. The start point stays fixed for the whole drag,
    // because scrollBoxesBy measures each movement from it.
    if (m_layout->boxAtPoint(point, box)) {
        m_layout->commitBoxScroll();
        m_boxDrag = true;
        m_boxPoint = point;
        activate(false);
        return true;
    }
    ReaderSettings* s = settings();
    // Settings come only from a session, so a non-null s also means that m_session can be used
    // here.
    if (s && s->headerTapFlag() && point.y < m_layout->contentRect().y) {
        if (ReaderHost* host = m_session->readerHost())
            host->headerTapAction(1, 1);
        return true;
    }
    m_pressed = true;
    m_selectionMode = kNoSelection;
    m_linkTap = m_selectionStarted = m_tookFocus = false;
    m_pressPoint = point;
    m_linkHotspot = -1;
    m_link.release();
    DispatchScope scope;
    // Focus is requested only when nothing below this view has it, and m_tookFocus records that.
    // The request can lead to the session closing, hence the test before the layout is used again.
    if (!focusedDescendant()) {
        requestFocus();
        m_tookFocus = true;
        if (sessionClosing())
            return true;
    }
    const int32_t hit = m_layout->hotspotAt(point, parameter(PlatformMetric::LinkSearchRadius));
    if (hit >= 0) {
        m_linkTap = true;
        m_linkHotspot = hit;
        TypedSegmentedArray<RectRegion>* hotspots = m_layout->currentHotspots();
        // The link is kept from the press on, so that the release follows what was pressed and
        // need not look up the hotspot again.
        if (hotspots && static_cast<uint32_t>(hit) < hotspots->count())
            m_link.assign(hotspots->at(static_cast<uint32_t>(hit)).link());
        // A form control takes the press itself. m_pressed is cleared but m_linkTap stays set,
        // which is how pointerUp later knows to pass the release to the control.
        if (Control* form = formControlOf(hit)) {
            m_pressed = false;
            form->pointerDown(point);
            return true;
        }
        m_layout->selectHotspot(hit);
    } else if (m_layout->hotspotAt(point, parameter(PlatformMetric::DragDistance) / 2) >= 0 ||
               !selectionAllowed()) {
        // Near a link but not on it, or nothing to select: the press is
        // not this view's.
        m_pressed = false;
    } else if (m_layout->selectedHotspot() >= 0) {
        // With a link highlighted, a press on plain text only removes the highlight; an existing
        // text selection is cleared by a press made when no link is highlighted.
        m_layout->selectHotspot(-1);
    } else {
        const LayoutContext::SelectionRange range = m_layout->selectionRange();
        if (range.start != range.end)
            m_layout->clearSelection();
    }
    // Activation is matched by deactivate(0) in pointerUp, or in pointerMove when a drag may not
    // select.
    if (m_pressed)
        activate(false);
    return m_pressed;
}

// The boxes move twice as far as the pointer: a pointer 10 to the right of the start point gives a
// horizontal delta of 20.
void BookPageView::scrollBoxesBy(const Point& point) {
    const Point delta{2 * (point.x - m_boxPoint.x), 2 * (point.y - m_boxPoint.y)};
    Rect out;
    m_layout->scrollBoxes(delta, out, -2);
}

bool BookPageView::pointerMove(int32_t buttons, const Point& point) {
    if (activeChild() && isChildEngaged())
        return ContainerControl::pointerMove(buttons, point);
    if (!m_layout)
        return false;
    // With no button down nothing changes here; true means that the pointer is over a hotspot,
    // unless a form control there answers for itself.
    if (!buttons) {
        const int32_t hit = m_layout->hotspotAt(point, parameter(PlatformMetric::LinkSearchRadius));
        if (hit < 0)
            return false;
        if (Control* form = formControlOf(hit))
            return form->pointerMove(buttons, point);
        return true;
    }
    if (m_boxDrag) {
        scrollBoxesBy(point);
        m_session->requestRefresh(false);
        return true;
    }
    if (!m_pressed)
        return false;
    if (m_linkTap) {
        if (Control* form = formControlOf(m_linkHotspot))
            return form->pointerMove(buttons, point);
    }
    // Until the pointer leaves the square around the press point the gesture may still be a tap.
    // With a distance of 8, a move by (8, 8) changes nothing, while (9, 0) makes it a drag.
    if (!m_selectionStarted) {
        const int32_t distance = parameter(PlatformMetric::DragDistance);
        if (std::abs(point.x - m_pressPoint.x) <= distance &&
            std::abs(point.y - m_pressPoint.y) <= distance)
            return true;
        // A drag is no longer a tap: the highlight, the flag and the link go, so that the release
        // cannot follow the link.
        clearHighlightedLink();
        m_linkTap = false;
        m_link.release();
        // Without selection only a press on a link gets this far, since pointerDown turns the
        // others away. Dragging off it just ends the press.
        if (!selectionAllowed()) {
            m_pressed = false;
            deactivate(0);
            return true;
        }
        m_selectionMode = kPointerSelection;
        m_selectionStarted = true;
        // The selection starts at the press point, not at the point where the drag was noticed, so
        // the text passed over within the drag distance is included.
        m_layout->selectAt(m_pressPoint, true);
    }
    if (m_selectionMode == kPointerSelection)
        m_layout->selectAt(point, false);
    return true;
}

// Takes the link out of m_link, so each link set is followed at most once. The local reference
// holds it while the session is called, which may change or close this view. An empty m_link or
// another kind of target does nothing.
void BookPageView::followLink(const Point& point) {
    RefPtr<LinkTarget> link(m_link.get());
    m_link.release();
    if (!link.get())
        return;
    (void)point;
    switch (link->kind) {
    case LinkTarget::kUrl:
    case LinkTarget::kDocumentLocation:
        m_session->openLinkFromView(link->text);
        break;
    case LinkTarget::kBookPosition:
        m_session->showPosition(link->position);
        break;
    default:
        break;
    }
}

bool BookPageView::pointerUp(const Point& point) {
    if (activeChild() && isChildEngaged())
        return ContainerControl::pointerUp(point);
    // A tap may close the session (a link's script closes its window): it
    // is destroyed when the scope closes, and the release goes no further.
    DispatchScope scope;
    bool taken = false;
    if (m_boxDrag && m_layout) {
        // The drag ends with one last scroll to the release point. While refreshes are batched the
        // redraw is requested through the session; otherwise the session's whole area is marked on
        // the window directly.
        deactivate(0);
        if (sessionClosing())
            return true;
        scrollBoxesBy(point);
        m_layout->clearCurrentScreen();
        m_boxDrag = false;
        if (m_session->refreshBatching().depth() > 0) {
            m_session->requestRefresh(false);
        } else if (Window* window = m_session->window()) {
            Rect area = m_session->bounds();
            window->setUpdateArea(&area);
        }
        return true;
    }
    if (m_pressed) {
        taken = true;
        m_pressed = false;
        deactivate(0);
        if (sessionClosing())
            return true;
        // The mode is reset before the menu is shown, so the menu's actions find no pointer
        // selection still in progress. The selected text itself is not cleared here.
        if (m_selectionMode == kPointerSelection) {
            m_selectionMode = kNoSelection;
            m_session->showSelectionMenu(point);
            if (sessionClosing())
                return true;
        } else if (m_linkTap) {
            // The highlight is removed before the link is followed, as following it may move to
            // another screen.
            if (Control* form = formControlOf(m_linkHotspot)) {
                form->pointerUp(point);
            } else {
                clearHighlightedLink();
                followLink(point);
            }
            if (sessionClosing())
                return true;
        }
    } else if (m_linkTap) {
        // The press went to a form control.
        if (Control* form = formControlOf(m_linkHotspot)) {
            taken = form->pointerUp(point);
            if (sessionClosing())
                return true;
        }
    }
    // Reached by taps, selections and refused presses alike, so that no gesture state is left for
    // the next press.
    m_selectionMode = kNoSelection;
    m_linkTap = false;
    return taken;
}

bool BookPageView::sessionClosing() const {
    return closing() || (m_session && m_session->closing());
}

// Steps are sent to the host's session when it has one, and otherwise to this view's own. A view
// in another session thus turns the pages of the host's session.
bool BookPageView::pageStep(int32_t step) {
    ReaderHost* host = m_session ? m_session->readerHost() : nullptr;
    ReadingSession* primary = host && host->session() ? host->session() : m_session;
    return primary && primary->gotoPageRelative(step);
}

// Moves the highlight to the next hotspot that is not empty, without wrapping round. With hotspots
// 0 to 3, number 2 empty and 1 selected, a step of 1 selects 3; a further step returns false. With
// nothing selected there is no starting point, so it returns false.
bool BookPageView::stepHotspot(int32_t direction) {
    TypedSegmentedArray<RectRegion>* hotspots = m_layout ? m_layout->currentHotspots() : nullptr;
    const int32_t selected = m_layout ? m_layout->selectedHotspot() : -1;
    if (!hotspots || selected < 0)
        return false;
    const int32_t count = static_cast<int32_t>(hotspots->count());
    for (int32_t i = selected + direction; i >= 0 && i < count; i += direction) {
        if (hotspots->at(static_cast<uint32_t>(i)).kind() != RectRegion::kEmpty)
            return m_layout->selectHotspot(i);
    }
    return false;
}

// Handles keys while a selection mode is on; false lets handleKey treat the key as a page key.
bool BookPageView::selectionKey(uint32_t code) {
    switch (code) {
    case KeyCode::kUp:
    case KeyCode::kDown:
    case KeyCode::kLeft:
    case KeyCode::kRight:
    case KeyCode::kExtendUp:
    case KeyCode::kExtendDown:
    case KeyCode::kExtendLeft:
    case KeyCode::kExtendRight: {
        // Plain arrows in keyboard mode set both anchors to the new unit, so the selection travels
        // with it. An extending arrow, or any arrow once the start is anchored, leaves the first
        // anchor and moves only the second, so the selection grows or shrinks.
        const bool extend = (code & KeyCode::kExtendGroup) != 0;
        const bool keepFirst = extend || m_selectionMode == kAnchoredSelection;
        m_layout->moveSelectionUnit(code & KeyCode::kBaseMask);
        if (!keepFirst)
            m_layout->anchorUnit(true, false);
        m_layout->anchorUnit(false, true);
        return true;
    }
    // In keyboard mode the first Enter fixes the start of the selection, and the next one opens
    // the menu at its end. In pointer mode the first Enter already opens the menu.
    case KeyCode::kEnter:
        if (m_selectionMode == kKeyboardSelection)
            m_selectionMode = kAnchoredSelection;
        else
            m_session->showSelectionMenu(m_layout->selectionEndPoint());
        return true;
    case KeyCode::kClear:
        m_selectionMode = kNoSelection;
        m_layout->clearSelection();
        return true;
    default:
        return false;
    }
}

bool BookPageView::handleKey(const KeyEvent& event) {
    if (!m_layout || !m_session)
        return false;
    // A page step may end with the client closing the application from
    // one of its callbacks: what it closes goes when the key is handled.
    DispatchScope scope;
    // The same key can mean something else while a link is highlighted, so the key table's column
    // is chosen from the hotspot state before the code is read.
    const bool hotspotSelected = m_layout->selectedHotspot() >= 0;
    uint32_t code =
        event.keyCode(hotspotSelected ? KeyEvent::kHotspotColumn : KeyEvent::kBookPageColumn);
    if (m_selectionMode != kNoSelection && selectionKey(code))
        return true;
    ReaderHost* host = m_session->readerHost();
    ReadingSession* primary = host && host->session() ? host->session() : m_session;
    switch (code) {
    case KeyCode::kPageForward:
        return pageStep(PageStep::kScreenForward);
    case KeyCode::kPageBack:
        return pageStep(PageStep::kScreenBack);
    // Line steps are used only in a single column. With more columns, or when the screen ends with
    // a break, the step forward is a whole screen.
    case KeyCode::kLineForward:
        if (multiColumn() || m_layout->currentScreenEndsWithBreak())
            return pageStep(PageStep::kScreenForward);
        return pageStep(PageStep::kLineForward);
    case KeyCode::kLineBack:
        return pageStep(multiColumn() ? PageStep::kScreenBack : PageStep::kLineBack);
    case KeyCode::kThreeLinesForward:
        return pageStep(multiColumn() ? PageStep::kScreenForward : PageStep::kThreeLinesForward);
    case KeyCode::kThreeLinesBack:
        return pageStep(multiColumn() ? PageStep::kScreenBack : PageStep::kThreeLinesBack);
    case KeyCode::kHome:
        clearHighlightedLink();
        return primary->gotoFirstPage();
    case KeyCode::kEnd:
        clearHighlightedLink();
        return primary->gotoLastPage();
    case KeyCode::kEnter: {
        TypedSegmentedArray<RectRegion>* hotspots = m_layout->currentHotspots();
        const int32_t selected = m_layout->selectedHotspot();
        if (!hotspots || selected < 0 || static_cast<uint32_t>(selected) >= hotspots->count())
            return false;
        // Enter goes the same way as a tap: the link is put into m_link and followLink takes it
        // out again.
        m_link.assign(hotspots->at(static_cast<uint32_t>(selected)).link());
        const Rect area = hotspots->at(static_cast<uint32_t>(selected)).bounds();
        followLink(Point{area.x, area.y});
        return true;
    }
    case KeyCode::kClear:
        clearHighlightedLink();
        m_layout->clearSelection();
        return true;
    // The key counts as handled even when it carries no command or there is no host.
    case KeyCode::kCommand: {
        const uint32_t command = event.commandCode();
        if (command != KeyEvent::kNoCommand && host)
            host->executeCommand(static_cast<int32_t>(command), false);
        return true;
    }
    case KeyCode::kScrollUp:
        return primary->scrollBook(0, Point{0, -40});
    case KeyCode::kScrollDown:
        return primary->scrollBook(0, Point{0, 40});
    case KeyCode::kScrollLeft:
        return primary->scrollBook(0, Point{-40, 0});
    case KeyCode::kScrollRight:
        return primary->scrollBook(0, Point{40, 0});
    case KeyCode::kRowForward:
    case KeyCode::kRowForwardStep:
        return stepHotspot(1);
    case KeyCode::kRowBack:
    case KeyCode::kRowBackStep:
        return stepHotspot(-1);
    default:
        return false;
    }
}

// Kind 1 forgets the remembered screen object. Kind 2 signals page objects only when this view is
// the session's current control; other kinds are ignored.
void BookPageView::broadcast17(int32_t kind) {
    if (kind == 1)
        m_screenObject = -1;
    else if (kind == 2 && m_layout && m_session &&
             m_session->currentControl() == static_cast<Control*>(this))
        m_session->signalPageObjects();
}

void BookPageView::executeCommand(int32_t command) {
    if (!m_session)
        return;
    DispatchScope scope;
    switch (command) {
    case ReaderCommand::kPageFontSizeUp:
    case ReaderCommand::kPageFontSizeDown:
        m_session->changeFontSize(command == ReaderCommand::kPageFontSizeUp ? 1 : -1);
        break;
    case ReaderCommand::kBack:
        m_session->back();
        break;
    case ReaderCommand::kKeyboardSelection:
    case ReaderCommand::kPointerSelection:
        if (!m_layout)
            break;
        // Either selection command acts as a switch: when a mode is already on, whichever it is,
        // the command ends it and clears the selection.
        if (m_selectionMode != kNoSelection) {
            m_selectionMode = kNoSelection;
            m_layout->clearSelection();
            break;
        }
        clearHighlightedLink();
        m_selectionMode =
            command == ReaderCommand::kKeyboardSelection ? kKeyboardSelection : kPointerSelection;
        m_layout->clearSelection();
        // Both anchors at the first unit of the screen.
        m_layout->moveSelectionUnit(KeyCode::kRight);
        m_layout->anchorUnit(true, false);
        m_layout->anchorUnit(false, true);
        break;
    case ReaderCommand::kNextScreen:
        pageStep(PageStep::kScreenForward);
        break;
    case ReaderCommand::kPreviousScreen:
        pageStep(PageStep::kScreenBack);
        break;
    default:
        break;
    }
}

bool BookPageView::isCommandEnabled(int32_t command) {
    if (command >= ReaderCommand::kFirstUnavailable && command <= ReaderCommand::kLastUnavailable)
        return false;
    ContentSource* source = m_session ? m_session->contentSource() : nullptr;
    // Without a content source every command outside the unavailable range counts as enabled, even
    // when there is no layout.
    if (!source)
        return true;
    const int32_t kind = source->address().kind;
    if (kind == 1 || kind == 3 || kind == 4) {
        if (command == ReaderCommand::kToggleBookmark || ReaderCommand::isMarkCommand(command) ||
            command == ReaderCommand::kOpenHomeAddress || command == ReaderCommand::kGotoContents ||
            (kind == 1 && command == ReaderCommand::kOpenLibrary) ||
            (kind == 3 && command == ReaderCommand::kOpenBookmarks) ||
            (kind == 4 && command == ReaderCommand::kPlatformCommand7))
            return false;
    }
    if (!m_layout)
        return false;
    switch (command) {
    case ReaderCommand::kNextScreen:
    case ReaderCommand::kNextLine: {
        PageRecord* record = m_layout->currentPageRecord();
        // A next screen needs a known content end that lies before the end of the text. With a
        // text length of 5000, a content end of 5000 or of ~0 (not known) disables the command.
        return record && record->contentEnd != ~0u && record->contentEnd < m_layout->textLength() &&
               m_layout->canMove(PageStep::kScreenForward);
    }
    case ReaderCommand::kPreviousScreen:
        return m_layout->canMove(PageStep::kScreenBack);
    case ReaderCommand::kPreviousLine:
        return m_layout->canMove(PageStep::kLineBack);
    case ReaderCommand::kStartScrolling:
    case ReaderCommand::kToggleScrolling:
        // Scrolling is offered only with fewer than two columns, in keeping with the line steps in
        // handleKey.
        return m_layout->columnCount() < 2;
    default:
        return true;
    }
}

bool BookPageView::isCommandChecked(int32_t command) {
    // The keyboard selection command shows as checked in pointer mode too, since it would end that
    // mode as well.
    return command == ReaderCommand::kKeyboardSelection && m_selectionMode != kNoSelection;
}

void BookPageView::setFocusHighlight(bool show) {
    if (!m_layout)
        return;
    // Showing selects the current hotspot again. Hiding deselects it without remembering the
    // number, so showing has an effect only if a hotspot has been selected since.
    if (show) {
        const int32_t selected = m_layout->selectedHotspot();
        if (selected >= 0)
            m_layout->selectHotspot(selected);
    } else {
        m_layout->selectHotspot(-1);
    }
}

void BookPageView::childActivated(Control* child, bool takeFocus) {
    if (m_session)
        m_session->childActivated(child, takeFocus);
}

void BookPageView::childDeactivated(Control* child, int32_t value) {
    if (m_session)
        m_session->childDeactivated(child, value);
}

// When a form control gains focus, the hotspot that holds it is selected, so highlight and focus
// agree; a loss leaves the highlight alone. The change then goes on to the parent, unless that is
// a focus scope.
void BookPageView::descendantFocusChanged(Control* control, Control* via, bool gained) {
    TypedSegmentedArray<RectRegion>* hotspots =
        gained && m_layout ? m_layout->currentHotspots() : nullptr;
    for (uint32_t i = 0; hotspots && i < hotspots->count(); ++i) {
        ImageObject* object = hotspots->at(i).object();
        if (object && object->control() == control) {
            m_layout->selectHotspot(static_cast<int32_t>(i));
            break;
        }
    }
    ContainerControl* up = parent();
    if (up && !up->isFocusScope())
        up->descendantFocusChanged(control, via, gained);
}

// Moves only when the position is not already on the screen. With the screen at 100 and the next
// at 300, 299 stays and 300 moves, as does 99. When no next screen is found, any position from the
// start of this one on counts as shown.
void BookPageView::showPosition(uint32_t position) {
    if (!m_layout)
        return;
    PageRecord* record = m_layout->currentPageRecord();
    if (record && position >= record->start) {
        PageRecord* next = m_layout->findPageRecord(record->start, PageStep::kScreenForward);
        if (!next || position < next->start)
            return;
    }
    m_layout->goToPositionForced(position);
}
