/*
 * Shows the matches of a dictionary lookup in a popup with a headword, a word list, a second text
 * and an optional preview of the current entry. The host turns matches into a stored panel state,
 * and the session builds a panel by restoring that state from a stream; reopening takes the same
 * route. A change of current row goes from the list to the pane, which loads the entry into a
 * secondary session and caches its picture by row. Choosing a row a second time hides the panel
 * and follows the link, so code running after a hide depends on dispatch scopes.
 */
#include "bookengine/session/DictionaryLookupPanel.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/ClampedMath.h"
#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/WindowScriptHost.h"

#include <algorithm>

namespace {

constexpr uint32_t kBoxColour = 0xD8E9EC;
constexpr uint32_t kBoxTextColour = 0x271613;
constexpr int32_t kTitleText = 5365;
constexpr int32_t kLinkText = 5153;

// Answers null for a null session too, so callers have one pointer to test.
ReaderHost* hostOf(ReadingSession* session) {
    return session ? session->readerHost() : nullptr;
}

// Right and bottom edges are exclusive: a rectangle at x 10 with width 20 takes 10 to 29. The
// distance from the left edge is compared instead of computing x + width, which could overflow
// near the coordinate limit. An empty rectangle contains no point.
bool contains(const Rect& rect, const Point& point) {
    return rect.width > 0 && rect.height > 0 && point.x >= rect.x && point.y >= rect.y &&
           point.x - rect.x < rect.width && point.y - rect.y < rect.height;
}

// A box without rows takes no room, so arrange gives an empty headword or second text a height of
// 0.
Size boxSize(ListControl& box) {
    return box.rowCount() == 0 ? Size{0, 0} : box.preferredSize();
}

// A written panel block without its tags, framed again as the session finds
// it in a stream; false when it cannot be written.
bool frameBlock(const ByteStream& block, ByteStream& out) {
    std::vector<uint8_t> bytes(block.length());
    if (!bytes.empty())
        block.bytes().read(0, bytes.data(), block.length());
    // The length is tested first: below 12 bytes, size() - 12 would wrap to a huge count and the
    // pointer would leave the buffer. A 40-byte block hands on 28 bytes.
    return bytes.size() >= 12 &&
           writePopupBlock(out, bytes.data() + 12, static_cast<uint32_t>(bytes.size() - 12));
}

} // namespace

// ---- the preview pane ----

LookupPreviewPane::LookupPreviewPane(DictionaryLookupPanel* panel, ReadingSession* session,
                                     GenericPlatform* platform)
    : m_panel(panel), m_session(session), m_platform(platform), m_title(session, true),
      m_link(session, true) {
    // Held as a weak link, since destroyBookWindow clears the host's weak references before the
    // host goes; the destructor then reads null here and leaves the deferred-work table alone.
    ReaderHost* host = hostOf(session);
    m_host.reset(host, host ? &host->weakRefs() : nullptr);
    // The lines take rows only within placement limits: the maximum area
    // until the pane is laid out.
    m_title.setPlacement(m_maximum);
    m_link.setPlacement(m_maximum);
    WideString text;
    if (platform)
        platform->textById(text, kTitleText);
    m_title.addRow(text, ListControl::kItalic | ListControl::kClassCentre, nullptr);
    m_title.setBackgroundColor(kBoxColour);
    m_title.setLineColor(kBoxColour);
    m_title.setTextColor(kBoxTextColour);
    m_title.setMargins(1, 1);
    text = WideString();
    if (platform)
        platform->textById(text, kLinkText);
    // Appended even without a platform text, so the link row always has something to show and to
    // click.
    text.append(WideString(u" [...]"));
    // A kind-0 target: the line's own activation does nothing, the pane
    // handles the click.
    RefPtr<LinkTarget> none = adoptRef(new LinkTarget);
    m_link.addRow(text, ListControl::kBold | ListControl::kLinkLook | ListControl::kClassRight,
                  none.get());
    // The link lies over the preview picture, so it takes the page's background and link colours
    // instead of the box colours of the title.
    const ReaderSettings* settings = session ? session->settings() : nullptr;
    m_link.setBackgroundColor(settings ? settings->backgroundColour() : 0xFFFFFF);
    m_link.setLineColor(settings ? settings->backgroundColour() : 0xFFFFFF);
    m_link.setTextColor(settings ? settings->linkColour() : 0xFF0000);
    m_link.setMargins(5, 5);
    m_title.setParent(this);
    m_link.setParent(this);
}

LookupPreviewPane::~LookupPreviewPane() {
    // The weak link tells whether the host went first (the pane is not
    // deleted inside a call of the host's, but may outlive it).
    if (m_host)
        m_host->deferredWork().removeIfSet(m_handle);
    // Both lines are members, so the parent links made in the constructor are undone here, before
    // member destruction begins.
    m_title.detachFromParent();
    m_link.detachFromParent();
    dropCache();
    // The session before the window it draws into; both go once a call the
    // session is still running is over.
    destroyWhenIdle(std::move(m_secondary));
    destroyWhenIdle(std::move(m_offscreen));
}

void LookupPreviewPane::dropCache() {
    m_cache.clear();
}

