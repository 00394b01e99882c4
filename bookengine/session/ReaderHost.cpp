#include "bookengine/session/ReaderHost.h"

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

bool ReaderHost::setFaceName(uint32_t face, const EncodedString& name) {
    if (!replaceFace(name, face))
        return false;
    if (window)
        window->clearFontCache(face);
    return true;
}

void ReaderHost::setViewRect(const Rect& rect, bool force) {
    if (rect == viewRect && !force)
        return;
    viewRect = rect;
}

void ReaderHost::executeCommand(int32_t code, bool) {
    if (code >= 74 && code <= 82 && window)
        window->frameCommand(code);
}

void ReaderHost::queryDisplay(bool& rotation, bool& second, bool& enableFrame) {
    rotation = second = enableFrame = true;
}

bool ReaderHost::showMessageById(int32_t, int32_t, int32_t) {
    return false;
}

void ReaderHost::saveOrientation(int32_t orientation) {
    if (settings)
        settings->orientation = orientation;
}

bool ReaderHost::sessionPageRect(Rect&) {
    return false;
}

bool ReaderHost::scrollSession(int32_t, int32_t) {
    return false;
}

ReaderClientCallbacks* ReaderHost::clientCallbacks() {
    return session ? session->registeredClientCallbacks() : nullptr;
}
