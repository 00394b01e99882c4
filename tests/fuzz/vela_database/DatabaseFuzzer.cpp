// A record database file opened from the input on every path: mapped,
// loaded whole (writable, never saved) and read on demand.
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/PdbFile.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Win32File.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

using fuzzsupport::check;

// Takes each record through fetch, size, info and partial read without stopping when one of them
// fails, so a damaged entry does not hide those after it. The database stays the caller's to
// delete.
void walk(RecordDatabase* database, uint64_t fileSize) {
    const uint32_t count = database->recordCount();
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        PdbRecord* record = database->fetchRecord(i);
        uint32_t size = 0;
        const bool sized = database->recordSize(i, &size);
        if (record) {
            check(record->size() <= fileSize);
            // recordSize may fail on its own; when it does give a size, that must equal the
            // fetched record's.
            check(!sized || size == record->size());
            volatile uint8_t sink = 0;
            // A 130-byte record is read at offsets 0, 61 and 122, an empty one not at all.
            for (uint32_t k = 0; k < record->size(); k += 61)
                sink = sink + record->data()[k];
            sum += record->size();
            database->releaseRecord(record);
        }
        uint8_t attributes = 0;
        uint32_t id = 0;
        database->recordInfo(i, &attributes, &id);
        uint8_t bytes[16];
        database->readRecordBytes(i, 0, sizeof bytes, bytes);
    }
    uint64_t total = 0;
    database->totalRecordSize(0, count, &total);
    uint32_t index = 0;
    database->findRecordByUniqueId(2, &index);
    check(database->nameLength() <= 32);
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzsupport::scratchPath("vela-database", ".pdb");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    EncodedString encoded(path.c_str());

    const uint32_t readFlags = 0x1 | (2u << 2);
    const uint32_t writeFlags = 0x3 | (2u << 2);
    // Starts as neither success nor an accepted failure, so the check after the first open also
    // proves that the open wrote it.
    int32_t error = -1;
    if (RecordDatabase* mapped = openRecordDatabase(&encoded, readFlags, 0, 0, &error)) {
        check(error == 0);
        walk(mapped, size);
        delete mapped;
    } else {
        check(error == 10 || error == 14);
    }
    if (RecordDatabase* loaded = openRecordDatabase(&encoded, writeFlags, 0, 0, &error)) {
        // Comes before the walk and the delete, because the on-demand open below reads the same
        // path and needs the input there unchanged.
        loaded->discardChanges();
        walk(loaded, size);
        delete loaded;
    }
    // After a successful open the pointer goes to PdbFile and is not deleted here; only a failed
    // open deletes it below.
    auto* platformFile = new Win32File();
    if (platformFile->open(encoded, readFlags)) {
        PdbFile onDemand(platformFile, PdbFile::kLoadOnDemand);
        onDemand.setOpenState(true, false, readFlags, &encoded);
        if (onDemand.readHeader())
            walk(&onDemand, size);
    } else {
        delete platformFile;
    }
    std::remove(path.c_str());
    return 0;
}
