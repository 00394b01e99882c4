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

class ReaderHost : public FontList, public LayoutHost {
public:
    ReaderHost() = default;
    ~ReaderHost() override = default;

    // replaceFace, then (when it took the name) the window's cached fonts of
    // that face are deleted.
    bool setFaceName(uint32_t face, const EncodedString& name) override;

    GdiWindow* window = nullptr;              // not owned
    PrimaryReadingSession* session = nullptr; // not owned
    GenericPlatform* platform = nullptr;      // not owned
};
