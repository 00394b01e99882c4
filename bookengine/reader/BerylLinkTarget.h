#pragma once
// The fragment a text scan hands out: a label with its target position and
// a second position (a word's start and end, or a link and its place).

#include "bookengine/reader/BookPosition.h"
#include "bookengine/reader/ReaderTypes.h"

class BerylLinkTarget {
public:
    BerylLinkTarget() = default;
    BerylLinkTarget(const BerylLinkTarget&) = delete;
    BerylLinkTarget& operator=(const BerylLinkTarget&) = delete;

    virtual BookPosition target() { return m_target; }         // 0
    virtual BookPosition secondPosition() { return m_second; } // 1
    virtual const char16_t* label() { return m_label.text(); } // 2, never null
    virtual ~BerylLinkTarget() = default;                      // 3

    // Replaces all three with copies (a null label is the empty text);
    // setting the object's own label again changes nothing.
    void set(const char16_t* label, const BookPosition& target, const BookPosition& second);

private:
    WideCString m_label;
    BookPosition m_target;
    BookPosition m_second;
};
