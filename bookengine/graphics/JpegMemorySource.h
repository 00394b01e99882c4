#pragma once
// libjpeg glue shared by the engine's JPEG decoders: a memory source, an
// error manager that leaves libjpeg's frames by longjmp, and the size caps.
//
// A decoder calls setjmp(manager.jump) in a frame that holds no object with
// a destructor, destroys the decompressor there on the error path, and turns
// manager.message into its own error after that frame has returned.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Pictures are refused above this many pixels, checked after the header and
// before anything is allocated for them.
constexpr int64_t kJpegMaxPixels = 64LL * 1024 * 1024;
// What libjpeg itself may allocate for one picture.
constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;

// Errors format their message and jump; warnings are dropped.
jpeg_error_mgr* initJpegErrorManager(JpegErrorManager& manager);

// A source over bytes in memory: hands them all over at once, clamps skips
// to what is left, and suspends when the decoder asks for more (the
// decoding calls then report a suspension: no header, no start, no row).
void setJpegMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size);

// Sets libjpeg's memory limit.
void setJpegMemoryLimit(j_decompress_ptr cinfo);

bool jpegSizeAllowed(uint32_t width, uint32_t height);

// The message given when the data ends before the header or the start.
extern const char kJpegDataEndedEarly[];
