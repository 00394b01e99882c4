#pragma once
// A page of a Beryl view: one reflowed screen (or, for the footnote and item
// views, one rendered overlay image) with the view's margins around it, and
// its screen lines turned into the word and region lists the reader
// interface serves: text words, pictures, links, footnote popups, zoomable
// regions and the store's links.

#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/CDrawImage.h"
#include "bookengine/reader/Page.h"
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/reader/ViewSettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BylReader {
class Book;
namespace ViewerInternals {
class ScreenState;
}
} // namespace BylReader

// The store's purchase page and detail page addresses, settings of the
// engine (empty by default). An href that begins with one of them makes a
// store region; an empty address matches no href.
const std::string& berylBuyPageAddress();
const std::string& berylDetailPageAddress();
void setBerylStoreAddresses(const std::string& buyPage, const std::string& detailPage);

class BerylPage : public PageBase, public virtual IPage {
public:
    // settings and book are not owned; state (may be null) is copied.
    BerylPage(IViewSettings* settings, BylReader::Book* book, IByteData* state, int32_t flag);
    ~BerylPage() override;

    // Reflows the screen (when one is given), keeps it and rebuilds the items.
    void setScreen(std::shared_ptr<BylReader::ViewerInternals::ScreenState> screen);
    std::shared_ptr<BylReader::ViewerInternals::ScreenState> screen() const { return m_screen; }

    bool draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool renderToImage(PageImage* image, int32_t pixelFormat) override;
    BookPosition startPosition() override;
    BookPosition endPosition() override;
    IPageState* pageState() override;

    // Renders the screen and composes it with its margins into pixels of
    // 4 bytes (red, green, blue, 0) of the given size and row length in
    // bytes: the written area is the settings size cut to the destination.
    // false without a screen or when rendering fails.
    bool composeInto(uint8_t* pixels, int32_t width, int32_t height, int32_t stride);

    // The composition rule: background bands of the margins, the image's
    // rows and columns inside them, both cut to the image's real size and
    // to the destination.
    static void compose(const CDraw::RasterImage* image, int32_t settingsWidth,
                        int32_t settingsHeight, int32_t marginX, int32_t marginY,
                        IColor& background, uint8_t* pixels, int32_t width, int32_t height,
                        int32_t stride);

protected:
    // Both lists emptied, then rebuilt from the lines (window pixels).
    void rebuildItems(const std::vector<BylReader::ScreenLine>& lines);
    // The screen's image after rendering; null without a screen.
    virtual const CDraw::RasterImage* renderedImage();
    bool paintFramed(HDC context, int32_t x, int32_t y, int32_t width, int32_t height,
                     const CDraw::RasterImage& image);

    IViewSettings* m_settings;
    std::shared_ptr<BylReader::ViewerInternals::ScreenState> m_screen;
    // Where the screen stood when it was given: the viewer's cache reuses
    // its oldest screen for another position, so a page whose screen was
    // taken lays it again from the position it showed before drawing.
    int32_t m_posPage = 0;
    int32_t m_posId = 0;
    BylReader::Book* m_book;
    ByteData m_state;
    int32_t m_flag = 0;

private:
    void addRegions(const BylReader::ScreenWord& word, int64_t previousEnd);
    int64_t firstPositionOfPage(int32_t page);
};

// A page that holds a rendered image (a popup page or an enlarged item) in
// place of a screen.
class BerylImagePage : public BerylPage {
public:
    BerylImagePage(IViewSettings* settings, BylReader::Book* book, IByteData* state, int32_t flag);
    ~BerylImagePage() override;

    // With an image: keeps a copy of it and rebuilds the items from the
    // lines. Without one: only marks the page as holding no image.
    void setImage(const std::vector<BylReader::ScreenLine>& lines, const CDraw::RasterImage* image);
    bool hasImage() const { return m_hasImage; }
    const CDraw::RasterImage& image() const { return m_image; }

    bool draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool renderToImage(PageImage* image, int32_t pixelFormat) override;
    BookPosition startPosition() override;
    BookPosition endPosition() override;

protected:
    const CDraw::RasterImage* renderedImage() override;

private:
    CDraw::RasterImage m_image;
    bool m_hasImage = false;
};
