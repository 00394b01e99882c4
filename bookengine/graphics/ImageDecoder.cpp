#include "bookengine/graphics/ImageDecoder.h"

#include <cstring>
#include <new>

namespace {

uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | (le16(p + 2) << 16);
}
uint32_t be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}

constexpr uint32_t kBmpHeaders = 14 + 40;

} // namespace

ImageDecoder::~ImageDecoder() {
    delete[] rowMap;
    delete[] columnMap;
    delete[] m_rowBuffer;
}

void ImageDecoder::reset() {
    format = kNone;
    source = nullptr;
    sourceLength = 0;
    transparentIndex = kNoTransparency;
    paletteCount = 0;
    palette = nullptr;
    pixelData = nullptr;
    opened = hasImage = interlaced = topDown = false;
    lzwMinCodeSize = 0;
    width = height = 0;
    compression = 0;
    bitsPerPixel = 0;
    outputWidth = outputHeight = outputStride = 0;
    outputReady = false;
    scaleXNum = scaleXDen = scaleYNum = scaleYDen = 1;
    output = nullptr;
    clipX0 = clipY0 = 0;
    clipX1 = clipY1 = 0x7FFF;
    currentRow = 0;
    interlacePhase = 0;
    m_pixelOffset = 0;
    m_mask = nullptr;
}

bool ImageDecoder::open(const uint8_t* bytes, uint32_t length, bool stopAtFirstImage) {
    reset();
    source = bytes;
    sourceLength = length;
    opened = probeGif(stopAtFirstImage) || probeBmp() || probeJpeg();
    return opened;
}

bool ImageDecoder::isSound() const {
    if (!opened && !hasImage)
        return false;
    if (format == kJpeg)
        return true;
    return pixelData && palette && paletteCount >= 1 && paletteCount <= 256;
}

bool ImageDecoder::skipSubBlocks(uint32_t& position) const {
    uint64_t p = position;
    while (true) {
        if (p >= sourceLength)
            return false;
        const uint32_t n = source[p];
        p += 1;
        if (n == 0) {
            position = static_cast<uint32_t>(p);
            return true;
        }
        p += n;
    }
}

bool ImageDecoder::probeGif(bool stopAtFirstImage) {
    if (!source || sourceLength <= 13 || std::memcmp(source, "GIF", 3) != 0)
        return false;
    format = kGif;
    uint64_t position = 13;
    const uint8_t screenPacked = source[10];
    if (screenPacked & 0x80) {
        const uint32_t n = 2u << (screenPacked & 7);
        palette = source + 13;
        paletteCount = n;
        position = 13 + uint64_t(3) * n;
        if (position >= sourceLength)
            return false;
    }
    int64_t descriptor = -1;
    while (position < sourceLength) {
        const uint8_t block = source[position];
        if (block == 0x21) {
            if (position + 1 >= sourceLength)
                return false;
            if (source[position + 1] == 0xF9 && descriptor < 0 && position + 6 < sourceLength)
                transparentIndex =
                    (source[position + 3] & 1) ? source[position + 6] : kNoTransparency;
            uint32_t p = static_cast<uint32_t>(position + 2);
            if (!skipSubBlocks(p))
                return false;
            position = p;
        } else if (block == 0x2C) {
            if (position + 10 > sourceLength)
                return false;
            const uint8_t packed = source[position + 9];
            uint64_t p = position + 10;
            if (packed & 0x80) {
                const uint32_t n = 2u << (packed & 7);
                if (p + uint64_t(3) * n >= sourceLength)
                    return false;
                if (descriptor < 0) {
                    palette = source + p;
                    paletteCount = n;
                }
                p += uint64_t(3) * n;
            }
            if (p >= sourceLength)
                return false;
            if (descriptor < 0) {
                lzwMinCodeSize = source[p];
                // Codes are at most 12 bits: a larger start cannot be valid.
                if (lzwMinCodeSize < 1 || lzwMinCodeSize > 11)
                    return false;
                pixelData = source + p + 1;
                m_pixelOffset = static_cast<uint32_t>(p + 1);
                descriptor = static_cast<int64_t>(position);
                if (stopAtFirstImage)
                    break;
            }
            uint32_t q = static_cast<uint32_t>(p + 1);
            if (!skipSubBlocks(q))
                return false;
            hasImage = true;
            position = q;
        } else if (block == 0x3B) {
            if (!hasImage)
                return false;
            break;
        } else {
            uint32_t p =
                static_cast<uint32_t>(position + 2 > sourceLength ? sourceLength : position + 2);
            if (!skipSubBlocks(p)) {
                if (!hasImage)
                    return false;
                break;
            }
            position = p;
        }
    }
    if (descriptor < 0 || (position >= sourceLength && !stopAtFirstImage))
        return false;
    const uint8_t* d = source + descriptor;
    width = static_cast<uint16_t>(le16(d + 5));
    height = static_cast<uint16_t>(le16(d + 7));
    interlaced = (d[9] & 0x40) != 0;
    bitsPerPixel = 8;
    return true;
}

