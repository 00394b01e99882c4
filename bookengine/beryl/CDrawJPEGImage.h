#pragma once
// A JPEG picture kept as its bytes and decoded on every draw.

#include "bookengine/beryl/CDrawImage.h"

#include <exception>
#include <string>

// libjpeg's message for a failed decoding; written as an error line when made.
class JPEGDecodeException : public std::exception {
public:
    explicit JPEGDecodeException(std::string message);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

namespace CDraw {

class JPEGImage : public RasterImage {
public:
    // Keeps a copy of the bytes; decodes nothing.
    explicit JPEGImage(const std::string& bytes);

    // A new picture with a copy of the bytes (the caller owns it), or null
    // when memory runs out. Bytes that are not JPEG data fail at draw time.
    static JPEGImage* create(const std::string& bytes);

    // Decodes into a temporary raster (grey for a grey picture or a 1-bpp
    // target, else 4 bpp) and draws that; the own raster part stays 0 x 0.
    Rect draw(RasterImage& target, const Rect& destination, int fractionBits) override;
    int64_t dataSize() const override { return static_cast<int64_t>(m_bytes.size()); }

    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

} // namespace CDraw
