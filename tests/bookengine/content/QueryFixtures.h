#pragma once
// Indexes of the query tests: posting-list entries and the n-gram companion
// index of a word list (letters, letter pairs and letters by position, each
// with the posting list of the words that hold it).

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/indx/IndxWriter.h"

namespace querydata {

using fixtures::Bytes;

inline Bytes varints(const std::vector<uint32_t>& values) {
    Bytes out;
    for (uint32_t v : values) {
        Bytes one = fixtures::tagData({}, {v});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Entry data of one tag (mask 0x03) holding the values, with their byte count.
inline Bytes postingData(const std::vector<uint32_t>& values) {
    Bytes list = varints(values);
    Bytes data{0x03};
    Bytes size = varints({static_cast<uint32_t>(list.size())});
    data.insert(data.end(), size.begin(), size.end());
    data.insert(data.end(), list.begin(), list.end());
    return data;
}

// An index of the named posting lists under the tag, keys in byte order.
inline fixtures::IndxSpec postingIndex(std::map<std::string, std::vector<uint32_t>> lists,
                                       uint8_t tag) {
    fixtures::IndxSpec spec;
    spec.tags = {{tag, 1, 0x03, 0}, {0, 0, 0, 1}};
    for (const auto& list : lists)
        spec.entries.push_back(
            {Bytes(list.first.begin(), list.first.end()), postingData(list.second)});
    return spec;
}

// The n-gram keys of a word given as the codes the look-ups put in keys
// (letters, letter pairs, letters by place from the start and from the
// end); in the 16-bit form every code is a big-endian unit.
inline std::vector<std::string> ngramKeys(const std::vector<uint32_t>& word, bool units) {
    auto put = [units](std::string& key, uint32_t code) {
        if (units)
            key.push_back(static_cast<char>(code >> 8));
        key.push_back(static_cast<char>(code));
    };
    auto placed = [&](uint32_t letter, char marker, size_t place) {
        std::string key;
        put(key, letter);
        for (int k = 0; k < 3; ++k)
            put(key, static_cast<uint8_t>(marker));
        put(key, static_cast<uint32_t>(101 + place));
        return key;
    };
    std::vector<std::string> keys;
    const size_t n = word.size();
    for (size_t i = 0; i < n; ++i) {
        std::string letter;
        put(letter, word[i]);
        keys.push_back(letter);
        if (i + 1 < n) {
            std::string pair = letter;
            put(pair, word[i + 1]);
            keys.push_back(pair);
        }
        if (i < 15)
            keys.push_back(placed(word[i], 'a', i));
        if (n - 1 - i < 15)
            keys.push_back(placed(word[i], 'b', n - 1 - i));
    }
    return keys;
}

// The companion of an index whose entry i has words[i] (as codes) as its
// key: each n-gram's posting list (tag 37) lists the entries holding it.
inline fixtures::IndxSpec ngramIndexOfCodes(const std::vector<std::vector<uint32_t>>& words,
                                            bool units) {
    std::map<std::string, std::vector<uint32_t>> lists;
    for (size_t i = 0; i < words.size(); ++i)
        for (const std::string& key : ngramKeys(words[i], units)) {
            std::vector<uint32_t>& list = lists[key];
            if (list.empty() || list.back() != i)
                list.push_back(static_cast<uint32_t>(i));
        }
    return postingIndex(lists, 37);
}

// The same for 1-byte keys.
inline fixtures::IndxSpec ngramIndex(const std::vector<std::string>& words) {
    std::vector<std::vector<uint32_t>> codes;
    for (const std::string& word : words)
        codes.emplace_back(reinterpret_cast<const uint8_t*>(word.data()),
                           reinterpret_cast<const uint8_t*>(word.data()) + word.size());
    return ngramIndexOfCodes(codes, false);
}

// A book of the main index written to path; with ngrams, the companion
// follows the main index, which announces it.
inline fixtures::WrittenBook writeQueryBook(const std::string& path, fixtures::IndxSpec main,
                                            const fixtures::IndxSpec* ngrams) {
    main.companionFlag = ngrams ? 1 : 0;
    fixtures::BookIndexes spec;
    spec.indexes = {fixtures::writeIndxRecords(main)};
    if (ngrams)
        spec.indexes.push_back(fixtures::writeIndxRecords(*ngrams));
    spec.headerFields = {{fixtures::kMainIndexField, 0}};
    return fixtures::writeBookWithIndexes(path, spec);
}

} // namespace querydata
