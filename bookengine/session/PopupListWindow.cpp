/*
 * Builds and shows a small popup around one list control, and composes the script behind its
 * search link row. The constructor fixes the area the popup may use; rows are then added, and
 * showing measures the list, clamps the popup into that area and lays the list out. Painting fills
 * the background before the list draws over it. The host is held weakly, so code that needs it
 * tests it first.
 */
#include "bookengine/session/PopupListWindow.h"

#include "bookengine/base/RefPtr.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCallRecord.h"
#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <algorithm>

bool buildSearchLinkScript(const WideString& target, const WideString& word, WideString& out) {
    // window.open(target, '') as the window's own command, then the search,
    // which names no object.
    WindowCommand open(static_cast<int32_t>(lookupIdentifier(WideString(u"open"))),
                       ScriptCallRecord::kWindowObject);
    WideString call, escapedWord;
    // Both pieces are finished before anything is appended, so a failure in either leaves the
    // output empty. A later append that fails can leave part of the script, so use the text only
    // on true.
    out.clear();
    return open.functionId != 0 && open.addArgument(target, false) &&
           open.addArgument(WideString(), false) && buildScriptCall(open, call) &&
           escapeScriptText(word, escapedWord) && out.append(call) &&
           out.append(WideString(u";index_search('','','")) && out.append(escapedWord) &&
           out.append(WideString(u"')"));
}

PopupListWindow::PopupListWindow(Window* owner, ReadingSession* session)
    : PopupWindow(owner), m_list(session, false) {
    ReaderHost* host = session ? session->readerHost() : nullptr;
    m_host.reset(host, host ? &host->weakRefs() : nullptr);
    // The list may use the whole of the session's window.
    Rect area = session ? session->bounds() : Rect{};
    if ((area.width <= 0 || area.height <= 0) && host)
        area = host->storedViewRect();
    if ((area.width <= 0 || area.height <= 0) && session && session->window()) {
        Rect bounds;
        if (session->window()->getBounds(bounds))
            area = bounds;
    }
    // Only the size is kept: the origin becomes 0,0, which the clamping in setShown relies on.
    m_area = Rect{0, 0, std::max(0, area.width), std::max(0, area.height)};
    m_list.setPlacement(m_area);
    m_list.setParent(this);
    m_list.setPassive(false);
}

PopupListWindow::~PopupListWindow() {
    m_list.detachFromParent();
}

Rect PopupListWindow::popupRect() {
    const Size size = m_list.preferredSize();
    // Rounds the half size up: a width of 101 at anchor x 200 starts at 149.
    if (m_centred)
        return Rect{m_anchor.x - (size.width + 1) / 2, m_anchor.y - (size.height + 1) / 2,
                    size.width, size.height};
    return Rect{m_anchor.x, m_anchor.y, size.width, size.height};
}

bool PopupListWindow::setShown(bool show) {
    if (show && !isShown()) {
        // Without a host the list keeps its face.
        if (m_host)
            m_list.applyFontMetrics();
        Rect rect = popupRect();
        // Kept inside the window's area where it fits.
        rect.x = std::max(m_area.x, std::min(rect.x, m_area.x + m_area.width - rect.width));
        // The outer max wins for a popup larger than the area: with height 500 in an area of 400,
        // the inner min gives at most -100 and y becomes 0, so the top stays visible.
        rect.y = std::max(m_area.y, std::min(rect.y, m_area.y + m_area.height - rect.height));
        placeNear(rect, owner());
        m_list.layOut(extent());
    }
    // A popup may close itself while it shows: it then goes when this call
    // is over, and a closed popup takes no focus.
    DispatchScope scope;
    // Read before the base call changes it, so that showing an already visible popup doesn't take
    // the focus again.
    const bool wasShown = isShown();
    const bool result = PopupWindow::setShown(show);
    if (show && !wasShown && result && !closing() && m_activateOnShow)
        m_list.requestFocus();
    return result;
}

void PopupListWindow::paint(const Rect* area) {
    const Rect& place = placeRect();
    if (place.width < 1 || place.height < 1)
        return;
    Window* window = beginPaint(0);
    if (!window)
        return;
    m_list.setBackgroundColor(kFill);
    window->setFillColor(kFill);
    window->setLineColor(0);
    window->drawRect(extent(), true);
    m_list.paint(area);
    endPaint();
}

bool PopupListWindow::addSearchLinkRow(const WideString& target, const WideString& word,
                                       const WideString& label) {
    WideString text;
    if (label.isEmpty()) {
        if (m_host && m_host->platform())
            m_host->platform()->textById(text, 5101);
    } else {
        text.assign(label);
    }
    RefPtr<LinkTarget> link = adoptRef(new LinkTarget());
    link->kind = LinkTarget::kScript;
    // On failure no row is added, and the local reference releases the link target.
    if (!buildSearchLinkScript(target, word, link->text))
        return true;
    return m_list.addRow(text, kSearchLinkFlags, link.get());
}