// Switches the secondary session on or off; asking for the state already in force does nothing. If
// the window or the session copy cannot be made, m_secondary stays null, which the rest of the
// pane reads as no preview: it asks for no room and paints nothing.
void LookupPreviewPane::setPreviewing(bool on) {
    if (on && !m_secondary) {
        ReaderHost* host = hostOf(m_session);
        ReadingSession* from = host && host->session() ? host->session() : m_session;
        if (!m_offscreen && host)
            m_offscreen.reset(new (std::nothrow) GdiWindow(host));
        if (m_offscreen)
            m_secondary.reset(copySession(from));
        if (m_secondary) {
            m_secondary->bookPage().setPreview(true);
            m_secondary->setWindow(m_offscreen.get());
        }
    } else if (!on && m_secondary) {
        // The pictures are filed by row number alone. Left in place, they would make loadRow skip
        // those rows when previewing is switched on again.
        dropCache();
        // The session may be inside a call of its own: it goes when that
        // call is over, and the window it draws into stays with the pane.
        destroyWhenIdle(std::move(m_secondary));
    }
}

void LookupPreviewPane::setFont(int32_t size, int32_t face) {
    m_title.setFont(size, face);
    m_link.setFont(size, face);
}

// A column is counted as wide as a line is high. With a text height of 16, the fallbacks of 8
// lines and 16 columns and a margin of 5, side by side gives 16 * 16 + 10 + 1 = 267 wide and the
// title height + 8 * 16 + 10 high. Stacked, the separator's pixel moves from the width to the
// height. The sums are 64-bit and are cut to the limits before narrowing.
Size LookupPreviewPane::preferredSize(const Size& limits) {
    if (!m_secondary)
        return Size{0, 0};
    const int32_t lines = m_platform && m_platform->metric(PlatformMetric::PreviewLines) > 0
                              ? m_platform->metric(PlatformMetric::PreviewLines)
                              : 8;
    const int32_t columns = m_platform && m_platform->metric(PlatformMetric::PreviewColumns) > 0
                                ? m_platform->metric(PlatformMetric::PreviewColumns)
                                : 16;
    // The height of "0000000" in the plain face at the settings' size.
    int32_t textHeight = 16;
    Window* window = m_session ? m_session->window() : nullptr;
    const ReaderSettings* settings = m_session ? m_session->settings() : nullptr;
    if (window) {
        window->setPlainFont(1, settings && settings->fontSize() > 0 ? settings->fontSize() : 16);
        Size measured;
        if (window->measureText(u"0000000", 7, measured) && measured.height > 0)
            textHeight = measured.height;
    }
    const int64_t width = int64_t(columns) * textHeight + 2 * m_margin + (m_sideBySide ? 1 : 0);
    const int64_t height = int64_t(boxSize(m_title).height) + int64_t(lines) * textHeight +
                           2 * m_margin + (m_sideBySide ? 0 : 1);
    return Size{static_cast<int32_t>(std::min<int64_t>(width, std::max(0, limits.width))),
                static_cast<int32_t>(std::min<int64_t>(height, std::max(0, limits.height)))};
}

Rect LookupPreviewPane::layOut(const Rect& available) {
    m_bounds = available;
    setLaidOut(true);
    if (!m_secondary) {
        // An empty rectangle makes hitTest refuse every point while there is no preview.
        m_bounds.width = m_bounds.height = 0;
        m_previewRect = Rect{};
        return available;
    }
    // A one-pixel separator at the left (side by side) or at the top.
    Rect inner = available;
    if (m_sideBySide) {
        inner.x += 1;
        inner.width = std::max(0, inner.width - 1);
    } else {
        inner.y += 1;
        inner.height = std::max(0, inner.height - 1);
    }
    const Size title = boxSize(m_title);
    m_title.setPlacement(Rect{inner.x, inner.y, inner.width, title.height});
    m_title.layOut(Rect{inner.x, inner.y, inner.width, title.height});
    // The margin applies at the left, right and bottom; the title borders the top. Stacked in {1,
    // 50, 200, 150} with a title height of 20 and a margin of 5, inner is {1, 51, 200, 149} and
    // the preview {6, 71, 190, 124}.
    m_previewRect =
        Rect{inner.x + m_margin, inner.y + title.height, std::max(0, inner.width - 2 * m_margin),
             std::max(0, inner.height - title.height - m_margin)};
    // The secondary session's view is the preview's size in its own
    // window; the pane draws its pages at the preview rectangle.
    const int32_t width = std::max(1, m_previewRect.width);
    // At least one pixel each way, so the secondary session is not given an empty view when the
    // pane is squeezed.
    const int32_t height = std::max(1, m_previewRect.height);
    m_secondary->setBounds(Rect{0, 0, width, height});
    m_secondary->resizeView(width, height);
    const Size link = boxSize(m_link);
    // The link has no room of its own: it sits in the bottom right corner of the preview, over the
    // page picture.
    const Rect linkRect{m_previewRect.x + m_previewRect.width - link.width,
                        m_previewRect.y + m_previewRect.height - link.height, link.width,
                        link.height};
    m_link.setPlacement(linkRect);
    m_link.layOut(linkRect);
    return available;
}

