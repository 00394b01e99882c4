#pragma once
// What a book source knows of the gaps in its text: runs of positions for
// which it gives no chunk holding them (records missing from the file, or
// holding less text than their place), so that a reader stepping back
// through one need not ask for every step of it.

#include <cstdint>

class TextGaps {
public:
    // Whether no chunk holding the position can be had; then *first is the
    // first position of a run of such positions that ends with it. A source
    // that cannot tell says no.
    virtual bool textGapAt(int32_t position, int32_t* first) = 0;

protected:
    ~TextGaps() = default;
};
