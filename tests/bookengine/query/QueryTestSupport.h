#pragma once
// Books of the query tests: VELA books with a navigation index and an
// index-names directory written by the fixture writers into a real file.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bookengine/base/EncodedString.h"
#include "bookengine/vela/RecordDatabase.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

namespace querytest {

using fixtures::Bytes;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class TempFolder {
public:
    TempFolder() {
        static int serial = 0;
        m_root = std::filesystem::temp_directory_path() /
                 ("pwg-query-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(m_root);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string path(const std::string& name) const { return (m_root / name).string(); }

private:
    std::filesystem::path m_root;
};

// Indexes placed after the book's text; each index's header record number
// is known before the header fields are patched.
struct BookIndexes {
    std::vector<std::vector<Bytes>> indexes;
    // {VELA header offset, index number in `indexes`}
    std::vector<std::pair<uint32_t, uint32_t>> headerFields;
    uint32_t trailingFlags = 0;
};

struct OpenedBook {
    std::unique_ptr<VelaBook> book;
    std::vector<uint16_t> records; // header record of each index
    uint16_t firstExtra = 0;
};

// Writes the book to path and opens it; the indexes start at the first
// non-book record.
inline OpenedBook openBookWith(const std::string& path, const BookIndexes& spec) {
    fixtures::VelaBookSpec book;
    book.text = fixtures::generateProse(3000);
    book.trailingFlags = spec.trailingFlags;
    for (const auto& index : spec.indexes)
        for (const Bytes& r : index)
            book.extraRecords.push_back(r);
    const uint32_t first = fixtures::buildVelaBook(book).firstExtraRecord;
    OpenedBook out;
    out.firstExtra = static_cast<uint16_t>(first);
    uint32_t at = first;
    for (const auto& index : spec.indexes) {
        out.records.push_back(static_cast<uint16_t>(at));
        at += static_cast<uint32_t>(index.size());
    }
    book.headerPatches.push_back({64, first});
    for (const auto& field : spec.headerFields)
        book.headerPatches.push_back({field.first, out.records[field.second]});
    const fixtures::VelaBookImage image = fixtures::buildVelaBook(book);
    if (!fixtures::writeFile(path, image.file()))
        return out;
    EncodedString encodedPath(path.c_str());
    int32_t error = 0;
    RecordDatabase* database = openRecordDatabase(&encodedPath, 0x1 | (2u << 2), 0, 0, &error);
    if (!database)
        return out;
    auto opened = std::make_unique<VelaBook>();
    if (opened->attach(database, 65001) != 0) {
        delete database;
        return out;
    }
    out.book = std::move(opened);
    return out;
}

constexpr uint32_t kIndexNamesField = 32;
constexpr uint32_t kNavigationField = 228;

} // namespace querytest
