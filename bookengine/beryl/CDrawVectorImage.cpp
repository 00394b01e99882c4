/*
 * Turns glyph outlines into anti-aliased pixels in a raster. The constructor marks the points as
 * curve or control points and takes a share in the common FreeType library, which the destructor
 * gives back. draw scales the points to 1/64 pixel, checks that they fit FreeType's limits and
 * starts the rendering, which calls writeSpans to blend each run of covered pixels into the
 * target.
 */
#include "bookengine/beryl/CDrawVectorImage.h"

#include "bookengine/beryl/BerylLog.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_IMAGE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <limits>
#include <mutex>

namespace CDraw {

namespace {

// One rasteriser for all vector images, made with the first and freed with
// the last. Its render pool is FreeType's own. Books on several threads share
// it: the lock guards the count, the making and freeing, and each render.
std::mutex g_libraryLock;
FT_Library g_library = nullptr;
// Counts the live vector images; while it is above 0, g_library is valid, so draw needs no check
// of its own.
int g_instances = 0;

// Coordinates (26.6) beyond this are refused: the rasteriser works on 32-bit
// values scaled up further inside.
constexpr int64_t kMaxCoordinate = int64_t{1} << 29;

struct SpanTarget {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t bpp;
    uint8_t color[3];
};

// FreeType calls this with runs of equal coverage during the render. In 1 bpp the grey is darkened
// towards black and the drawing colour is not used: coverage 128 over 255 gives 255 * 127 >> 8 =
// 126. Otherwise the three colour bytes are mixed by coverage, and a fourth byte stays as it is.
void writeSpans(int y, int count, const FT_Span* spans, void* user) {
    auto* t = static_cast<SpanTarget*>(user);
    // Spans are always cut to the target.
    if (y < 0 || y >= t->height)
        return;
    uint8_t* row = t->pixels + int64_t{y} * t->stride;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = spans[i].coverage;
        if (c == 0)
            continue;
        // A run wholly outside the target ends up with x1 at or below x0, and the loops then do
        // nothing.
        int32_t x0 = std::max<int32_t>(spans[i].x, 0);
        int32_t x1 = std::min<int32_t>(int32_t{spans[i].x} + spans[i].len, t->width);
        if (t->bpp == 1) {
            for (int32_t x = x0; x < x1; ++x)
                row[x] = uint8_t(row[x] * (255u - c) >> 8);
            continue;
        }
        for (int32_t x = x0; x < x1; ++x) {
            uint8_t* p = row + int64_t{x} * t->bpp;
            for (int j = 0; j < 3; ++j)
                p[j] = uint8_t((c * t->color[j] + p[j] * (255u - c)) >> 8);
        }
    }
}

// Brings a value to 6 fraction bits: 3 with none becomes 192, and 100 with 8 becomes 25.
// Multiplying instead of shifting left also suits negative values, and the caps keep the shift
// counts in range.
int64_t shiftToSixBits(int64_t value, int fractionBits) {
    if (fractionBits <= 6)
        return value * (int64_t{1} << std::min(6 - fractionBits, 40));
    int shift = std::min(fractionBits - 6, 62);
    return value >> shift;
}

} // namespace

VectorImage::VectorImage(int32_t frameHeight, int32_t glyphId, int32_t frameWidth,
                         std::vector<Point> points, std::vector<uint16_t> contourEnds)
    : m_frameWidth(frameWidth), m_frameHeight(frameHeight), m_glyphId(glyphId),
      m_points(std::move(points)), m_contourEnds(std::move(contourEnds)) {
    m_tags.resize(m_points.size());
    // The index runs on through all contours, so a contour starts on the curve only if those
    // before it hold a multiple of 3 points in total.
    for (size_t i = 0; i < m_tags.size(); ++i)
        m_tags[i] = i % 3 == 0 ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CUBIC;
    if (!m_points.empty()) {
        // Control points count too, so the bounds can be larger than the curve. 64 bits are needed
        // because the distance between two 32-bit coordinates can exceed INT32_MAX, to which it is
        // then cut.
        int64_t left = m_points[0].x, top = m_points[0].y, right = left, bottom = top;
        for (const Point& p : m_points) {
            left = std::min<int64_t>(left, p.x);
            top = std::min<int64_t>(top, p.y);
            right = std::max<int64_t>(right, p.x);
            bottom = std::max<int64_t>(bottom, p.y);
        }
        m_bounds = Rect(static_cast<int32_t>(left), static_cast<int32_t>(top),
                        static_cast<int32_t>(std::min<int64_t>(right - left, INT32_MAX)),
                        static_cast<int32_t>(std::min<int64_t>(bottom - top, INT32_MAX)));
    }
    std::lock_guard<std::mutex> hold(g_libraryLock);
    // The count rises only after success. When this throws, the destructor does not run, so there
    // must be no share to give back.
    if (g_instances == 0 && FT_Init_FreeType(&g_library) != 0) {
        g_library = nullptr;
        throw InternalErrorException();
    }
    ++g_instances;
}

VectorImage::~VectorImage() {
    std::lock_guard<std::mutex> hold(g_libraryLock);
    if (--g_instances == 0) {
        FT_Done_FreeType(g_library);
        g_library = nullptr;
    }
}

// Each point counts 8 bytes and its tag 1, each contour end 2: 12 points in one contour give 96 +
// 12 + 2 = 110.
int64_t VectorImage::dataSize() const {
    return 8 * int64_t(m_points.size()) + int64_t(m_points.size()) +
           2 * int64_t(m_contourEnds.size());
}

