#pragma once
// The document face of an opened book: made from a book info when the book
// is to be read, it hands out views, text scans, the table of contents,
// cover images and media records. Slots are declared in table order, the
// deleting destructor last. "New" results belong to the caller.

#include "bookengine/reader/BookPosition.h"

#include <cstdint>

class IBookInfo;
class ImageInfo;
class IView;
class IViewSettings;
class ITextScan;
class ITableOfContents;
class IDictionaryList;
class IMediaRecord;

class IDocument {
public:
    virtual IBookInfo* bookInfo() = 0;                                      // 0, owned
    virtual ImageInfo* coverImage(int32_t index) = 0;                       // 1, new or null
    virtual IView* openView(IViewSettings* settings, int32_t argument) = 0; // 2, new or null
    virtual ITextScan* openTextScan() = 0;                                  // 3, new or null
    virtual ITableOfContents* tableOfContents() = 0;                        // 4, new or null
    virtual IDictionaryList* dictionaries() = 0;                            // 5, new or null
    virtual IMediaRecord* audioRecord(int32_t index) = 0;                   // 6, new or null
    virtual IMediaRecord* videoRecord(int32_t index) = 0;                   // 7, new or null
    virtual BookPosition moveByFraction(const BookPosition& position, float fraction) = 0; // 8
    virtual ~IDocument() = default;                                                        // 9
};

// The rule of slot 8: the position moved by fraction x book length, kept
// within 0 to the length; no position for no position, a fraction outside
// -1 to 1 or one that is no number.
BookPosition movePositionByFraction(const BookPosition& position, float fraction,
                                    int64_t bookLength);
