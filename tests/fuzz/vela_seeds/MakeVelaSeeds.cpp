// Seeds for the vela_* fuzz targets, written by the fixture writers.
#include "tests/fixtures/vela/ByteWriter.h"
#include "tests/fixtures/vela/HuffCdicEncoder.h"
#include "tests/fixtures/vela/PalmDocCompressor.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>

using namespace fixtures;

namespace {

// Set by main before the first put, which builds its paths from it.
std::string g_root;

// Each target gets its own folder under g_root, made with its missing parents, so the corpus
// folder need not exist beforehand.
void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = std::filesystem::path(g_root) / target;
    std::filesystem::create_directories(folder);
    writeFile((folder / name).string(), bytes);
}

// Books made here differ only in compression and trailing flags; text, metadata and record size
// are the same for all.
VelaBookSpec smallBook(Compression compression, uint32_t flags) {
    VelaBookSpec spec;
    spec.title = "Seed";
    spec.authors = {"One", "Two"};
    spec.extraExth = {{201, exthNumber(1)}, {401, Bytes{50}}};
    spec.compression = compression;
    spec.trailingFlags = flags;
    spec.textRecordSize = 512;
    spec.huffWordCount = 40;
    spec.huffIndexBits = 8;
    // The space also ends the hex escape: an e right after AC would be taken as another hex digit.
    spec.text = generateProse(1300, 2) + "\xE2\x82\xAC end";
    return spec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    const VelaBookImage plain = buildVelaBook(smallBook(Compression::None, 3));
    const VelaBookImage palm = buildVelaBook(smallBook(Compression::PalmDoc, 1));
    const VelaBookImage huff = buildVelaBook(smallBook(Compression::HuffCdic, 3));

    put("vela_database", "plain-book", plain.file());
    put("vela_database", "palmdoc-book", palm.file());
    put("vela_database", "huff-book", huff.file());
    PalmDbImage empty;
    empty.name = "empty";
    put("vela_database", "empty", serializePalmDb(empty));
    PalmDbImage small;
    small.name = "small";
    small.records = {Bytes{'a'}, Bytes{}, Bytes{'b', 'c'}};
    put("vela_database", "three-records", serializePalmDb(small));

    put("vela_exth", "record0", plain.database.records[0]);
    put("vela_exth", "record0-huff", huff.database.records[0]);
    Bytes palmDocRecord0 = {'T', 2, 0, 0, 0, 0, 5, 0, 1, 16, 0, 0, 1, 0};
    put("vela_exth", "palmdoc", palmDocRecord0);

    put("vela_palmdoc", "prose", palmDocCompress(generateProse(4096, 4)));
    put("vela_palmdoc", "codes", Bytes{'a', 'b', 'c', 0x80, 0x1B, 0xC1, 0x03, 0x01, 0x80, 0xFF});

    {
        // text, HUFF, CDIC..., DATP of the HUFF book's first text record.
        ByteWriter w;
        std::vector<Bytes> records = {huff.database.records[1]};
        for (uint32_t i = 0; i < huff.huffCount; ++i)
            records.push_back(huff.database.records[huff.huffRecord + i]);
        records.push_back(huff.database.records[huff.datpRecord]);
        // The flag 1 marks the last record as DATP. The count includes that record and the text: a
        // huffCount of 2 gives 4, from which the target works back 4 - 1 - 1 = 2. It accepts
        // counts from 3 to 16.
        w.u8(1).u8(static_cast<uint32_t>(records.size()));
        for (const Bytes& record : records)
            w.be16(static_cast<uint32_t>(record.size()));
        for (const Bytes& record : records)
            w.bytes(record);
        put("vela_huff", "book-record", w.take());
    }

    {
        ByteWriter w;
        // The leading 3 repeats the trailing flags the plain book was built with, so number and
        // record agree.
        w.be32(3).bytes(plain.database.records[1]);
        put("vela_trailing", "flags3", w.take());
        ByteWriter mixed;
        // E2 82 AC is one three-byte character cut in two: the text ends after E2 82, and AC
        // follows as a separate byte.
        mixed.be32(1).text("x\xF0\x9F\x98\x80 \xC3\xA9\xE2\x82").u8(0xAC).u8(1);
        put("vela_trailing", "multibyte", mixed.take());
    }

    {
        // Whole book files with an audio and a video record after a
        // picture: the mode byte, the media index, two operations, the file.
        VelaBookSpec spec = smallBook(Compression::PalmDoc, 0);
        ByteWriter audio;
        // The number after the tag is where the media bytes start: 12 leaves 25 of the 37 bytes
        // here, and 8 leaves 15 of 23 in the video.
        audio.text("AUDI").be32(12).be32(0).text("sound bytes of the record");
        ByteWriter video;
        video.text("VIDE").be32(8).text("moving pictures");
        spec.images = {Bytes{0xFF, 0xD8, 0xFF, 0xD9}, audio.take(), video.take()};
        const Bytes book = buildVelaBook(spec).file();
        // Bit 0 of the mode says a whole file follows, bit 1 asks for video. Index 0 is the
        // picture, and 7 lies past the three images.
        for (const auto& [name, mode, index] :
             {std::tuple<const char*, uint32_t, uint32_t>{"book-audio", 1, 1},
              {"book-video", 3, 2},
              {"book-past-images", 1, 7}}) {
            ByteWriter w;
            w.u8(mode).u8(index).u8(2);
            // Reads up to 100 bytes, then seeks to 16 before the end. In the audio that is 25 - 16
            // = 9; in the 15-byte video it falls before the start, where the target still expects
            // a position from 0 to the length.
            w.u8(0).le32(100).u8(3).le32(0xFFFFFFF0u);
            w.bytes(book);
            put("vela_media_record", name, w.take());
        }
    }
    return 0;
}
