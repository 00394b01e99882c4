#pragma once
// A place in an INDX index, as the index readers, the book sources and the
// queries over index tables hand it around.

#include <cstdint>

// A data record number (1-based) and an entry number within it (0-based).
struct IndexPosition {
    int32_t record = -1;
    int32_t entry = -1;

    bool operator==(const IndexPosition& o) const { return record == o.record && entry == o.entry; }
    bool operator!=(const IndexPosition& o) const { return !(*this == o); }
};
constexpr IndexPosition kNoIndexPosition{-1, -1};
constexpr IndexPosition kIndexPastEnd{-1, -2};
