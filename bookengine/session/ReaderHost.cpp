#include "bookengine/session/ReaderHost.h"

#include "bookengine/layout/GdiWindow.h"

bool ReaderHost::setFaceName(uint32_t face, const EncodedString& name) {
    if (!replaceFace(name, face))
        return false;
    if (window)
        window->clearFontCache(face);
    return true;
}
