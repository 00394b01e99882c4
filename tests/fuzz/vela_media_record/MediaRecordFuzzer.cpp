// An audio or video record of a VELA book, opened through the book file and
// read and positioned as a player does.
//   byte 0: bit 0 set: the rest after the operations is the whole book
//           file; clear: it is the media record, put as the second image
//           record of a small book written here. Bit 1: a video record
//           ("VIDE") is asked for, else audio ("AUDI").
//   byte 1: the media index asked for (0 is the first image record).
//   byte 2: the number of operations (at most 16), then 5 bytes each: the
//           kind (read, seek from the start, the offset or the end, tell)
//           and a 32-bit little-endian argument.
// Reads never pass the record's end, positions stay within its length, and
// in a written book the bytes read are the record's own from its media
// offset on. The file lives in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bookengine/base/BigEndian.h"
#include "bookengine/vela/VelaMediaRecord.h"
#include "tests/fixtures/vela/VelaBookWriter.h"
#include "tests/fuzz/support/FuzzFile.h"

namespace {

using fuzzsupport::check;

struct Operation {
    uint8_t kind;
    int32_t argument;
};

fixtures::Bytes bookWith(const uint8_t* record, size_t size) {
    fixtures::VelaBookSpec spec;
    spec.text = "<html><body><p>Sound.</p></body></html>";
    spec.textRecordSize = 512;
    spec.images = {fixtures::Bytes{0xFF, 0xD8, 0xFF, 0xD9}, fixtures::Bytes(record, record + size)};
    return fixtures::buildVelaBook(spec).file();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (64u << 10))
        return 0;
    const bool wholeFile = data[0] & 1;
    const bool video = data[0] & 2;
    const int32_t index = wholeFile ? data[1] : data[1] % 3;
    size_t at = 3;
    std::vector<Operation> operations;
    for (unsigned n = std::min<unsigned>(data[2], 16); n > 0 && at + 5 <= size; --n, at += 5) {
        uint32_t argument = 0;
        std::memcpy(&argument, data + at + 1, 4);
        operations.push_back({data[at], static_cast<int32_t>(argument)});
    }
    const uint8_t* rest = data + at;
    const size_t restSize = size - at;

    static const std::string path = fuzzsupport::scratchPath("vela-media", ".vela");
    const fixtures::Bytes file =
        wholeFile ? fixtures::Bytes(rest, rest + restSize) : bookWith(rest, restSize);
    if (!fuzzsupport::writeInput(path, file.data(), file.size()))
        return 0;
    const std::u16string wide = fuzzsupport::widePath(path);
    std::unique_ptr<VelaMediaRecord> media(
        openVelaMediaRecord(wide.c_str(), index, video ? "VIDE" : "AUDI"));
    // In a written book the asked record is the input's when its index is 1.
    const bool known = !wholeFile && index == 1;
    if (!media) {
        if (known && restSize >= 8 && std::memcmp(rest, video ? "VIDE" : "AUDI", 4) == 0)
            check(readBigEndian32(rest + 4) > restSize);
        return 0;
    }
    const int64_t length = media->length();
    check(length >= 0);
    uint32_t start = 0;
    if (known) {
        start = readBigEndian32(rest + 4);
        check(start <= restSize && length == static_cast<int64_t>(restSize - start));
    }
    std::vector<uint8_t> buffer(4096 + 16);
    for (const Operation& operation : operations) {
        const int64_t before = media->tell();
        switch (operation.kind % 5) {
        case 0: {
            const int32_t count = operation.argument % 4097;
            const int32_t offset = (operation.argument >> 16) & 15;
            const int32_t got = media->read(buffer.data(), offset, count);
            const int64_t expected =
                count <= 0 ? 0 : std::min<int64_t>(count, std::max<int64_t>(0, length - before));
            check(got == expected && media->tell() == before + got);
            if (known && got > 0)
                check(std::memcmp(buffer.data() + offset, rest + start + before, got) == 0);
            break;
        }
        case 1:
        case 2:
        case 3:
            media->seek(operation.argument, operation.kind % 5 - 1);
            break;
        default:
            media->seek(operation.argument, operation.argument & 7);
            break;
        }
        check(media->tell() >= 0 && media->tell() <= length);
    }
    return 0;
}
