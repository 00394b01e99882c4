#pragma once
// The VELA side of the reader interface: the book type the registry asks
// first, and the document that its openDocument returns, which opens views,
// text scans, dictionaries, the table of contents and media records of the
// book's file.

#include "bookengine/reader/IBookType.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/vela/VelaBookInfo.h"

class VelaDocument : public virtual IDocument {
public:
    // Takes over the info; keeps a copy of the path to open the file again.
    VelaDocument(VelaBookInfo* info, const char16_t* path);
    ~VelaDocument() override;
    VelaDocument(const VelaDocument&) = delete;
    VelaDocument& operator=(const VelaDocument&) = delete;

    IBookInfo* bookInfo() override { return m_info; }
    ImageInfo* coverImage(int32_t index) override;
    IView* openView(IViewSettings* settings, int32_t argument) override;
    ITextScan* openTextScan() override;
    ITableOfContents* tableOfContents() override;
    IDictionaryList* dictionaries() override;
    IMediaRecord* audioRecord(int32_t index) override;
    IMediaRecord* videoRecord(int32_t index) override;
    BookPosition moveByFraction(const BookPosition& position, float fraction) override;

    const char16_t* path() const { return m_path.text(); }

private:
    VelaBookInfo* m_info;
    WideCString m_path;
};

class VelaBookType : public virtual IBookType {
public:
    IBookInfo* openBook(const char16_t* path, int32_t* status) override;
    IDocument* openDocument(const char16_t* path, int32_t* status) override;
};