bool LookupPreviewPane::getBounds(Rect& out) {
    out = m_bounds;
    return true;
}

bool LookupPreviewPane::hitTest(const Point& point) {
    return contains(m_bounds, point);
}

bool LookupPreviewPane::pointerDown(const Point& point) {
    // The link is the one part of the pane that takes a press; a press elsewhere is reported as
    // not handled.
    if (!m_link.hitTest(point))
        return false;
    m_linkPressed = true;
    m_link.pointerDown(point);
    return true;
}

bool LookupPreviewPane::pointerMove(int32_t buttons, const Point& point) {
    // Leaving the link cancels the press for good. Moving back before the release does not arm it
    // again, because pointerDown alone sets the flag.
    if (m_linkPressed && !m_link.hitTest(point)) {
        m_linkPressed = false;
        m_link.dropFocus();
    }
    return m_link.pointerMove(buttons, point);
}

bool LookupPreviewPane::pointerUp(const Point& point) {
    // The flag is read and cleared before any exit, and before a choice that can hide the panel,
    // so no stale press is left behind.
    const bool pressed = m_linkPressed;
    m_linkPressed = false;
    if (!pressed || !m_link.hitTest(point))
        return false;
    // The current row's entry opens in full, as a second choice of it.
    if (m_rowA >= 0 && m_panel) {
        m_panel->wordList().chooseRow(m_rowA);
        m_panel->wordList().chooseRow(m_rowA);
    }
    return true;
}

void LookupPreviewPane::focusChanged(bool gained) {
    if (!gained)
        m_linkPressed = false;
}

// Records the current row as A and the row to load ahead as B. One row without a target is stepped
// over: with entries at 0 and 2 and a targetless row at 1, row 0 gives A = 0 and B = 2. The
// lookahead relies on itemAt answering null past the end of the list.
void LookupPreviewPane::currentRowChanged(LookupResultList* list, int32_t row) {
    if (!list || row < 0 || row >= list->count())
        return;
    const LookupResultItem* a = list->itemAt(row);
    int32_t next = row + 1;
    const LookupResultItem* b = list->itemAt(next);
    if (b && !b->target) {
        ++next;
        b = list->itemAt(next);
    }
    // The target is compared as well as the number, because a replaced list can have a different
    // entry at the same row.
    if (row == m_rowA && a->target == m_targetA.get())
        return;
    m_rowA = row;
    m_targetA = a->target;
    m_rowB = b ? next : -1;
    m_targetB.assign(b ? b->target.get() : nullptr);
    // The rows are already recorded at this point. A preview queued for an earlier row still runs,
    // but with these rows, and loadRow passes over a missing target.
    if (!m_targetA || a->isAllLanguagesRow() || !m_secondary)
        return;
    ReaderHost* host = m_secondary->readerHost();
    if (!host) {
        runPreview();
        return;
    }
    // The preview runs on the next turn of the host's loop, so that moving
    // quickly through the rows loads only the row that stays current.
    host->deferredWork().removeIfSet(m_handle);
    DeferredWork work;
    work.object = this;
    // The handle is the address of the DeferredCommandSink part, which with several base classes
    // can differ from the pane's own address, hence the inner cast. runQueuedCommands compares it,
    // and the destructor uses it to withdraw the work. On a negative answer from add it keeps its
    // former value.
    if (host->deferredWork().add(work) >= 0)
        m_handle = reinterpret_cast<intptr_t>(static_cast<DeferredCommandSink*>(this));
}

void LookupPreviewPane::runQueuedCommands(DeferredWorkTable& table, intptr_t handle) {
    if (handle != m_handle)
        return;
    // Taken out before the preview runs. Removed afterwards, it would also take away an entry that
    // a row change during the load had queued under the same handle.
    table.remove(m_handle);
    runPreview();
}

// The current row is loaded and painted first, so it does not wait for the next one. Row B is then
// loaded without painting; when it becomes current, loadRow finds its picture and the paint
// follows at once.
void LookupPreviewPane::runPreview() {
    loadRow(m_rowA, m_targetA.get());
    paint(nullptr);
    loadRow(m_rowB, m_targetB.get());
}

bool LookupPreviewPane::isCached(int32_t row) const {
    return row >= 0 && static_cast<size_t>(row) < m_cache.size() && m_cache[row];
}

// Loads a row's page into the secondary session and keeps its picture, at most once per row. The
// cache grows on demand: row 4 with two slots makes it five, the new ones empty. A load that fails
// leaves its slot empty, so the row is tried again the next time it is asked for.
void LookupPreviewPane::loadRow(int32_t row, const LinkTarget* target) {
    if (row < 0 || !target || target->kind != LinkTarget::kDictionaryPosition || !m_secondary)
        return;
    if (static_cast<size_t>(row) >= m_cache.size())
        m_cache.resize(static_cast<size_t>(row) + 1);
    if (m_cache[row])
        return;
    // The primary session's host opens the entry, but into the secondary session passed as the
    // last argument, so the book being read stays where it is.
    ReaderHost* host = hostOf(m_session);
    if (!host || !host->showDictionaryEntry(target->position, Point{0, 0}, nullptr, target->text,
                                            target->name, WideString(), m_secondary.get()))
        return;
    if (!m_secondary->hasBook())
        return;
    // The entry's page has the pane's margin on every edge.
    if (SessionLayoutContext* layout = m_secondary->layout()) {
        // The order matters: the page box is computed from the new margins, and the state laid out
        // with the old ones is dropped before layoutPage lays the page out again.
        layout->setMargins(m_margin, m_margin, m_margin, m_margin, true);
        layout->computePageBox();
        layout->discardLayout(3);
    }
    if (m_secondary->drawing().layoutPage(0))
        m_cache[row].adopt(m_secondary->drawing().screenPicture());
}