bool ImageDecoder::probeBmp() {
    if (!source || sourceLength < 2 || source[0] != 'B' || source[1] != 'M')
        return false;
    format = kBmp;
    if (sourceLength < kBmpHeaders)
        return false;
    const uint32_t offset = le32(source + 10);
    const int32_t w = static_cast<int32_t>(le32(source + 18));
    const int64_t h = static_cast<int32_t>(le32(source + 22));
    const int64_t rows = h > 0 ? h : -h;
    if (w < 1 || w > 65535 || rows < 1 || rows > 65535)
        return false;
    compression = le32(source + 30);
    if (compression > 2)
        return false;
    bitsPerPixel = static_cast<uint16_t>(le16(source + 28));
    if (bitsPerPixel > 8)
        return false;
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(rows);
    topDown = h <= 0;
    const uint32_t planes = le16(source + 26);
    transparentIndex = planes <= 1 ? kNoTransparency : static_cast<uint16_t>(planes - 2);
    const uint64_t paletteStart = 14 + uint64_t(le32(source + 14));
    const uint32_t used = le32(source + 46);
    const uint64_t count = used ? used : (uint64_t(1) << bitsPerPixel);
    if (paletteStart + 4 * count > sourceLength || offset > sourceLength)
        return false;
    palette = source + paletteStart;
    paletteCount = static_cast<uint32_t>(count);
    pixelData = source + offset;
    m_pixelOffset = offset;
    return true;
}

bool ImageDecoder::probeJpeg() {
    if (!source || sourceLength < 16 || source[0] != 0xFF || source[1] != 0xD8 ||
        source[2] != 0xFF || source[3] < 0xE0 || source[3] > 0xEF)
        return false;
    format = kJpeg;
    uint64_t position = uint64_t(be16(source + 4)) + 4;
    while (position + 2 <= sourceLength) {
        if (source[position] != 0xFF)
            return false;
        const uint8_t marker = source[position + 1];
        if (marker == 0xD9 || marker == 0xDA || position + 4 > sourceLength)
            return false;
        const uint32_t length = be16(source + position + 2);
        if (position + 2 + length > sourceLength)
            return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 10)
                return false;
            const uint8_t* s = source + position;
            height = static_cast<uint16_t>(be16(s + 5));
            width = static_cast<uint16_t>(be16(s + 7));
            bitsPerPixel = static_cast<uint16_t>(8 * s[9]);
            return true;
        }
        position += 2 + uint64_t(length);
    }
    return false;
}

bool ImageDecoder::setOutputBuffer(uint16_t w, uint16_t h, uint16_t stride, uint8_t* buffer) {
    outputWidth = w;
    outputHeight = h;
    outputStride = stride ? stride : w;
    output = buffer;
    if (!buffer || w > outputStride) {
        outputReady = false;
        return true;
    }
    outputReady = true;
    return false;
}

bool ImageDecoder::setScale(uint16_t pictureWidth, uint16_t pictureHeight, uint16_t ow,
                            uint16_t oh) {
    if (pictureWidth == 0 || pictureHeight == 0 || ow > pictureWidth || oh > pictureHeight)
        return true;
    scaleXNum = ow;
    scaleXDen = pictureWidth;
    scaleYNum = oh;
    scaleYDen = pictureHeight;
    return false;
}

void ImageDecoder::emitRow(const uint8_t* pixels, int32_t firstColumn, int32_t count) {
    if (firstColumn < 0 || firstColumn >= width || count <= 0)
        return;
    if (count > width - firstColumn)
        count = width - firstColumn;
    // Rows outside the picture (an RLE delta can move there) write nothing,
    // and are never looked up in the row map.
    if (currentRow < 0 || currentRow >= height)
        return;
    int32_t row = currentRow;
    if (rowMap) {
        if (rowMap[row] == 0xFFFF)
            return;
        row = rowMap[row];
    }
    if (row < clipY0 || row >= clipY1)
        return;
    uint8_t* line = output + static_cast<size_t>(row) * outputStride;
    uint8_t* maskLine = m_mask ? m_mask + static_cast<size_t>(row) * outputStride : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        int32_t column = firstColumn + i;
        if (columnMap) {
            if (columnMap[column] == 0xFFFF)
                continue;
            column = columnMap[column];
        }
        if (column < clipX0 || column >= clipX1)
            continue;
        line[column] = pixels[i];
        if (maskLine)
            maskLine[column] = 1;
    }
}

