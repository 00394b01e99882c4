#pragma once
// The reading engine of one open Beryl book: the current position, the
// display settings, the screen cache, the paging history, the go-back stack
// and the overlay state. Screens are made here from the current settings.

#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/BylRenderSettings.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/CDrawImage.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace BylReader {

class Book;
class Container;

class Viewer {
public:
    using Position = ViewerInternals::Position;

    // With a book: font size 100, the first page, no margins.
    explicit Viewer(Book* book);
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    static bool instanceCreated();

    // A screen from the current settings, drawn once; its position is
    // {0, 0} until the cache sets it.
    std::shared_ptr<ViewerInternals::ScreenState> newScreen();

    Book* getBook() const { return book; }
    int32_t currentPage() const { return current.page; }
    int32_t getMarginLeft() const { return marginLeft; }
    int32_t getMarginRight() const { return marginRight; }
    RenderSettings& getRenderSettings() { return renderSettings; }

    bool atStart = false;
    Position current;
    std::shared_ptr<ViewerInternals::ScreenCache> cache;
    bool keepHistory = true;
    int32_t width = 0;
    int32_t height = 0;
    int32_t marginLeft = 0;
    int32_t marginRight = 0;
    int32_t spacing = 0;
    Book* book;
    int32_t maxBack = 50;
    std::deque<Position> back;
    std::deque<Position> savedBack;
    std::deque<Position> goBackStack;
    int32_t oldFontSize = 0;
    int32_t fontSize = 100;
    int32_t bytesPerPixel = 4;
    // Shared read-only with the columns; replaced, never changed in place.
    std::shared_ptr<const MatchRule> styleRules;
    std::shared_ptr<CDraw::RasterImage> overlayImage;
    int32_t zoomFirstId = 0;
    int32_t zoomLastId = 0;
    RenderSettings renderSettings;
    bool popupShown = false;
    int32_t popupFontSize = 0;
    int32_t popupRow = 0;
    int32_t popupNextRow = 0;
    std::vector<std::shared_ptr<Container>> popupItems;
    std::vector<int32_t> popupRowHistory;
    std::vector<ScreenLine> overlayLines;
    int32_t columnCount = 1;
    int32_t gap = 0;
    CDraw::Color background{255, 255, 255};
    CDraw::Color secondColour{0, 0, 0};
    CDraw::Color thirdColour{0, 0, 0};
    std::shared_ptr<Container> zoomItem;
    bool zoomRotate = false;
};

} // namespace BylReader