void LookupPreviewPane::paint(const Rect* area) {
    if (!m_secondary || m_previewRect.width <= 0 || m_previewRect.height <= 0)
        return;
    // A null area, which runPreview passes, skips this test and paints the whole pane.
    if (area &&
        (area->x >= m_previewRect.x + m_previewRect.width ||
         area->y >= m_previewRect.y + m_previewRect.height ||
         area->x + area->width <= m_previewRect.x || area->y + area->height <= m_previewRect.y))
        return;
    Window* window = beginPaint(0);
    if (!window)
        return;
    window->setFillColor(kBoxColour);
    window->setLineColor(kBoxColour);
    window->drawRect(m_bounds, true);
    // The line falls on the pixel column or row that layOut kept out of the inner rectangle, so no
    // part is drawn over it.
    window->setLineColor(0);
    if (m_sideBySide)
        window->drawLine(Point{m_bounds.x, m_bounds.y},
                         Point{m_bounds.x, m_bounds.y + m_bounds.height});
    else
        window->drawLine(Point{m_bounds.x, m_bounds.y},
                         Point{m_bounds.x + m_bounds.width, m_bounds.y});
    if (m_title.rowCount())
        m_title.paint(area);
    if (isCached(m_rowA)) {
        // The picture needs a device context, which a GdiWindow provides; on another kind of
        // window it is left out and the rest is still drawn.
        if (GdiWindow* gdi = dynamic_cast<GdiWindow*>(window))
            m_cache[m_rowA]->draw(gdi->currentContext(), m_previewRect.x, m_previewRect.y,
                                  m_previewRect.width, m_previewRect.height);
    }
    // Painted after the picture, which would otherwise cover it.
    if (m_link.rowCount())
        m_link.paint(area);
    endPaint();
}

// ---- the word list ----

LookupWordList::LookupWordList(DictionaryLookupPanel* panel, ReadingSession*,
                               GenericPlatform* platform)
    : m_panel(panel), m_view(platform, 0) {
    m_view.setListener(this);
    m_view.setStyle(3, 0);
    m_view.setParent(this);
    // The list view draws its rows only while shown: it is shown for as
    // long as the panel holds it.
    m_view.setShown(true);
}

LookupWordList::~LookupWordList() {
    // The listener goes first, so nothing the view does while being detached calls back into a
    // list that is being destroyed.
    m_view.setListener(nullptr);
    m_view.detachFromParent();
}

// Gives the view its rows and makes the first row with a target current. With a targetless row 0
// and an entry at row 1, row 1 is previewed and recorded as chosen, so a single choice of it then
// opens the entry. The full list is just kept here, for the all-languages row to use later.
void LookupWordList::setLists(LookupResultList* shown, LookupResultList* full) {
    m_shown.assign(shown);
    m_full.assign(full);
    m_view.setCollection(shown);
    if (!shown)
        return;
    for (int32_t row = 0; row < shown->count(); ++row) {
        if (shown->itemAt(row)->target) {
            currentChanged(CollectionPosition::at(row));
            // Recorded only: a choice acts when the same row is chosen again.
            chooseRow(row);
            break;
        }
    }
}

// The row waits for the first paint. A negative row means nothing is pending. The number is kept
// after it has been applied, because writeState falls back on it when the view has no current
// entry.
void LookupWordList::setPendingRow(int32_t row) {
    m_pendingRow = row;
    m_pendingApplied = row < 0;
}

void LookupWordList::chooseRow(int32_t row) {
    if (row < 0 || !m_shown || row >= m_shown->count())
        return;
    // The first choice of a row records it, the second acts. With row 0 recorded, choosing row 3
    // records 3 and choosing 3 again opens it; choosing row 0 in between starts over.
    if (row != m_chosenRow) {
        m_chosenRow = row;
        return;
    }
    if (m_panel)
        m_panel->rowChosen(row);
}

void LookupWordList::itemChosen(const CollectionPosition& position) {
    if (position.isEntry())
        chooseRow(position.entry);
}

void LookupWordList::currentChanged(const CollectionPosition& position) {
    if (m_pane && position.isEntry())
        m_pane->currentRowChanged(m_shown.get(), position.entry);
}

bool LookupWordList::hitTest(const Point& point) {
    return contains(m_bounds, point);
}

bool LookupWordList::pointerDown(const Point& point) {
    m_pressed = true;
    return m_view.pointerDown(point);
}

bool LookupWordList::pointerUp(const Point& point) {
    // A release whose press began outside the list is not passed to the view.
    if (!m_pressed)
        return false;
    m_pressed = false;
    return m_view.pointerUp(point);
}

