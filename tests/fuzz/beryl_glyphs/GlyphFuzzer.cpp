// A "glyphs" record of the input in a book whose dictionary names the glyph
// tables: glyph sets, boxes and outlines, each outline drawn into rasters.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/CDrawImage.h"

#include <exception>
#include <string>
#include <vector>

namespace {

// Appends v as 7-bit groups, highest first, with the top bit set on all but the last byte: 300
// becomes 0x82 0x2C. The do loop gives zero its one byte.
void varint(std::string& out, uint32_t v) {
    std::string groups;
    do {
        groups.insert(groups.begin(), char(v & 0x7F));
        v >>= 7;
    } while (v);
    for (size_t i = 0; i + 1 < groups.size(); ++i)
        groups[i] = char(groups[i] | 0x80);
    // A number of several bytes whose top group is 0x7F would begin with 0xFF. A zero group in
    // front avoids that without changing the value: 16383 becomes 0x80 0xFF 0x7F.
    if (uint8_t(groups[0]) == 0xFF)
        groups.insert(groups.begin(), char(0x80));
    out += groups;
}

void string(std::string& out, const std::string& s) {
    varint(out, uint32_t(s.size()));
    out += s;
}

// "dict" record 0 and "glyphs" record 0 (the input).
std::vector<uint8_t> container(const uint8_t* data, size_t size) {
    std::string dict;
    // A name's place in this list is its dictionary index, and the count written below must equal
    // the number of names.
    const char* names[] = {"", "glyph", "vtx", "len", "w", "h", "dpi", "use", "x", "y", "n"};
    varint(dict, 11);
    for (const char* n : names)
        string(dict, n);
    std::string body, header = "BYL0";
    varint(header, 2);
    header += 'c';
    string(header, "dict");
    varint(header, 1);
    // Offset, then length. Offsets count from the first byte after the 'd' mark and point at the
    // name written before the record; the length covers the record's data alone.
    varint(header, 0);
    varint(header, uint32_t(dict.size()));
    varint(header, 0);
    string(body, "dict");
    varint(body, 0);
    body += dict;
    header += 'c';
    string(header, "glyphs");
    varint(header, 1);
    // Must be taken before the glyphs part is appended, while body holds just the dict part: 5
    // bytes of name, 1 of number and 34 of data, so the offset is 40.
    varint(header, uint32_t(body.size()));
    varint(header, uint32_t(size));
    varint(header, 0);
    string(body, "glyphs");
    varint(body, 0);
    body.append(reinterpret_cast<const char*>(data), size);
    header += 'd';
    header += body;
    return std::vector<uint8_t>(header.begin(), header.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BylReader::setLogLevel(0);
    std::vector<uint8_t> bytes = container(data, size);
    BinXML::MemoryStream file(bytes.data(), bytes.size());
    try {
        BylReader::BYLBook book(file);
        book.LoadDetails();
        CDraw::RasterImage grey(24, 24, 1, CDraw::Color{255, 255, 255});
        CDraw::RasterImage rgb(16, 16, 3, CDraw::Color{});
        // Ids run from one below zero to 39, whatever the record holds. A throw while drawing
        // costs only that glyph, but one from glyphBox, outside the inner try, ends the whole run
        // over the book.
        for (int32_t id = -1; id < 40; ++id) {
            (void)book.glyphBox(id);
            try {
                auto img = book.glyphImage(id, 0);
                if (!img)
                    continue;
                img->image->setColor({10, 20, 30});
                // Coordinates here are in 64ths of a pixel, matching the 6 passed last, and start
                // one pixel left of the raster to exercise clipping; the next call uses whole
                // pixels with 0.
                img->image->draw(grey, Rect(-64, 0, 24 * 64, 24 * 64), 6);
                img->image->draw(rgb, Rect(4, 4, 8, 8), 0);
            } catch (const std::exception&) {
            }
        }
        (void)book.cacheStatistics();
        book.releaseChunks(false);
        book.releaseChunks(true);
    } catch (const std::exception&) {
    }
    return 0;
}
