/*
 * Keeps the parts around an index view's list in their places: a header list at the top, and at
 * the bottom either a one-row note or a second reading session inside a grey frame. The lists and
 * the session are created first, and the lay-out and paint methods return early or skip a part
 * that was not made. Painting uses the rectangles stored by the lay-out methods, so a newly shown
 * part gains its place when its lay-out runs. listBottom reads the same rectangles and therefore
 * has to come after both bottom parts are laid out.
 */
#include "bookengine/session/IndexViewPanels.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/layout/Window.h"
#include "bookengine/session/IndexView.h"
#include "bookengine/session/ListControl.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <algorithm>

namespace {

constexpr uint32_t kPanelBackground = 0xDDDDDD;
constexpr uint32_t kPreviewFrameColour = IndexView::kPreviewFrameColour;

// The bottom 40% of the view.
Rect bottomPart(const Rect& view) {
    // Multiplying first keeps the rounding loss below one pixel. A view of height 601 at y 0 gives
    // 24040 / 100 = 240, so the part starts at 361 and ends exactly at the view's bottom.
    const int32_t h = view.height * 40 / 100;
    return Rect{view.x, view.y + view.height - h, view.width, h};
}

} // namespace

void fillArea(Window* window, const Rect& rect, uint32_t colour) {
    if (rect.width <= 0 || rect.height <= 0)
        return;
    window->setFillColor(colour);
    window->setLineColor(colour);
    window->drawRect(rect, true);
}

IndexViewPanels::IndexViewPanels() = default;

IndexViewPanels::~IndexViewPanels() {
    destroy();
}

void IndexViewPanels::createLists(ReadingSession* session, ContainerControl* view) {
    m_headerList = std::make_unique<ListControl>(session, true);
    m_headerList->setBorderMode(ListControl::kFramedNarrow);
    m_headerList->setPassive(true);
    m_headerList->setParent(view);
    m_noteList = std::make_unique<ListControl>(session, true);
    m_noteList->setBorderMode(ListControl::kTopLine);
    m_noteList->setPassive(true);
    m_noteList->setParent(view);
}

void IndexViewPanels::createPreview(ReadingSession* session, ReaderHost* host) {
    auto preview = std::make_unique<ReadingSession>();
    preview->setSettings(session->settings());
    preview->setWindow(session->window());
    preview->setHost(host);
    preview->setSharedResources(session->sharedResources());
    preview->setSourceManager(session->sourceManager());
    preview->bookPage().setPreview(true);
    // The host's current session is preferred as the source of the content; the session passed in
    // serves when there is no host or the host has none.
    ReadingSession* shown =
        host && host->session() ? static_cast<ReadingSession*>(host->session()) : session;
    if (shown && shown->contentSource())
        preview->openSource(shown->contentSource(), -1, nullptr);
    preview->setParent(session);
    m_previewSession = std::move(preview);
}

void IndexViewPanels::destroy() {
    // The preview may be inside a call of its own (a redraw whose host
    // closes the view): it leaves the session's controls now and goes when
    // that call is over.
    if (m_previewSession) {
        m_previewSession->detachFromParent();
        // Moving the pointer out leaves the member null, so the destructor can run destroy again
        // after an earlier call without handing the session over twice.
        destroyWhenIdle(std::move(m_previewSession));
    }
    m_headerList.reset();
    m_noteList.reset();
}

void IndexViewPanels::addHeaderRow(const WideString& text, uint32_t flag) {
    if (!text.isEmpty())
        m_headerItems.push_back(HeaderItem{text, flag});
}

