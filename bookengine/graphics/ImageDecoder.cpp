/*
 * Reads GIF, palette BMP and JPEG headers from memory and decodes the first GIF image or the BMP
 * into a caller's buffer of one-byte palette indexes; for JPEG it finds only the size and depth.
 * The order is open, then setOutputBuffer and an optional setScale, then decode, because open
 * resets all settings. Both decoders hand their rows to emitRow, which applies scaling, clipping
 * and the mask. The source bytes and the output buffer are borrowed and must outlive decode. Mind
 * the results: open, isSound and the probes return true on success, while setOutputBuffer,
 * setScale and the decode methods return true on failure.
 */
#include "bookengine/graphics/ImageDecoder.h"

#include <cstring>
#include <new>

namespace {

// Fields are built byte by byte, so neither alignment nor the host's byte order matters: 2C 01
// gives 300.
uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | (le16(p + 2) << 16);
}
uint32_t be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}

// The 14-byte file header and the 40-byte info header. The fixed fields probeBmp reads all lie
// within these 54 bytes.
constexpr uint32_t kBmpHeaders = 14 + 40;

} // namespace

ImageDecoder::~ImageDecoder() {
    delete[] m_rowMap;
    delete[] m_columnMap;
    delete[] m_rowBuffer;
}

void ImageDecoder::reset() {
    m_format = kNone;
    m_source = nullptr;
    m_sourceLength = 0;
    m_transparentIndex = kNoTransparency;
    m_paletteCount = 0;
    m_palette = nullptr;
    m_pixelData = nullptr;
    m_opened = m_hasImage = m_interlaced = m_topDown = false;
    m_lzwMinCodeSize = 0;
    m_width = m_height = 0;
    m_compression = 0;
    m_bitsPerPixel = 0;
    m_outputWidth = m_outputHeight = m_outputStride = 0;
    m_outputReady = false;
    m_scaleXNum = m_scaleXDen = m_scaleYNum = m_scaleYDen = 1;
    m_output = nullptr;
    // The clip starts wide open and decode narrows it to the output size. Its upper bounds are
    // exclusive.
    m_clipX0 = m_clipY0 = 0;
    m_clipX1 = m_clipY1 = 0x7FFF;
    m_currentRow = 0;
    m_interlacePhase = 0;
    m_pixelOffset = 0;
    m_mask = nullptr;
}

bool ImageDecoder::open(const uint8_t* bytes, uint32_t length, bool stopAtFirstImage) {
    reset();
    m_source = bytes;
    m_sourceLength = length;
    // The probes run in turn until one accepts, and each checks its format's leading bytes before
    // it sets anything.
    m_opened = probeGif(stopAtFirstImage) || probeBmp() || probeJpeg();
    return m_opened;
}

bool ImageDecoder::isSound() const {
    if (!m_opened && !m_hasImage)
        return false;
    // A JPEG has no palette or pixel pointer here; decode refuses it separately.
    if (m_format == kJpeg)
        return true;
    // Pixels are one byte, so a palette of more than 256 entries is refused. A GIF without any
    // colour table fails here too, as its palette stays null.
    return m_pixelData && m_palette && m_paletteCount >= 1 && m_paletteCount <= 256;
}

// Steps over a chain of sub-blocks, each a length byte and its data, up to the zero length: 02 AA
// BB 00 moves the position by 4. The position changes only on success, and the 64-bit counter
// cannot wrap near the end of a large source.
bool ImageDecoder::skipSubBlocks(uint32_t& position) const {
    uint64_t p = position;
    while (true) {
        if (p >= m_sourceLength)
            return false;
        const uint32_t n = m_source[p];
        p += 1;
        if (n == 0) {
            position = static_cast<uint32_t>(p);
            return true;
        }
        p += n;
    }
}

