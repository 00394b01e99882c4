/*
 * Records pen strokes as index ranges over one shared list of points, and scales them between the
 * drawing's frame and the rectangle it is shown in. Display points enter through addPoint, which
 * converts them to drawing units, and paint converts them back, so fitTo has to set the rectangle
 * and scales first. Reading a block replaces the strokes, points and frame but not the rectangle
 * or scales, so fitTo is needed again afterwards. The style word travels outside the block, handed
 * out by the writer and passed in to the reader.
 */
#include "bookengine/session/Drawing.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/Window.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kBlockTag = 0x4144514D; // "ADQM"
constexpr uint32_t kBlockVersion = 1;
constexpr int64_t kOne = 0x10000;

int32_t clampTo32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A 16.16 ratio kept to what a positive 32-bit 16.16 number holds.
int32_t ratio(int64_t numerator, int64_t denominator) {
    // The denominator must not be zero; fitTo has ruled out empty rectangles before calling. 300
    // to 200 gives 98304, which is 1.5. The lower limit of 1 keeps a tiny ratio such as 1 to
    // 100000 from becoming 0, which would map all points onto one.
    return static_cast<int32_t>(std::clamp<int64_t>((numerator << 16) / denominator, 1, INT32_MAX));
}

// base + (value - origin) x scale >> 16, in 64 bits, kept to 32 bits. The
// product of a 33-bit difference and a 31-bit scale fits in 64 bits.
int32_t mapCoordinate(int32_t value, int32_t origin, int32_t scale, int32_t base) {
    // With origin 10, scale 98304 (1.5) and base 0, the value 110 gives 100 x 98304 >> 16 = 150.
    // The shift rounds down, also for values before the origin: -1.5 becomes -2.
    const int64_t offset = (static_cast<int64_t>(value) - origin) * scale;
    return clampTo32(static_cast<int64_t>(base) + (offset >> 16));
}

// Cuts the segment to the rectangle; false when nothing of it lies inside.
// Painting then walks only the pixels the clip can show.
bool clipSegment(const Rect& clip, Point& a, Point& b) {
    if (clip.isEmpty())
        return false;
    // The edges are the last pixels inside, hence the - 1. Doubles hold 32-bit coordinates and
    // their differences exactly.
    const double left = clip.x, top = clip.y;
    const double right = static_cast<double>(clip.x) + clip.width - 1;
    const double bottom = static_cast<double>(clip.y) + clip.height - 1;
    const double x0 = a.x, y0 = a.y, dx = static_cast<double>(b.x) - a.x,
                 dy = static_cast<double>(b.y) - a.y;
    double t0 = 0.0, t1 = 1.0;
    // The segment is a + t x (b - a) with t from 0 to 1. For the left, right, top and bottom
    // edges, p is the movement towards the outside and q the distance of the start from the edge,
    // negative when it lies outside.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; ++i) {
        // No movement across this edge: the segment is wholly outside it or the edge cuts nothing.
        // A single point passes through here four times and is kept if it lies in the clip.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the segment enters across this edge, so it raises the start; a
        // positive one means it leaves and lowers the end. From x = -50 to 50 against a left edge
        // at 0, t is -50 / -100 = 0.5, and the visible part begins at x = 0.
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const Point from{static_cast<int32_t>(x0 + t0 * dx), static_cast<int32_t>(y0 + t0 * dy)};
    const Point to{static_cast<int32_t>(x0 + t1 * dx), static_cast<int32_t>(y0 + t1 * dy)};
    // Rounding in the division and the conversion to integers could put an end just outside, so
    // both ends are held to the clip.
    a = Point{std::clamp(from.x, clip.x, static_cast<int32_t>(right)),
              std::clamp(from.y, clip.y, static_cast<int32_t>(bottom))};
    b = Point{std::clamp(to.x, clip.x, static_cast<int32_t>(right)),
              std::clamp(to.y, clip.y, static_cast<int32_t>(bottom))};
    return true;
}

void drawSegment(Window& target, const Rect& clip, Point a, Point b) {
    if (clipSegment(clip, a, b))
        target.drawLine(a, b);
}

