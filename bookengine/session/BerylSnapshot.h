#pragma once
// Page snapshots: the small XML text that carries a footnote, and the page it
// was opened from, as the data of a page state; and the reader of its values.

#include "bookengine/reader/BookPosition.h"
#include "bookengine/reader/ReaderTypes.h"

#include <cstdint>

// "<pageSnapshot><footnoteId>hex</footnoteId>[<sourcePagePositionId>hex
// </sourcePagePositionId>]</pageSnapshot>", lower-case hex without leading
// zeros; the source element only for a valid position. New, or null when
// memory runs out.
IByteData* makePageSnapshot(int64_t footnoteId, const BookPosition& sourcePosition);

// true when data is a well-formed snapshot whose "pageSnapshot" root holds a
// child of that name whose whole, non-empty text is a hexadecimal number of
// at most 16 significant digits (leading zeros allowed); *value gets it.
bool readSnapshotValue(IByteData* data, const char16_t* elementName, int64_t* value);

#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/session/BerylView.h"

#include <memory>
#include <vector>

class BerylImagePage;
namespace BylReader {
class Container;
}

// The footnote view: one footnote container shown as a paged popup. Its
// pages hand out the page snapshot as their state.
class BerylSnapshotView : public BerylViewBase {
public:
    // The new view, or null: invalid settings, no such page or container,
    // an empty popup, or an exception. The view keeps the book open.
    static BerylSnapshotView* open(IDocument* document,
                                   const std::shared_ptr<BylReader::BYLBook>& book,
                                   int64_t footnoteId, IViewSettings* settings,
                                   const BookPosition& sourcePosition);
    ~BerylSnapshotView() override;

    IPage* currentPage() override;
    IPage* visiblePage() override { return currentPage(); }
    bool hasNextPage() override { return true; }
    IPage* nextPage() override;
    bool hasPreviousPage() override { return true; }
    IPage* previousPage() override;
    uint8_t neighbourPagesEnabled() override { return 1; }
    uint8_t setNeighbourPagesEnabled(uint8_t) override { return 1; }
    bool applySettings(IViewSettings* settings) override;
    bool canGoForward() override;
    bool goForward() override;
    bool canGoBack() override;
    bool goBack() override;
    bool goToCover() override { return false; }
    bool goToFirstTextPage() override { return false; }
    bool goToTocPage() override { return false; }
    bool goToBeginning() override { return false; }
    bool goToPageNumber(int64_t) override { return false; }
    bool showFootnote(int64_t) override { return false; }
    bool hasCover() override { return false; }
    bool hasTocPage() override { return false; }
    bool goToPositionWithLink(const BookPosition&, IPageState*) override { return false; }
    bool goToPosition(const BookPosition&) override { return false; }
    bool followLink(IPageState*) override { return false; }
    IView* openFootnoteView(int64_t) override { return nullptr; }
    IView* openViewAt(int64_t) override { return nullptr; }

    int64_t footnoteId() const { return m_footnoteId; }

private:
    explicit BerylSnapshotView(IDocument* document);
    void renderPages();
    bool page(bool forward);

    std::unique_ptr<BerylImagePage> m_currentImage;
    std::unique_ptr<BerylImagePage> m_previousImage;
    std::unique_ptr<BerylImagePage> m_nextImage;
    int32_t m_popupRow = 0;
    std::vector<std::shared_ptr<BylReader::Container>> m_popupItems;
    std::vector<int32_t> m_popupRowHistory;
    int64_t m_footnoteId = 0;
};

// The item view: one container of a page enlarged to the window, with one
// hit-test line over its words and pictures.
class BerylSecondaryView : public BerylViewBase {
public:
    // The new view, or null; it keeps the book open.
    static BerylSecondaryView* open(IDocument* document,
                                    const std::shared_ptr<BylReader::BYLBook>& book,
                                    int32_t containerId, int32_t pageNumber,
                                    IViewSettings* settings);
    ~BerylSecondaryView() override;

    IPage* currentPage() override;
    IPage* visiblePage() override { return currentPage(); }
    bool hasNextPage() override { return true; }
    IPage* nextPage() override { return nullptr; }
    bool hasPreviousPage() override { return true; }
    IPage* previousPage() override { return nullptr; }
    uint8_t neighbourPagesEnabled() override { return 1; }
    uint8_t setNeighbourPagesEnabled(uint8_t) override { return 1; }
    bool applySettings(IViewSettings* settings) override;
    bool canGoForward() override { return false; }
    bool goForward() override { return false; }
    bool canGoBack() override { return false; }
    bool goBack() override { return false; }
    bool goToCover() override { return false; }
    bool goToFirstTextPage() override { return false; }
    bool goToTocPage() override { return false; }
    bool goToBeginning() override { return false; }
    bool goToPageNumber(int64_t) override { return false; }
    bool showFootnote(int64_t) override { return false; }
    bool hasCover() override { return false; }
    bool hasTocPage() override { return false; }
    bool goToPositionWithLink(const BookPosition&, IPageState*) override { return false; }
    bool goToPosition(const BookPosition&) override { return false; }
    bool followLink(IPageState*) override { return false; }
    IView* openFootnoteView(int64_t) override { return nullptr; }
    IView* openViewAt(int64_t) override { return nullptr; }

    const std::vector<BylReader::ScreenLine>& lines() const { return m_lines; }
    // The rectangle the item takes in the overlay image of that size, by
    // its box; false (nothing to place) for a box without area or an image
    // less than 8 pixels wide or high.
    static bool placement(int32_t imageWidth, int32_t imageHeight, int32_t itemWidth,
                          int32_t itemHeight, Rect& out);

private:
    explicit BerylSecondaryView(IDocument* document);
    void renderItem();

    std::unique_ptr<BerylImagePage> m_imagePage;
    std::shared_ptr<BylReader::Container> m_item;
    std::vector<BylReader::ScreenLine> m_lines;
};
