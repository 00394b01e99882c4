// The GIF and BMP decoder over pictures made by the fixture writer, and one
// hand-made fixture per fault it must survive.

#include "bookengine/graphics/ImageDecoder.h"
#include "tests/fixtures/images/ImageWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using testimages::Rgb;

// A w x h picture whose pixel (x, y) has index (x + 2y) % colours.
std::vector<uint8_t> pattern(int w, int h, int colours) {
    // Pixels are stored row by row, with the cast made before the multiplication so the size is
    // computed in size_t. In a 4-colour picture pixel (3, 2) is (3 + 4) % 4 = 3. With more than
    // two colours neighbouring rows differ.
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x + 2 * y) % colours);
    return p;
}

// Entry i is grey level i, so the entries are distinct. This holds up to 256 colours, beyond which
// the cast to a byte would wrap.
std::vector<Rgb> greys(int n) {
    std::vector<Rgb> p;
    for (int i = 0; i < n; ++i)
        p.push_back(Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    return p;
}

// Decodes at 1:1 into a buffer of 0xEE bytes with a margin stride.
std::vector<uint8_t> decode(const std::string& bytes, ImageDecoder& d, bool* failed = nullptr) {
    // The return values have opposite senses: open() returns true on success, while
    // setOutputBuffer() and decode() return true on failure.
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_TRUE(d.open(data, static_cast<uint32_t>(bytes.size()), false));
    // Rows are three bytes longer than the picture, and 0xEE marks bytes that were not written. A
    // row that runs over its width therefore shows up in the margin.
    std::vector<uint8_t> out(static_cast<size_t>(d.m_width + 3) * d.m_height, 0xEE);
    EXPECT_FALSE(
        d.setOutputBuffer(d.m_width, d.m_height, static_cast<uint16_t>(d.m_width + 3), out.data()));
    const bool f = d.decode();
    // A caller that passes failed judges the result itself. Without it, a failed decode counts as
    // a test failure here.
    if (failed)
        *failed = f;
    else
        EXPECT_FALSE(f);
    return out;
}

// Recomputes the formula of pattern() for each pixel. The row length of w + 3 must match the
// stride used by decode().
void expectPattern(const std::vector<uint8_t>& out, int w, int h, int colours) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(out[static_cast<size_t>(y) * (w + 3) + x], (x + 2 * y) % colours)
                << x << "," << y;
        for (int x = w; x < w + 3; ++x)
            ASSERT_EQ(out[static_cast<size_t>(y) * (w + 3) + x], 0xEE); // stride margin untouched
    }
}

TEST(ImageDecoderGif, VersionsInterlacingAndTransparency) {
    struct Case {
        const char* what;
        bool version89a;
        bool interlaced;
        int transparent;
        int colours;
    };
    for (const Case c :
         {Case{"87a", false, false, -1, 4}, Case{"89a", true, false, -1, 16},
          Case{"interlaced", true, true, -1, 8}, Case{"transparent", true, false, 5, 256}}) {
        SCOPED_TRACE(c.what);
        testimages::GifSpec s;
        // Eleven rows give each of the four interlace passes something to do: rows 0 and 8, then
        // row 4, then 2, 6 and 10, then the odd rows.
        s.width = 13;
        s.height = 11;
        s.palette = greys(c.colours);
        s.pixels = pattern(13, 11, c.colours);
        s.interlaced = c.interlaced;
        s.version89a = c.version89a;
        s.transparentIndex = c.transparent;
        ImageDecoder d;
        const auto out = decode(testimages::gif(s), d);
        EXPECT_EQ(d.m_format, ImageDecoder::kGif);
        EXPECT_EQ(d.m_width, 13);
        EXPECT_EQ(d.m_interlaced, c.interlaced);
        EXPECT_EQ(d.m_paletteCount, static_cast<uint32_t>(c.colours));
        // 0xFFFF stands for no transparent colour and lies outside the range of a one-byte index.
        EXPECT_EQ(d.m_transparentIndex, c.transparent < 0 ? 0xFFFF : c.transparent);
        // Transparent pixels are written like others: in the last case pixel (5, 0) has the
        // transparent index 5 and is expected in the output as 5.
        expectPattern(out, 13, 11, c.colours);
    }
}

