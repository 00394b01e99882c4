#pragma once
// The text scan of a VELA book: it opens the book file again (or reads a book
// open already) and walks its text fragment by fragment (FragmentScanner), loading the next or the
// previous batch of fragments when the cursor runs past either end of the
// current one.

#include "bookengine/reader/TextScan.h"

#include <cstdint>
#include <memory>

class BerylLinkTarget;
class FragmentScanner;
class VelaBook;

// The scanner and the index of the current fragment in its batch.
struct FragmentCursor {
    std::unique_ptr<FragmentScanner> scanner;
    int32_t index = -1;

    int32_t count() const;
    // Reads the batch up to the index, not further (see FragmentScanner).
    bool fragmentValid() const;
};

class VelaTextScan : public virtual ITextScan {
public:
    // Opens the path as a VELA book; without one (the file does not open
    // with status 0) the scan is empty and atEnd() is always true.
    explicit VelaTextScan(const char16_t* path);
    // A scan of a book that is open already (not owned; it must outlive the
    // scan).
    explicit VelaTextScan(VelaBook& book);
    ~VelaTextScan() override;
    VelaTextScan(const VelaTextScan&) = delete;
    VelaTextScan& operator=(const VelaTextScan&) = delete;

    void toStart() override;
    bool atEnd() override;
    void next() override;
    BerylLinkTarget* current() override;
    void previous() override;
    void toEnd() override;
    void seek(const BookPosition& position) override;

    bool isOpen() const { return m_cursor != nullptr; }

private:
    void seekTo(int64_t position);
    void openCursor();

    std::unique_ptr<VelaBook> m_ownBook; // the book the scan opened itself
    VelaBook* m_book = nullptr;          // m_ownBook's, or the caller's
    std::unique_ptr<FragmentCursor> m_cursor;
    std::unique_ptr<BerylLinkTarget> m_result;
};
