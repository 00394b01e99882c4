#pragma once
// The engine's JPEG decoder, over libjpeg: the drawing window's pictures
// and the page-image pictures both decode through it. libjpeg's errors
// leave by longjmp (its own handler would end the process); the picture size
// is checked after the header and before anything is allocated for it, with
// libjpeg's memory limit set.

#include "bookengine/graphics/JpegMemorySource.h"

#include <cstddef>
#include <cstdint>

// How the decoded rows are laid out.
enum class JpegLayout {
    Bgrx, // 4 bytes a pixel: blue, green, red, 0
    Rgbx, // 4 bytes a pixel: red, green, blue, 0
    Grey, // 1 byte a pixel; colour pictures as (3 red + 4 green + blue) / 8
};

struct JpegRequest {
    JpegLayout layout = JpegLayout::Bgrx;
    // A one-component picture comes out grey whatever the layout asks.
    bool greyStaysGrey = false;
    // CMYK and YCCK pictures are converted to RGB; without it only grey and
    // RGB pictures are taken (others give kBadComponents).
    bool inkPictures = true;
    // Data that ends early is closed with an end marker, so the rows it
    // lacks come out grey; without it the decoding stops there and those
    // rows stay 0.
    bool closeShortData = true;
    // Rows start at multiples of this many bytes (1, 2, 4 ...).
    uint32_t rowAlignment = 1;
};

enum class JpegStatus { Decoded, Failed, BadComponents, TooLarge };

struct JpegPicture {
    JpegPicture() = default;
    ~JpegPicture();
    JpegPicture(const JpegPicture&) = delete;
    JpegPicture& operator=(const JpegPicture&) = delete;
    // Hands the pixels over (std::free them); the picture is left empty.
    uint8_t* release();

    uint8_t* pixels = nullptr; // height rows of stride bytes, top row first
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    size_t stride = 0;
    // libjpeg's message when the status is Failed.
    char message[JMSG_LENGTH_MAX] = {};
};

JpegStatus decodeJpegPicture(const uint8_t* data, size_t size, const JpegRequest& request,
                             JpegPicture& out);

// The drawing window's form: 32-bit rows (blue, green, red, 0), grey, RGB,
// CMYK and YCCK input all become RGB, short data is closed.
struct JpegPixels {
    JpegPixels() = default;
    ~JpegPixels();
    JpegPixels(const JpegPixels&) = delete;
    JpegPixels& operator=(const JpegPixels&) = delete;

    uint8_t* bgrx = nullptr; // width x height x 4 bytes, top row first
    uint32_t width = 0;
    uint32_t height = 0;
};

// False for data libjpeg refuses, a picture above the size cap, or memory.
bool decodeJpeg(const uint8_t* data, size_t size, JpegPixels& out);
