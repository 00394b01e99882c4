/*
 * Turns canvas calls in subpixel units into operations on one owned raster; until setup has made
 * it, fills and image draws do nothing. Filled rectangles go through toPixels, while images get
 * the unconverted rectangle together with the fraction bits. Outlines take a separate path:
 * outline only records them, and flushOutlines later paints them over whatever the raster then
 * holds.
 */
#include "bookengine/beryl/BylRasterCanvas.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BylBook.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace BylReader {

RasterCanvas::~RasterCanvas() = default;

void RasterCanvas::setup(int32_t width, int32_t height, int32_t bpp) {
    setSubpixelUnits();
    width = std::max(width, 5);
    height = std::max(height, 5);
    if (m_raster && m_raster->width() == width && m_raster->height() == height &&
        m_raster->bpp() == bpp)
        return;
    m_width = width;
    m_height = height;
    // The old raster is freed before the new one is allocated, so both never take memory together.
    // If allocation throws, the canvas is left without a raster.
    m_raster.reset();
    auto raster = std::make_unique<CDraw::RasterImage>();
    raster->allocate(width, height, bpp);
    raster->fill(m_background);
    m_raster = std::move(raster);
}

void RasterCanvas::clear() {
    if (m_raster)
        m_raster->fill(m_background);
}

Rect RasterCanvas::toPixels(const Rect& rect) const {
    const int s = std::clamp(m_fractionBits, 0, 30);
    // The extra pixel makes up for the fraction the shift drops: with 6 fraction bits, width 128
    // gives 3 pixels and width 1 gives 1. The 64-bit sum keeps INT32_MAX + 1 from overflowing when
    // there are no fraction bits.
    auto side = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v + 1, INT32_MAX)); };
    return Rect(rect.x >> s, rect.y >> s, side(rect.width >> s), side(rect.height >> s));
}

void RasterCanvas::fillRect(const CDraw::Color& color, const Rect& rect) {
    if (m_raster)
        m_raster->fillRect(color, toPixels(rect));
}

void RasterCanvas::invertRect(const CDraw::Color& color, const Rect& rect) {
    if (m_raster)
        m_raster->invertRect(color, toPixels(rect));
}

void RasterCanvas::multiplyRect(const CDraw::Color& color, const Rect& rect) {
    if (m_raster)
        m_raster->multiplyRect(color, toPixels(rect));
}

void RasterCanvas::drawImage(const std::shared_ptr<Img>& image, const Rect& rect) {
    if (!image || !m_raster)
        return;
    try {
        if (!image->image)
            throw CDraw::Image::InvalidFormatException();
        image->image->draw(*m_raster, rect, m_fractionBits);
    } catch (const std::exception& e) {
        log(LogKind::Error, "Got exception ", e.what(), " drawing ", image->kind, " image ",
            image->index);
        m_raster->fillRect(CDraw::Color{255, 255, 0}, toPixels(rect));
    }
}

bool& RasterCanvas::kindEnabled(const std::string& kind) {
    // emplace leaves an existing entry alone, so a kind switched off through the returned
    // reference stays off.
    return m_kinds.emplace(kind, true).first->second;
}

void RasterCanvas::outline(const std::string& kind, const Rect& rect, const std::string&) {
    if (!m_outlineMode || !kindEnabled(kind))
        return;
    m_outlines.push_back({outlineColor(kind), rect});
}

CDraw::Color RasterCanvas::outlineColor(const std::string& kind) {
    // The hash wraps as unsigned 32-bit and is read back as signed, so the
    // divisions truncate toward zero on the signed value.
    uint32_t a = 12347;
    // The order of the bytes does not affect the product, so "ab" and "ba" share a colour. For "a"
    // it is 12347 * 2814 = 34744458, which gives 10, 38, 47.
    for (char c : kind) {
        const int32_t b = static_cast<signed char>(c);
        a *= static_cast<uint32_t>(29 * b + 1);
    }
    const int32_t v = BinXML::Reader::toSigned(a);
    return CDraw::Color{v & 0x7F, (v / 7) & 0x7F, (v / 19) & 0x7F};
}

CDraw::RasterImage* RasterCanvas::flushOutlines() {
    std::vector<Outline> outlines;
    // Emptied before drawing, so the outlines are forgotten even when there is no raster to draw
    // on.
    outlines.swap(m_outlines);
    for (const Outline& o : outlines) {
        const Rect& r = o.rect;
        const int32_t right =
            static_cast<int32_t>(std::min<int64_t>(int64_t{r.x} + r.width, INT32_MAX));
        const int32_t bottom =
            static_cast<int32_t>(std::min<int64_t>(int64_t{r.y} + r.height, INT32_MAX));
        fillRect(o.color, Rect(r.x, r.y, r.width, 1));
        fillRect(o.color, Rect(r.x, bottom, r.width, 1));
        fillRect(o.color, Rect(r.x, r.y, 1, r.height));
        fillRect(o.color, Rect(right, r.y, 1, r.height));
    }
    return m_raster.get();
}

} // namespace BylReader