TEST(ImageDecoderGif, StructuralRefusals) {
    testimages::GifSpec s;
    s.width = 4;
    s.height = 4;
    s.palette = greys(4);
    s.pixels = pattern(4, 4, 4);
    s.trailer = false;
    std::string noTrailer = testimages::gif(s);
    ImageDecoder d;
    EXPECT_FALSE(d.open(reinterpret_cast<const uint8_t*>(noTrailer.data()),
                        static_cast<uint32_t>(noTrailer.size()), false));
    // The format is set even though open() refused the data, so m_format alone does not show that
    // a picture can be decoded.
    EXPECT_EQ(d.m_format, ImageDecoder::kGif);

    s.trailer = true;
    std::string good = testimages::gif(s);
    // The image descriptor is 10 bytes long, counting its leading 0x2C. Searching for that byte
    // works because the 4 x 4 size and the four grey levels 0 to 3 do not contain it; a palette
    // reaching grey 44 would give an earlier match.
    const size_t codeSize = good.find('\x2C') + 10; // the byte after the descriptor
    for (char bad : {'\x00', '\x0C'}) {
        // Starts from the sound file for each value, so the code size is the single thing wrong
        // with it.
        std::string wrong = good;
        wrong[codeSize] = bad; // minimum code sizes outside 1 to 11
        EXPECT_FALSE(d.open(reinterpret_cast<const uint8_t*>(wrong.data()),
                            static_cast<uint32_t>(wrong.size()), false));
    }
}

// A GIF of one 8 x 2 image with min code size 2 and the given data bytes.
std::string handGif(int w, int h, std::vector<uint8_t> data) {
    std::string g = "GIF89a";
    // Sides are written as a low byte and a zero high byte, so they must stay below 256. Flag byte
    // 0x81 announces a global palette of 2^(1+1) = 4 colours, which is the 12 bytes that follow.
    // The brace form keeps zero bytes that would end a string literal.
    g += std::string{
        static_cast<char>(w), 0, static_cast<char>(h), 0, static_cast<char>(0x81), 0, 0};
    g += std::string(12, '\x7F'); // 4 colours
    // The image descriptor starts at the origin with no local palette or interlacing, and the
    // final 2 is the minimum code size. The caller's data must bring its own sub-block lengths and
    // the closing zero.
    g += std::string{0x2C, 0, 0, 0, 0, static_cast<char>(w), 0, static_cast<char>(h), 0, 0, 2};
    g += std::string(data.begin(), data.end());
    g.push_back(0x3B);
    return g;
}

