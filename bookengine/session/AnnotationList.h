#pragma once
// The column of drawing marks beside the page on screen. Each drawing mark
// (kind 8) of the page's text range is a band in its style's colour; picking
// a band opens that mark's drawing on a canvas beside the column, where the
// pointer adds strokes, and the drawing is written back into the mark when
// it is closed (picking the band again, a press outside the canvas, a page
// that no longer holds the mark, clear, destruction).

#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/layout/Control.h"
#include "bookengine/reader/PlatformMetric.h"

#include <cstdint>
#include <memory>

class AnnotationFile;
class Drawing;
class GdiWindow;
class GenericPlatform;
class ReadingSession;

// One band: a drawing mark of the page.
struct AnnotationBand {
    uint32_t mark = ~0u;
    uint32_t style = 0;
    int32_t top = 0; // offset below the column's top
    int32_t height = 0;
};

class AnnotationList : public Control {
public:
    // Collapsed, not visible, no mark open; put into the window when one is
    // given.
    AnnotationList(ReadingSession* session, GdiWindow* window, GenericPlatform* platform);
    // Closes (and writes back) an open drawing first.
    ~AnnotationList() override;

    // ---- control operations ----
    // Against the whole area while expanded, the column while collapsed;
    // false while not visible.
    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    bool setFocus(bool) override { return false; }
    bool handleKey(const KeyEvent&) override { return false; }
    void paint(const Rect* area) override;
    // Composes the column (and the canvas while expanded) in the area;
    // answers the area.
    Rect layOut(const Rect& area) override;
    bool intersects(const Rect& area) override;
    int32_t layer() override { return -1; }

    // ---- what the session and the annotation commands use ----
    // Stores a changed range or file and reloads the bands; an open mark no
    // longer among them is closed. Composes on the session's area when
    // visible.
    void setPage(uint32_t rangeStart, uint32_t rangeEnd, AnnotationFile* file);
    // Opens the mark's drawing on the canvas; false when the mark or its
    // drawing cannot be read (the control stays as it was).
    bool openDrawing(uint32_t markId);
    // Writes the open drawing back into its mark and collapses.
    void closeDrawing();
    // A new drawing mark over the page with an empty drawing; its id, or -1.
    int32_t newDrawingMark();
    // Closes the drawing, empties the range and the bands; with dropFile the
    // file is forgotten.
    void clear(bool dropFile);
    // The drawing's display rectangle grown by 1 while a drawing without
    // flags is shown; else empty.
    void drawingArea(Rect& out) const;
    // Reads the bands of the range again.
    void loadBands();

    bool isVisible() const { return m_visible; }
    bool isExpanded() const { return m_expanded; }
    uint32_t currentMark() const { return m_currentMark; }
    Drawing* drawing() const { return m_drawing.get(); }
    uint32_t bandCount() const { return m_bands.count(); }
    const AnnotationBand& band(uint32_t i) const { return m_bands.at(i); }
    const Rect& columnRect() const { return m_columnRect; }
    const Rect& canvasRect() const { return m_canvasRect; }
    const Rect& drawingRect() const { return m_drawingRect; }
    uint32_t penColour() const { return m_penColour; }
    void setPenColour(uint32_t colour) { m_penColour = colour; }

private:
    // The band under the point, -1 none.
    int32_t bandAt(const Point& point) const;
    Rect bandRect(uint32_t i) const;
    int32_t bandOfMark(uint32_t mark) const;
    // The drawing's block into the mark's drawing field, its style into the
    // mark's style.
    bool saveDrawing(uint32_t markId, Drawing& drawing);
    void redraw();
    int32_t platformValue(PlatformMetric id) const;

    Rect m_area;
    Rect m_columnRect;
    Rect m_canvasRect;
    Rect m_drawingRect;
    int32_t m_currentBandTop = 0;
    int32_t m_currentBandHeight = 0;
    uint32_t m_penColour = 0;
    uint32_t m_currentMark = ~0u;
    std::unique_ptr<Drawing> m_drawing;
    TypedSegmentedArray<AnnotationBand> m_bands{4};
    int32_t m_pressedBand = -1;
    bool m_stroking = false;
    Point m_lastPoint;
    Point m_anchorPoint;
    bool m_expanded = false;
    bool m_visible = false;
    uint32_t m_rangeStart = 0;
    uint32_t m_rangeEnd = 0;
    GenericPlatform* m_platform;      // not owned
    GdiWindow* m_window;              // not owned
    AnnotationFile* m_file = nullptr; // not owned
    ReadingSession* m_session;        // not owned
};

// Whether a pointer move from last to point, with the anchor the point kept
// before last, replaces the last stored point instead of adding one: when
// the three lie nearly on one line (a . d < 0 and (a x d)^2 < 11) or all lie
// close together (a . d >= 0 and |a|^2 + |d|^2 < 11), with a = point - last
// and d = anchor - last. The products are formed without overflow.
bool pointMerges(const Point& point, const Point& last, const Point& anchor);
