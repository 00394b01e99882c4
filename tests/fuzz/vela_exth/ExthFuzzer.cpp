// Record 0 from the input: classification, header fields and the EXTH walk
// in a "BOOK"/"VELA" database (the first byte chooses a PalmDOC one
// instead when it is 'T').
#include "bookengine/base/BigEndian.h"
#include "bookengine/base/LanguageTable.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/VelaHeader.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    // The 'T' is not stripped: it stays in the input as the first byte of record 0.
    const bool palmDoc = size > 0 && data[0] == 'T';
    RecordDatabase* database =
        openRecordDatabase(nullptr, 0x97, palmDoc ? fourCC("REAd") : fourCC("VELA"),
                           palmDoc ? fourCC("TEXt") : fourCC("BOOK"), nullptr);
    if (!database)
        return 0;
    const auto length = static_cast<uint32_t>(size);
    PdbRecord* record = database->insertRecord(0, length);
    record->write(0, data, length);
    // Points into the record, which is therefore held until the last check that uses record0.
    const uint8_t* record0 = record->data();

    uint32_t kind = 0;
    uint32_t version = 0;
    const uint8_t* header = nullptr;
    if (detectBookRecord0(database, record0, length, &kind, &version, &header))
        check(!header || header == record0 + 16);
    // Runs whether or not the detection succeeded, so the header reading meets records of every
    // length from zero to the limit above.
    VelaHeaderInfo info;
    readVelaHeader(database, record0, length, &info);
    uint32_t codeLength = 0;
    languageCodeForId(info.locale, &codeLength);
    uint32_t blockLength = 0;
    uint32_t count = 0;
    if (const uint8_t* block = findExthBlock(record0, length, &blockLength, &count))
        check(block + blockLength <= record0 + length);
    for (uint32_t type : {100u, 201u, 503u, 0u}) {
        uint32_t valueLength = 0;
        // A type that is absent passes; a value that is found must lie wholly inside record 0.
        if (const uint8_t* value = findExthValue(record0, length, type, &valueLength))
            check(value >= record0 && value + valueLength <= record0 + length);
    }
    database->releaseRecord(record);
    // From here only the database is passed, so record 0 has to be found again through it.
    BookExthMetadata metadata;
    readBookExthMetadata(database, &metadata);
    // The result of the read is not looked at, so the bound also covers metadata left as
    // constructed.
    check(metadata.clippingLimit <= 100);
    delete database;
    return 0;
}