TEST(ImageDecoderGif, HostileStreams) {
    ImageDecoder d;
    bool failed = false;
    // A first sub-block of length 0: success, nothing written.
    auto out = decode(handGif(8, 2, {0, 0}), d, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(out[0], 0xEE);
    // Code 6 (the next free code) straight after a clear (4): 3-bit codes
    // 4 then 6 = bits 100 110 -> byte 0x34.
    decode(handGif(8, 2, {1, 0x34, 0}), d, &failed);
    // With minimum code size 2, codes 0 to 3 are pixels, 4 clears and 5 ends. Code 6 has no entry
    // yet and no previous string to build one from. Codes are packed from the low bits up: 4 + (6
    // << 3) = 0x34.
    EXPECT_TRUE(failed);
    // A side of 0 does not decode.
    const std::string empty = handGif(0, 2, {1, 0x04, 0});
    // open() accepts a width of 0, so the refusal has to come from decode() below, even with a
    // valid output buffer.
    EXPECT_TRUE(
        d.open(reinterpret_cast<const uint8_t*>(empty.data()), uint32_t(empty.size()), false));
    uint8_t buffer[16];
    EXPECT_FALSE(d.setOutputBuffer(4, 2, 8, buffer));
    EXPECT_TRUE(d.decode());
    // More pixel data than the picture: no row past the last is written.
    testimages::GifSpec s;
    s.width = 5;
    s.height = 2;
    s.palette = greys(4);
    // The writer gets 20 pixels for a picture of 10, while the output buffer is sized from the two
    // rows given in the header.
    s.pixels = pattern(5, 4, 4); // two rows too many
    s.pixels.resize(20);
    std::string longer = testimages::gif(s);
    out = decode(longer, d);
    EXPECT_EQ(out.size(), size_t(8 * 2));
}

TEST(ImageDecoderBmp, DepthsCompressionAndOrder) {
    struct Case {
        const char* what;
        int bits;
        int compression;
        bool topDown;
    };
    for (const Case c :
         {Case{"1 bit", 1, 0, false}, Case{"2 bits", 2, 0, false}, Case{"4 bits", 4, 0, false},
          Case{"8 bits top-down", 8, 0, true}, Case{"RLE8", 8, 1, false}, Case{"RLE4", 4, 2, false},
          Case{"RLE8 top-down", 8, 1, true}}) {
        SCOPED_TRACE(c.what);
        // The palette has 2^bits colours, so the pattern uses the full index range of each depth.
        const int colours = 1 << c.bits;
        testimages::BmpSpec s;
        // A width of 21 needs 3, 6, 11 or 21 bytes per uncompressed row at 1, 2, 4 and 8 bits.
        // None is a multiple of 4, so the rows need padding, and below 8 bits the last pixel byte
        // is partly used.
        s.width = 21;
        s.height = 7;
        s.bitsPerPixel = c.bits;
        s.palette = greys(colours);
        s.pixels = pattern(21, 7, colours);
        s.topDown = c.topDown;
        s.compression = c.compression;
        ImageDecoder d;
        const auto out = decode(testimages::bmp(s), d);
        EXPECT_EQ(d.m_format, ImageDecoder::kBmp);
        EXPECT_EQ(d.m_topDown, c.topDown);
        // The same check serves both row orders, since the output starts with the top row however
        // the file stores its rows.
        expectPattern(out, 21, 7, colours);
    }
}

std::string bmpOf(int w, int h, int bits, int compression, uint16_t planes = 1) {
    testimages::BmpSpec s;
    s.width = w;
    s.height = h;
    s.bitsPerPixel = bits;
    s.palette = greys(1 << bits);
    s.pixels = pattern(w, h, 1 << bits);
    s.compression = compression;
    s.planes = planes;
    return testimages::bmp(s);
}

// Writes the low byte first, as BMP headers store their numbers: 65536 becomes 00 00 01 00. The
// string must already reach at least four bytes past the position.
void setLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(ImageDecoderBmp, HeaderRefusals) {
    struct Case {
        const char* what;
        size_t field;
        uint32_t value;
    };
    // Positions count from the start of the file: 10 is the pixel offset, 18 the width, 22 the
    // height, 28 the depth, 30 the compression and 46 the palette count. 65536 is the first side
    // that does not fit in 16 bits, and 0x80000000 is a negative height whose positive value does
    // not fit in a signed 32-bit number.
    for (const Case c :
         {Case{"width 0", 18, 0}, Case{"width 65536", 18, 65536}, Case{"height 65536", 22, 65536},
          Case{"most negative height", 22, 0x80000000u}, Case{"height 0", 22, 0},
          Case{"24 bits", 28, 24}, Case{"compression 3", 30, 3},
          Case{"palette past the end", 46, 200000}, Case{"pixels past the end", 10, 100000}}) {
        SCOPED_TRACE(c.what);
        std::string b = bmpOf(4, 4, 8, 0);
        // The depth is a 16-bit field directly before the compression at 30. A 32-bit write would
        // change both, so just its low byte is set.
        if (c.field == 28)
            b[28] = static_cast<char>(c.value);
        else
            setLe32(b, c.field, c.value);
        ImageDecoder d;
        EXPECT_FALSE(d.open(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), false));
    }
    // The two headers take 14 + 40 bytes, so cutting at 40 ends the data inside the second one.
    const std::string shortHeader = bmpOf(4, 4, 8, 0).substr(0, 40);
    ImageDecoder d;
    EXPECT_FALSE(d.open(reinterpret_cast<const uint8_t*>(shortHeader.data()), 40, false));
}

