#pragma once
// The two faces of a book's audio or video record that a document hands out
// (IDocument slots 6 and 7): reading its media bytes and positioning in them.

#include <cstdint>

// Reading face.
class IMediaRecord {
public:
    // Copies up to count bytes from the read offset into buffer + offset and
    // advances by that many; 0 at the end, for a negative offset or count, or
    // when the record data cannot be reached.
    virtual int32_t read(uint8_t* buffer, int32_t offset, int32_t count) = 0; // 0
    virtual ~IMediaRecord() = default;                                        // 1
};

// Positioning face.
class IMediaPosition {
public:
    // whence 0: from the start, 1: from the read offset, 2: from the end;
    // another whence changes nothing. The new offset is kept within 0 and
    // the length; the answer is the read offset.
    virtual int64_t seek(int64_t offset, int32_t whence) = 0; // 0
    virtual int64_t tell() = 0;                               // 1
    virtual ~IMediaPosition() = default;
};
