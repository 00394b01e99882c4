// A user database loaded from the input as its record 0 in an in-memory
// record database; every cell of a loaded database is read, and a failed
// load must leave nothing behind.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/EbaseDatabase.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Stores the input in a record, opens a database over it, then walks tables, rows and columns with
// first/next calls that end on a negative index. A run fails if the open status disagrees with the
// returned pointer, or if a pooled cell refers to a pool entry with no uses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    int32_t error = 0;
    std::unique_ptr<RecordDatabase> records(openRecordDatabase(nullptr, 0x97, 0, 0, &error));
    if (!records)
        return 0;
    PdbRecord* record = records->insertRecord(0, static_cast<uint32_t>(size));
    if (!record)
        return 0;
    // An empty input skips the write but still goes to open, as a record of length zero.
    if (size)
        record->write(0, data, static_cast<uint32_t>(size));
    records->releaseRecord(record);

    EbaseDatabase* database = nullptr;
    const int32_t status = EbaseDatabase::open(&database, records.get());
    fuzzsupport::check((status == 0) == (database != nullptr));
    if (!database)
        return 0;
    // Volatile keeps the compiler from discarding the values the cell reads produce.
    volatile uint32_t sink = 0;
    for (int32_t t = database->firstTable(); t >= 0; t = database->nextTable(t)) {
        EbaseTable* table = database->tableAt(t);
        for (int32_t row = table->firstRow(); row >= 0; row = table->nextRow(row)) {
            for (int32_t c = table->firstColumn(); c >= 0; c = table->nextColumn(c)) {
                sink = sink + static_cast<uint32_t>(table->cellNumber(row, c)) +
                       table->cellText(row, c).length() + table->isCellUnset(row, c);
                const int32_t pooled = table->pooledCell(row, c);
                fuzzsupport::check(pooled < 0 || database->pool().useCount(pooled) > 0);
            }
        }
    }
    // Released before records, which the unique_ptr destroys on return.
    database->release();
    return 0;
}
