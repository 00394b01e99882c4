#pragma once
// The drawing surface of the page model: its transform from book units
// (1/1440 inch) to canvas units (pixels shifted left by the fraction bits),
// its colours, and the two rectangle operations the page model uses.

#include "bookengine/base/Rect.h"
#include "bookengine/beryl/CDrawImage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace BylReader {

struct Img;

// The bounding rectangle of both.
Rect uniteRects(const Rect& a, const Rect& b);
// r, given relative to the frame from, placed into the frame to: moved when
// the frames have one size (or from has no area), else scaled.
Rect mapRect(const Rect& r, const Rect& to, const Rect& from);

// Red + green x 256 + blue x 65536.
inline int32_t packedColor(const CDraw::Color& c) {
    return c.red + c.green * 256 + c.blue * 65536;
}

class Canvas {
public:
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    virtual ~Canvas();

    virtual int32_t width() = 0;
    virtual int32_t height() = 0;
    // Rectangles in canvas units.
    virtual void fillRect(const CDraw::Color& color, const Rect& rect) = 0;
    // A diagnostic outline under a kind such as "Word"; the detail is the
    // word's text for words.
    virtual void outline(const std::string& kind, const Rect& rect,
                         const std::string& detail = std::string()) = 0;
    virtual void drawImage(const std::shared_ptr<Img>& image, const Rect& rect) = 0;
    virtual void invertRect(const CDraw::Color& color, const Rect& rect) = 0;
    virtual void multiplyRect(const CDraw::Color& color, const Rect& rect) = 0;

    // Book units to canvas units, rounded; a zero denominator gives the
    // empty rectangle.
    Rect toDevice(const Rect& r) const;
    // Canvas units back to book units; a zero numerator gives the empty
    // rectangle.
    Rect toSource(const Rect& r) const;
    // Book units to whole canvas units, neither shifted nor rounded.
    Rect toDeviceWhole(const Rect& r) const;
    int32_t toDeviceLength(int32_t a) const;
    int32_t toSourceLength(int32_t a) const;

    void setScale(int32_t numerator, int32_t denominator) {
        m_numerator = numerator;
        m_denominator = denominator;
    }
    // Canvas units become 1/64 pixel.
    void setSubpixelUnits() { m_fractionBits = 6; }
    int32_t numerator() const { return m_numerator; }
    int32_t denominator() const { return m_denominator; }
    int32_t fractionBits() const { return m_fractionBits; }

    const CDraw::Color& backgroundColor() const { return m_background; }
    const CDraw::Color& textColor() const { return m_textColor; }
    const CDraw::Color& linkColor() const { return m_linkColor; }
    void setBackgroundColor(const CDraw::Color& c) { m_background = c; }
    void setTextColor(const CDraw::Color& c) { m_textColor = c; }
    void setLinkColor(const CDraw::Color& c) { m_linkColor = c; }

protected:
    // Nothing in the reader moves the origin; it is kept for the transform.
    int32_t m_origin[4] = {0, 0, 0, 0};
    int32_t m_numerator = 100;
    int32_t m_denominator = 2400;
    int32_t m_fractionBits = 0;
    CDraw::Color m_background{255, 255, 255};
    CDraw::Color m_textColor{0, 0, 0};
    CDraw::Color m_linkColor{0, 0, 0};
};

} // namespace BylReader