bool LookupWordList::handleKey(const KeyEvent& event) {
    // The key as the list view reads it; the row moves act as the page
    // keys they are made of.
    const uint32_t low = event.keyCode(m_view.keyColumn()) & KeyCode::kBaseMask;
    if ((low >= KeyCode::kPageForward && low <= KeyCode::kLineBack) || low == KeyCode::kEnter)
        return m_view.handleKey(event);
    // Any other key closes the panel.
    if (m_panel)
        m_panel->setShown(false);
    return true;
}

Rect LookupWordList::layOut(const Rect& available) {
    m_bounds = available;
    setLaidOut(true);
    m_view.layOut(available);
    return available;
}

bool LookupWordList::getBounds(Rect& out) {
    out = m_bounds;
    return true;
}

void LookupWordList::paint(const Rect* area) {
    m_view.paint(area);
    // The flag is set before the refill, so a paint caused by the refill does not apply the row
    // again. A row beyond the end of the list stays pending.
    if (!m_pendingApplied && m_shown && m_pendingRow < m_shown->count()) {
        m_pendingApplied = true;
        m_view.refillKeepingCenter(CollectionPosition::at(m_pendingRow));
    }
}

// ---- the panel ----

DictionaryLookupPanel::DictionaryLookupPanel(Window* owner, GenericPlatform* platform,
                                             ReadingSession* session)
    : PopupWindow(owner), m_words(this, session, platform), m_headwordBox(session, true),
      m_secondBox(session, true), m_platform(platform), m_session(session),
      m_pane(this, session, platform) {
    for (ListControl* box : {&m_headwordBox, &m_secondBox}) {
        box->setBackgroundColor(kBoxColour);
        box->setTextColor(kBoxTextColour);
        box->setLineColor(kBoxColour);
        box->setPassive(false);
    }
    m_headwordBox.setMargins(2, 2);
    m_secondBox.setMargins(1, 1);
    // The list must know the pane before it gets any rows, because setLists reports the first
    // current row to it immediately.
    m_words.setPreviewPane(&m_pane);
    m_pane.setMargin(5);
    m_headwordBox.setParent(this);
    m_words.setParent(this);
    m_secondBox.setParent(this);
    m_pane.setParent(this);
    Rect area;
    ReaderHost* host = hostOf(session);
    if (host)
        area = host->storedViewRect();
    // Without a usable stored rectangle from the host, the bounds of the session's window serve
    // instead.
    if ((area.width <= 0 || area.height <= 0) && session && session->window())
        session->window()->getBounds(area);
    // Leaves 15 pixels free on every side: a view of 800 by 600 at the origin gives {15, 15, 770,
    // 570}.
    setMaximumArea(Rect{area.x + 15, area.y + 15, area.width - 30, area.height - 30});
    applyMode(0);
}

DictionaryLookupPanel::~DictionaryLookupPanel() {
    // The parts are members, so they are detached before they are destroyed, in the reverse of the
    // order they were attached.
    m_pane.detachFromParent();
    m_secondBox.detachFromParent();
    m_words.detachFromParent();
    m_headwordBox.detachFromParent();
}

void DictionaryLookupPanel::setMaximumArea(const Rect& area) {
    m_maximum = area;
    m_pane.setMaximumArea(area);
}

// A missing platform and a metric of zero or less both give the fallback, so line counts and font
// sizes taken from here are positive as long as the fallback is.
int32_t DictionaryLookupPanel::parameter(PlatformMetric id, int32_t fallback) const {
    const int32_t value = m_platform ? m_platform->metric(id) : 0;
    return value > 0 ? value : fallback;
}

void DictionaryLookupPanel::setAllFonts(int32_t size, int32_t face) {
    m_headwordBox.setFont(size, face);
    m_secondBox.setFont(size, face);
    m_pane.setFont(size, face);
    FontSpec spec;
    spec.size = size;
    spec.face = face;
    m_words.view().setFontSpec(spec);
}

void DictionaryLookupPanel::applyMode(uint32_t mode) {
    m_mode = mode;
    m_words.view().setStyle(mode & kLookupStyleFour ? 4 : 3, 0);
    // In practice this lifts the size limit arrange works with. The former area is not kept, so a
    // later mode without the flag does not bring it back.
    if (mode & kLookupNotSaved)
        setMaximumArea(Rect{0, 0, 16384, 16384});
    m_pane.setPreviewing((mode & kLookupPreview) != 0);
}

void DictionaryLookupPanel::setHeadword(const WideString& text) {
    m_headword = text;
    // The box is emptied and given its placement before the row is added, since rows are fitted to
    // the placement. An empty text leaves the box without rows, and it then takes no height.
    m_headwordBox.initState();
    m_headwordBox.setPlacement(m_maximum);
    if (!text.isEmpty())
        m_headwordBox.addRow(text, ListControl::kBold | ListControl::kClassCentre, nullptr);
}

void DictionaryLookupPanel::setSecondText(const WideString& text) {
    m_secondText = text;
    m_secondBox.initState();
    m_secondBox.setPlacement(m_maximum);
    if (!text.isEmpty())
        m_secondBox.addRow(text, ListControl::kBold | ListControl::kClassA, nullptr);
}

