/*
 * Decodes a complete in-memory JPEG through libjpeg into a malloc-family pixel buffer. decodeJpeg
 * wraps decodeJpegPicture, which empties the result and rejects empty input before decodeFrame
 * drives libjpeg and passes each scanline to convertRow. The buffer's ownership moves from
 * decodeFrame to the JpegPicture, and through release to JpegPixels; whoever holds it last frees
 * it with std::free. After a failure the result holds no pixels.
 */
#include "bookengine/graphics/JpegDecoder.h"

#include <cstdlib>
#include <cstring>

JpegPixels::~JpegPixels() {
    std::free(bgrx);
}

JpegPicture::~JpegPicture() {
    std::free(pixels);
}

// Only the pointer is cleared, which keeps the destructor from freeing the buffer; the sizes and
// stride keep their values.
uint8_t* JpegPicture::release() {
    uint8_t* p = pixels;
    pixels = nullptr;
    return p;
}

namespace {

const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

// The data is all handed over at once; asking for more means it ended
// early, and an end marker closes it.
boolean fillWithEndMarker(j_decompress_ptr cinfo) {
    // Each further request is served the same two bytes again, and TRUE says that data is
    // available, so decoding never suspends for lack of input. The array is static because libjpeg
    // reads it after this function returns.
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void convertRow(const uint8_t* in, uint8_t* out, uint32_t width, J_COLOR_SPACE space, bool inverted,
                JpegLayout layout) {
    if (space == JCS_GRAYSCALE && layout == JpegLayout::Grey) {
        std::memcpy(out, in, width);
        return;
    }
    for (uint32_t i = 0; i < width; ++i) {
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
            // Here 255 means no ink, so the product scaled by 255 is the light left, and 127
            // rounds it to nearest: c = 200, k = 128 gives 25727 / 255 = 100.
            r = (c * k + 127) / 255;
            g = (m * k + 127) / 255;
            b = (y * k + 127) / 255;
        } else {
            const uint8_t* p = in + static_cast<size_t>(i) * 3;
            r = p[0];
            g = p[1];
            b = p[2];
        }
        switch (layout) {
        case JpegLayout::Grey:
            // The weights add up to 8, so the result cannot pass 255 and equal channels keep their
            // value; pure red gives 765 >> 3 = 95.
            out[i] = static_cast<uint8_t>((3u * r + 4u * g + b) >> 3);
            break;
        case JpegLayout::Rgbx:
            out[i * 4] = static_cast<uint8_t>(r);
            out[i * 4 + 1] = static_cast<uint8_t>(g);
            out[i * 4 + 2] = static_cast<uint8_t>(b);
            out[i * 4 + 3] = 0;
            break;
        case JpegLayout::Bgrx:
            out[i * 4] = static_cast<uint8_t>(b);
            out[i * 4 + 1] = static_cast<uint8_t>(g);
            out[i * 4 + 2] = static_cast<uint8_t>(r);
            out[i * 4 + 3] = 0;
            break;
        }
    }
}

// A frame without destructors: libjpeg's errors jump back into it.
JpegStatus decodeFrame(const uint8_t* data, size_t size, const JpegRequest& request,
                       JpegPicture& out) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
    // Both pointers change after setjmp; without volatile their values would be indeterminate
    // after the longjmp, and the error path could free garbage.
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile row = nullptr;
    // The handler must be in place before jpeg_create_decompress, which can itself raise an error.
    cinfo.err = initJpegErrorManager(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
        std::memcpy(out.message, errors.message, sizeof out.message);
        return JpegStatus::Failed;
    }
    jpeg_create_decompress(&cinfo);
    setJpegMemoryLimit(&cinfo);
    setJpegMemorySource(&cinfo, data, size);
    // This has to follow setJpegMemorySource, which installs the suspending callback replaced
    // here.
    if (request.closeShortData)
        cinfo.src->fill_input_buffer = fillWithEndMarker;
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        std::strncpy(out.message, kJpegDataEndedEarly, sizeof out.message - 1);
        return JpegStatus::Failed;
    }
    J_COLOR_SPACE space;
    // libjpeg converts YCbCr to RGB and YCCK to CMYK, but not inks to RGB; convertRow does that
    // last step.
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
    const int components = cinfo.num_components;
    if (!request.inkPictures && components != 1 && components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::BadComponents;
    }
    // The check precedes jpeg_start_decompress, where libjpeg allocates its working buffers. A
    // zero side is reported as TooLarge too.
    if (!jpegSizeAllowed(cinfo.image_width, cinfo.image_height) || cinfo.image_width == 0 ||
        cinfo.image_height == 0) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::TooLarge;
    }
    if (!request.inkPictures)
        space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    cinfo.out_color_space = space;
    const JpegLayout layout =
        request.greyStaysGrey && space == JCS_GRAYSCALE ? JpegLayout::Grey : request.layout;
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    // A false result means the source suspended. For a multi-scan file this call reads all the
    // scans, so short data that is not closed fails here instead of giving partial rows.
    if (!jpeg_start_decompress(&cinfo)) {
        jpeg_destroy_decompress(&cinfo);
        std::strncpy(out.message, kJpegDataEndedEarly, sizeof out.message - 1);
        return JpegStatus::Failed;
    }
    const uint32_t width = cinfo.output_width;
    const uint32_t height = cinfo.output_height;
    const uint32_t outComponents = static_cast<uint32_t>(cinfo.output_components);
    const uint32_t bpp = layout == JpegLayout::Grey ? 1 : 4;
    const size_t align = request.rowAlignment ? request.rowAlignment : 1;
    // Rounds the row up to the alignment: 5 grey pixels aligned to 4 take (5 + 3) / 4 * 4 = 8
    // bytes.
    const size_t stride = (size_t{width} * bpp + align - 1) / align * align;
    // Zeroed memory gives rows that are never decoded, and the padding, their value of 0.
    pixels = static_cast<uint8_t*>(std::calloc(stride * height + 1, 1));
    row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * outComponents + 1));
    if (!pixels || !row) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
        return JpegStatus::TooLarge;
    }
    while (cinfo.output_scanline < height) {
        JSAMPROW rows[1] = {row};
        // Taken before the read, which advances output_scanline.
        const uint32_t y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            break;
        convertRow(row, pixels + y * stride, width, space, inverted, layout);
    }
    // Finishing early would raise libjpeg's too-few-scanlines error.
    if (cinfo.output_scanline < height || request.closeShortData)
        jpeg_abort_decompress(&cinfo);
    else
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    out.pixels = pixels;
    out.width = width;
    out.height = height;
    out.bytesPerPixel = bpp;
    out.stride = stride;
    return JpegStatus::Decoded;
}

} // namespace

// Any pixels the picture still holds are freed first, so one object can be reused, but a pointer
// kept from an earlier decode then dangles.
JpegStatus decodeJpegPicture(const uint8_t* data, size_t size, const JpegRequest& request,
                             JpegPicture& out) {
    std::free(out.pixels);
    out.pixels = nullptr;
    out.width = out.height = out.bytesPerPixel = 0;
    out.stride = 0;
    out.message[0] = '\0';
    if (!data || size == 0) {
        std::strncpy(out.message, kJpegDataEndedEarly, sizeof out.message - 1);
        return JpegStatus::Failed;
    }
    return decodeFrame(data, size, request, out);
}

bool decodeJpeg(const uint8_t* data, size_t size, JpegPixels& out) {
    std::free(out.bgrx);
    out.bgrx = nullptr;
    out.width = out.height = 0;
    // The default request aligns rows to 1 byte, so the stride is exactly width * 4; JpegPixels
    // has no stride field and relies on this.
    JpegPicture picture;
    if (decodeJpegPicture(data, size, JpegRequest{}, picture) != JpegStatus::Decoded)
        return false;
    out.width = picture.width;
    out.height = picture.height;
    out.bgrx = picture.release();
    return true;
}
