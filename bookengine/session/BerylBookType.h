#pragma once
// The page-image format's face towards the reader interface: the book type
// the registry asks, the book info it returns (title, author and the rest of
// the metadata map) and the document that opens covers.

#include "bookengine/reader/BookInfo.h"
#include "bookengine/reader/IBookType.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/ReaderTypes.h"

#include <cstdint>

namespace BinXML {
class FileStream;
}
namespace BylReader {
class BYLBook;
}

// Opens a book file. The book and stream are in/out: null asks for the object
// to be made, non-null hands one in. 0 on success; 2 otherwise, with both
// objects released. Never throws.
int32_t openBerylBook(const char16_t* path, BylReader::BYLBook** book, BinXML::FileStream** stream);
// Releases both objects (exceptions swallowed) and nulls the pointers.
void closeBerylBook(BinXML::FileStream** stream, BylReader::BYLBook** book);

class BerylBookInfo : public BookInfo {
public:
    // Takes over the stream and the book.
    BerylBookInfo(BinXML::FileStream* stream, BylReader::BYLBook* book);
    ~BerylBookInfo() override;

    char16_t* metadataText(int32_t id) override;
    // A new text (delete[] by the caller) of the named value read as UTF-8.
    char16_t* namedMetadataText(const char16_t* name) override;
    int32_t* metadataInt(int32_t id) override;
    int32_t* namedMetadataInt(const char16_t* name) override;
    IByteData* metadataData(int32_t id) override;
    // A metadata value up to its first NUL byte; else "StartPositionId" and
    // "EndPositionId" in the 8-byte form.
    IByteData* namedPosition(const char16_t* name) override;
    float rangeFraction(const BookPosition& start, const BookPosition& end) override;
    int64_t locationOf(const BookPosition& position) override;
    // The cover is read from the book on first request ("img" record 0); a
    // record that cannot be read gives no cover.
    IByteData* cover() override;
    bool hasCover() override;
    bool formatFlagA() override { return false; }
    bool formatFlagB() override { return false; }

    const BookPosition& endPosition() const { return m_endPosition; }
    void setEndPosition(const BookPosition& position) { m_endPosition = position; }
    BylReader::BYLBook* book() const { return m_book; }

private:
    void loadCover();

    BookPosition m_endPosition;
    BinXML::FileStream* m_stream;
    BylReader::BYLBook* m_book;
    bool m_coverLoaded = false;
};

// The shared body of the two book-type operations: the info or null, with
// the open status.
BerylBookInfo* openBerylBookInfo(const char16_t* path, int32_t* status);

class BerylDocument : public virtual IDocument {
public:
    // Takes over the info; keeps a copy of the path to open the file again.
    BerylDocument(BerylBookInfo* info, const char16_t* path);
    ~BerylDocument() override;
    BerylDocument(const BerylDocument&) = delete;
    BerylDocument& operator=(const BerylDocument&) = delete;

    IBookInfo* bookInfo() override { return m_info; }
    ImageInfo* coverImage(int32_t index) override;
    // A new Beryl view over the book file opened again, or null.
    IView* openView(IViewSettings* settings, int32_t argument) override;
    // A new text scan over its own copy of the book (a scan without a book
    // when the file does not open).
    ITextScan* openTextScan() override;
    ITableOfContents* tableOfContents() override { return nullptr; }
    IDictionaryList* dictionaries() override { return nullptr; }
    IMediaRecord* audioRecord(int32_t) override { return nullptr; }
    IMediaRecord* videoRecord(int32_t) override { return nullptr; }
    BookPosition moveByFraction(const BookPosition& position, float fraction) override;

    const char16_t* path() const { return m_path.text(); }

private:
    BerylBookInfo* m_info;
    WideCString m_path;
};

class BerylBookType : public virtual IBookType {
public:
    IBookInfo* openBook(const char16_t* path, int32_t* status) override;
    IDocument* openDocument(const char16_t* path, int32_t* status) override;
};