bool ImageDecoder::probeGif(bool stopAtFirstImage) {
    if (!m_source || m_sourceLength <= 13 || std::memcmp(m_source, "GIF", 3) != 0)
        return false;
    m_format = kGif;
    uint64_t position = 13;
    const uint8_t screenPacked = m_source[10];
    if (screenPacked & 0x80) {
        // The low three bits give the table size: 7 means 256 colours, or 768 bytes, so the blocks
        // start at 781.
        const uint32_t n = 2u << (screenPacked & 7);
        m_palette = m_source + 13;
        m_paletteCount = n;
        position = 13 + uint64_t(3) * n;
        if (position >= m_sourceLength)
            return false;
    }
    int64_t descriptor = -1;
    while (position < m_sourceLength) {
        const uint8_t block = m_source[position];
        if (block == 0x21) {
            if (position + 1 >= m_sourceLength)
                return false;
            // A graphic control block applies to the image after it, so only those before the
            // first image count. Its flags are at offset 3 and the transparent index at offset 6.
            if (m_source[position + 1] == 0xF9 && descriptor < 0 && position + 6 < m_sourceLength)
                m_transparentIndex =
                    (m_source[position + 3] & 1) ? m_source[position + 6] : kNoTransparency;
            uint32_t p = static_cast<uint32_t>(position + 2);
            if (!skipSubBlocks(p))
                return false;
            position = p;
        } else if (block == 0x2C) {
            if (position + 10 > m_sourceLength)
                return false;
            const uint8_t packed = m_source[position + 9];
            uint64_t p = position + 10;
            if (packed & 0x80) {
                const uint32_t n = 2u << (packed & 7);
                if (p + uint64_t(3) * n >= m_sourceLength)
                    return false;
                // The first image's own table replaces the global one; the tables of later images
                // are just stepped over.
                if (descriptor < 0) {
                    m_palette = m_source + p;
                    m_paletteCount = n;
                }
                p += uint64_t(3) * n;
            }
            if (p >= m_sourceLength)
                return false;
            if (descriptor < 0) {
                m_lzwMinCodeSize = m_source[p];
                // Codes are at most 12 bits: a larger start cannot be valid.
                if (m_lzwMinCodeSize < 1 || m_lzwMinCodeSize > 11)
                    return false;
                m_pixelData = m_source + p + 1;
                m_pixelOffset = static_cast<uint32_t>(p + 1);
                descriptor = static_cast<int64_t>(position);
                // Stopping here leaves the image data unchecked and m_hasImage false. A stream
                // that is cut short then shows up only in decodeGif.
                if (stopAtFirstImage)
                    break;
            }
            uint32_t q = static_cast<uint32_t>(p + 1);
            if (!skipSubBlocks(q))
                return false;
            m_hasImage = true;
            position = q;
        } else if (block == 0x3B) {
            if (!m_hasImage)
                return false;
            break;
        } else {
            // An unknown block is skipped like an extension. If that runs off the end, a complete
            // image already found is kept.
            uint32_t p = static_cast<uint32_t>(position + 2 > m_sourceLength ? m_sourceLength
                                                                             : position + 2);
            if (!skipSubBlocks(p)) {
                if (!m_hasImage)
                    return false;
                break;
            }
            position = p;
        }
    }
    // In a full scan the blocks must end with a trailer or an unreadable block; running exactly to
    // the end of the source is refused.
    if (descriptor < 0 || (position >= m_sourceLength && !stopAtFirstImage))
        return false;
    const uint8_t* d = m_source + descriptor;
    m_width = static_cast<uint16_t>(le16(d + 5));
    m_height = static_cast<uint16_t>(le16(d + 7));
    m_interlaced = (d[9] & 0x40) != 0;
    m_bitsPerPixel = 8;
    return true;
}

bool ImageDecoder::probeBmp() {
    if (!m_source || m_sourceLength < 2 || m_source[0] != 'B' || m_source[1] != 'M')
        return false;
    m_format = kBmp;
    if (m_sourceLength < kBmpHeaders)
        return false;
    const uint32_t offset = le32(m_source + 10);
    const int32_t w = static_cast<int32_t>(le32(m_source + 18));
    // The height is widened to 64 bits so that negating the smallest 32-bit value cannot overflow.
    const int64_t h = static_cast<int32_t>(le32(m_source + 22));
    const int64_t rows = h > 0 ? h : -h;
    if (w < 1 || w > 65535 || rows < 1 || rows > 65535)
        return false;
    m_compression = le32(m_source + 30);
    if (m_compression > 2)
        return false;
    m_bitsPerPixel = static_cast<uint16_t>(le16(m_source + 28));
    if (m_bitsPerPixel > 8)
        return false;
    m_width = static_cast<uint16_t>(w);
    m_height = static_cast<uint16_t>(rows);
    // A negative height means that the top row is stored first; otherwise the bottom row is.
    m_topDown = h <= 0;
    // The plane count, normally 1, carries the transparent index plus 2 when it is larger: 2 means
    // index 0 and 7 means index 5.
    const uint32_t planes = le16(m_source + 26);
    m_transparentIndex = planes <= 1 ? kNoTransparency : static_cast<uint16_t>(planes - 2);
    const uint64_t paletteStart = 14 + uint64_t(le32(m_source + 14));
    const uint32_t used = le32(m_source + 46);
    // A colour count of zero stands for the full palette: 8 bits give 256 entries of 4 bytes. The
    // 64-bit sums keep a huge count from wrapping past the check.
    const uint64_t count = used ? used : (uint64_t(1) << m_bitsPerPixel);
    if (paletteStart + 4 * count > m_sourceLength || offset > m_sourceLength)
        return false;
    m_palette = m_source + paletteStart;
    m_paletteCount = static_cast<uint32_t>(count);
    m_pixelData = m_source + offset;
    m_pixelOffset = offset;
    return true;
}