// Without a header nothing is changed. Otherwise the parts that were read are taken even if the
// block as a whole failed, and the answer tells whether it was read completely. The current row is
// used after a complete read alone, and if it lies within the list.
bool DictionaryLookupPanel::restore(ByteStream& stream) {
    LookupPanelState state;
    const bool ok = readLookupPanelState(stream, state);
    if (!state.hasHeader)
        return false;
    m_anchor = Point{state.anchorX, state.anchorY};
    m_centred = state.centred;
    // The mode comes before the texts and lists: it can change the maximum area the texts are
    // placed in, and it makes the preview session that setLists needs to queue a preview.
    applyMode(state.mode);
    if (!(state.mode & kLookupStyleFour))
        setAllFonts(parameter(PlatformMetric::ListFontSize, 10), 1);
    if (state.hasHeadword)
        setHeadword(state.headword);
    if (state.hasSecondText)
        setSecondText(state.secondText);
    if (state.shown) {
        m_words.setLists(state.shown.get(), state.full.get());
        if (ok && state.current >= 0 && state.current < state.shown->count())
            m_words.setPendingRow(state.current);
    }
    return ok;
}

bool DictionaryLookupPanel::writeState(ByteStream& stream) const {
    LookupPanelState state;
    state.anchorX = m_anchor.x;
    state.anchorY = m_anchor.y;
    state.centred = m_centred;
    state.mode = m_mode;
    state.headword = m_headword;
    state.secondText = m_secondText;
    // The list's accessors are not const; the cast serves to call them, and nothing is changed
    // through it.
    LookupWordList& words = const_cast<LookupWordList&>(m_words);
    state.shown.assign(words.shownList());
    state.full.assign(words.fullList());
    const CollectionPosition first = words.view().firstShown();
    state.firstShown = first.isEntry() ? first.entry : -1;
    CollectionPosition current;
    // The view's own current entry comes first, then the row waiting to be applied, then the row
    // last chosen, so a panel saved before its first paint still has a row to return to.
    state.current = words.view().currentItemKey(current) && current.isEntry()
                        ? current.entry
                        : (words.pendingRow() >= 0 ? words.pendingRow() : words.chosenRow());
    return writeLookupPanelState(stream, state);
}

void DictionaryLookupPanel::remember() {
    ByteStream block;
    if (!writeState(block) || !m_session)
        return;
    std::vector<uint8_t> bytes(block.length());
    if (!bytes.empty())
        block.bytes().read(0, bytes.data(), block.length());
    // The block is stored as written, with its 12 leading bytes, unlike in reopen, where
    // frameBlock strips them and frames the rest again.
    m_session->rememberedLookupPanel().remember(std::move(bytes), block.ok());
}

void DictionaryLookupPanel::forget() {
    if (m_session)
        m_session->rememberedLookupPanel().forget();
}

// Replaces the panel by a new one made from its own state. The state is written and framed before
// the hide, so if either fails the old panel simply stays.
void DictionaryLookupPanel::reopen() {
    ByteStream block;
    if (!writeState(block))
        return;
    ByteStream wrapped;
    if (!frameBlock(block, wrapped))
        return;
    // Hiding asks for the panel to go; it goes when the scope closes.
    DispatchScope scope;
    // Copied before the hide, which may set off the closing of the session; that is tested before
    // the new panel is opened.
    ReadingSession* session = m_session;
    setShown(false);
    if (session && !session->closing())
        session->openLookupPanel(wrapped);
}

