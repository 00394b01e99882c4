/*
 * Keeps compressed JPEG bytes and decodes them anew each time the picture is drawn. The decoded
 * pixels go into a temporary RasterImage, whose draw does the scaling and cutting. Decoder
 * failures leave draw as exceptions, before the target is touched.
 */
#include "bookengine/beryl/CDrawJPEGImage.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/graphics/JpegDecoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

JPEGDecodeException::JPEGDecodeException(std::string message) : m_message(std::move(message)) {
    BylReader::log(BylReader::LogKind::Error, m_message);
}

namespace CDraw {

JPEGImage::JPEGImage(const std::string& bytes) : m_bytes(bytes) {}

JPEGImage* JPEGImage::create(const std::string& bytes) {
    try {
        // Either the object or its copy of the bytes can run out of memory; if the copy fails, new
        // releases the object itself.
        return new JPEGImage(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Rect JPEGImage::draw(RasterImage& target, const Rect& destination, int fractionBits) {
    if (target.bpp() != 1 && target.bpp() != 3 && target.bpp() != 4)
        throw InvalidFormatException();
    // Grey for a grey picture or a 1-bpp target, else red, green, blue and
    // 0; rows the data never delivers stay 0.
    JpegRequest request;
    request.layout = target.bpp() == 1 ? JpegLayout::Grey : JpegLayout::Rgbx;
    request.greyStaysGrey = true;
    request.inkPictures = false;
    request.closeShortData = false;
    request.rowAlignment = 4;
    JpegPicture decoding;
    switch (decodeJpegPicture(reinterpret_cast<const uint8_t*>(m_bytes.data()), m_bytes.size(),
                              request, decoding)) {
    case JpegStatus::Decoded:
        break;
    case JpegStatus::Failed:
        throw JPEGDecodeException(decoding.message);
    case JpegStatus::BadComponents:
        throw InvalidFormatException();
    case JpegStatus::TooLarge:
        throw std::bad_alloc();
    }
    using BylReader::LogKind;
    const auto width = static_cast<int32_t>(decoding.width);
    const auto height = static_cast<int32_t>(decoding.height);
    BylReader::log(LogKind::Debug, " sw=", width, " sh=", height);
    BylReader::log(LogKind::Debug, " dw=", destination.width, " dh=", destination.height);
    RasterImage temporary;
    // The temporary takes over the decoded block and frees it on return or exception.
    temporary.adopt(width, height, static_cast<int32_t>(decoding.bytesPerPixel),
                    decoding.release());
    // adopt clears the multiply flag, so it is passed on only now.
    temporary.setMultiply(multiply());
    // Kept here because the temporary goes away. An empty result also replaces the earlier
    // rectangle, unlike in RasterImage::draw.
    m_lastDrawn = temporary.draw(target, destination, fractionBits);
    return m_lastDrawn;
}

} // namespace CDraw
