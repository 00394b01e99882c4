#pragma once
// Indexes of the query tests: posting-list entries and the n-gram companion
// index of a word list (letters, letter pairs and letters by position, each
// with the posting list of the words that hold it).

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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
        spec.entries.push_back({Bytes(list.first.begin(), list.first.end()),
                                postingData(list.second)});
    return spec;
}

// The n-gram keys of a word.
inline std::vector<std::string> ngramsOf(const std::string& word) {
    std::vector<std::string> keys;
    const size_t n = word.size();
    for (size_t i = 0; i < n; ++i) {
        keys.push_back(word.substr(i, 1));
        if (i + 1 < n)
            keys.push_back(word.substr(i, 2));
        if (i < 15)
            keys.push_back(word.substr(i, 1) + "aaa" + char(101 + i));
        if (n - 1 - i < 15)
            keys.push_back(word.substr(i, 1) + "bbb" + char(101 + (n - 1 - i)));
    }
    return keys;
}

// The companion of an index whose entry i has words[i] as its key: each
// n-gram's posting list (tag 37) lists the entries holding it.
inline fixtures::IndxSpec ngramIndex(const std::vector<std::string>& words) {
    std::map<std::string, std::vector<uint32_t>> lists;
    for (size_t i = 0; i < words.size(); ++i)
        for (const std::string& key : ngramsOf(words[i])) {
            std::vector<uint32_t>& list = lists[key];
            if (list.empty() || list.back() != i)
                list.push_back(static_cast<uint32_t>(i));
        }
    return postingIndex(lists, 37);
}

} // namespace querydata