// Sizes the parts and chooses among three arrangements: the pane below the list, the list alone,
// or the pane beside it. The first round measures the texts at the maximum width; the second
// measures them again within the size just found, because a narrower box can need more lines. The
// 2 pixels taken off here and added at the end are the one-pixel frame on each side.
Size DictionaryLookupPanel::arrange() {
    const int32_t maxWidth = std::max(0, m_maximum.width - 2);
    const int32_t maxHeight = std::max(0, m_maximum.height - 2);
    Size limits{maxWidth, maxHeight};
    int32_t width = 0, headword = 0, list = 0, second = 0, paneWidth = 0, paneHeight = 0;
    bool sideBySide = false;
    for (int round = 0; round < 2; ++round) {
        m_headwordBox.setPlacement(Rect{0, 0, limits.width, limits.height});
        m_secondBox.setPlacement(Rect{0, 0, limits.width, limits.height});
        const Size h = boxSize(m_headwordBox);
        const Size s = boxSize(m_secondBox);
        int32_t listWidth = 0, listHeight = 0, rowHeight = 0;
        m_words.view().preferredSize(listWidth, listHeight, rowHeight);
        rowHeight = std::max(1, rowHeight);
        // With rows of 18 pixels and the fallbacks of 3 and 10 lines, the list is 54 to 180 high.
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp does not allow: metrics of 12 and 10 give 12 lines for both.
        listHeight = std::clamp<int64_t>(
            listHeight, int64_t(parameter(PlatformMetric::ListMinimumLines, 3)) * rowHeight,
            std::max<int64_t>(int64_t(parameter(PlatformMetric::ListMinimumLines, 3)) * rowHeight,
                              int64_t(parameter(PlatformMetric::ListMaximumLines, 10)) *
                                  rowHeight));
        width = std::min(std::max({h.width, s.width, listWidth}), limits.width);
        headword = h.height;
        second = s.height;
        list = listHeight;
        m_pane.setSideBySide(false);
        const Size pane = m_pane.preferredSize(Size{maxWidth, maxHeight});
        paneWidth = pane.width;
        paneHeight = pane.height;
        const int64_t stacked = int64_t(paneHeight) + second + list + headword;
        const int64_t excess = stacked - maxHeight;
        sideBySide = false;
        // Stacked, as long as the list alone can absorb the excess. With a maximum height of 568,
        // headword 30, list 200, second text 20 and pane 400 make 650; the excess of 82 cuts the
        // list to 118.
        if (excess < list) {
            width = std::max(width, paneWidth);
            if (excess > 0)
                list -= static_cast<int32_t>(excess);
        } else if (int64_t(width) + paneWidth > maxWidth) {
            // Neither arrangement fits, so the headword, second text and pane get no height and
            // the list has the whole panel.
            width = std::max(width, paneWidth);
            headword = second = paneHeight = 0;
            list = std::min(list, maxHeight);
        } else {
            sideBySide = true;
            m_pane.setSideBySide(true);
            // Measured again because the separator has moved from the top to the left, which makes
            // the pane a pixel wider and a pixel lower where the limits allow.
            const Size side = m_pane.preferredSize(Size{maxWidth, maxHeight});
            paneWidth = side.width;
            paneHeight = side.height;
            const int32_t room = paneHeight > 0 ? paneHeight : maxHeight;
            const int64_t over = int64_t(headword) + list + second - room;
            // The left column may not be higher than the pane. A headword of 30, a list of 200 and
            // a second text of 20 beside a pane of 160 are 90 over, so the list shrinks to 110. If
            // the list cannot absorb it, the two texts give way.
            if (over > 0) {
                if (over < list) {
                    list -= static_cast<int32_t>(over);
                } else {
                    headword = second = 0;
                    list = std::min(list, room);
                }
            }
        }
        if (!sideBySide && paneHeight > 0)
            paneWidth = width;
        limits = Size{width, headword + list + second};
    }
    const int32_t stack = headword + list + second;
    // Side by side the widths add up and the taller part counts; stacked the heights add up. A
    // column of 300 by 160 beside a pane of 400 by 160 gives 702 by 162 with the frame.
    const Size size{width + (sideBySide ? paneWidth : 0) + 2,
                    (sideBySide ? std::max(stack, paneHeight) : stack + paneHeight) + 2};
    // The anchor may come from a stored block: a panel centred on it stops
    // at the coordinates' limits.
    m_rect = m_centred ? Rect{clamp32(int64_t{m_anchor.x} - (size.width + 1) / 2),
                              clamp32(int64_t{m_anchor.y} - (size.height + 1) / 2), size.width,
                              size.height}
                       : Rect{m_anchor.x, m_anchor.y, size.width, size.height};
    // The parts' rectangles are relative to the panel's corner and start at 1, inside the frame,
    // whereas m_rect is placed by the anchor.
    m_headwordRect = Rect{1, 1, width, headword};
    m_listRect = Rect{1, 1 + headword, width, list};
    m_secondRect = Rect{1, 1 + headword + list, width, second};
    m_paneRect = sideBySide ? Rect{1 + width, 1, paneWidth, paneHeight}
                            : Rect{1, 1 + stack, paneWidth, paneHeight};
    m_headwordBox.setPlacement(m_headwordRect);
    m_headwordBox.layOut(m_headwordRect);
    m_words.layOut(m_listRect);
    m_secondBox.setPlacement(m_secondRect);
    m_secondBox.layOut(m_secondRect);
    m_pane.layOut(m_paneRect);
    return size;
}

bool DictionaryLookupPanel::setShown(bool show) {
    if (show && !isShown()) {
        ReaderHost* host = hostOf(m_session);
        if (host && host->window()) {
            // Font metrics come first because arrange measures the boxes, and arrange comes before
            // placeNear because it sets m_rect.
            m_headwordBox.applyFontMetrics();
            m_secondBox.applyFontMetrics();
        }
        arrange();
        placeNear(m_rect, owner());
    }
    // Hiding can ask for the panel's destruction; the scope holds that back until the result has
    // been returned.
    DispatchScope scope;
    const bool result = PopupWindow::setShown(show);
    if (show && result && !closing() && interactive()) {
        // Keys reach the word list through the panel: the owner's focus
        // goes to the panel.
        if (Window* window = owner())
            window->focusChild(this);
        // Tested again because moving the focus can itself lead to the panel being closed.
        if (!closing())
            m_words.view().requestFocus();
    }
    return result;
}

bool DictionaryLookupPanel::handleKey(const KeyEvent& event) {
    return m_words.handleKey(event);
}

void DictionaryLookupPanel::paint(const Rect* area) {
    if (m_rect.width < 1 || m_rect.height < 1)
        return;
    Window* window = beginPaint(0);
    if (!window)
        return;
    window->setFillColor(0xFFFFFF);
    window->setLineColor(0);
    window->drawRect(extent(), true);
    if (!m_headword.isEmpty())
        m_headwordBox.paint(area);
    m_words.paint(area);
    if (!m_secondText.isEmpty())
        m_secondBox.paint(area);
    m_pane.paint(area);
    endPaint();
}

