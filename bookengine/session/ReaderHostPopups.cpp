#include "bookengine/layout/GdiWindow.h"
#include "bookengine/session/PopupListWindow.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

PopupListWindow* ReaderHost::showTextPopup(const WideString& text, int32_t placement,
                                           const Point& point) {
    ReadingSession* reading = m_session;
    Window* owner = m_window ? static_cast<Window*>(m_window)
                             : (reading ? static_cast<Window*>(reading->window()) : nullptr);
    if (!owner || !reading)
        return nullptr;
    auto* popup = new PopupListWindow(owner, reading);
    popup->list().addRow(text, 0, nullptr);
    if (placement == 2) {
        // Centred in the window: a popup centred on the window's corner
        // would lie mostly outside it.
        const Rect area = popup->list().placement();
        popup->setAnchor(Point{area.x + area.width / 2, area.y + area.height / 2});
        popup->setCentred(true);
    } else {
        popup->setAnchor(point);
    }
    DispatchScope scope;
    popup->setShown(true);
    // A popup that closed itself while showing is destroyed with the scope.
    return popup->closing() ? nullptr : popup;
}
