#pragma once
// How image objects in the text flow reach their pictures. A content source
// hands out the record streams of its own records (openRecord, address); the
// content-source manager of the reader application opens the pictures that
// pages name by address (openImage). Each implementer answers the calls it
// serves and null to the others.

#include <cstdint>

class BookResource;
class OebUrl;
class WideString;

class ImageOpener {
public:
    virtual ~ImageOpener() = default;
    // The bytes of the record, with a reference for the caller, or null when
    // the source has no such record.
    virtual BookResource* openRecord(int32_t) { return nullptr; }
    // The source's address, or null.
    virtual const OebUrl* address() { return nullptr; }
    // The bytes of the picture the link text names relative to base (its
    // record number when number is not -1), with one reference; null when
    // nothing opens. On success opened (when given) receives the address
    // the picture was opened by.
    virtual BookResource* openImage(const OebUrl&, const WideString&, int32_t, OebUrl*) {
        return nullptr;
    }
    // Whether the book behind the source has a real cover (not a generated
    // one); the layout lets the reader turn back from the first page to it.
    virtual bool hasBookCover() { return false; }
};
