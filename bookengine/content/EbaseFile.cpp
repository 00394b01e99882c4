// The ".ebase" record file of a user database: loading and saving.

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/PdbFile.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/vela/VarInt.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kHeadSize = 12;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kSaveStep = 1024;
// Read, write and open always; the record file is created when missing.
constexpr uint32_t kSaveOpenFlags = 15;

} // namespace

// Reads the numbers and texts of the stream; every read checks the bytes
// left first.
class EbaseStreamReader {
public:
    EbaseStreamReader(EbaseDatabase& database, const uint8_t* bytes, uint32_t length)
        : m_database(database), m_bytes(bytes), m_left(length) {}

    uint32_t left() const { return m_left; }

    // At most 8 bytes; a value that does not fit 32 bits or an encoding
    // without its last byte is malformed.
    bool number(uint32_t& value) {
        uint64_t accumulated = 0;
        for (uint32_t i = 0; i < 8 && i < m_left; ++i) {
            accumulated = accumulated << 7 | (m_bytes[i] & 0x7F);
            if (m_bytes[i] & 0x80) {
                if (accumulated > 0xFFFFFFFFull)
                    return false;
                value = static_cast<uint32_t>(accumulated);
                m_bytes += i + 1;
                m_left -= i + 1;
                return true;
            }
        }
        return false;
    }

    bool text(WideString& out) {
        uint32_t length = 0;
        if (!number(length) || length > m_left)
            return false;
        const uint8_t* bytes = m_bytes;
        m_bytes += length;
        m_left -= length;
        if (length == 0) {
            out.clear();
            return true;
        }
        // A byte of UTF-8 gives at most one unit.
        if (length > 0x3FFFFFFFu || !m_database.growConversion(length * 2))
            return false;
        uint32_t size = m_database.m_conversionSize;
        if (transcodeFromUtf8(&size, bytes, length, kCodePageUtf16, m_database.m_conversion,
                              nullptr))
            return false;
        out.clear();
        return out.append(reinterpret_cast<const char16_t*>(m_database.m_conversion), size / 2);
    }

private:
    EbaseDatabase& m_database;
    const uint8_t* m_bytes;
    uint32_t m_left;
};

int32_t EbaseDatabase::open(EbaseDatabase** out, RecordDatabase* records) {
    *out = nullptr;
    auto* database = new (std::nothrow) EbaseDatabase();
    if (!database)
        return kEbaseCannotCreate;
    const int32_t status = database->load(records);
    if (status != 0) {
        database->release();
        return status;
    }
    *out = database;
    return 0;
}

int32_t EbaseDatabase::load(RecordDatabase* records) {
    uint32_t size = 0;
    if (!records || tableSlotCount() != 0 || records->recordCount() == 0 ||
        !records->recordSize(0, &size) || size <= kHeadSize)
        return kEbaseNoRecord;
    PdbRecord* record = records->getRecord(0, false);
    if (!record)
        return kEbaseNoRecord;
    const uint8_t* data = record->data();
    size = record->size();
    int32_t status = 0;
    if (size <= kHeadSize || !data) {
        status = kEbaseNoRecord;
    } else if (readBigEndian32(data) != fourCC("DUMP")) {
        status = kEbaseMalformed;
    } else if (readBigEndian32(data + 8) > kVersion) {
        status = kEbaseNewerVersion;
    } else {
        const uint32_t offset = readBigEndian32(data + 4);
        if (offset > size) {
            status = kEbaseMalformed;
        } else {
            EbaseStreamReader reader(*this, data + offset, size - offset);
            status = readStream(reader);
        }
    }
    records->releaseRecord(record);
    std::free(m_conversion);
    m_conversion = nullptr;
    m_conversionSize = 0;
    return status;
}

