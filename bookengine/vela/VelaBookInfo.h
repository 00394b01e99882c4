#pragma once
// The metadata face of a VELA book: the opening of a VELA or PalmDOC file
// into a VelaBook, and the book info that the book type's openBook returns
// (title, author and the rest of record 0's metadata).

#include "bookengine/reader/BookInfo.h"
#include "bookengine/reader/ReaderTypes.h"

#include <cstdint>

class RecordDatabase;
class VelaBook;

// Opens a book file. book and database are in/out: null asks for the object
// to be made, non-null hands one in. 0 on success (the book then owns the
// database); 2 when the file is no record database or record 0 is no book
// record 0; 3 when the book can't be made or opened. On failure what it made
// is destroyed and its pointer cleared.
int32_t openVelaBook(VelaBook** book, const char16_t* path, RecordDatabase** database);

// The MIME type of a book kind.
const char16_t* velaMimeType(uint32_t bookKind);

class VelaBookInfo : public BookInfo {
public:
    // Takes over the book (which owns its database), or the database alone
    // when there is no book.
    VelaBookInfo(VelaBook* book, RecordDatabase* database);
    ~VelaBookInfo() override;

    // Slots 8, 10, 12 read record 0 again on every call.
    char16_t* metadataText(int32_t id) override;
    char16_t* namedMetadataText(const char16_t*) override { return nullptr; }
    int32_t* metadataInt(int32_t id) override;
    int32_t* namedMetadataInt(const char16_t*) override { return nullptr; }
    IByteData* metadataData(int32_t id) override;
    IByteData* namedPosition(const char16_t* name) override;
    float rangeFraction(const BookPosition& start, const BookPosition& end) override;
    int64_t locationOf(const BookPosition& position) override;
    // The cover and the table-of-contents flag are found on first request
    // (the cover needs its image record, the flag the book's guide); both
    // only when record 0 has an EXTH block.
    IByteData* cover() override;
    bool hasCover() override;
    bool hasTocPage() override;
    bool formatFlagA() override { return (m_exthFlags & 0x100) != 0; }
    bool formatFlagB() override { return (m_exthFlags & 0x200) != 0; }

    VelaBook* book() const { return m_book; }
    RecordDatabase* database() const { return m_database; }
    const BookPosition& textLength() const { return m_textLength; }

    // Filled by openBook.
    void setTextLength(const BookPosition& length) { m_textLength = length; }
    void setExthFlags(uint32_t flags) { m_exthFlags = flags; }
    // The record of the cover image, or -1; read on first request.
    void setCoverRecord(int64_t record) { m_coverRecord = record; }
    void setHasExth(bool found) { m_hasExth = found; }

private:
    void loadCover();

    BookPosition m_textLength;
    VelaBook* m_book;
    RecordDatabase* m_database;
    uint32_t m_exthFlags = 0;
    int64_t m_coverRecord = -1;
    bool m_hasExth = false;
    bool m_coverLoaded = false;
    bool m_tocLoaded = false;
};

// The shared body of the two book-type operations.
VelaBookInfo* openVelaBookInfo(const char16_t* path, int32_t* status);