// Acts on a confirmed choice: the all-languages row replaces the panel by a longer one, and an
// entry hides the panel and follows its link.
void DictionaryLookupPanel::rowChosen(int32_t row) {
    LookupResultList* shown = m_words.shownList();
    const LookupResultItem* item = shown ? shown->itemAt(row) : nullptr;
    if (!item)
        return;
    // Choosing hides the panel, and what the choice runs may close the
    // session or its window: each goes when the scope closes.
    DispatchScope scope;
    ReaderHost* host = hostOf(m_session);
    if (item->isAllLanguagesRow()) {
        LookupResultList* full = m_words.fullList();
        if (!full)
            return;
        // Updates stay suspended until the new panel is there. The path below has no early return;
        // one added there would have to resume them.
        if (host)
            host->suspendUpdates();
        // The all-languages row gives way to every entry of the full list.
        RefPtr<LookupResultList> kept(shown);
        // Relies on the all-languages row being the last one. With four entries and that row, four
        // remain and lastBefore is 3; a full list of six then makes ten rows, centred on the last
        // of the old ones.
        shown->removeLast();
        const int32_t lastBefore = shown->count() - 1;
        for (int32_t i = 0; i < full->count(); ++i)
            shown->append(*full->itemAt(i));
        // The full list is now part of the shown one, so null is passed and the reopened panel has
        // no second list to restore.
        m_words.setLists(shown, nullptr);
        if (lastBefore >= 0)
            m_words.view().refillKeepingCenter(CollectionPosition::at(lastBefore));
        reopen(); // the panel goes, a new one shows the whole list
        if (host)
            host->resumeUpdates();
        return;
    }
    // The mode, session and target are copied before the hide; the reference keeps the target
    // alive even if the list that held it goes.
    const uint32_t mode = m_mode;
    ReadingSession* session = m_session;
    RefPtr<LinkTarget> target(item->target);
    // Written before the hide, while the list still has its current row, so the state is at hand
    // while the link is followed. It is forgotten again at the end.
    if (!(mode & (kLookupKeepOnChoose | kLookupNotSaved)))
        remember();
    setShown(false);
    // The link goes to the host's current session, which need not be the one the panel was opened
    // from, and is dropped if the hide has set the host closing.
    if (target && host && !host->closing() && host->session())
        followLinkTarget(*host->session(), *target);
    if (!(mode & kLookupNotSaved) && session && !session->closing())
        session->rememberedLookupPanel().forget();
}

// ---- the session's side ----

bool ReadingSession::openLookupPanel(ByteStream& stream) {
    const int64_t offset = findPopupBlock(stream);
    if (offset < 0)
        return false;
    // The offset counts from the start of the stream, so the stream is rewound before skipping to
    // the block.
    stream.rewind();
    stream.skip(static_cast<uint32_t>(offset));
    GenericPlatform* platformObject = platform();
    // The pointer is not kept here: a shown popup deletes itself once it is hidden.
    auto* panel = new (std::nothrow) DictionaryLookupPanel(window(), platformObject, this);
    if (!panel)
        return false;
    // The result is not examined: after a partial read the panel is shown with the parts restore
    // could take.
    panel->restore(stream);
    panel->setShown(true);
    return true;
}

// ---- the host's side ----

bool ReaderHost::showLookupPanel(IndexTable* table, const LookupMatchList& matches,
                                 const WideString& address, const WideString& word,
                                 const Point& point, uint32_t mode) {
    if (!table || !m_session)
        return false;
    RefPtr<IndexTable> naming = adoptRef(findNamingTable(table));
    DictionaryIdLookup lookup(table, naming.get());
    naming.release();
    LookupPanelState state;
    state.anchorX = point.x;
    state.anchorY = point.y;
    state.mode = mode;
    state.headword = word;
    state.shown.adopt(new (std::nothrow) LookupResultList);
    if (!state.shown)
        return false;
    IndexReader& reader = *table->reader();
    for (uint32_t i = 0; i < matches.count(); ++i) {
        const int32_t number = reader.entryNumber(matches[i].position);
        // A match without an entry number cannot be opened by a link, so it gets no row. If that
        // leaves the list empty, no panel is opened.
        if (number < 0)
            continue;
        LookupResultItem item;
        lookup.readEntryKey(item.textA, matches[i].position);
        item.language = table->language();
        // The dictionary by its address and the entry by its number: how
        // the preview and a choice open it.
        RefPtr<LinkTarget> target = adoptRef(makeEntryTarget(address, number));
        if (!target.get())
            return false;
        item.setTarget(target.get());
        if (!state.shown->append(item))
            return false;
    }
    if (state.shown->count() == 0)
        return false;
    state.firstShown = 0;
    state.current = 0;
    ByteStream block;
    ByteStream framed;
    // The state goes through a byte block although it is at hand here, so new and reopened panels
    // are built by the same restore. The steps run in order, and the first failure ends them with
    // false.
    return writeLookupPanelState(block, state) && frameBlock(block, framed) &&
           m_session->openLookupPanel(framed);
}
