// HUFF/CDIC decoding with its tables from the input. Layout: a flag byte
// (bit 0: the last record is a DATP record), a record count (2-16), that many
// big-endian 16-bit sizes, then the records: the text record, the HUFF
// record, the CDIC records and the optional DATP record.
#include "bookengine/base/BigEndian.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/HuffDecoder.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {
using fuzzsupport::check;

// The tables hold records of the database: they go before it.
void decodeWithTables(RecordDatabase* database, uint32_t huffCount, uint32_t datpRecord) {
    HuffTables tables;
    if (!loadHuffTables(database, 1, huffCount, datpRecord, 1, tables))
        return;
    PdbRecord* text = database->fetchRecord(0);
    std::vector<uint8_t> output(4096);
    HuffDecoder decoder(tables, output.data(), static_cast<uint32_t>(output.size()));
    decoder.decode(text->data(), text->size());
    check(decoder.produced() <= output.size());
    database->releaseRecord(text);
    uint32_t record = 0, start = 0, length = 0;
    for (uint32_t offset : {0u, 1u, 4096u, 0xFFFFFFFFu}) {
        if (findDatpRecord(tables, offset, &record, &start, &length))
            check(record == 1 && offset >= start && offset - start < length);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 20)
        return 0;
    const bool hasDatp = data[0] & 1;
    const uint32_t count = data[1];
    if (count < 3 || count > 16 || size < 2 + 2ull * count)
        return 0;
    RecordDatabase* database = openRecordDatabase(nullptr, 0x97, 0, 0, nullptr);
    size_t at = 2 + 2ull * count;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = readBigEndian16(data + 2 + 2 * i);
        if (at + length > size)
            length = static_cast<uint32_t>(size - at);
        PdbRecord* record = database->insertRecord(i, length);
        record->write(0, data + at, length);
        database->releaseRecord(record);
        at += length;
    }
    const uint32_t huffCount = count - 1 - (hasDatp ? 1 : 0);
    decodeWithTables(database, huffCount, hasDatp ? count - 1 : 0xFFFF);
    delete database;
    return 0;
}