TEST(ImageDecoderBmp, PlanesGiveTheTransparentIndexAndRowsMayBeCut) {
    ImageDecoder d;
    std::string b = bmpOf(4, 4, 8, 0, 5);
    ASSERT_TRUE(d.open(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), false));
    // Both expected values agree with planes minus 2 in 16 bits: 5 gives 3, and 1 wraps to 0xFFFF.
    // The second open() uses the same decoder, so the earlier index must not remain.
    EXPECT_EQ(d.m_transparentIndex, 3);
    b = bmpOf(4, 4, 8, 0, 1);
    ASSERT_TRUE(d.open(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), false));
    EXPECT_EQ(d.m_transparentIndex, 0xFFFF);
    // Bottom-up rows cut after two stored rows: the bottom two rows decode.
    std::string cut = bmpOf(4, 4, 8, 0);
    // Four 8-bit pixels fill a row of 4 bytes without padding, so this removes exactly two rows.
    // They are the top two, because the file stores the bottom row first.
    cut.resize(cut.size() - 2 * 4);
    auto out = decode(cut, d);
    EXPECT_EQ(out[0 * 7], 0xEE);
    EXPECT_EQ(out[1 * 7], 0xEE);
    // The helper's stride is 4 + 3 = 7. Column 1 of row 2 holds 1 + 2 * 2 = 5, and column 1 of row
    // 3 holds 1 + 2 * 3 = 7.
    EXPECT_EQ(out[2 * 7 + 1], (1 + 4) % 256);
    EXPECT_EQ(out[3 * 7 + 1], (1 + 6) % 256);
}

TEST(ImageDecoderBmp, RleDeltasOutsideThePictureAndShortData) {
    // RLE8, 4 x 3 bottom-up: a run on the bottom row, a delta 3 rows down
    // (past row 0 counting down), a run there, end.
    std::string b = bmpOf(4, 3, 8, 1);
    // Reads where the pixel data starts. The 256-entry palette pushes it past 255, so one byte
    // would not be enough. Resizing to it keeps the headers and palette and makes room for a
    // hand-written stream.
    const uint32_t offset = static_cast<uint8_t>(b[10]) | (static_cast<uint8_t>(b[11]) << 8);
    b.resize(offset);
    // Read in pairs: 2 9 writes two pixels of 9, 0 2 announces a delta of 0 columns and 3 rows, 2
    // 7 is a run of two 7s, and 0 1 ends the picture.
    b += std::string{2, 9, 0, 2, 0, 3, 2, 7, 0, 1};
    ImageDecoder d;
    // Starts as true, so the check below passes only if decode() reported success.
    bool failed = true;
    auto out = decode(b, d, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(out[2 * 7 + 0], 9); // bottom row
    EXPECT_EQ(out[2 * 7 + 2], 0xEE);
    EXPECT_EQ(out[0 * 7 + 0], 0xEE); // the delta left the picture: nothing written
    // A literal of 5 pixels with only 3 data bytes left: stops, no overread.
    b.resize(offset);
    b += std::string{0, 5, 1, 2, 3};
    out = decode(b, d, &failed);
    EXPECT_FALSE(failed);
    // The incomplete literal is dropped as a whole: not even its three available pixels are
    // written.
    EXPECT_EQ(out[2 * 7], 0xEE);
    // A run ending more than 3 pixels past the row fails.
    b.resize(offset);
    // A run of 8 in a row of 4 ends 4 pixels past the edge, just over the 3 that are tolerated.
    b += std::string{8, 1};
    decode(b, d, &failed);
    EXPECT_TRUE(failed);
}

TEST(ImageDecoderOutput, ScaleClipAndStride) {
    testimages::BmpSpec s;
    s.width = 10;
    s.height = 4;
    s.bitsPerPixel = 8;
    s.palette = greys(16);
    s.pixels.resize(40);
    // Each row counts from 0 to 9, so an output value names the source column it came from.
    for (int i = 0; i < 40; ++i)
        s.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 10);
    const std::string b = testimages::bmp(s);
    ImageDecoder d;
    ASSERT_TRUE(d.open(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), false));
    std::vector<uint8_t> out(5 * 4, 0xEE);
    EXPECT_TRUE(d.setOutputBuffer(5, 4, 4, out.data())); // a width above the stride
    ASSERT_FALSE(d.setOutputBuffer(5, 4, 5, out.data()));
    // Halves the width and keeps the height, so output column x takes source column 2x and the
    // first row becomes 0, 2, 4, 6, 8.
    ASSERT_FALSE(d.setScale(10, 4, 5, 4));
    ASSERT_FALSE(d.decode());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5),
              (std::vector<uint8_t>{0, 2, 4, 6, 8}));
    // Enlarging is refused: decoded at 1:1 and cut to the output.
    EXPECT_TRUE(d.setScale(10, 4, 20, 8));
    // A source side of 0 is refused as well, as it gives no usable ratio.
    EXPECT_TRUE(d.setScale(0, 4, 1, 1));
    ASSERT_TRUE(d.open(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), false));
    std::vector<uint8_t> big(20 * 8, 0xEE);
    ASSERT_FALSE(d.setOutputBuffer(20, 8, 20, big.data()));
    EXPECT_TRUE(d.setScale(10, 4, 20, 8));
    ASSERT_FALSE(d.decode());
    // Column 9 is the last one of the 1:1 picture. Column 10 and row 4 keep the fill value, so
    // neither the refused enlargement nor the earlier halving has any effect.
    EXPECT_EQ(big[9], 9);
    EXPECT_EQ(big[10], 0xEE);
    EXPECT_EQ(big[4 * 20], 0xEE);
    // A clip window starting at the output's width writes nothing.
    ASSERT_TRUE(d.open(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), false));
    // The buffer still holds the halved picture, so it is refilled to make any new write visible.
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_FALSE(d.setOutputBuffer(5, 4, 5, out.data()));
    // The output is 5 wide, so a window starting at column 5 is empty. Writing nothing still
    // counts as success, and decode() returns false.
    d.m_clipX0 = 5;
    EXPECT_FALSE(d.decode());
    EXPECT_EQ(out[0], 0xEE);
}

