#pragma once
// A dictionary book written to a real file for the table tests: a main index
// that announces an n-gram companion (placed right after the main index's
// header, data and CNCX records), an inflection index with rules, forms and
// form numbers, the index-names directory, an ordinary index, a key table
// named there and a forms index.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bookengine/content/ContentSource.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace tablestest {

using fixtures::Bytes;
using fixtures::bytesOf;

inline WideString wide(const std::string& text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

inline std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

enum TableIndex : uint32_t {
    kMain = 0,
    kCompanion = 1,
    kInflection = 2,
    kNames = 3,
    kExtra = 4,
    kKeys = 5,
    kForms = 6,
    kIndexCount = 7
};

// Main-index headwords in key order; "cat" takes rule 5, "fly" rule 6.
inline const std::vector<std::string>& headwords() {
    static const std::vector<std::string> words = {"cat", "dog", "fly"};
    return words;
}

inline Bytes value(uint32_t v) {
    return fixtures::tagData({}, {v});
}

inline std::vector<Bytes> mainIndex(uint16_t language) {
    fixtures::IndxSpec spec;
    spec.tags = {{42, 1, 0x03, 0}, {0, 0, 0, 1}};
    spec.entriesPerRecord = 2; // two data records
    spec.collationTable = fixtures::identityCollation();
    spec.name = "main";
    spec.language = language;
    spec.companionFlag = 1;
    spec.cncxRecords = {fixtures::cncxRecord({"main text"}, nullptr)};
    const uint32_t rules[] = {5, 0, 6};
    for (size_t i = 0; i < headwords().size(); ++i) {
        Bytes data{static_cast<uint8_t>(rules[i] ? 1 : 0)};
        if (rules[i]) {
            const Bytes v = value(rules[i]);
            data.insert(data.end(), v.begin(), v.end());
        }
        spec.entries.push_back({bytesOf(headwords()[i]), data});
    }
    return fixtures::writeIndxRecords(spec);
}

inline std::vector<Bytes> plainIndex(const std::vector<std::string>& keys, const std::string& name,
                                     uint16_t language = 0) {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    spec.language = language;
    spec.collationTable = fixtures::identityCollation();
    spec.name = name;
    uint32_t n = 0;
    for (const std::string& key : keys)
        spec.entries.push_back({bytesOf(key), fixtures::tagData({0x01}, {n++})});
    return fixtures::writeIndxRecords(spec);
}

// Rules (keys) with their rule number (tag 27), form texts (tag 5, CNCX)
// and form numbers (tag 26): entry 0 {2,'s'} rule 5 with forms "pl" 7 and
// "poss" 9; entry 1 {2,'s','e','i',3,'y'} rule 6 without forms; entry 2
// {2,'x'} rule 5 with the form "pl" but no form numbers.
inline std::vector<Bytes> inflectionIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{27, 1, 0x01, 0}, {5, 1, 0x06, 0}, {26, 1, 0x18, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    std::vector<uint32_t> offsets;
    spec.cncxRecords = {fixtures::cncxRecord({"pl", "poss"}, &offsets)};
    spec.entries.push_back({Bytes{2, 's'}, fixtures::tagData({0x01 | (2 << 1) | (2 << 3)},
                                                             {5, offsets[0], offsets[1], 7, 9})});
    spec.entries.push_back({Bytes{2, 's', 'e', 'i', 3, 'y'}, fixtures::tagData({0x01}, {6})});
    spec.entries.push_back({Bytes{2, 'x'}, fixtures::tagData({0x01 | (1 << 1)}, {5, offsets[0]})});
    return fixtures::writeIndxRecords(spec);
}

// The directory: "extra" (tag 1) and "keys" (tag 2, a key table), numbers
// relative to the first non-book record.
inline std::vector<Bytes> namesIndex(uint32_t extraAt, uint32_t keysAt) {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.entries.push_back({bytesOf("extra"), fixtures::tagData({0x01}, {extraAt})});
    spec.entries.push_back({bytesOf("keys"), fixtures::tagData({0x02}, {keysAt})});
    return fixtures::writeIndxRecords(spec);
}

struct DictionaryFile {
    fixtures::WrittenBook written;
    std::string path;
};

inline DictionaryFile writeDictionary(const fixtures::TempFolder& folder,
                                      uint16_t mainLanguage = 0x409, uint16_t extraLanguage = 0) {
    fixtures::BookIndexes spec;
    spec.indexes.resize(kIndexCount);
    spec.indexes[kMain] = mainIndex(mainLanguage);
    spec.indexes[kCompanion] = plainIndex({"ab", "ca", "og"}, "ngrams");
    spec.indexes[kInflection] = inflectionIndex();
    spec.indexes[kExtra] = plainIndex({"alpha", "beta"}, "extra", extraLanguage);
    spec.indexes[kKeys] = plainIndex({"k1", "k2"}, "keys");
    // Two forms of "cats", one of "flies".
    spec.indexes[kForms] = plainIndex({"cats", "cats", "flies"}, "forms");
    // The directory's size does not depend on its one-byte values.
    spec.indexes[kNames] = namesIndex(0, 0);
    uint32_t at[kIndexCount] = {};
    uint32_t n = 0;
    for (uint32_t i = 0; i < kIndexCount; ++i) {
        at[i] = n;
        n += static_cast<uint32_t>(spec.indexes[i].size());
    }
    spec.indexes[kNames] = namesIndex(at[kExtra], at[kKeys]);
    spec.headerFields = {{fixtures::kMainIndexField, kMain},
                         {fixtures::kInflectionIndexField, kInflection},
                         {fixtures::kIndexNamesField, kNames},
                         {fixtures::kFormsIndexField, kForms}};
    spec.headerValues = {{fixtures::kInputLanguageField, 0x40C}};
    DictionaryFile out;
    out.path = folder.path("dictionary.vela");
    out.written = fixtures::writeBookWithIndexes(out.path, spec);
    return out;
}

// A book file source over the book at path (count 1); null when it does
// not open.
inline ContentSource* openSource(const std::string& path) {
    std::unique_ptr<VelaBook> book = fixtures::openVelaBookFile(path);
    if (!book)
        return nullptr;
    return new BookFileSource(book.release(), true);
}

// The dictionary written to a temporary folder and opened through a book
// file source.
class DictionarySourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = writeDictionary(folder);
        ASSERT_TRUE(file.written.written);
        source = openSource(file.path);
        ASSERT_NE(source, nullptr);
    }
    void TearDown() override {
        if (source)
            source->release();
    }

    fixtures::TempFolder folder;
    DictionaryFile file;
    ContentSource* source = nullptr;
};

} // namespace tablestest
