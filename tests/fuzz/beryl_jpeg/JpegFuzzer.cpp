// A JPEG picture of the input drawn into grey and colour rasters. Pictures
// of more than 32768 pixels are left out: decoding takes time in proportion
// to the size the frame header declares, whatever data follows, and larger
// pictures only run the same rows more often. The engine's own cap, far
// above, is a comparison of that same product.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/CDrawJPEGImage.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr uint64_t kMostPixels = 1u << 15;

// The size the first frame header declares, 0 when there is none: the
// segments from the start marker on, as a decoder walks them.
uint64_t declaredPixels(const uint8_t* data, size_t size) {
    size_t at = 2;
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= size) {
            const uint64_t height = uint64_t(data[at + 5]) << 8 | data[at + 6];
            const uint64_t width = uint64_t(data[at + 7]) << 8 | data[at + 8];
            return width * height;
        }
        if (marker == 0xD9 || length < 2)
            return 0;
        at += 2 + length;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BylReader::setLogLevel(0);
    if (declaredPixels(data, size) > kMostPixels)
        return 0;
    std::unique_ptr<CDraw::JPEGImage> image(
        CDraw::JPEGImage::create(std::string(reinterpret_cast<const char*>(data), size)));
    if (!image)
        return 0;
    CDraw::RasterImage grey(32, 32, 1, CDraw::Color{});
    CDraw::RasterImage rgbx(32, 32, 4, CDraw::Color{});
    try {
        image->draw(grey, Rect(-8, -8, 48, 40), 0);
    } catch (const std::exception&) {
    }
    try {
        image->setMultiply(true);
        image->draw(rgbx, Rect(0, 0, 32 << 6, 16 << 6), 6);
    } catch (const std::exception&) {
    }
    return 0;
}
