#pragma once
// The light-yellow popup that shows a short definition or a list of
// choices near a tapped word or link: a popup window holding one list
// control that sizes itself. It closes on any key but the list's moves and
// activation, and before it carries out an activated link; it deletes
// itself when hidden, so make it with new.

#include "bookengine/base/Rect.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/session/ListControl.h"

#include <cstdint>

class ReaderHost;
class ReadingSession;

class PopupListWindow : public PopupWindow {
public:
    static constexpr uint32_t kFill = 0xE5FFFF;
    // The flags of the search link row: link look, forced, centred.
    static constexpr uint32_t kSearchLinkFlags = 148;

    PopupListWindow(Window* owner, ReadingSession* session);
    ~PopupListWindow() override;

    // Showing chooses the list's face, sizes the popup from the list, places
    // it at its anchor (moved inside the window's area where it fits) and
    // composes the list into it; the list asks for the
    // focus when the popup was shown and activates on showing.
    bool setShown(bool show) override;
    void paint(const Rect* area) override;

    // A row that runs window.open on the target and then index_search on
    // the word; the label, or the platform's text 5101 without one.
    bool addSearchLinkRow(const WideString& target, const WideString& word,
                          const WideString& label);

    // The popup's rectangle in the owner: the list's preferred size at the
    // anchor (centred on it when asked).
    Rect popupRect();

    ListControl& list() { return m_list; }
    void setAnchor(const Point& anchor) { m_anchor = anchor; }
    const Point& anchor() const { return m_anchor; }
    void setCentred(bool centred) { m_centred = centred; }
    void setActivateOnShow(bool on) { m_activateOnShow = on; }

private:
    ListControl m_list;
    Rect m_area; // the session window's area
    Point m_anchor{0, 0};
    bool m_centred = false;
    bool m_activateOnShow = true;
    // The session's host: the popup may outlive it.
    WeakPtr<ReaderHost> m_host;
};

// The script of a search link row: window.open on the target, then
// index_search on the word, both texts escaped; false when memory runs out.
bool buildSearchLinkScript(const WideString& target, const WideString& word, WideString& out);
