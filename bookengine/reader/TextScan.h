#pragma once
// A walk over a book's text as a sequence of fragments, each a piece of text
// with its first and last positions. A scan has three faces: the main one
// (start, end test, forward step, current fragment), the backward one
// (previous fragment, to the last fragment) and the seek one. ITextScan joins
// them, so a holder of the main face reaches all eight operations; an
// implementation derives virtually from ITextScan and is destroyed through
// the main face's deleting destructor.

#include "bookengine/reader/BookPosition.h"

class BerylLinkTarget;

// The second face: moving backwards.
class ITextScanBackward {
public:
    virtual void previous() = 0; // 0
    virtual void toEnd() = 0;    // 1

protected:
    ~ITextScanBackward() = default;
};

// The third face: moving to a position.
class ITextScanSeek {
public:
    // Stands on the first fragment that starts at or after the position.
    virtual void seek(const BookPosition& position) = 0; // 0

protected:
    ~ITextScanSeek() = default;
};

// The main face.
class ITextScan : public virtual ITextScanBackward, public virtual ITextScanSeek {
public:
    virtual void toStart() = 0; // 0
    // True when the scan stands on no fragment (before the first, past the
    // last, or over no text at all).
    virtual bool atEnd() = 0; // 1
    virtual void next() = 0;  // 2
    // The current fragment: label = its text, target = its first position,
    // second position = its last. Owned by the scan and overwritten by every
    // call; meaningless while atEnd().
    virtual BerylLinkTarget* current() = 0; // 3
    virtual ~ITextScan() = default;         // 4
};