int32_t IndexViewPanels::layOutHeader(const Rect& area, uint8_t fontSize, uint8_t face) {
    m_headerHeight = 0;
    if (!m_headerList)
        return 0;
    m_headerList->initState();
    m_headerList->setMargins(3, 3);
    m_headerList->setBackgroundColor(kPanelBackground);
    m_headerList->setLineColor(0x7F7F7F);
    m_headerList->setFont(fontSize, face == 255 ? 0 : face);
    m_headerList->layOut(area);
    for (const HeaderItem& item : m_headerItems)
        m_headerList->addRow(item.text, item.flag ? ListControl::kBold : 0, nullptr);
    if (m_headerItems.empty())
        return 0;
    // The rows were added after the first lay-out, so the list is laid out again before its
    // preferred height is read.
    m_headerList->layOut(area);
    m_headerHeight = std::max(0, m_headerList->preferredSize().height);
    return m_headerHeight;
}

bool IndexViewPanels::paintHeader() {
    if (m_headerItems.empty() || !m_headerList)
        return false;
    m_headerList->paint(nullptr);
    return true;
}

void IndexViewPanels::layOutNote(const Rect& viewRect, bool possible) {
    m_noteRect = Rect{};
    if (m_noteList)
        m_noteList->initState();
    if (!m_noteList || !possible || !m_noteShown)
        return;
    m_noteList->setMargins(3, 3);
    m_noteList->setBackgroundColor(kPanelBackground);
    m_noteList->setLineColor(0);
    m_noteList->layOut(bottomPart(viewRect));
    m_noteList->addRow(m_noteText, 0, nullptr);
    // The note is first laid out in the bottom 40% to learn its height, then again in its final
    // place. With a view 600 high at y 0 and a note of 40, that place starts at 560.
    const int32_t height = std::max(0, m_noteList->preferredSize().height);
    m_noteRect = Rect{viewRect.x, viewRect.y + viewRect.height - height, viewRect.width, height};
    m_noteList->layOut(m_noteRect);
}

void IndexViewPanels::paintNote() {
    if (m_noteShown && m_noteList)
        m_noteList->paint(nullptr);
}

void IndexViewPanels::layOutPreview(const Rect& viewRect, bool possible) {
    if (possible && m_previewShown) {
        m_previewRect = bottomPart(viewRect);
        m_previewInner =
            Rect{m_previewRect.x + 3, m_previewRect.y + 3, std::max(0, m_previewRect.width - 6),
                 std::max(0, m_previewRect.height - 6)};
    } else {
        m_previewRect = Rect{};
        m_previewInner = Rect{};
    }
    if (m_previewSession) {
        m_previewSession->layOut(m_previewInner);
        m_previewSession->setBounds(m_previewInner);
    }
}

void IndexViewPanels::paintPreview(Window* window) {
    if (!m_previewSession)
        return;
    m_previewSession->paint(&m_previewInner);
    // The preview may leave its own clip behind.
    window->setClipBounds(kUnboundedRect);
    const Rect& o = m_previewRect;
    const Rect& i = m_previewInner;
    // Four strips fill the space between the two rectangles. For an outer {0, 360, 400, 240} and
    // an inner {3, 363, 394, 234} the bottom strip is 360 + 240 - 363 - 234 = 3 high, and the
    // sides run beside the inner part.
    fillArea(window, Rect{o.x, o.y, o.width, i.y - o.y}, kPreviewFrameColour);
    fillArea(window, Rect{o.x, i.y + i.height, o.width, o.y + o.height - i.y - i.height},
             kPreviewFrameColour);
    fillArea(window, Rect{o.x, i.y, i.x - o.x, i.height}, kPreviewFrameColour);
    fillArea(window, Rect{i.x + i.width, i.y, o.x + o.width - i.x - i.width, i.height},
             kPreviewFrameColour);
}

int32_t IndexViewPanels::listBottom(const Rect& viewRect) const {
    // The preview wins over the note when both flags are set. The height test keeps a part that is
    // flagged but not laid out, or empty, from moving the list's bottom.
    if (m_previewShown && m_previewRect.height > 0)
        return m_previewRect.y;
    if (m_noteShown && m_noteRect.height > 0)
        return m_noteRect.y;
    return viewRect.y + viewRect.height;
}