bool ImageDecoder::probeJpeg() {
    if (!m_source || m_sourceLength < 16 || m_source[0] != 0xFF || m_source[1] != 0xD8 ||
        m_source[2] != 0xFF || m_source[3] < 0xE0 || m_source[3] > 0xEF)
        return false;
    m_format = kJpeg;
    // A segment length counts its own two bytes but not the marker. With a first length of 16 the
    // next marker is at 20: 2 for the start marker, 2 for the segment's marker, 16 for the rest.
    uint64_t position = uint64_t(be16(m_source + 4)) + 4;
    while (position + 2 <= m_sourceLength) {
        if (m_source[position] != 0xFF)
            return false;
        const uint8_t marker = m_source[position + 1];
        // The size must come before the scan data, so a scan or end marker met first means
        // failure.
        if (marker == 0xD9 || marker == 0xDA || position + 4 > m_sourceLength)
            return false;
        const uint32_t length = be16(m_source + position + 2);
        if (position + 2 + length > m_sourceLength)
            return false;
        // Start-of-frame markers are C0 to CF except C4, C8 and CC, which have other uses in that
        // range.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // This length keeps the fields up to s[9] inside the segment, whose end was checked
            // above.
            if (length < 10)
                return false;
            const uint8_t* s = m_source + position;
            // The frame header stores the height before the width. The depth is 8 bits per
            // component, so 3 components give 24.
            m_height = static_cast<uint16_t>(be16(s + 5));
            m_width = static_cast<uint16_t>(be16(s + 7));
            m_bitsPerPixel = static_cast<uint16_t>(8 * s[9]);
            return true;
        }
        position += 2 + uint64_t(length);
    }
    return false;
}

// A stride of 0 means rows without a gap. The values are stored even on refusal, and m_outputReady
// is what keeps decode from using them. The caller must provide stride times height bytes, and as
// many for a mask, which shares the stride.
bool ImageDecoder::setOutputBuffer(uint16_t w, uint16_t h, uint16_t stride, uint8_t* buffer) {
    m_outputWidth = w;
    m_outputHeight = h;
    m_outputStride = stride ? stride : w;
    m_output = buffer;
    if (!buffer || w > m_outputStride) {
        m_outputReady = false;
        return true;
    }
    m_outputReady = true;
    return false;
}

bool ImageDecoder::setScale(uint16_t pictureWidth, uint16_t pictureHeight, uint16_t ow,
                            uint16_t oh) {
    // Scaling only shrinks. A refused call leaves the earlier ratio in force.
    if (pictureWidth == 0 || pictureHeight == 0 || ow > pictureWidth || oh > pictureHeight)
        return true;
    m_scaleXNum = ow;
    m_scaleXDen = pictureWidth;
    m_scaleYNum = oh;
    m_scaleYDen = pictureHeight;
    return false;
}

