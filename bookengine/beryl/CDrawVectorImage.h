#pragma once
// One glyph outline of cubic contours, rendered anti-aliased (even-odd) into
// a raster through FreeType's rasteriser in direct mode with span writers.

#include "bookengine/beryl/CDrawImage.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace CDraw {

class VectorImage : public Image {
public:
    // The outline does not fit the rasteriser or the rasteriser failed.
    class InternalErrorException : public std::exception {};

    // Points are in the glyph frame; point i is on the curve when i is a
    // multiple of 3, else a cubic control point. Contour ends are the last
    // point of each contour.
    VectorImage(int32_t frameHeight, int32_t glyphId, int32_t frameWidth, std::vector<Point> points,
                std::vector<uint16_t> contourEnds);
    ~VectorImage() override;

    int32_t width() const override { return m_frameWidth; }
    int32_t height() const override { return m_frameHeight; }
    int32_t glyphId() const { return m_glyphId; }
    const Rect& bounds() const { return m_bounds; }
    const std::vector<Point>& points() const { return m_points; }
    const std::vector<uint16_t>& contourEnds() const { return m_contourEnds; }

    // Fills the outline with the drawing colour over the destination; the
    // rectangle given back is in 1/64 pixel.
    Rect draw(RasterImage& target, const Rect& destination, int fractionBits) override;
    int64_t dataSize() const override;

    // Whether contour ends can form an outline of n points: ascending, inside
    // the points, the last closing them.
    static bool contourEndsValid(const std::vector<uint16_t>& ends, size_t pointCount);

private:
    int32_t m_frameWidth;
    int32_t m_frameHeight;
    int32_t m_glyphId;
    Rect m_bounds;
    std::vector<Point> m_points;
    std::vector<uint8_t> m_tags;
    std::vector<uint16_t> m_contourEnds;
};

} // namespace CDraw
