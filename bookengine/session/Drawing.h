#pragma once
// A freehand drawing kept in a drawing mark: strokes over a list of points
// in the drawing's own coordinates, shown scaled into a display rectangle.
// It is stored as the big-endian block "ADQM": the frame, the flags, the
// strokes (kind, first and end point index, colour) and then the points.
//
// Scales are 16.16 fixed point, computed in 64 bits and clamped to what a
// positive 32-bit 16.16 number holds, so a frame of any size fits a canvas
// of any size; mapped points are clamped to 32 bits.

#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"

#include <cstdint>

class ByteStream;
class Window;

// Colours are 0x00BBGGRR (red in the low byte); this one is none.
constexpr uint32_t kNoStrokeColour = 0xFF000000u;
constexpr int32_t kStrokeKindLine = 1;

struct DrawingStroke {
    int32_t kind = kStrokeKindLine;
    uint32_t colour = 0;
    uint32_t first = 0; // index of the first point
    uint32_t end = 0;   // one past the last point
};

class Drawing {
public:
    Drawing() { reset(); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // The background takes the colour; the style word becomes
    // (red << 24) | (green << 16) | (blue << 8) | 15.
    void setColour(uint32_t colour);
    // Flags 0, a white background, style 0xFFFFFF0F.
    void reset();
    // The colour a style word shows: its colour bytes when the low four bits
    // are all set, else white.
    static uint32_t colourOfStyle(uint32_t style);

    // Shows the drawing in r. With strokes the frame stays and the scale is
    // the larger of the two frame-to-rectangle ratios; without strokes r
    // becomes the frame, at scale 1.
    void fitTo(const Rect& r);
    Point toDrawing(const Point& displayPoint) const;
    Point toDisplay(const Point& drawingPoint) const;

    // Adds a display point to the drawing: to the last stroke when it is a
    // line of the same colour ending at the previous point, else as a new
    // stroke starting at the previous point (a press, whose point is the
    // previous one, makes a stroke of one point). With merge the stroke's
    // last point is replaced. The segment is drawn on the window when there is
    // one. False when memory for it cannot be had (nothing is added).
    bool addPoint(const Point& point, const Point& previous, uint32_t colour, bool merge);
    // Each stroke as a polyline in its colour, cut to the clip.
    void paint(Window& target, const Rect& clip) const;

    void clearContent();

    // The block's reading and writing (readDrawingBlock, writeDrawingBlock).
    bool readBlock(ByteStream& stream, const uint32_t markPair[2], uint32_t style);
    bool writeBlock(ByteStream& stream, uint32_t* style) const;

    // The strokes, each over its points' range (first to end).
    const TypedSegmentedArray<DrawingStroke>& strokes() const { return m_strokes; }
    const TypedSegmentedArray<Point>& points() const { return m_points; }
    // As stored; 0 for a drawing whose canvas is framed.
    uint8_t flags() const { return m_flags; }
    // The colour the style word shows.
    uint32_t backgroundColour() const { return m_backgroundColour; }
    uint32_t style() const { return m_style; }
    // The text range of the mark the drawing was read from.
    uint32_t markStart() const { return m_markStart; }
    uint32_t markEnd() const { return m_markEnd; }
    // The drawing's own coordinates, the rectangle it is shown in, and the
    // scales between them that fitTo computed.
    const Rect& frame() const { return m_frame; }
    const Rect& display() const { return m_display; }
    int32_t scale() const { return m_scale; }               // drawing units per display unit, 16.16
    int32_t inverseScale() const { return m_inverseScale; } // display units per drawing unit, 16.16
    // The window addPoint draws new segments on, or none (the canvas's,
    // owned by the canvas's owner).
    void setWindow(Window* window) { m_window = window; }

private:
    TypedSegmentedArray<DrawingStroke> m_strokes{4};
    TypedSegmentedArray<Point> m_points{4};
    uint8_t m_flags = 0;
    uint32_t m_backgroundColour = 0xFFFFFF;
    uint32_t m_markStart = 0;
    uint32_t m_markEnd = 0;
    uint32_t m_style = 0xFFFFFF0Fu;
    Rect m_frame;
    Rect m_display;
    int32_t m_scale = 0x10000;
    int32_t m_inverseScale = 0x10000;
    Window* m_window = nullptr; // see setWindow; not owned
};

// Appends the drawing's block to the stream; style receives the drawing's
// style word. False when the stream cannot grow.
bool writeDrawingBlock(const Drawing& drawing, ByteStream& stream, uint32_t* style);
// Reads a block from the stream's read position into the drawing (its
// strokes and points replaced; markStart and markEnd from markPair, the
// style and background from style). False, the drawing left empty, for a
// block that is short, of another tag or version, announces more than it
// holds, or has a stroke outside its points.
bool readDrawingBlock(Drawing& drawing, ByteStream& stream, const uint32_t markPair[2],
                      uint32_t style);