void ImageDecoder::emitRow(const uint8_t* pixels, int32_t firstColumn, int32_t count) {
    if (firstColumn < 0 || firstColumn >= m_width || count <= 0)
        return;
    // Cuts what lies past the right edge, as an RLE run may go up to 3 pixels beyond it.
    if (count > m_width - firstColumn)
        count = m_width - firstColumn;
    // Rows outside the picture (an RLE delta can move there) write nothing,
    // and are never looked up in the row map.
    if (m_currentRow < 0 || m_currentRow >= m_height)
        return;
    int32_t row = m_currentRow;
    if (m_rowMap) {
        // In both maps 0xFFFF marks a row or column that scaling drops. Other values are output
        // positions, so the clip tests below work in output coordinates.
        if (m_rowMap[row] == 0xFFFF)
            return;
        row = m_rowMap[row];
    }
    // The clip, which decode has limited to the output size, is what keeps the writes inside the
    // buffer.
    if (row < m_clipY0 || row >= m_clipY1)
        return;
    uint8_t* line = m_output + static_cast<size_t>(row) * m_outputStride;
    uint8_t* maskLine = m_mask ? m_mask + static_cast<size_t>(row) * m_outputStride : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        int32_t column = firstColumn + i;
        if (m_columnMap) {
            if (m_columnMap[column] == 0xFFFF)
                continue;
            column = m_columnMap[column];
        }
        if (column < m_clipX0 || column >= m_clipX1)
            continue;
        // Pixels of the transparent index are written like the rest. The mask gets 1 where a pixel
        // was written and is not cleared elsewhere, so the caller must prepare it.
        line[column] = pixels[i];
        if (maskLine)
            maskLine[column] = 1;
    }
}

void ImageDecoder::advanceRow() {
    if (m_format == kGif && m_interlaced) {
        static const int32_t start[4] = {0, 4, 2, 1};
        static const int32_t step[4] = {8, 8, 4, 2};
        // Interlaced rows come in four passes. A height of 5 gives the order 0, 4, 2, 1, 3.
        m_currentRow += step[m_interlacePhase & 3];
        // A loop, because a low picture can have empty passes: with height 1 the passes from 4, 2
        // and 1 are all skipped and the row ends at the height.
        while (m_currentRow >= m_height && m_interlacePhase < 4) {
            ++m_interlacePhase;
            m_currentRow = m_interlacePhase < 4 ? start[m_interlacePhase] : m_height;
        }
        return;
    }
    // Past either end the row stays just outside the picture.
    if (m_format == kBmp && m_compression != 0 && !m_topDown) {
        if (m_currentRow >= 0)
            --m_currentRow;
    } else if (m_currentRow < m_height) {
        ++m_currentRow;
    }
}

bool ImageDecoder::decode() {
    if (!isSound() || !m_outputReady || m_format == kJpeg || m_width == 0 || m_height == 0)
        return true;
    m_currentRow = 0;
    m_interlacePhase = 0;
    if (m_clipX0 < 0)
        m_clipX0 = 0;
    if (m_clipX1 > m_outputWidth)
        m_clipX1 = static_cast<int16_t>(m_outputWidth > 0x7FFF ? 0x7FFF : m_outputWidth);
    if (m_clipY0 < 0)
        m_clipY0 = 0;
    if (m_clipY1 > m_outputHeight)
        m_clipY1 = static_cast<int16_t>(m_outputHeight > 0x7FFF ? 0x7FFF : m_outputHeight);
    // A clip area with nothing in it counts as success: no pixel is due.
    if (m_clipX1 < 0 || m_clipX0 >= m_outputWidth || m_clipX0 >= m_clipX1 || m_clipY1 < 0 ||
        m_clipY0 >= m_outputHeight || m_clipY0 >= m_clipY1)
        return false;

    // Spreads the kept positions evenly, starting from half the divisor. For 4 rows at 1/2 the
    // accumulator starts at 1 and the map becomes 0, dropped, 1, dropped. As num does not exceed
    // den, each source position yields at most one output position.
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
    if (m_scaleYNum < m_scaleYDen)
        m_rowMap = buildMap(m_height, m_scaleYNum, m_scaleYDen);
    if (m_scaleXNum < m_scaleXDen)
        m_columnMap = buildMap(m_width, m_scaleXNum, m_scaleXDen);
    // Both decoders start their row 4 bytes in, which leaves 9 spare bytes behind it.
    m_rowBuffer = new (std::nothrow) uint8_t[size_t(m_width) + 13];
    bool failed = true;
    if (m_rowBuffer)
        failed = m_format == kGif ? decodeGif() : decodeBmp();
    // Everything is released on success and failure alike. The maps must be null again, as emitRow
    // takes a null map for "not scaled" and an old one would have another picture's length.
    delete[] m_rowBuffer;
    m_rowBuffer = nullptr;
    delete[] m_rowMap;
    m_rowMap = nullptr;
    delete[] m_columnMap;
    m_columnMap = nullptr;
    return failed;
}

