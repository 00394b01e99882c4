#pragma once
// The hotspots of one layout context: the links, annotation marks and
// interactive objects of the screen that shows the current position, made
// from where drawing put the runs, the selected one among them and its
// highlight, and the objects of that screen handed to the session.

#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"

#include <cstdint>

class DisplayListMark;
class ElementTable;
class ImageObject;
class LayoutContext;
class RectRegion;
class RegionVisitor;
class ScreenLayout;
class WideString;

class LayoutHotspots {
public:
    explicit LayoutHotspots(LayoutContext& context) : m_context(context) {}
    LayoutHotspots(const LayoutHotspots&) = delete;
    LayoutHotspots& operator=(const LayoutHotspots&) = delete;

    // Walks the screen's whole list and appends to out the regions the
    // visitor marks out between start and end: spans of text (one
    // rectangle per line), annotation frames, and, with controls, the
    // interactive objects. Runs in scrollable boxes are clipped to the box.
    // False when memory runs out.
    bool collectRegions(ScreenLayout& screen, TypedSegmentedArray<RectRegion>& out,
                        RegionVisitor& visitor, const DisplayListMark& start,
                        const DisplayListMark& end, bool controls);
    // The current screen's hotspots, built when needed; null when there is
    // no drawn current screen.
    TypedSegmentedArray<RectRegion>* currentHotspots();
    // The selected hotspot of the current page, -1 for none.
    int32_t selectedHotspot();
    // Makes another hotspot the selected one, redrawing the old and the new
    // highlight. An index below -1 counts as -1; one past the list selects
    // the last (none on a screen without hotspots). remember keeps the old
    // index for reselectPendingHotspot; focus hands the focus to the new
    // hotspot's control (or the window). Without built hotspots only the
    // index is stored. False when there is no current page.
    bool selectHotspot(int32_t index, bool remember = false, bool focus = false);
    void reselectPendingHotspot();
    void clearPendingHotspot() { m_pendingHotspot = -1; }
    // The first hotspot of the current screen under the point (each
    // rectangle grown by margin, inside the region's bounds); -1 for none.
    int32_t hotspotAt(const Point& point, int32_t margin);
    // The address of the selected hotspot's link; false without one.
    bool focusedLinkAddress(WideString& out);
    // Draws or takes away the highlight of a hotspot in the inverting fill;
    // a control of its own shows its focus instead.
    void drawHotspotHighlight(const RectRegion& region, bool on);
    // The selected hotspot's highlight and the selection, drawn by page
    // drawing inside its painting, after the screen is marked drawn.
    void drawHotspotsAndSelection(ScreenLayout& screen);
    // Gives the focus to the hotspot's control (the window without one), or
    // takes it away.
    void focusHotspotControl(const RectRegion& region, bool take);
    // Forgets the current screen's cached rendering and its hotspots (when
    // they were collected), so that the screen is drawn and collected again.
    void invalidateCurrentScreen();
    void cancelPendingTransition();
    // Hands every object of the current screen to the callback, which gets
    // a reference of its own; stops when the context goes away or the
    // current screen changes meanwhile. False when no screen shows the
    // current position.
    bool visitPageObjects(void (*callback)(ImageObject* object));
    // An open TABLE among the table's elements, innermost first.
    static bool insideTable(const ElementTable& elements);
    // The screen of the current position with its hotspots built, or null.
    ScreenLayout* readyCurrentScreen();

private:
    LayoutContext& m_context; // the context that owns this part
    // The index selectHotspot kept for reselectPendingHotspot, -1 for none.
    int32_t m_pendingHotspot = -1;
};
