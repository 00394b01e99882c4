#include "bookengine/beryl/CDrawJPEGImage.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/graphics/JpegMemorySource.h"

#include <cstdlib>
#include <cstring>
#include <new>

JPEGDecodeException::JPEGDecodeException(std::string message) : m_message(std::move(message)) {
    BylReader::log(BylReader::LogKind::Error, m_message);
}

namespace CDraw {

namespace {

enum DecodeStatus { Decoded, DecodeError, BadComponents, TooLarge };

struct Decoding {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t bpp;
    DecodeStatus status;
    char message[JMSG_LENGTH_MAX];
};

void convertRow(const uint8_t* in, uint8_t* out, uint32_t width, int components, int bpp) {
    if (components == 1) {
        std::memcpy(out, in, width);
        return;
    }
    if (bpp == 1) {
        for (uint32_t i = 0; i < width; ++i, in += 3)
            out[i] = uint8_t((3u * in[0] + 4u * in[1] + in[2]) >> 3);
        return;
    }
    for (uint32_t i = 0; i < width; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0;
    }
}

// Plain C-style frame: libjpeg errors longjmp back here, so nothing in it
// has a destructor. Rows the data never delivers stay 0.
void decode(const uint8_t* data, size_t size, bool greyTarget, Decoding& out) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile row = nullptr;
    out.pixels = nullptr;
    out.message[0] = '\0';
    cinfo.err = initJpegErrorManager(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
        std::memcpy(out.message, errors.message, sizeof out.message);
        out.status = DecodeError;
        return;
    }
    jpeg_create_decompress(&cinfo);
    setJpegMemoryLimit(&cinfo);
    setJpegMemorySource(&cinfo, data, size);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        std::strncpy(out.message, kJpegDataEndedEarly, sizeof out.message - 1);
        out.status = DecodeError;
        return;
    }
    const int components = cinfo.num_components;
    if (components != 1 && components != 3) {
        jpeg_destroy_decompress(&cinfo);
        out.status = BadComponents;
        return;
    }
    if (!jpegSizeAllowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        out.status = TooLarge;
        return;
    }
    cinfo.out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    const int bpp = (greyTarget || components == 1) ? 1 : 4;
    if (!jpeg_start_decompress(&cinfo)) {
        jpeg_destroy_decompress(&cinfo);
        std::strncpy(out.message, kJpegDataEndedEarly, sizeof out.message - 1);
        out.status = DecodeError;
        return;
    }
    const uint32_t width = cinfo.output_width;
    const uint32_t height = cinfo.output_height;
    const size_t stride = (size_t{width} * bpp + 3) & ~size_t{3};
    pixels = static_cast<uint8_t*>(std::calloc(stride * height + 1, 1));
    row = static_cast<uint8_t*>(std::malloc(size_t{width} * 3 + 1));
    if (!pixels || !row) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
        out.status = TooLarge;
        return;
    }
    while (cinfo.output_scanline < height) {
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) == 0)
            break;
        convertRow(row, pixels + (cinfo.output_scanline - 1) * stride, width, components, bpp);
    }
    // Finishing early would raise libjpeg's too-few-scanlines error.
    if (cinfo.output_scanline < height)
        jpeg_abort_decompress(&cinfo);
    else
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    out.pixels = pixels;
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.bpp = bpp;
    out.status = Decoded;
}

} // namespace

JPEGImage::JPEGImage(const std::string& bytes) : m_bytes(bytes) {}

JPEGImage* JPEGImage::create(const std::string& bytes) {
    try {
        return new JPEGImage(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Rect JPEGImage::draw(RasterImage& target, const Rect& destination, int fractionBits) {
    if (target.bpp() != 1 && target.bpp() != 3 && target.bpp() != 4)
        throw InvalidFormatException();
    Decoding decoding;
    decode(reinterpret_cast<const uint8_t*>(m_bytes.data()), m_bytes.size(), target.bpp() == 1,
           decoding);
    switch (decoding.status) {
    case Decoded:
        break;
    case DecodeError:
        throw JPEGDecodeException(decoding.message);
    case BadComponents:
        throw InvalidFormatException();
    case TooLarge:
        throw std::bad_alloc();
    }
    using BylReader::LogKind;
    BylReader::log(LogKind::Debug, " sw=", decoding.width, " sh=", decoding.height);
    BylReader::log(LogKind::Debug, " dw=", destination.width, " dh=", destination.height);
    RasterImage temporary;
    temporary.adopt(decoding.width, decoding.height, decoding.bpp, decoding.pixels);
    temporary.setMultiply(multiply());
    m_lastDrawn = temporary.draw(target, destination, fractionBits);
    return m_lastDrawn;
}

} // namespace CDraw
