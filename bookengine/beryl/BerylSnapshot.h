#pragma once
// Page snapshots: the small XML text that carries a footnote, and the page it
// was opened from, as the data of a page state; and the reader of its values.

#include "bookengine/base/BookPosition.h"
#include "bookengine/base/ReaderTypes.h"

#include <cstdint>

// "<pageSnapshot><footnoteId>hex</footnoteId>[<sourcePagePositionId>hex
// </sourcePagePositionId>]</pageSnapshot>", lower-case hex without leading
// zeros; the source element only for a valid position. New, or null when
// memory runs out.
IByteData* makePageSnapshot(int64_t footnoteId, const BookPosition& sourcePosition);

// true when data is a well-formed snapshot whose "pageSnapshot" root holds a
// child of that name whose whole, non-empty text is a hexadecimal number of
// at most 16 significant digits (leading zeros allowed); *value gets it.
bool readSnapshotValue(IByteData* data, const char16_t* elementName, int64_t* value);
