#pragma once
// A place in a reading session's books, as the history keeps it.

#include "bookengine/base/WideString.h"

#include <cstdint>
#include <memory>

class ByteStream;

// The location record of a place: its address, the position words and the
// saved state.
class ReadingLocation {
public:
    ReadingLocation();
    ~ReadingLocation();
    ReadingLocation(const ReadingLocation&) = delete;
    ReadingLocation& operator=(const ReadingLocation&) = delete;

    int32_t marked = 0;
    WideString url;
    int32_t viewPosition = -1;
    int32_t textPosition = 0;
    std::unique_ptr<ByteStream> state;
};