int32_t EbaseDatabase::readStream(EbaseStreamReader& reader) {
    WideString text;
    uint32_t tableCount = 0;
    if (!reader.text(text) || !setName(text) || !reader.number(tableCount))
        return kEbaseMalformed;
    // Every table takes at least three bytes, a column two, a row one:
    // counts are checked against the bytes left before anything is made.
    if (tableCount > reader.left() / 3)
        return kEbaseMalformed;
    struct Loaded {
        EbaseTable* table;
        uint32_t columns;
        uint32_t rows;
    };
    std::vector<Loaded> tables;
    tables.reserve(tableCount);
    uint64_t rowsPromised = 0;
    for (uint32_t t = 0; t < tableCount; ++t) {
        uint32_t columns = 0;
        uint32_t rows = 0;
        if (!reader.text(text))
            return kEbaseMalformed;
        const int32_t slot = createTable(text);
        if (slot < 0)
            return kEbaseCannotCreate;
        EbaseTable* table = tableAt(slot);
        if (!reader.number(columns) || !reader.number(rows) || columns > reader.left() / 2)
            return kEbaseMalformed;
        for (uint32_t c = 0; c < columns; ++c) {
            uint32_t type = 0;
            if (!reader.text(text) || !reader.number(type))
                return kEbaseMalformed;
            if (table->addColumn(text, static_cast<int32_t>(type)) != static_cast<int32_t>(c))
                return kEbaseCannotCreate;
        }
        rowsPromised += rows;
        if (rowsPromised > reader.left())
            return kEbaseMalformed;
        for (uint32_t r = 0; r < rows; ++r)
            if (table->appendRow() < 0)
                return kEbaseCannotCreate;
        tables.push_back({table, columns, rows});
    }

    uint32_t poolCount = 0;
    if (!reader.number(poolCount) || poolCount > reader.left())
        return kEbaseMalformed;
    // File numbers map to pool indexes through what interning gives: equal
    // texts in a file share one entry.
    std::vector<int32_t> poolIndexes(poolCount);
    for (uint32_t p = 0; p < poolCount; ++p) {
        if (!reader.text(text))
            return kEbaseMalformed;
        poolIndexes[p] = internText(text, true);
        if (poolIndexes[p] < 0)
            return kEbaseCannotCreate;
    }

    for (const Loaded& loaded : tables) {
        for (uint32_t r = 0; r < loaded.rows; ++r) {
            const auto row = static_cast<int32_t>(r);
            uint32_t mask = 0;
            if (!reader.number(mask))
                return kEbaseMalformed;
            for (uint32_t c = 0; c < loaded.columns; ++c, mask >>= 1) {
                if (mask & 1)
                    continue;
                const auto column = static_cast<int32_t>(c);
                const int32_t type = loaded.table->columnType(column);
                if (type == kEbaseText) {
                    if (!reader.text(text))
                        return kEbaseMalformed;
                    if (loaded.table->setCellText(row, column, text))
                        return kEbaseCannotCreate;
                    continue;
                }
                uint32_t value = 0;
                if (!reader.number(value))
                    return kEbaseMalformed;
                if (type == kEbasePooledText) {
                    if (value >= poolCount)
                        return kEbaseMalformed;
                    loaded.table->setPooledCell(row, column, poolIndexes[value]);
                } else {
                    loaded.table->setCell(row, column, static_cast<int32_t>(value));
                }
            }
        }
    }
    return 0;
}

namespace {

// The stream in memory; the buffer grows by at least 1,024 bytes, and by
// more for a longer piece.
class StreamWriter {
public:
    explicit StreamWriter(std::vector<uint8_t>& out) : m_out(out) {}

    bool bytes(const uint8_t* data, uint32_t n) {
        if (!room(n))
            return false;
        m_out.insert(m_out.end(), data, data + n);
        return true;
    }
    bool number(uint32_t value) {
        uint8_t encoded[5];
        const uint32_t n = writeForwardVarint(value, encoded, sizeof encoded);
        return n != 0 && bytes(encoded, n);
    }
    // A text as its UTF-8 length and bytes; conversion needs at most three
    // bytes a unit.
    bool text(const WideString& text, std::vector<uint8_t>& conversion) {
        const uint32_t units = text.length();
        if (units == 0)
            return number(0);
        if (units > 0x20000000u)
            return false;
        const uint32_t needed = units * 3;
        if (conversion.size() < needed)
            conversion.resize(needed + 40);
        uint32_t size = static_cast<uint32_t>(conversion.size());
        if (transcodeToUtf8(&size, reinterpret_cast<const uint8_t*>(text.data()), units * 2,
                            kCodePageUtf16, conversion.data()))
            return false;
        return number(size) && bytes(conversion.data(), size);
    }

private:
    bool room(uint32_t n) {
        const size_t needed = m_out.size() + n;
        if (needed <= m_out.capacity())
            return true;
        const size_t step = m_out.capacity() + kSaveStep;
        m_out.reserve(needed > step ? needed : step);
        return true;
    }

    std::vector<uint8_t>& m_out;
};

} // namespace

