#include "bookengine/graphics/JpegDecoder.h"

#include "bookengine/graphics/JpegMemorySource.h"

#include <cstdlib>
#include <cstring>

JpegPixels::~JpegPixels() {
    std::free(bgrx);
}

namespace {

const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

// The data is all handed over at once; asking for more means it ended
// early, and an end marker closes it.
boolean fillWithEndMarker(j_decompress_ptr cinfo) {
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void convertRow(const uint8_t* in, uint8_t* out, uint32_t width, J_COLOR_SPACE space,
                bool inverted) {
    for (uint32_t i = 0; i < width; ++i, out += 4) {
        uint32_t r, g, b;
        if (space == JCS_GRAYSCALE) {
            r = g = b = in[i];
        } else if (space == JCS_CMYK) {
            const uint8_t* p = in + static_cast<size_t>(i) * 4;
            // Adobe's files store the inks inverted.
            const uint32_t c = inverted ? p[0] : 255u - p[0];
            const uint32_t m = inverted ? p[1] : 255u - p[1];
            const uint32_t y = inverted ? p[2] : 255u - p[2];
            const uint32_t k = inverted ? p[3] : 255u - p[3];
            r = (c * k + 127) / 255;
            g = (m * k + 127) / 255;
            b = (y * k + 127) / 255;
        } else {
            const uint8_t* p = in + static_cast<size_t>(i) * 3;
            r = p[0];
            g = p[1];
            b = p[2];
        }
        out[0] = static_cast<uint8_t>(b);
        out[1] = static_cast<uint8_t>(g);
        out[2] = static_cast<uint8_t>(r);
        out[3] = 0;
    }
}

struct Result {
    uint8_t* pixels;
    uint32_t width;
    uint32_t height;
};

// A frame without destructors: libjpeg's errors jump back into it.
bool decodeFrame(const uint8_t* data, size_t size, Result& out) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile row = nullptr;
    out.pixels = nullptr;
    cinfo.err = initJpegErrorManager(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    setJpegMemoryLimit(&cinfo);
    setJpegMemorySource(&cinfo, data, size);
    cinfo.src->fill_input_buffer = fillWithEndMarker;
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        !jpegSizeAllowed(cinfo.image_width, cinfo.image_height) || cinfo.image_width == 0 ||
        cinfo.image_height == 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    J_COLOR_SPACE space;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        space = JCS_CMYK;
        break;
    default:
        space = JCS_RGB;
        break;
    }
    cinfo.out_color_space = space;
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    jpeg_start_decompress(&cinfo);
    const uint32_t width = cinfo.output_width;
    const uint32_t height = cinfo.output_height;
    const uint32_t components = static_cast<uint32_t>(cinfo.output_components);
    pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * height, 4));
    row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * components + 1));
    if (!pixels || !row) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
        return false;
    }
    while (cinfo.output_scanline < height) {
        JSAMPROW rows[1] = {row};
        const uint32_t y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            break;
        convertRow(row, pixels + static_cast<size_t>(y) * width * 4, width, space, inverted);
    }
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    out.pixels = pixels;
    out.width = width;
    out.height = height;
    return true;
}

} // namespace

bool decodeJpeg(const uint8_t* data, size_t size, JpegPixels& out) {
    std::free(out.bgrx);
    out.bgrx = nullptr;
    out.width = out.height = 0;
    if (!data || size == 0)
        return false;
    Result result{};
    if (!decodeFrame(data, size, result))
        return false;
    out.bgrx = result.pixels;
    out.width = result.width;
    out.height = result.height;
    return true;
}
