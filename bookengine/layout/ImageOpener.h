#pragma once
// How image objects in the text flow reach the pictures of the content they
// come from: the content source implements it. openRecord hands out the
// record stream of one of its records (with a reference for the caller),
// address gives the source's own address.

#include <cstdint>

class BookResource;
class OebUrl;

class ImageOpener {
public:
    virtual ~ImageOpener() = default;
    // The bytes of the record, or null when the source has no such record.
    virtual BookResource* openRecord(int32_t record) = 0;
    // The source's address, or null.
    virtual const OebUrl* address() = 0;
};
