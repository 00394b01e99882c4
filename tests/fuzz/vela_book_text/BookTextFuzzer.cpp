// A book made of the input read chunk by chunk, with the position mapping,
// break positions and the caches, from the mapping and from heap records of
// exactly their size.
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstdio>
#include <string>

namespace {

using fuzzsupport::check;

void readText(VelaBook& book) {
    const int32_t length = book.textLength();
    int32_t position = 0;
    volatile uint32_t sink = 0;
    for (uint32_t guard = 0; position < length && guard < 512; ++guard) {
        TextChunk chunk;
        if (!book.textChunkAt(position, &chunk, 0, 0)) {
            position += book.textRecordSize() ? book.textRecordSize() : 4096;
            continue;
        }
        check(chunk.start <= position);
        for (uint32_t i = 0; i < chunk.length; i += 97)
            sink = sink + chunk.text[i];
        const int32_t units = book.runStart(chunk.start, position, 0);
        book.runEnd(chunk.start, units, 0);
        const int32_t next = chunk.start + static_cast<int32_t>(chunk.textUnits);
        book.releaseTextChunk(chunk.number);
        position = next > position ? next : position + 1;
    }
    book.findBreakPosition(0, length, true);
    book.findBreakPosition(length / 3, length, false);
    check(book.rawCacheCount() <= VelaBook::kMaxIdleRawRecords);
    // The idle chunks kept, and the slots of the two held at once at most.
    check(book.chunkCacheCount() <= VelaBook::kMaxIdleChunks + 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    static const std::string path = fuzzsupport::scratchPath("vela-book-text", ".vela");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    const std::u16string wide = fuzzsupport::widePath(path);
    for (bool heap : {false, true}) {
        RecordDatabase* database = nullptr;
        if (heap) {
            EncodedString encoded(path.c_str());
            int32_t error = 0;
            database = openRecordDatabase(&encoded, 0x3 | (2u << 2), 0, 0, &error);
            if (!database)
                continue;
            database->discardChanges(); // never written back
        }
        VelaBook* book = nullptr;
        if (openVelaBook(&book, heap ? nullptr : wide.c_str(), &database) == 0 && book) {
            readText(*book);
            delete book;
        } else if (heap) {
            delete database;
        }
    }
    std::remove(path.c_str());
    return 0;
}