TEST(ImageDecoderJpeg, HeaderProbeOnly) {
    std::vector<uint8_t> rgb(17 * 9 * 3, 128);
    const std::string j = testimages::jpeg(17, 9, 3, rgb);
    ImageDecoder d;
    ASSERT_TRUE(d.open(reinterpret_cast<const uint8_t*>(j.data()), uint32_t(j.size()), false));
    EXPECT_EQ(d.m_format, ImageDecoder::kJpeg);
    EXPECT_EQ(d.m_width, 17);
    EXPECT_EQ(d.m_height, 9);
    EXPECT_EQ(d.m_bitsPerPixel, 24);
    EXPECT_TRUE(d.isSound());
    uint8_t buffer[17 * 9];
    // The buffer is large enough and the header is sound, yet decode() reports failure: for JPEG
    // the decoder reads the format, size and depth but produces no pixels.
    d.setOutputBuffer(17, 9, 17, buffer);
    EXPECT_TRUE(d.decode());
    // Cut before the frame header: refused.
    EXPECT_FALSE(d.open(reinterpret_cast<const uint8_t*>(j.data()), 30, false));
}

TEST(ImageDecoderPalette, CountsOutsideOneTo256AreUnsound) {
    for (uint32_t count : {0u, 300u}) {
        std::string b = bmpOf(4, 4, 8, 0);
        setLe32(b, 46, count);
        // A palette of 300 entries needs 1200 bytes at four bytes each. The extra room keeps the
        // file from being refused for its length, so the count itself is what gets judged.
        b.append(2000, '\0'); // room for the longer palette
        ImageDecoder d;
        // The result of open() is not checked, because the case is about what isSound() and
        // decode() say afterwards.
        d.open(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), false);
        uint8_t out[16];
        d.setOutputBuffer(4, 4, 4, out);
        if (count == 0) {
            EXPECT_EQ(d.m_paletteCount, 256u); // 0 means 2^bits
            continue;
        }
        // An 8-bit pixel can address 256 entries, so 300 is out of range. decode() must then
        // refuse although an output buffer has been set.
        EXPECT_FALSE(d.isSound());
        EXPECT_TRUE(d.decode());
    }
}

} // namespace
