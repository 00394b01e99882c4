#pragma once
// The matches of a looked-up word in a dictionary's index.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/vela/IndexReader.h"

// One entry of a dictionary's index that matched; withoutText: the entry is
// shown without its own text (formatted with no key table).
struct LookupMatch {
    IndexPosition position;
    bool withoutText = false;
};
using LookupMatchList = TypedSegmentedArray<LookupMatch>;
