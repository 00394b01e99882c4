// A JPEG picture of the input drawn into grey and colour rasters.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/CDrawJPEGImage.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BylReader::setLogLevel(0);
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
