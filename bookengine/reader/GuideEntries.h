#pragma once

// The entries a book source keeps for its guide: the title (kind kTitle,
// one entry) and the guide references (kind kGuideReference), both read
// on first use.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/reader/BookSource.h"

#include <cstdint>

// Entry index of the given kind. loadGuide runs only for those two kinds,
// before title and guide are read.
template <class LoadGuide>
bool guideEntryAt(int32_t index, int32_t kind, BookLocation* location, LoadGuide&& loadGuide,
                  const WideString& title, const TypedSegmentedArray<BookLocation>& guide) {
    if (!location)
        return false;
    if (kind == BookLocation::kTitle && index == 0) {
        loadGuide();
        location->clear();
        location->kind = BookLocation::kTitle;
        location->name = WideString(u"Title");
        location->value = title;
        return true;
    }
    if (kind == BookLocation::kGuideReference) {
        loadGuide();
        if (index < 0 || static_cast<uint32_t>(index) >= guide.count())
            return false;
        *location = guide.at(static_cast<uint32_t>(index));
        return true;
    }
    return false;
}