bool EbaseDatabase::writeStream(std::vector<uint8_t>& out) {
    // Pool entries in use get the file numbers 0, 1, 2 ... in pool order.
    std::vector<int32_t> fileNumbers(m_pool.count(), -1);
    uint32_t inUse = 0;
    for (uint32_t i = 0; i < m_pool.count(); ++i)
        if (m_pool.useCount(static_cast<int32_t>(i)) > 0)
            fileNumbers[i] = static_cast<int32_t>(inUse++);

    std::vector<uint8_t> conversion;
    StreamWriter writer(out);
    uint8_t head[kHeadSize];
    writeBigEndian32(head, fourCC("DUMP"));
    writeBigEndian32(head + 4, kHeadSize);
    writeBigEndian32(head + 8, kVersion);
    if (!writer.bytes(head, kHeadSize) || !writer.text(m_name, conversion))
        return false;

    std::vector<EbaseTable*> tables;
    for (int32_t t = firstTable(); t >= 0; t = nextTable(t))
        tables.push_back(tableAt(t));
    if (!writer.number(static_cast<uint32_t>(tables.size())))
        return false;
    for (EbaseTable* table : tables) {
        uint32_t columns = 0;
        for (int32_t c = table->firstColumn(); c >= 0; c = table->nextColumn(c))
            ++columns;
        if (!writer.text(table->name(), conversion) || !writer.number(columns) ||
            !writer.number(static_cast<uint32_t>(table->liveRowCount())))
            return false;
        for (int32_t c = table->firstColumn(); c >= 0; c = table->nextColumn(c))
            if (!writer.text(table->column(c)->name, conversion) ||
                !writer.number(static_cast<uint32_t>(table->columnType(c))))
                return false;
    }

    // A pooled-text cell without a pool entry is written empty; past the
    // eighth column no mask bit can say so, and it is written as an empty
    // pool text kept after those in use.
    int32_t emptyNumber = -1;
    for (EbaseTable* table : tables) {
        uint32_t k = 0;
        for (int32_t c = table->firstColumn(); c >= 0; c = table->nextColumn(c), ++k)
            if (k >= 8 && table->columnType(c) == kEbasePooledText)
                for (int32_t row = table->firstRow(); row >= 0; row = table->nextRow(row))
                    if (table->pooledCell(row, c) < 0)
                        emptyNumber = static_cast<int32_t>(inUse);
    }
    if (!writer.number(emptyNumber >= 0 ? inUse + 1 : inUse))
        return false;
    for (uint32_t i = 0; i < m_pool.count(); ++i)
        if (fileNumbers[i] >= 0 && !writer.text(m_pool.text(static_cast<int32_t>(i)), conversion))
            return false;
    if (emptyNumber >= 0 && !writer.number(0))
        return false;

    for (EbaseTable* table : tables) {
        for (int32_t row = table->firstRow(); row >= 0; row = table->nextRow(row)) {
            // A pooled-text cell without a pool entry is written empty; past
            // the eighth column there is no mask bit, so it cannot be empty:
            // such a cell is written as the first pool text in use or, with
            // none, it refuses the save (it never arises from loading).
            uint32_t mask = 0;
            uint32_t k = 0;
            for (int32_t c = table->firstColumn(); c >= 0; c = table->nextColumn(c), ++k) {
                const bool empty =
                    table->isCellUnset(row, c) ||
                    (table->columnType(c) == kEbasePooledText && table->pooledCell(row, c) < 0);
                if (empty && k < 8)
                    mask |= 1u << k;
            }
            if (!writer.number(mask))
                return false;
            k = 0;
            for (int32_t c = table->firstColumn(); c >= 0; c = table->nextColumn(c), ++k) {
                if (k < 8 && (mask & (1u << k)))
                    continue;
                bool ok = true;
                switch (table->columnType(c)) {
                case kEbaseText:
                    ok = writer.text(table->cellText(row, c), conversion);
                    break;
                case kEbasePooledText: {
                    const int32_t index = table->pooledCell(row, c);
                    const int32_t number =
                        index >= 0 ? fileNumbers[static_cast<uint32_t>(index)] : emptyNumber;
                    ok = number >= 0 && writer.number(static_cast<uint32_t>(number));
                    break;
                }
                default:
                    ok = writer.number(static_cast<uint32_t>(table->cellNumber(row, c)));
                    break;
                }
                if (!ok)
                    return false;
            }
        }
    }
    return true;
}

bool EbaseDatabase::save() {
    if (m_filePath.isEmpty())
        return true;
    std::vector<uint8_t> stream;
    if (!writeStream(stream))
        return true;
    EncodedString path;
    if (!m_filePath.toEncodedString(path))
        return true;
    int32_t error = 0;
    RecordDatabase* records =
        openRecordDatabase(&path, kSaveOpenFlags, fourCC("VELA"), fourCC("DUMP"), &error);
    if (!records)
        return true;
    // The file is written whole beside the old one and renamed over it, so a
    // failed write leaves the old file.
    auto* file = dynamic_cast<PdbFile*>(records);
    if (!file) {
        delete records;
        return true;
    }
    file->setReplaceOnSave(true);
    // Record 0 keeps its attributes and unique id.
    uint8_t attributes = 0;
    uint32_t uniqueId = 0;
    const bool hadRecord =
        records->recordCount() > 0 && records->recordInfo(0, &attributes, &uniqueId);
    bool ok = true;
    for (uint32_t n = records->recordCount(); ok && n > 0; --n)
        ok = records->deleteRecord(n - 1);
    PdbRecord* record =
        ok ? records->insertRecord(0, static_cast<uint32_t>(stream.size())) : nullptr;
    ok = record && record->write(0, stream.data(), static_cast<uint32_t>(stream.size()));
    if (record)
        records->releaseRecord(record);
    if (ok && hadRecord)
        ok = records->setRecordInfo(0, &attributes, &uniqueId);
    ok = ok && records->save();
    // Nothing more is written when the database closes: a failure leaves
    // the file as the save left it.
    records->discardChanges();
    delete records;
    return !ok;
}
