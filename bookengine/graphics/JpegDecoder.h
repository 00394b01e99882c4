#pragma once
// JPEG pictures decoded with libjpeg into 32-bit rows (blue, green, red, 0),
// for the drawing window. Grey, RGB, CMYK and YCCK input all become RGB.
// libjpeg's errors leave by longjmp (its own handler would end the process);
// the picture size is checked after the header and before anything is
// allocated for it, with libjpeg's memory limit set; data that ends early is
// closed with an end marker, so the rows it lacks come out grey.

#include <cstddef>
#include <cstdint>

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
