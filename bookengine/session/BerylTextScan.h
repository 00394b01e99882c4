#pragma once
// The text scan of a Beryl book: its text words in reading order over the
// scan's own open copy of the book, each handed out with its position.

#include "bookengine/reader/BerylLinkTarget.h"
#include "bookengine/reader/TextScan.h"

#include <memory>

namespace BinXML {
class FileStream;
}
namespace BylReader {
class BYLBook;
}

class BerylTextScan : public virtual ITextScan {
public:
    // A failed open leaves the scan without a book: every operation then
    // does nothing and the scan is at its end.
    explicit BerylTextScan(const char16_t* path);
    ~BerylTextScan() override;
    BerylTextScan(const BerylTextScan&) = delete;
    BerylTextScan& operator=(const BerylTextScan&) = delete;

    void toStart() override;
    bool atEnd() override;
    void next() override;
    BerylLinkTarget* current() override;
    void previous() override;
    void toEnd() override;
    void seek(const BookPosition& position) override;

    bool hasBook() const { return m_book != nullptr; }

private:
    BinXML::FileStream* m_stream = nullptr;
    BylReader::BYLBook* m_book = nullptr;
    // The book's word iterator (null without a book).
    struct Words;
    std::unique_ptr<Words> m_words;
    BerylLinkTarget m_current;
};
