#pragma once
// Shared pieces of the book-engine fuzz targets: a failed check that stops
// the run, the input written to a scratch file of the process, and an
// in-memory record database made of the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bookengine/base/RecordDatabase.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

namespace fuzzsupport {

// "<memory folder>/<stem>-fuzz<extension>": one file a target and process
// (the folder is the process's own), so parallel fuzzing jobs do not share it.
inline std::string scratchPath(const char* stem, const char* extension) {
    return memoryFolder() + "/" + stem + "-fuzz" + extension;
}

// Replaces the file with the input; false when it cannot be opened.
inline bool writeInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return true;
}

// The path as the engine's wide file names take it (the paths are ASCII).
inline std::u16string widePath(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

// Records framed by a 2-byte big-endian length, each a heap buffer of
// exactly its size (so the sanitizer sees any read past a record), at most
// maxRecords of them; *rest is where the bytes after the last whole record
// begin. Null when no record was made.
inline std::unique_ptr<RecordDatabase> databaseOf(const uint8_t* data, size_t size,
                                                  uint32_t maxRecords, size_t* rest) {
    int32_t error = 0;
    std::unique_ptr<RecordDatabase> database(openRecordDatabase(nullptr, 0x97, 0, 0, &error));
    if (!database)
        return nullptr;
    size_t at = 0;
    uint32_t index = 0;
    while (at + 2 <= size && index < maxRecords) {
        size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        PdbRecord* record = database->insertRecord(index++, static_cast<uint32_t>(length));
        if (!record)
            return nullptr;
        if (length)
            record->write(0, data + at, static_cast<uint32_t>(length));
        database->releaseRecord(record);
        at += length;
    }
    if (rest)
        *rest = at;
    return index ? std::move(database) : nullptr;
}

} // namespace fuzzsupport
