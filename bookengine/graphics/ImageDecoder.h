#pragma once
// The engine's decoder of the palette pictures books carry: GIF (87a, 89a)
// and BMP of 1, 2, 4 or 8 bits a pixel, plain or run-length encoded, into
// 8-bit rows of palette indexes, scaled down by row and column selection. It
// also reads a JPEG header far enough to know the picture's size.
//
// The decoder keeps pointers into the caller's bytes, which must stay
// unchanged from open to the end of decode. Every read is bounded by the
// byte count and every write by the output buffer (stride x height).

#include <cstdint>

class ImageDecoder {
public:
    static constexpr uint32_t kNone = 0;
    static constexpr uint32_t kGif = 1;
    static constexpr uint32_t kBmp = 2;
    static constexpr uint32_t kJpeg = 3;
    static constexpr uint16_t kNoTransparency = 0xFFFF;

    ImageDecoder() = default;
    virtual ~ImageDecoder();
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // Probes GIF, BMP and JPEG headers in that order; true when one accepts.
    virtual bool open(const uint8_t* bytes, uint32_t length, bool stopAtFirstImage);
    // Opened (or a GIF image found) and JPEG, or a palette of 1 to 256
    // colours with pixel data.
    bool isSound() const;
    // true on failure: a null buffer, or a width above the stride.
    bool setOutputBuffer(uint16_t width, uint16_t height, uint16_t stride, uint8_t* buffer);
    // Optional: one byte per output pixel (same stride), set to 1 for every
    // pixel the decoder writes.
    void setOutputMask(uint8_t* mask) { m_mask = mask; }
    // true (refused, nothing stored) for a zero picture side or an output
    // larger than the picture either way.
    bool setScale(uint16_t pictureWidth, uint16_t pictureHeight, uint16_t outputWidth,
                  uint16_t outputHeight);
    // true on failure.
    bool decode();

    uint32_t m_format = kNone;
    const uint8_t* m_source = nullptr;
    uint32_t m_sourceLength = 0;
    uint16_t m_transparentIndex = kNoTransparency;
    uint32_t m_paletteCount = 0;
    const uint8_t* m_palette = nullptr;
    const uint8_t* m_pixelData = nullptr;
    bool m_opened = false;
    bool m_hasImage = false;
    bool m_interlaced = false;
    bool m_topDown = false;
    uint8_t m_lzwMinCodeSize = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint32_t m_compression = 0;
    uint16_t m_bitsPerPixel = 0;
    uint16_t m_outputWidth = 0;
    uint16_t m_outputHeight = 0;
    uint16_t m_outputStride = 0;
    bool m_outputReady = false;
    uint16_t m_scaleXNum = 1, m_scaleXDen = 1;
    uint16_t m_scaleYNum = 1, m_scaleYDen = 1;
    uint8_t* m_output = nullptr;
    int16_t m_clipX0 = 0, m_clipY0 = 0, m_clipX1 = 0x7FFF, m_clipY1 = 0x7FFF;
    int32_t m_currentRow = 0; // wider than a 16-bit height, so no row number wraps
    uint8_t m_interlacePhase = 0;
    uint16_t* m_rowMap = nullptr;
    uint16_t* m_columnMap = nullptr;

private:
    void reset();
    bool probeGif(bool stopAtFirstImage);
    bool probeBmp();
    bool probeJpeg();
    bool decodeGif();
    bool decodeBmp();
    bool decodeBmpRle(const uint8_t* rowBuffer);
    void emitRow(const uint8_t* pixels, int32_t firstColumn, int32_t count);
    void advanceRow();
    bool skipSubBlocks(uint32_t& position) const;

    uint32_t m_pixelOffset = 0; // m_pixelData - m_source
    uint8_t* m_mask = nullptr;
    uint8_t* m_rowBuffer = nullptr;
};
