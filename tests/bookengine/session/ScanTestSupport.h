#pragma once
// Books for the text scan and dictionary tests, written as real files.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

namespace scantest {

inline std::u16string widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

inline bool writeFile(const std::string& path, const fixtures::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A UTF-8 VELA book holding the text, PalmDOC-compressed in 4096-byte
// records.
inline bool writeTextBook(const std::string& path, const std::string& text) {
    fixtures::VelaBookSpec spec;
    spec.text = text;
    spec.codePage = 65001;
    return writeFile(path, fixtures::buildVelaBook(spec).file());
}

// The words a reader sees in simple markup: the text outside tags, without
// the head, script, style, select and textarea elements, split at
// whitespace.
std::vector<std::string> visibleWords(const std::string& markup);

// Markup of several kilobytes: paragraphs of prose with elements that show
// no text among them (script, style, a form's lists) and runs of empty
// elements.
std::string longMarkup(size_t bytes);

} // namespace scantest