// The first byte tells whether there is a colour: 0xFF for none, else 0 followed by red, green and
// blue. 0x00332211 is stored as 00 11 22 33.
bool writeColour(ByteStream& stream, uint32_t colour) {
    uint8_t bytes[4] = {0xFF, 0, 0, 0};
    if (colour != kNoStrokeColour) {
        bytes[0] = 0;
        bytes[1] = static_cast<uint8_t>(colour);
        bytes[2] = static_cast<uint8_t>(colour >> 8);
        bytes[3] = static_cast<uint8_t>(colour >> 16);
    }
    return stream.writeBytes(4, bytes);
}

uint32_t colourFrom(const uint8_t bytes[4]) {
    if (bytes[0] == 0xFF)
        return kNoStrokeColour;
    return static_cast<uint32_t>(bytes[1]) | (static_cast<uint32_t>(bytes[2]) << 8) |
           (static_cast<uint32_t>(bytes[3]) << 16);
}

} // namespace

void Drawing::setColour(uint32_t colour) {
    // The style word holds the channels in the opposite order: the colour 0x00332211 gives the
    // style 0x1122330F, and colourOfStyle turns that back. Both fields are set together so that
    // they agree.
    m_backgroundColour = colour & 0xFFFFFF;
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    m_style = (red << 24) | (green << 16) | (blue << 8) | 15;
}

// Strokes, points, frame, scales and mark range are left alone; clearContent is what empties the
// drawing.
void Drawing::reset() {
    m_flags = 0;
    m_backgroundColour = 0xFFFFFF;
    m_style = 0xFFFFFF0Fu;
}

uint32_t Drawing::colourOfStyle(uint32_t style) {
    if ((style & 0xF) != 0xF)
        return 0xFFFFFF;
    return ((style >> 24) & 0xFF) | (((style >> 16) & 0xFF) << 8) | (((style >> 8) & 0xFF) << 16);
}

void Drawing::clearContent() {
    // Strokes are index ranges into the points, so the two lists have to be emptied together. The
    // frame stays until the next fitTo or a successful read.
    m_strokes.clear();
    m_points.clear();
}

void Drawing::fitTo(const Rect& r) {
    m_display = r;
    if (m_strokes.count() == 0 || m_frame.isEmpty() || r.isEmpty()) {
        // Nothing drawn yet (or nowhere to show it): the rectangle is the
        // frame, one unit to one pixel.
        if (m_strokes.count() == 0)
            m_frame = r;
        // This also serves a drawing with strokes whose frame or new rectangle is empty: it keeps
        // its frame, and the divisions below are not reached with a zero side.
        m_scale = m_inverseScale = static_cast<int32_t>(kOne);
        return;
    }
    const int64_t horizontal = (static_cast<int64_t>(m_frame.width) << 16) / r.width;
    const int64_t vertical = (static_cast<int64_t>(m_frame.height) << 16) / r.height;
    // One scale serves both axes, so proportions are kept, and the larger ratio makes the whole
    // frame fit. A 400 x 300 frame in 200 x 100 has the ratios 2 and 3: the scale is 3.0, the
    // inverse 21845, and the drawing is shown about 133 pixels wide.
    if (horizontal >= vertical) {
        m_scale = ratio(m_frame.width, r.width);
        m_inverseScale = ratio(r.width, m_frame.width);
    } else {
        m_scale = ratio(m_frame.height, r.height);
        m_inverseScale = ratio(r.height, m_frame.height);
    }
}

Point Drawing::toDrawing(const Point& p) const {
    return Point{mapCoordinate(p.x, m_display.x, m_scale, m_frame.x),
                 mapCoordinate(p.y, m_display.y, m_scale, m_frame.y)};
}

Point Drawing::toDisplay(const Point& d) const {
    return Point{mapCoordinate(d.x, m_frame.x, m_inverseScale, m_display.x),
                 mapCoordinate(d.y, m_frame.y, m_inverseScale, m_display.y)};
}

