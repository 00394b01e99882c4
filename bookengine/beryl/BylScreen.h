#pragma once
// One reflowed, window-sized screen of a Beryl book: its positions, its
// columns, its drawn image and its hit-test lines; and the cache of the
// three most recently used screens.

#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/BylRasterCanvas.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace BylReader {

class AbstractPage;
class Book;
class Viewer;

namespace ViewerInternals {

// {page, id}: a page number from 1 and an item identifier (0: the top).
struct Position {
    int32_t page = 0;
    int32_t id = 0;
    // Non-zero ids alone decide; otherwise page and id both.
    bool sameAs(const Position& o) const {
        if (id != 0 && o.id != 0)
            return id == o.id;
        return page == o.page && id == o.id;
    }
    std::string text() const { return std::to_string(page) + ":" + std::to_string(id); }
};

class ScreenState {
public:
    ScreenState(Book* book, int32_t fontSize, int32_t spacing, int32_t width, int32_t height);

    bool isAt(int32_t page, int32_t id) const;
    void setPosition(bool reverse, int32_t page, int32_t id);
    bool reflow();
    bool render();
    Position nextPosition();
    RasterCanvas& canvas();
    const std::vector<ScreenLine>& screenLines();

    Book* book;
    int32_t fontSize;
    int32_t spacing;
    RasterCanvas canvasImage;
    bool reverse = false;
    Position start, pos, next, contentStart;
    std::vector<ScreenLine> lines;
    int32_t state = 0;
    bool abort = false;
    int32_t columnCount = 1;
    int32_t gap = 0;
    std::vector<ColumnLayout> columns;
    std::vector<ColumnLayout> templates;

private:
    // A long column trims the book's caches after this many pages, and
    // keeps this many of its pages at each trim (see reflow).
    static constexpr size_t kPagesPerTrim = 8;

    // Lays page p into the column; gives the page, null when there is none.
    std::shared_ptr<AbstractPage> layPage(ColumnLayout& column, int32_t page);
    void drawColumns();
};

class ScreenCache {
public:
    static constexpr size_t kScreens = 3;

    explicit ScreenCache(Viewer* owner) : viewer(owner) {}

    std::shared_ptr<ScreenState> get(bool reverse, int32_t page, int32_t id);
    void clear() { screens.clear(); }
    void setBackgroundColour(int32_t red, int32_t green, int32_t blue);
    void setSecondColour(int32_t red, int32_t green, int32_t blue);
    void setThirdColour(int32_t red, int32_t green, int32_t blue);

    Viewer* viewer;
    std::deque<std::shared_ptr<ScreenState>> screens;

private:
    void demote();
};

} // namespace ViewerInternals
} // namespace BylReader
