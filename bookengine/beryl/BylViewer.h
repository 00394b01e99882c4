#pragma once
// The reading engine of one open Beryl book: the current position, the
// display settings, the screen cache, the paging history, the go-back stack
// and the overlay state (a zoomed region or a paged popup). Screens are made
// here from the current settings.

#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/BylRenderSettings.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/CDrawImage.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace BylReader {

class Book;
class Container;

class Viewer {
public:
    using Position = ViewerInternals::Position;

    // The fewest pixels a window side keeps free around a zoomed region.
    static constexpr int32_t kZoomInset = 8;
    // Font sizes are kept within these bounds.
    static constexpr int32_t kMinFontSize = 10;
    static constexpr int32_t kMaxFontSize = 10000;
    // The popup's font scale is capped at this many times the plain scale.
    static constexpr int32_t kMaxPopupScale = 16;

    // With a book: font size 100, the first page, no margins.
    explicit Viewer(Book* book);
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    static bool instanceCreated();

    // A screen from the current settings, not yet laid out or drawn: the
    // cache gives it its position first. Its position is {0, 0} until then.
    std::shared_ptr<ViewerInternals::ScreenState> newScreen();

    // ---- Settings. Each change of a screen's look empties the screen cache
    // and the back queue first.
    // While a popup is shown only the popup's size changes; during a zoom
    // nothing does. Sizes below 10 become 10.
    void setFontSize(int32_t size);
    void setWindowSize(int32_t width, int32_t height);
    // 1 to 4 columns.
    void setColumnCount(int32_t n);
    // A gap wider than the window allows (with the margins) becomes a
    // seventh of the window width in book units; negative gaps 0.
    void setGap(int32_t gap, bool force);
    void setGap(int32_t gap) { setGap(gap, false); }
    // 0 to 200.
    void setSpacing(int32_t value);
    void clearMargins();
    void setBackgroundColour(int32_t red, int32_t green, int32_t blue);
    void setSecondColour(int32_t red, int32_t green, int32_t blue);
    void setThirdColour(int32_t red, int32_t green, int32_t blue);
    // The book's own rules with these merged in; then the top of the
    // current page (by its label).
    void setStyles(const MatchRule& rules);
    void setKeepHistory(bool keep) { m_keepHistory = keep; }
    void reset();
    void clearCache();
    void clearBackHistory();

