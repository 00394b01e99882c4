#pragma once
// Books of the query tests: VELA books with a navigation index and an
// index-names directory, written by the dictionary fixture library into a
// real file and opened as the engine opens them.

#include <memory>
#include <string>
#include <vector>

#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace querytest {

using fixtures::BookIndexes;
using fixtures::Bytes;
using fixtures::bytesOf;
using fixtures::kIndexNamesField;
using fixtures::kNavigationField;
using fixtures::TempFolder;

struct OpenedBook {
    std::unique_ptr<VelaBook> book;
    std::vector<uint16_t> records; // header record of each index
    uint16_t firstExtra = 0;
};

// Writes the book to path and opens it; the indexes start at the first
// non-book record.
inline OpenedBook openBookWith(const std::string& path, const BookIndexes& spec) {
    const fixtures::WrittenBook written = fixtures::writeBookWithIndexes(path, spec);
    OpenedBook out;
    out.firstExtra = written.firstExtra;
    out.records = written.records;
    if (written.written)
        out.book = fixtures::openVelaBookFile(path);
    return out;
}

} // namespace querytest
