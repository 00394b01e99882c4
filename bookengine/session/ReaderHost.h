#pragma once
// The reader host of a book window: the face list its drawing window takes
// fonts from, the host the layout's controls call, and the link from the
// window's objects to its session. Naming
// a face anew empties the window's cached fonts of that face, so the next
// text drawn in it takes the new family.

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/LayoutHost.h"

#include <cstdint>

class GdiWindow;
class GenericPlatform;
class PrimaryReadingSession;
class ReaderSettings;

class ReaderHost : public FontList, public LayoutHost {
public:
    ReaderHost() = default;
    ~ReaderHost() override = default;

    // replaceFace, then (when it took the name) the window's cached fonts of
    // that face are deleted.
    bool setFaceName(uint32_t face, const EncodedString& name) override;

    // ---- what the layout asks (the least that works without a session) ----
    // Stores the area unless it is the stored one and force is clear.
    void setViewRect(const Rect& rect, bool force) override;
    // The window frame's commands (74 to 82) go to the window; the others
    // have no handler yet.
    void executeCommand(int32_t code, bool queued) override;
    // Everything is allowed.
    void queryDisplay(bool& rotation, bool& second, bool& enableFrame) override;
    // This host shows no messages: false.
    bool showMessageById(int32_t kind, int32_t textId, int32_t style) override;
    // Into the settings' orientation, when the host has settings.
    void saveOrientation(int32_t orientation) override;
    // The session gives neither yet: false.
    bool sessionPageRect(Rect& out) override;
    bool scrollSession(int32_t amount, int32_t mode) override;
    void leaveCoverView() override {}
    bool goBack() override { return false; }
    // The session's registered callbacks; null without a session.
    ReaderClientCallbacks* clientCallbacks() override;

    GdiWindow* window = nullptr;              // not owned
    PrimaryReadingSession* session = nullptr; // not owned
    GenericPlatform* platform = nullptr;      // not owned
    ReaderSettings* settings = nullptr;       // not owned
    Rect viewRect;
};