// Starting from -1 lets a first contour end at point 0; equal or falling ends are refused. With 8
// points the ends 3, 7 pass, with 9 they fail because the last point belongs to no contour.
bool VectorImage::contourEndsValid(const std::vector<uint16_t>& ends, size_t pointCount) {
    if (ends.empty())
        return pointCount == 0;
    int64_t previous = -1;
    for (uint16_t end : ends) {
        if (end <= previous || end >= pointCount)
            return false;
        previous = end;
    }
    return static_cast<size_t>(previous) + 1 == pointCount;
}

Rect VectorImage::draw(RasterImage& target, const Rect& destination, int fractionBits) {
    using BylReader::LogKind;
    if (m_frameWidth <= 0 || m_frameHeight <= 0 || m_points.empty())
        return Rect();
    if (target.bpp() != 1 && target.bpp() != 3 && target.bpp() != 4)
        throw InvalidFormatException();

    const int64_t rx = shiftToSixBits(destination.x, fractionBits);
    const int64_t ry = shiftToSixBits(destination.y, fractionBits);
    const int64_t rw = shiftToSixBits(destination.width, fractionBits);
    const int64_t rh = shiftToSixBits(destination.height, fractionBits);
    // Comes before the range check, so a destination wholly off the target gives an empty
    // rectangle instead of an exception. A size of 0 draws nothing here, whereas RasterImage::draw
    // widens it to one pixel.
    if (rw <= 0 || rh <= 0 || rx >= 64 * int64_t{target.width()} ||
        ry >= 64 * int64_t{target.height()} || rx + rw < 0 || ry + rh < 0)
        return Rect();
    if (rx < -kMaxCoordinate || ry < -kMaxCoordinate || rw > kMaxCoordinate || rh > kMaxCoordinate)
        throw InternalErrorException();

    const size_t pointCount = m_points.size();
    const size_t contourCount = m_contourEnds.size();
    // The outline is filled with counts and contour ends of type short, so 32767 is the limit.
    // With the check of the ends below it, the later narrowing cannot change a value.
    if (pointCount > 32767 || contourCount > 32767) {
        BylReader::log(LogKind::Warning, "wtf: n_contours=", static_cast<int16_t>(contourCount),
                       "/", contourCount, " n_points=", static_cast<int16_t>(pointCount), "/",
                       pointCount);
        throw InternalErrorException();
    }
    if (!contourEndsValid(m_contourEnds, pointCount))
        throw InternalErrorException();

    // Rounded 12-bit scale factors; point products are formed in 128 bits.
    const int64_t kx = (m_frameWidth / 2 + rw * 4096) / m_frameWidth;
    const int64_t ky = (m_frameHeight / 2 + rh * 4096) / m_frameHeight;
    std::vector<FT_Vector> vectors(pointCount);
    for (size_t i = 0; i < pointCount; ++i) {
        const __int128 x = ((static_cast<__int128>(m_points[i].x) * kx) >> 12) + rx;
        const __int128 y = ((static_cast<__int128>(m_points[i].y) * ky) >> 12) + ry;
        if (x < -kMaxCoordinate || x > kMaxCoordinate || y < -kMaxCoordinate || y > kMaxCoordinate)
            throw InternalErrorException();
        vectors[i].x = static_cast<FT_Pos>(x);
        vectors[i].y = static_cast<FT_Pos>(y);
    }
    // The outline takes plain pointers to changeable arrays, so it gets copies that live until the
    // render is over.
    std::vector<short> contours(m_contourEnds.begin(), m_contourEnds.end());
    std::vector<char> tags(m_tags.begin(), m_tags.end());

    FT_Outline outline{};
    outline.n_contours = static_cast<short>(contourCount);
    outline.n_points = static_cast<short>(pointCount);
    outline.points = vectors.data();
    outline.tags = tags.data();
    outline.contours = contours.data();
    // Even-odd filling makes a contour inside another one a hole, whichever way the two run.
    outline.flags = FT_OUTLINE_EVEN_ODD_FILL;

    SpanTarget spanTarget{
        target.pixels(), target.width(),
        target.height(), target.stride(),
        target.bpp(),    {uint8_t(m_color.red), uint8_t(m_color.green), uint8_t(m_color.blue)}};
    // A target without width or height has no buffer to write to.
    if (!spanTarget.pixels)
        return Rect();
    FT_Raster_Params params{};
    params.source = &outline;
    // Direct mode sends spans to the callback instead of a bitmap. No clip box is given, so
    // writeSpans has to do the cutting.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = writeSpans;
    params.user = &spanTarget;
    FT_Error error;
    {
        // writeSpans runs while this lock is held, so it must not make or destroy a VectorImage:
        // the mutex is not recursive.
        std::lock_guard<std::mutex> hold(g_libraryLock);
        error = FT_Outline_Render(g_library, &outline, &params);
    }
    if (error != 0) {
        BylReader::log(LogKind::Error, error, "; n_points = ", pointCount,
                       "; n_contours = ", contourCount,
                       "; last point = ", contourCount ? m_contourEnds.back() + 1 : 0);
        throw InternalErrorException();
    }
    // This is the whole destination, not cut to the target as in RasterImage::draw.
    m_lastDrawn = Rect(static_cast<int32_t>(rx), static_cast<int32_t>(ry), static_cast<int32_t>(rw),
                       static_cast<int32_t>(rh));
    return m_lastDrawn;
}

} // namespace CDraw
