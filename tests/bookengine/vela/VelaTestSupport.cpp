/*
 * Gives the VELA tests a temporary folder that lives as long as its object, record databases
 * opened from narrow paths, and a single text record decoded without going through a book.
 * Decoding takes the layout from record 0, cuts the trailing entries off the asked record, sets
 * the multibyte entry's bytes aside, decompresses the rest and appends those bytes. A failed step
 * gives an empty string and a false flag.
 */
#include "tests/bookengine/vela/VelaTestSupport.h"

#include "bookengine/vela/HuffDecoder.h"
#include "bookengine/vela/PalmDoc.h"
#include "bookengine/vela/TrailingEntries.h"
#include "bookengine/vela/VelaHeader.h"

#include <cstdlib>

namespace velatest {

namespace fsys = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fsys::temp_directory_path() / "vela-tests-XXXXXX").string();
    // mkdtemp writes the name it picked over the X's in place, so m_root can be taken from pattern
    // only after this call.
    if (::mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "no temporary folder";
    m_root = pattern;
}

TempFolder::~TempFolder() {
    // With an error_code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    fsys::remove_all(m_root, ignored);
}

std::string TempFolder::write(const std::string& name, const fixtures::Bytes& bytes) const {
    const std::string file = path(name);
    EXPECT_TRUE(fixtures::writeFile(file, bytes));
    return file;
}

DatabasePtr open(const std::string& path, uint32_t flags, int32_t* error, uint32_t creator,
                 uint32_t type) {
    EncodedString encoded(path.c_str());
    int32_t status = -1;
    DatabasePtr database(openRecordDatabase(&encoded, flags, creator, type, &status));
    if (error)
        *error = status;
    return database;
}

std::string decodeTextRecord(RecordDatabase* database, uint32_t n, bool* ok) {
    *ok = false;
    PdbRecord* zero = database->fetchRecord(0);
    if (!zero)
        return {};
    VelaHeaderInfo info;
    const bool isBook = readVelaHeader(database, zero->data(), zero->size(), &info);
    database->releaseRecord(zero);
    if (!isBook)
        return {};
    PdbRecord* stored = database->fetchRecord(n);
    if (!stored)
        return {};
    std::string result;
    uint32_t length = stored->size();
    const uint8_t* data = stored->data();
    // The multibyte entry lies innermost: its size is read from the end of what remains once
    // length no longer covers the other entries. A negative size from either call means failure.
    const int64_t trailing = trailingEntriesSize(length, data, info.trailingFlags);
    bool good = trailing >= 0;
    fixtures::Bytes multibyte;
    if (good) {
        length -= static_cast<uint32_t>(trailing);
        if (info.trailingFlags & 1) {
            const int32_t size = multibyteTrailerSize(length, data, info.textEncoding);
            good = size >= 0;
            if (good && size > 0) {
                // The entry's last byte is its size byte, not text: an entry of 4 bytes gives 3,
                // one of 1 byte gives none.
                multibyte.assign(data + length - size, data + length - 1);
                length -= static_cast<uint32_t>(size);
            }
        }
    }
    if (good) {
        const uint32_t capacity = 2u * info.textRecordSize + 32;
        auto output = std::make_unique<uint8_t[]>(capacity);
        uint32_t produced = 0;
        if (info.compression == kCompressionPalmDoc) {
            PdbRecord target(nullptr, 0, output.get(), capacity, true, false);
            good = palmDocDecode(&target, data, length, &produced);
        } else if (info.compression == kCompressionHuffCdic) {
            HuffTables tables;
            good = loadHuffTables(database, info.huffRecord, info.huffCount, info.datpRecord,
                                  info.textRecordCount, tables);
            if (good) {
                HuffDecoder decoder(tables, output.get(), capacity);
                // A decode that went too deep counts as failed even when decode() returned true.
                good = decoder.decode(data, length) && !decoder.tooDeep();
                produced = decoder.produced();
            }
        } else {
            std::copy(data, data + length, output.get());
            produced = length;
        }
        result.assign(reinterpret_cast<char*>(output.get()), produced);
        result.append(multibyte.begin(), multibyte.end());
    }
    // data points into this record, so it is released only after the decoders have read it.
    database->releaseRecord(stored);
    *ok = good;
    return good ? result : std::string();
}

} // namespace velatest
