#pragma once
// One column of a reflowed screen: the page trees lay their words, pictures
// and relative blocks into it line by line, from a start identifier on,
// until it is full; it then knows where the next screen begins, holds the
// lines and words the viewer hit-tests, and draws itself onto a canvas.
// Coordinates are book units.

#include "bookengine/base/Rect.h"
#include "bookengine/beryl/BylBlockStyle.h"
#include "bookengine/beryl/BylStylesheet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BylReader {

class Callback;
class Canvas;
class Container;
class Drawable;
class RenderSettings;

struct LineItem {
    std::shared_ptr<Drawable> drawable;
    Rect rect;
    int32_t lineX = 0;
    bool underline = false;
    std::vector<std::shared_ptr<Callback>> callbacks;
};

struct PlacedItem {
    std::shared_ptr<Drawable> drawable;
    Rect rect;
};

struct ScreenWord {
    int32_t id = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::string text;
    std::vector<std::shared_ptr<Callback>> callbacks;
};

struct ScreenLine {
    int32_t firstId = 0, lastId = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t baseline = 0;
    bool pending = false;
    std::vector<std::shared_ptr<Callback>> callbacks;
    std::vector<ScreenWord> words;
};

class ColumnLayout {
public:
    // Closed floats kept per side (the latest).
    static constexpr size_t kMaxFloats = 64;

    // Only the empty lists and maps, for assignment into.
    ColumnLayout();
    // spacing sets the base line distance: width * spacing / the render
    // width. The rule tree is shared read-only (never changed in place).
    ColumnLayout(RenderSettings* settings, int32_t width, int32_t heightLimit,
                 std::shared_ptr<const MatchRule> rules, int32_t left, int32_t rightBand,
                 int32_t spacing);
    ColumnLayout(const ColumnLayout&) = default;
    ColumnLayout& operator=(const ColumnLayout&) = default;

    int32_t nextStartId() const;
    bool hasRoom() const { return heightLimit == 0 || usedHeight < heightLimit; }
    BlockStyle& currentStyle() { return styles.back(); }
    const BlockStyle& currentStyle() const { return styles.back(); }
    // Something was placed on this column.
    bool hasContent() const { return !placed.empty() || !line.empty() || !lines.empty(); }

    bool beginElement(const std::shared_ptr<Container>& c);
    void endElement();
    void placeDrawable(const std::shared_ptr<Drawable>& d);
    bool placeItem(const std::shared_ptr<Drawable>& d, int32_t space);
    void startLine();
    void finishLine(bool noJustify);
    // A line break's effect (also between a container and its continuation).
    void breakLine();
    void StartCallback(const std::shared_ptr<Callback>& cb);
    void endCallback();
    void markLinkItems();
    bool fitsOnLine(const Rect& rect) const;
    void placeIcon(const std::string& name, int32_t id);
    void drawColumn(Canvas& canvas);

    int32_t width = 0;
    int32_t usedHeight = 0;
    int32_t heightLimit = 0;
    int32_t lineHeight = 0;
    bool expandPopups = false;
    bool inLinkRegion = false;
    RenderSettings* options = nullptr;
    std::vector<PlacedItem> placed;
    std::vector<ScreenLine> lines;
    std::vector<BlockStyle> styles;
    std::vector<BlockStyle> blocks;
    std::vector<BlockStyle> leftFloats, rightFloats;
    std::vector<LineItem> line;
    bool underlineLine = false;
    std::vector<Rect> unusedList;
    std::vector<Rect> underlines;
    int32_t lineLeft = 0, lineRight = 0;
    int32_t lineX = 0;
    int32_t spaces = 0;
    int32_t sourceRight = 0;
    int32_t unspacedCount = 0;
    std::vector<std::shared_ptr<Callback>> callbackStack;
    std::vector<std::shared_ptr<Callback>> endedCallbacks;
    int32_t startId = 0;
    int32_t lastId = 0;
    int32_t deferredId = 0;
    bool placingStarted = false;
    std::map<std::string, AttributeMap> lastByTag;
    std::shared_ptr<const MatchRule> stylesheet;
    int32_t firstNewPageId = 0;
};

} // namespace BylReader
