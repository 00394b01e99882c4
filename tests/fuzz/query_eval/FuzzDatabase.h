#pragma once
// An in-memory record database made of the input: records framed by a
// 2-byte big-endian length, each a heap buffer of exactly its size; the
// bytes after the last whole record are left to the caller.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bookengine/vela/RecordDatabase.h"

namespace fuzzdb {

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
    *rest = at;
    return index ? std::move(database) : nullptr;
}

} // namespace fuzzdb