    // ---- Accessors.
    Book* book() const { return m_book; }
    int32_t currentPage() const { return m_current.page; }
    const Position& current() const { return m_current; }
    // Set when paging back ran into the beginning of the book, until the
    // next screen look-up.
    bool atStart() const { return m_atStart; }
    bool keepsHistory() const { return m_keepHistory; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t marginLeft() const { return m_marginLeft; }
    int32_t marginRight() const { return m_marginRight; }
    int32_t spacing() const { return m_spacing; }
    int32_t fontSize() const { return m_fontSize; }
    int32_t columnCount() const { return m_columnCount; }
    int32_t gap() const { return m_gap; }
    const CDraw::Color& backgroundColour() const { return m_background; }
    const CDraw::Color& secondColour() const { return m_secondColour; }
    const CDraw::Color& thirdColour() const { return m_thirdColour; }
    RenderSettings& renderSettings() { return m_renderSettings; }
    const std::shared_ptr<const MatchRule>& styleRules() const { return m_styleRules; }
    ViewerInternals::ScreenCache& screenCache() { return *m_cache; }
    // The starts of the screens paged through (newest last), and the queue
    // as it was before the last font size change.
    const std::deque<Position>& backPositions() const { return m_back; }
    const std::deque<Position>& savedBackPositions() const { return m_savedBack; }
    // The popup's own size while a popup with one is shown, else m_fontSize.
    int32_t effectiveFontSize() const;
    bool hasOverlay() const { return m_overlayImage != nullptr; }
    bool goBackEmpty() const { return m_goBackStack.empty(); }
    bool hasBackPositions() const { return !m_back.empty(); }
    // The id of current, or the first id of the current page when that is
    // 0; 0 when the book fails (logged).
    int32_t currentId() const;
    std::string currentPageName() const;
    bool hasTocPage() const;

    // ---- Navigation. Pages are clamped to 1..page count.
    void goTo(int32_t page, int32_t id);
    void goToPage(int32_t page) { goTo(page, 0); }
    void goToPageName(const std::string& name);
    void goToFirstTextPage();
    void goToFirstTocPage();
    void goToId(int32_t id);
    // On the last page the id becomes that page's first id.
    void goToPosition(int32_t page, int32_t id);
    void pushGoBack();
    // False (logged) when the stack is empty.
    bool popGoBack();
    // Closes an overlay (true), else pops the go-back stack.
    bool goBack();
    // The cached screen for a position; the reverse flag is m_atStart, which
    // the look-up clears.
    std::shared_ptr<ViewerInternals::ScreenState> screenAt(int32_t page, int32_t id);
    // The overlay's lines while one is shown, else the current screen's, in
    // window pixels.
    std::vector<ScreenLine> currentLines();
    // False when it stayed (the end of the book). An overlay is paged or
    // closed instead, which counts as a move.
    bool nextScreen();
    // An overlay is paged or closed instead. Before the first screen the
    // position becomes {1, 0} with m_atStart set.
    void previousScreen();
    // Where a screen must start so that it ends just before current; a page
    // below 1 means the beginning of the book was reached.
    Position previousPosition();

    // ---- Overlays.
    // The zoomed region or the popup page as drawn; null without overlay.
    const CDraw::RasterImage* overlayImage() const { return m_overlayImage.get(); }
    const std::vector<ScreenLine>& overlayLines() const { return m_overlayLines; }
    int32_t zoomFirstId() const { return m_zoomFirstId; }
    int32_t zoomLastId() const { return m_zoomLastId; }
    bool zoomRotated() const { return m_zoomRotate; }
    bool popupShown() const { return m_popupShown; }
    // The popup's own font size, 0 for the viewer's.
    int32_t popupFontSize() const { return m_popupFontSize; }
    // The first row of the popup page shown, that of the page after it (0
    // at the end) and the first rows of the pages paged through.
    int32_t popupRow() const { return m_popupRow; }
    int32_t popupNextRow() const { return m_popupNextRow; }
    const std::vector<int32_t>& popupRowHistory() const { return m_popupRowHistory; }
    // Shows a region as large as the window allows, turned a quarter when
    // rotate is set and that fits better. False (nothing changed) for a null
    // container, an empty box or a window without room.
    bool zoom(const std::shared_ptr<Container>& container, bool rotate);
    void showPopup(const std::vector<std::shared_ptr<Container>>& items);
    void showPopupAt(const std::vector<std::shared_ptr<Container>>& items, int32_t row,
                     const std::vector<int32_t>& rowHistory);
    // Lays the popup's current page out and draws it; without content the
    // popup closes.
    void renderPopup();
    void closeOverlay();
    // Paging while an overlay is shown: the popup's next (previous) page,
    // else the overlay closes.
    void overlayNext();
    void overlayPrevious();

    // ---- Size rules shared with the views.
    // The viewer font size for a settings font size (points) over a book
    // whose "fontSize" metadata is bookFontSize: trunc(120 / bookFontSize /
    // 14 * settingsSize * 100), kept within kMinFontSize..kMaxFontSize.
    // False (leave the size as it is) when bookFontSize is 0 or the result
    // is not a number.
    static bool viewerFontSize(double bookFontSize, double settingsSize, int32_t& size);
    // The book position of page n (1 from the start, 3 pages of 100 units):
    // ceil((n - 1) * 100 / 3). False for n < 1 or a position past
    // bookLength; n is compared before multiplying, so nothing overflows.
    static bool pageNumberPosition(int64_t n, int64_t bookLength, int64_t& position);

private:
    void dropScreens();
    int32_t pageCount() const;
    int32_t firstIdOf(int32_t page) const;
    std::string metadataValue(const std::string& key) const;
    // The empty columns of a screen at the current settings.
    std::vector<ColumnLayout> columnTemplates();
    // The target's id, or the first id of its page for 0 (the book's length
    // for a negative one).
    int32_t targetId(const Position& target) const;
    // The start of the column that ends just before target, laid backward
    // from target's page; page 0 at the book's beginning. lines receives the
    // starts of the lines walked (nearest the target first), each with
    // whether its page was laid from the top, and chosen the index of the
    // result among them (none when it is not a line's).
    Position columnStartBefore(const ColumnLayout& column, Position target,
                               std::vector<std::pair<Position, bool>>& lines, size_t& chosen);

    bool m_atStart = false;
    Position m_current;
    std::shared_ptr<ViewerInternals::ScreenCache> m_cache;
    bool m_keepHistory = true;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_marginLeft = 0;
    int32_t m_marginRight = 0;
    int32_t m_spacing = 0;
    Book* m_book; // not owned: the view that owns this viewer keeps the book
    int32_t m_maxBack = 50;
    std::deque<Position> m_back;
    std::deque<Position> m_savedBack;
    std::deque<Position> m_goBackStack;
    int32_t m_oldFontSize = 0;
    int32_t m_fontSize = 100;
    int32_t m_bytesPerPixel = 4;
    // Shared read-only with the columns; replaced, never changed in place.
    std::shared_ptr<const MatchRule> m_styleRules;
    std::shared_ptr<CDraw::RasterImage> m_overlayImage;
    int32_t m_zoomFirstId = 0;
    int32_t m_zoomLastId = 0;
    RenderSettings m_renderSettings;
    bool m_popupShown = false;
    int32_t m_popupFontSize = 0;
    int32_t m_popupRow = 0;
    int32_t m_popupNextRow = 0;
    std::vector<std::shared_ptr<Container>> m_popupItems;
    std::vector<int32_t> m_popupRowHistory;
    std::vector<ScreenLine> m_overlayLines;
    int32_t m_columnCount = 1;
    int32_t m_gap = 0;
    CDraw::Color m_background{255, 255, 255};
    CDraw::Color m_secondColour{0, 0, 0};
    CDraw::Color m_thirdColour{0, 0, 0};
    std::shared_ptr<Container> m_zoomItem;
    bool m_zoomRotate = false;
};

// Two font sizes whose positions may be reused for one another.
bool closeFontSizes(int32_t a, int32_t b);

} // namespace BylReader