void ImageDecoder::advanceRow() {
    if (format == kGif && interlaced) {
        static const int32_t start[4] = {0, 4, 2, 1};
        static const int32_t step[4] = {8, 8, 4, 2};
        currentRow += step[interlacePhase & 3];
        while (currentRow >= height && interlacePhase < 4) {
            ++interlacePhase;
            currentRow = interlacePhase < 4 ? start[interlacePhase] : height;
        }
        return;
    }
    // Past either end the row stays just outside the picture.
    if (format == kBmp && compression != 0 && !topDown) {
        if (currentRow >= 0)
            --currentRow;
    } else if (currentRow < height) {
        ++currentRow;
    }
}

bool ImageDecoder::decode() {
    if (!isSound() || !outputReady || format == kJpeg || width == 0 || height == 0)
        return true;
    currentRow = 0;
    interlacePhase = 0;
    if (clipX0 < 0)
        clipX0 = 0;
    if (clipX1 > outputWidth)
        clipX1 = static_cast<int16_t>(outputWidth > 0x7FFF ? 0x7FFF : outputWidth);
    if (clipY0 < 0)
        clipY0 = 0;
    if (clipY1 > outputHeight)
        clipY1 = static_cast<int16_t>(outputHeight > 0x7FFF ? 0x7FFF : outputHeight);
    if (clipX1 < 0 || clipX0 >= outputWidth || clipX0 >= clipX1 || clipY1 < 0 ||
        clipY0 >= outputHeight || clipY0 >= clipY1)
        return false;

    auto buildMap = [](uint16_t count, uint16_t num, uint16_t den) -> uint16_t* {
        uint16_t* map = new (std::nothrow) uint16_t[count];
        if (!map)
            return nullptr;
        uint32_t accumulator = den / 2;
        uint16_t next = 0;
        for (uint32_t i = 0; i < count; ++i) {
            accumulator += num;
            if (accumulator < den) {
                map[i] = 0xFFFF;
            } else {
                map[i] = next++;
                accumulator -= den;
            }
        }
        return map;
    };
    if (scaleYNum < scaleYDen)
        rowMap = buildMap(height, scaleYNum, scaleYDen);
    if (scaleXNum < scaleXDen)
        columnMap = buildMap(width, scaleXNum, scaleXDen);
    m_rowBuffer = new (std::nothrow) uint8_t[size_t(width) + 13];
    bool failed = true;
    if (m_rowBuffer)
        failed = format == kGif ? decodeGif() : decodeBmp();
    delete[] m_rowBuffer;
    m_rowBuffer = nullptr;
    delete[] rowMap;
    rowMap = nullptr;
    delete[] columnMap;
    columnMap = nullptr;
    return failed;
}

bool ImageDecoder::decodeGif() {
    const uint32_t clear = 1u << lzwMinCodeSize;
    const uint32_t endCode = clear + 1;
    uint32_t tableSize = 8192;
    uint16_t* prefix = nullptr;
    uint8_t* suffix = nullptr;
    uint8_t* stack = nullptr;
    while (true) {
        if (tableSize <= clear)
            return true;
        tableSize /= 2;
        prefix = new (std::nothrow) uint16_t[tableSize];
        suffix = new (std::nothrow) uint8_t[tableSize];
        stack = new (std::nothrow) uint8_t[tableSize + 1];
        if (prefix && suffix && stack)
            break;
        delete[] prefix;
        delete[] suffix;
        delete[] stack;
        prefix = nullptr;
        suffix = nullptr;
        stack = nullptr;
    }
    struct Release {
        uint16_t* p;
        uint8_t* s;
        uint8_t* k;
        ~Release() {
            delete[] p;
            delete[] s;
            delete[] k;
        }
    } release{prefix, suffix, stack};
    for (uint32_t i = 0; i < clear; ++i) {
        prefix[i] = 0xFFFF;
        suffix[i] = static_cast<uint8_t>(i);
    }

    uint64_t position = m_pixelOffset;
    if (position >= sourceLength)
        return true;
    uint32_t left = source[position++];
    if (left == 0)
        return false;
    if (position + left > sourceLength)
        return true;

    uint32_t codeSize = lzwMinCodeSize + 1;
    uint32_t limit = 1u << codeSize;
    uint32_t next = clear + 2;
    int32_t previous = -1;
    uint8_t previousFirst = 0;
    uint32_t bits = 0, bitCount = 0;
    uint8_t* row = m_rowBuffer + 4;
    uint32_t filled = 0;

    while (true) {
        while (bitCount < codeSize) {
            if (left == 0) {
                if (position >= sourceLength)
                    return true;
                left = source[position++];
                if (left == 0) {
                    emitRow(row, 0, static_cast<int32_t>(filled));
                    return false; // the block terminator: keep what was written
                }
                if (position + left > sourceLength)
                    return true;
            }
            bits |= uint32_t(source[position++]) << bitCount;
            bitCount += 8;
            --left;
        }
        const uint32_t code = bits & ((1u << codeSize) - 1);
        bits >>= codeSize;
        bitCount -= codeSize;

        if (code == clear) {
            codeSize = lzwMinCodeSize + 1;
            limit = 1u << codeSize;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == endCode) {
            emitRow(row, 0, static_cast<int32_t>(filled));
            return false;
        }
        uint32_t depth = 0;
        uint32_t walk;
        if (code < next) {
            walk = code;
        } else if (code == next && previous >= 0 && next < tableSize) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = previousFirst;
            walk = code;
        } else {
            return true; // a code no valid stream holds
        }
        while (walk >= clear) {
            if (depth >= tableSize || walk >= tableSize)
                return true;
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        const uint8_t first = static_cast<uint8_t>(walk);
        stack[depth++] = first;
        if (code < next && previous >= 0 && next < tableSize) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first;
            ++next;
        } else if (code == next) {
            ++next;
        }
        if (next >= limit && codeSize < 12) {
            ++codeSize;
            limit <<= 1;
        }
        previous = static_cast<int32_t>(code);
        previousFirst = first;
        // Pixel by pixel into the row, a row emitted at each width boundary.
        while (depth > 0) {
            row[filled++] = stack[--depth];
            if (filled == width) {
                emitRow(row, 0, width);
                advanceRow();
                filled = 0;
            }
        }
    }
}