bool ImageDecoder::decodeGif() {
    // With a minimum code size of 8, clear is 256, the end code 257 and the first free entry 258.
    const uint32_t clear = 1u << m_lzwMinCodeSize;
    const uint32_t endCode = clear + 1;
    uint32_t tableSize = 8192;
    uint16_t* prefix = nullptr;
    uint8_t* suffix = nullptr;
    uint8_t* stack = nullptr;
    while (true) {
        if (tableSize <= clear)
            return true;
        // The first try is 4096 entries, all that 12-bit codes can address. When memory is short
        // the size is halved, as long as the table still exceeds the root codes; a stream that
        // needs more entries than that then fails.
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
    // Frees the tables on each of the many returns below.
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
    // Codes below clear are pixel values themselves and end every chain.
    for (uint32_t i = 0; i < clear; ++i) {
        prefix[i] = 0xFFFF;
        suffix[i] = static_cast<uint8_t>(i);
    }

    uint64_t position = m_pixelOffset;
    if (position >= m_sourceLength)
        return true;
    uint32_t left = m_source[position++];
    if (left == 0)
        return false;
    // Once a sub-block is known to lie inside the source, its bytes are read without further
    // checks.
    if (position + left > m_sourceLength)
        return true;

    uint32_t codeSize = m_lzwMinCodeSize + 1;
    uint32_t limit = 1u << codeSize;
    uint32_t next = clear + 2;
    int32_t previous = -1;
    uint8_t previousFirst = 0;
    uint32_t bits = 0, bitCount = 0;
    uint8_t* row = m_rowBuffer + 4;
    uint32_t filled = 0;

    while (true) {
        // Codes are packed low bits first and may cross sub-blocks. At most 11 bits remain before
        // a byte is added, so 19 is the most the buffer holds.
        while (bitCount < codeSize) {
            if (left == 0) {
                if (position >= m_sourceLength)
                    return true;
                left = m_source[position++];
                if (left == 0) {
                    emitRow(row, 0, static_cast<int32_t>(filled));
                    return false; // the block terminator: keep what was written
                }
                if (position + left > m_sourceLength)
                    return true;
            }
            bits |= uint32_t(m_source[position++]) << bitCount;
            bitCount += 8;
            --left;
        }
        const uint32_t code = bits & ((1u << codeSize) - 1);
        bits >>= codeSize;
        bitCount -= codeSize;

        if (code == clear) {
            codeSize = m_lzwMinCodeSize + 1;
            limit = 1u << codeSize;
            // Old entries need no erasing, since next alone decides which codes are valid. With
            // previous at -1 the first code after a clear adds no entry.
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
            // The code names the entry about to be made: the previous string plus its own first
            // pixel. After a clear, codes 5 and 258 give 5, then 5 5, because entry 258 is built
            // here from 5 and 5.
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = previousFirst;
            walk = code;
        } else {
            return true; // a code no valid stream holds
        }
        // A chain yields its pixels last to first, so they are stacked and popped below. The check
        // bounds the depth, and the stack's extra element takes the root.
        while (walk >= clear) {
            if (depth >= tableSize || walk >= tableSize)
                return true;
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        const uint8_t first = static_cast<uint8_t>(walk);
        stack[depth++] = first;
        // Adds the previous string plus this string's first pixel. A full table takes no more
        // entries until the next clear.
        if (code < next && previous >= 0 && next < tableSize) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first;
            ++next;
        } else if (code == next) {
            ++next;
        }
        // The width grows as soon as next no longer fits: at 512 codes go from 9 to 10 bits. It
        // stays at 12.
        if (next >= limit && codeSize < 12) {
            ++codeSize;
            limit <<= 1;
        }
        previous = static_cast<int32_t>(code);
        previousFirst = first;
        // Pixel by pixel into the row, a row emitted at each width boundary.
        while (depth > 0) {
            row[filled++] = stack[--depth];
            // A string can span rows, so filled carries over between codes. Surplus rows are
            // dropped by emitRow.
            if (filled == m_width) {
                emitRow(row, 0, m_width);
                advanceRow();
                filled = 0;
            }
        }
    }
}

bool ImageDecoder::decodeBmp() {
    if (m_bitsPerPixel != 1 && m_bitsPerPixel != 2 && m_bitsPerPixel != 4 && m_bitsPerPixel != 8)
        return true;
    if (m_compression != 0)
        return decodeBmpRle(m_rowBuffer);
    // Rows are padded to 4 bytes: 10 pixels of 4 bits are 40 bits, which take 8 bytes.
    const uint64_t rowBytes = ((uint64_t(m_width) * m_bitsPerPixel + 31) / 32) * 4;
    const uint64_t available = m_sourceLength - m_pixelOffset;
    // Only whole rows count. Missing ones are skipped without failing; in a bottom-up picture
    // these are the top rows.
    const uint64_t present = available / rowBytes;
    uint8_t* row = m_rowBuffer + 4;
    const uint32_t mask = (1u << m_bitsPerPixel) - 1;
    for (uint32_t r = 0; r < m_height; ++r) {
        const uint64_t stored = m_topDown ? r : uint64_t(m_height) - 1 - r;
        if (stored >= present)
            continue; // the data ends before this row
        const uint8_t* in = m_pixelData + stored * rowBytes;
        for (uint32_t x = 0; x < m_width; ++x) {
            const uint32_t bit = x * m_bitsPerPixel;
            // The leftmost pixel sits in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
            // 0.
            row[x] = static_cast<uint8_t>((in[bit / 8] >> (8 - m_bitsPerPixel - bit % 8)) & mask);
        }
        m_currentRow = static_cast<int32_t>(r);
        emitRow(row, 0, m_width);
    }
    return false;
}

bool ImageDecoder::decodeBmpRle(const uint8_t*) {
    const bool rle4 = m_compression == 2;
    m_currentRow = m_topDown ? 0 : m_height - 1;
    uint64_t position = m_pixelOffset;
    int64_t x = 0;
    // Counts are single bytes, so 255 pixels is the most a run holds.
    uint8_t run[256];
    while (position < m_sourceLength) {
        if (position + 2 > m_sourceLength)
            return false;
        const uint32_t n = m_source[position];
        const uint32_t v = m_source[position + 1];
        position += 2;
        if (n > 0) {
            // Up to 3 pixels past the edge are tolerated and cut by emitRow: at width 10 a run may
            // end at 13 but not at 14.
            if (x + n > int64_t(m_width) + 3)
                return true;
            // In RLE4 the two halves of the byte alternate, high half first: a count of 3 with
            // 0x12 gives 1, 2, 1.
            for (uint32_t i = 0; i < n; ++i)
                run[i] = rle4 ? static_cast<uint8_t>((i & 1) ? v & 0x0F : v >> 4)
                              : static_cast<uint8_t>(v);
            emitRow(run, static_cast<int32_t>(x), static_cast<int32_t>(n));
            x += n;
        } else if (v == 0) {
            // A zero count makes the second byte a command: 0 ends the row, 1 the picture, 2 moves
            // the position, and 3 or more gives that many literal pixels.
            advanceRow();
            x = 0;
        } else if (v == 1) {
            return false;
        } else if (v == 2) {
            if (position + 2 > m_sourceLength)
                return false;
            x += m_source[position];
            const int32_t dy = m_source[position + 1];
            position += 2;
            const int32_t moved = m_currentRow + (m_topDown ? dy : -dy);
            // Held just outside the picture at either end, where emitRow writes nothing.
            m_currentRow = moved < -1 ? -1 : moved > m_height ? m_height : moved;
        } else {
            const uint32_t bytes = rle4 ? (v + 1) / 2 : v;
            // Literal data is padded to an even length: 5 pixels in RLE4 take 3 bytes, padded to
            // 4.
            const uint32_t padded = (bytes + 1) & ~1u;
            if (position + padded > m_sourceLength)
                return false;
            if (x + v > int64_t(m_width) + 3)
                return true;
            for (uint32_t i = 0; i < v; ++i) {
                const uint8_t b = m_source[position + (rle4 ? i / 2 : i)];
                run[i] = rle4 ? static_cast<uint8_t>((i & 1) ? b & 0x0F : b >> 4) : b;
            }
            emitRow(run, static_cast<int32_t>(x), static_cast<int32_t>(v));
            x += v;
            position += bytes;
            // All other codes take an even number of bytes, so an odd distance from the start of
            // the data means that a pad byte follows.
            if ((position - m_pixelOffset) & 1)
                ++position;
        }
    }
    // Data that ends without an end command still counts as success, and the rows written so far
    // stay.
    return false;
}
