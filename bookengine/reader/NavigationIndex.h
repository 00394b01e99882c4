#pragma once
// The navigation index of a book as its book source sees it (BookSource
// slot 7): the index that the trailing entries of the book's text records
// name by its header record, each of whose entries covers a range of the
// book's text. The INDX index reader implements it.

#include "bookengine/reader/IndexPosition.h"

#include <cstdint>

class NavigationIndex {
public:
    virtual bool isOpen() const = 0;
    virtual uint16_t headerRecordNumber() const = 0;
    // The entries of the index: flat entry numbers run below it.
    virtual uint64_t entryTotal() const = 0;
    // The position of flat entry number and the text range [start, start +
    // length) it covers; false when the entry cannot be read or names no
    // range.
    virtual bool entryTextRange(int32_t number, IndexPosition& position, uint32_t& start,
                                uint32_t& length) = 0;

protected:
    ~NavigationIndex() = default;
};
