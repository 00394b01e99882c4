#pragma once
// A consumer of text delivered in pieces of bytes.

#include <cstdint>

class TextSink {
public:
    virtual ~TextSink() = default;
    // false when the sink cannot start.
    virtual bool begin() = 0;
    // true when all count bytes were accepted (a count of 0 is accepted).
    virtual bool write(const uint8_t* bytes, uint32_t count) = 0;
    // true when the text delivered since begin was sound.
    virtual bool end() = 0;
    // Gives up on the text; a later end reports failure.
    virtual void abort() = 0;
};