bool Drawing::addPoint(const Point& point, const Point& previous, uint32_t colour, bool merge) {
    const Point at = toDrawing(point);
    const Point from = toDrawing(previous);
    DrawingStroke* stroke = m_strokes.last();
    // The stroke must also end at the end of the point list, because it is extended by appending
    // there and its range has to stay unbroken. The points are compared in drawing units, as they
    // are stored.
    const bool continues = stroke && stroke->kind == kStrokeKindLine && stroke->colour == colour &&
                           stroke->end > stroke->first && stroke->end == m_points.count() &&
                           m_points.at(stroke->end - 1).x == from.x &&
                           m_points.at(stroke->end - 1).y == from.y;
    if (!continues) {
        // A new stroke starts at the previous point.
        if (!m_points.reserve(m_points.count() + 2) || !m_strokes.reserve(m_strokes.count() + 1))
            return false;
        DrawingStroke fresh;
        fresh.kind = kStrokeKindLine;
        fresh.colour = colour;
        fresh.first = m_points.count();
        m_points.append(from);
        fresh.end = m_points.count();
        m_strokes.append(fresh);
        stroke = m_strokes.last();
    }
    const Point last = m_points.at(stroke->end - 1);
    // A stroke of one point is not merged, since its start would be lost. After a press at A,
    // merging B gives A, B, and merging C then gives A, C.
    if (merge && stroke->end - stroke->first > 1) {
        m_points.at(stroke->end - 1) = at;
    } else if (last.x != at.x || last.y != at.y) {
        if (m_points.append(at) < 0)
            return false;
        stroke->end = m_points.count();
    }
    if (m_window) {
        m_window->setLineColor(colour);
        // Draws the converted points and not the ones passed in, since the way to drawing units
        // and back can shift a pixel: at scale 3.0, 10 becomes 30 and returns as 9. The live line
        // thus matches what paint shows later.
        drawSegment(*m_window, m_display, toDisplay(from), toDisplay(at));
    }
    return true;
}

void Drawing::paint(Window& target, const Rect& clip) const {
    for (uint32_t s = 0; s < m_strokes.count(); ++s) {
        const DrawingStroke& stroke = m_strokes.at(s);
        // readBlock accepts a stroke whose first and end are equal; it has no point to start from,
        // and its first may even equal the point count.
        if (stroke.end > m_points.count() || stroke.first >= stroke.end)
            continue;
        target.setLineColor(stroke.colour);
        Point last = toDisplay(m_points.at(stroke.first));
        // The loop below does not run for a single point, so it is drawn as a segment from the
        // point to itself.
        if (stroke.end - stroke.first == 1)
            drawSegment(target, clip, last, last);
        for (uint32_t i = stroke.first + 1; i < stroke.end; ++i) {
            const Point next = toDisplay(m_points.at(i));
            drawSegment(target, clip, last, next);
            // The uncut point is carried on, since drawSegment clips its own copies. Continuing
            // from a clipped end would change the slope of the next segment.
            last = next;
        }
    }
}

bool Drawing::writeBlock(ByteStream& stream, uint32_t* style) const {
    // The style is handed out even when the writing then fails.
    if (style)
        *style = m_style;
    const uint64_t s = m_strokes.count(), p = m_points.count();
    // 32 bytes of header and 4 for the point count, then 16 a stroke and 8 a point: 2 strokes with
    // 5 points take 108. A block that would push the stream past a 32-bit length is refused before
    // its first byte is written.
    if (36 + 16 * s + 8 * p > 0xFFFFFFFFull - stream.length())
        return false;
    bool ok = stream.writeUInt32(kBlockTag) && stream.writeUInt32(kBlockVersion) &&
              stream.writeUInt32(static_cast<uint32_t>(m_frame.x)) &&
              stream.writeUInt32(static_cast<uint32_t>(m_frame.y)) &&
              stream.writeUInt32(static_cast<uint32_t>(m_frame.width)) &&
              stream.writeUInt32(static_cast<uint32_t>(m_frame.height)) &&
              stream.writeUInt32(m_flags) && stream.writeUInt32(static_cast<uint32_t>(s));
    for (uint32_t i = 0; ok && i < s; ++i) {
        const DrawingStroke& stroke = m_strokes.at(i);
        ok = stream.writeUInt32(static_cast<uint32_t>(stroke.kind)) &&
             stream.writeUInt32(stroke.first) && stream.writeUInt32(stroke.end) &&
             writeColour(stream, stroke.colour);
    }
    ok = ok && stream.writeUInt32(static_cast<uint32_t>(p));
    for (uint32_t i = 0; ok && i < p; ++i) {
        const Point& point = m_points.at(i);
        ok = stream.writeUInt32(static_cast<uint32_t>(point.x)) &&
             stream.writeUInt32(static_cast<uint32_t>(point.y));
    }
    return ok;
}

