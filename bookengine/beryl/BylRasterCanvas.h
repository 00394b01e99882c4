#pragma once
// The canvas over one raster of the screen's size: canvas rectangles (1/64
// pixel) become pixel operations, images are drawn into the raster, and
// debugging outlines are recorded and drawn on request.

#include "bookengine/beryl/BylCanvas.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BylReader {

class RasterCanvas : public Canvas {
public:
    RasterCanvas() = default;
    RasterCanvas(int32_t width, int32_t height, int32_t bpp) { setup(width, height, bpp); }
    ~RasterCanvas() override;

    // Canvas units become 1/64 pixel; sides below 5 are raised to 5. A raster
    // of the same size and format is kept as it is; a new one starts filled
    // with the background colour.
    void setup(int32_t width, int32_t height, int32_t bpp);
    void clear();

    int32_t width() override { return m_width; }
    int32_t height() override { return m_height; }
    void fillRect(const CDraw::Color& color, const Rect& rect) override;
    void outline(const std::string& kind, const Rect& rect,
                 const std::string& detail = std::string()) override;
    // A draw that fails leaves a yellow rectangle in the image's place.
    void drawImage(const std::shared_ptr<Img>& image, const Rect& rect) override;
    void invertRect(const CDraw::Color& color, const Rect& rect) override;
    void multiplyRect(const CDraw::Color& color, const Rect& rect) override;

    void setOutlineMode(bool on) { m_outlineMode = on; }
    bool outlineMode() const { return m_outlineMode; }
    // Whether outlines of a kind are recorded; a kind not seen yet is added
    // as enabled.
    bool& kindEnabled(const std::string& kind);
    // Draws the recorded outlines as one-unit edges and forgets them; the
    // raster stays the canvas's.
    CDraw::RasterImage* flushOutlines();
    CDraw::RasterImage* raster() { return m_raster.get(); }

    struct Outline {
        CDraw::Color color;
        Rect rect;
    };
    const std::vector<Outline>& outlines() const { return m_outlines; }

    // The colour of a kind's outlines, from a hash of its bytes.
    static CDraw::Color outlineColor(const std::string& kind);
    // Canvas units to the covering pixels.
    Rect toPixels(const Rect& rect) const;

private:
    std::unique_ptr<CDraw::RasterImage> m_raster;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_outlineMode = false;
    std::map<std::string, bool> m_kinds;
    std::vector<Outline> m_outlines;
};

} // namespace BylReader
