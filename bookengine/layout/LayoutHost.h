#pragma once
// What the layout's controls, frames, panels and forms ask of the reader
// host of their book window: the drawing area, commands run through the
// host, the display modes it allows, messages by number, the frame's
// orientation in the settings, the page rectangle and scrolling of the
// host's reading session, the cover view's steps and the session's client
// callbacks. The reading session's ReaderHost implements it, so layout never
// sees the session that owns it.

#include "bookengine/base/Rect.h"

#include <cstdint>

class AnnotationStore;
class GenericPlatform;
class ReaderClientCallbacks;
class Window;

// The display settings a host panel reads.
struct PanelSettings {
    uint8_t progressBar = 0; // 0 hides the reading progress bar
    uint32_t textColour = 0;
    uint32_t backgroundColour = 0xFFFFFF;
    uint8_t statusFontSize = 12;
};

class LayoutHost {
public:
    virtual ~LayoutHost() = default;

    // Stores the drawing area and lays the host out again, unless the area
    // did not change and force is clear.
    virtual void setViewRect(const Rect& rect, bool force) = 0;
    // Runs a reader command; queued when it comes from the host's own list
    // of posted commands.
    virtual void executeCommand(int32_t code, bool queued) = 0;
    // Whether a rotated display is allowed (with the third flag), a flag
    // nobody reads, and whether the window frame may be enabled.
    virtual void queryDisplay(bool& rotation, bool& second, bool& enableFrame) = 0;
    // Shows the host's text of that number (the message reporter: the frame
    // calls it with -1, 5034 and 2).
    virtual bool showMessageById(int32_t kind, int32_t textId, int32_t style) = 0;
    // Keeps the window frame's orientation in the reader settings.
    virtual void saveOrientation(int32_t orientation) = 0;
    // The page rectangle of the host's reading session; false without one.
    virtual bool sessionPageRect(Rect& out) = 0;
    // Asks the host's reading session to scroll by the amount in a mode;
    // false when it does not.
    virtual bool scrollSession(int32_t amount, int32_t mode) = 0;
    // The session leaves its cover view and shows the text again.
    virtual void leaveCoverView() = 0;
    // The session goes back in its history; false when it cannot.
    virtual bool goBack() = 0;
    // The client callbacks registered with the host's current session, or
    // null.
    virtual ReaderClientCallbacks* clientCallbacks() = 0;

    // ---- what the host panels ask; a host without a session answers none ----
    // The window the panels are children of.
    virtual Window* panelWindow() { return nullptr; }
    // The platform object whose parameters size the panels.
    virtual GenericPlatform* panelPlatform() { return nullptr; }
    // The display settings; false when the host has none.
    virtual bool panelSettings(PanelSettings&) { return false; }
    // The text length of the session's book; false without a book.
    virtual bool bookTextLength(uint32_t&) { return false; }
    // The session's annotation file, or null.
    virtual AnnotationStore* sessionAnnotations() { return nullptr; }
    // The session's current text position.
    virtual uint32_t sessionPosition() { return 0; }
    // The page number of the layout's current page record; -1 without one.
    virtual int32_t currentPageNumber() { return -1; }
    // The session shows the text position; false when it does not.
    virtual bool gotoTextPosition(uint32_t) { return false; }
    // The session goes to the previous (-1) or next (1) bookmark.
    virtual bool gotoAdjacentBookmark(int32_t) { return false; }
    // The session goes to the bookmark of that mark id.
    virtual bool gotoBookmark(uint32_t) { return false; }
    // Applies the progress-bar setting again, repaints the bar and
    // refreshes the view.
    virtual void refreshPanels() {}
};