bool Drawing::readBlock(ByteStream& stream, const uint32_t markPair[2], uint32_t style) {
    // The old content is gone even if the block is refused, and the mark range, style and
    // background are already the new ones by then. The frame and flags change only once the whole
    // block has been read.
    clearContent();
    m_markStart = markPair ? markPair[0] : 0;
    m_markEnd = markPair ? markPair[1] : 0;
    m_style = style;
    m_backgroundColour = Drawing::colourOfStyle(style);
    auto refuse = [this]() {
        clearContent();
        return false;
    };
    // 36 bytes is the smallest block, one without strokes or points.
    if (stream.remaining() <= 35)
        return refuse();
    uint32_t header[8];
    if (!stream.readUInt32BE(header, 8) || header[0] != kBlockTag || header[1] != kBlockVersion)
        return refuse();
    const Rect frame(static_cast<int32_t>(header[2]), static_cast<int32_t>(header[3]),
                     static_cast<int32_t>(header[4]), static_cast<int32_t>(header[5]));
    const uint64_t s = header[7];
    // Sizes in 64 bits: 16 x s + 4 may exceed 32 bits.
    if (16 * s + 4 > stream.remaining())
        return refuse();
    // Strokes are shown scaled from the frame: it must have positive sides.
    if (s > 0 && frame.isEmpty())
        return refuse();
    if (!m_strokes.reserve(static_cast<uint32_t>(s)))
        return refuse();
    for (uint64_t i = 0; i < s; ++i) {
        uint32_t words[3];
        uint8_t colour[4];
        if (!stream.readUInt32BE(words, 3) || !stream.read(colour, 4))
            return refuse();
        DrawingStroke stroke;
        stroke.kind = static_cast<int32_t>(words[0]);
        stroke.first = words[1];
        stroke.end = words[2];
        stroke.colour = colourFrom(colour);
        m_strokes.append(stroke);
    }
    uint32_t count = 0;
    if (!stream.readUInt32(&count))
        return refuse();
    const uint64_t p = count;
    if (8 * p > stream.remaining())
        return refuse();
    // The ranges can be tested only now, as the point count comes after the strokes. Painting and
    // addPoint index the point list with them.
    for (uint32_t i = 0; i < s; ++i) {
        const DrawingStroke& stroke = m_strokes.at(i);
        if (stroke.first > stroke.end || stroke.end > p)
            return refuse();
    }
    if (!m_points.reserve(count))
        return refuse();
    for (uint64_t i = 0; i < p; ++i) {
        uint32_t xy[2];
        if (!stream.readUInt32BE(xy, 2))
            return refuse();
        m_points.append(Point{static_cast<int32_t>(xy[0]), static_cast<int32_t>(xy[1])});
    }
    m_frame = frame;
    // The flags take a whole word in the block, of which only the low byte is kept.
    m_flags = static_cast<uint8_t>(header[6]);
    return true;
}

bool writeDrawingBlock(const Drawing& drawing, ByteStream& stream, uint32_t* style) {
    return drawing.writeBlock(stream, style);
}

bool readDrawingBlock(Drawing& drawing, ByteStream& stream, const uint32_t markPair[2],
                      uint32_t style) {
    return drawing.readBlock(stream, markPair, style);
}