bool ImageDecoder::decodeBmp() {
    if (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 4 && bitsPerPixel != 8)
        return true;
    if (compression != 0)
        return decodeBmpRle(m_rowBuffer);
    const uint64_t rowBytes = ((uint64_t(width) * bitsPerPixel + 31) / 32) * 4;
    const uint64_t available = sourceLength - m_pixelOffset;
    const uint64_t present = available / rowBytes;
    uint8_t* row = m_rowBuffer + 4;
    const uint32_t mask = (1u << bitsPerPixel) - 1;
    for (uint32_t r = 0; r < height; ++r) {
        const uint64_t stored = topDown ? r : uint64_t(height) - 1 - r;
        if (stored >= present)
            continue; // the data ends before this row
        const uint8_t* in = pixelData + stored * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t bit = x * bitsPerPixel;
            row[x] = static_cast<uint8_t>((in[bit / 8] >> (8 - bitsPerPixel - bit % 8)) & mask);
        }
        currentRow = static_cast<int32_t>(r);
        emitRow(row, 0, width);
    }
    return false;
}

bool ImageDecoder::decodeBmpRle(const uint8_t*) {
    const bool rle4 = compression == 2;
    currentRow = topDown ? 0 : height - 1;
    uint64_t position = m_pixelOffset;
    int64_t x = 0;
    uint8_t run[256];
    while (position < sourceLength) {
        if (position + 2 > sourceLength)
            return false;
        const uint32_t n = source[position];
        const uint32_t v = source[position + 1];
        position += 2;
        if (n > 0) {
            if (x + n > int64_t(width) + 3)
                return true;
            for (uint32_t i = 0; i < n; ++i)
                run[i] = rle4 ? static_cast<uint8_t>((i & 1) ? v & 0x0F : v >> 4)
                              : static_cast<uint8_t>(v);
            emitRow(run, static_cast<int32_t>(x), static_cast<int32_t>(n));
            x += n;
        } else if (v == 0) {
            advanceRow();
            x = 0;
        } else if (v == 1) {
            return false;
        } else if (v == 2) {
            if (position + 2 > sourceLength)
                return false;
            x += source[position];
            const int32_t dy = source[position + 1];
            position += 2;
            const int32_t moved = currentRow + (topDown ? dy : -dy);
            currentRow = moved < -1 ? -1 : moved > height ? height : moved;
        } else {
            const uint32_t bytes = rle4 ? (v + 1) / 2 : v;
            const uint32_t padded = (bytes + 1) & ~1u;
            if (position + padded > sourceLength)
                return false;
            if (x + v > int64_t(width) + 3)
                return true;
            for (uint32_t i = 0; i < v; ++i) {
                const uint8_t b = source[position + (rle4 ? i / 2 : i)];
                run[i] = rle4 ? static_cast<uint8_t>((i & 1) ? b & 0x0F : b >> 4) : b;
            }
            emitRow(run, static_cast<int32_t>(x), static_cast<int32_t>(v));
            x += v;
            position += bytes;
            if ((position - m_pixelOffset) & 1)
                ++position;
        }
    }
    return false;
}
