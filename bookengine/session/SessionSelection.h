#pragma once
// The book page's selection and hotspots as the host, the client and the
// keys reach them. Every query answers "none" (false, -1 or null) unless the
// book page (not a special page or the cover) shows with a layout.

#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class ImageObject;
class ReadingSession;
class RectRegion;

class SessionSelection {
public:
    explicit SessionSelection(ReadingSession& session) : m_session(session) {}
    SessionSelection(const SessionSelection&) = delete;
    SessionSelection& operator=(const SessionSelection&) = delete;

    // The selection: its text, its two languages and its bounds in the
    // window (each only when asked for); the layout's answer.
    bool selectionInfo(WideString* text, uint16_t* primary, uint16_t* secondary, Rect* bounds);
    // The address of the link at the layout's focus.
    bool linkAddressAt(WideString& text);
    void clearBookSelection();

    // The hotspot list of the page on screen, or null.
    TypedSegmentedArray<RectRegion>* hotspots();
    // The shown hotspot before or after n, -1 for none.
    int32_t previousHotspot(int32_t n);
    int32_t nextHotspot(int32_t n);
    int32_t hotspotIndexOf(ImageObject* element);
    // The hotspot under the point whose centre is nearest (the earlier on a
    // tie).
    int32_t nearestHotspot(const Point& point, int32_t margin);
    int32_t selectedHotspot();
    // Selecting a hotspot clears the selection; the book page takes the
    // focus back when none is left selected.
    bool selectHotspot(int32_t n);
    // An image object is activated, a link followed from the point, a
    // hotspot's text shown in a popup there.
    bool activateHotspot(const RectRegion& entry, const Point& point);
    bool activateSelectedHotspot();

private:
    ReadingSession& m_session; // the owner
};

// Among the regions that the point hits (each grown by the margin), the one
// whose centre is nearest the point; the earlier one on a tie, -1 for none.
int32_t nearestRegion(const TypedSegmentedArray<RectRegion>& regions, const Point& point,
                      int32_t margin);
