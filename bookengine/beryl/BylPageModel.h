#pragma once
// The in-memory model of one page: drawable items (words with their glyphs,
// line breaks, link markers, pictures) grouped into a tree of containers
// under the page root. Every item carries an identifier, unique in the book
// and increasing in reading order: identifiers are the reader's positions.
// Geometry is in book units (1/1440 inch).

#include "bookengine/base/Rect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace BinXML {
class Table;
}

namespace BylReader {

class BYLBook;
class Callback;
class Canvas;
class ColumnLayout;
struct Img;

class Drawable : public std::enable_shared_from_this<Drawable> {
public:
    // Takes the counter's value as identifier and advances the counter
    // (which stops at the largest identifier instead of wrapping).
    explicit Drawable(int32_t& idCounter);
    Drawable(const Drawable& other) = default;
    Drawable& operator=(const Drawable&) = delete;
    virtual ~Drawable();

    // How the item enters the reflow of a column.
    virtual void reflow(ColumnLayout& layout) = 0;
    // Draws the item scaled or moved into dest (book units).
    virtual void draw(Canvas& canvas, const Rect& dest) = 0;
    virtual void drawAtBox(Canvas& canvas);
    // False: the item is not placed.
    virtual bool beginPlacement(ColumnLayout& layout);
    virtual const std::string& text() const;
    virtual bool isImage() const;
    // 0 word, 1 line break, 2 link, 3 image.
    virtual int kind() const = 0;

    int32_t id;
    Rect box;
    // From the box top down to the text baseline.
    int32_t baseline = 0;
    // Set by reflow inside a link: the word draws in the link colour.
    bool linkColor = false;
};

struct GlyphRef {
    std::shared_ptr<Img> glyph;
    Rect rect;
};

// Filled with the background just before the glyph of that index is drawn.
struct EraseBox {
    int32_t glyphIndex;
    Rect rect;
};

class Word : public Drawable {
public:
    // Longest chain of hyphenated parts that joining accepts.
    static constexpr int kMaxParts = 1024;

    Word(int32_t& idCounter, std::string text);
    Word(const Word& other) = default;

    void reflow(ColumnLayout& layout) override;
    void draw(Canvas& canvas, const Rect& dest) override;
    // Empty when hidden; the joined text when joined; else the own text.
    const std::string& text() const override;
    int kind() const override { return 0; }

    // A rectangle with area grows the box; a null glyph is not kept.
    void addGlyph(const Rect& rect, std::shared_ptr<Img> glyph);
    // Makes next the continuation of this word and joins it into this word
    // and every earlier part. hyphenOffset is the distance from the left edge
    // to the trailing hyphen (0: none to drop). Refused (false) when next is
    // this word, is already part of its chain, or the chain grows too long,
    // so the parts never hold each other in a cycle.
    bool setContinuation(const std::shared_ptr<Word>& next, int32_t hyphenOffset);
    void joinWith(const std::shared_ptr<Word>& next, int32_t hyphenOffset);
    void placeJoined(ColumnLayout& layout);

    std::vector<GlyphRef> glyphs;
    std::vector<EraseBox> eraseBoxes;
    std::weak_ptr<Word> previousPart;
    // Shown by its first part, possibly on an earlier page.
    bool hidden = false;
    std::shared_ptr<Word> continuation;
    // This word and its continuation parts shown as one.
    std::shared_ptr<Word> joined;
    std::string ocrText;
};

class LineBreak : public Drawable {
public:
    explicit LineBreak(int32_t& idCounter) : Drawable(idCounter) {}
    void reflow(ColumnLayout& layout) override;
    void draw(Canvas&, const Rect&) override {}
    bool beginPlacement(ColumnLayout& layout) override;
    int kind() const override { return 1; }
};

class Container;

class Link : public Drawable {
public:
    Link(std::string text, int32_t& idCounter);

    void reflow(ColumnLayout& layout) override;
    void draw(Canvas&, const Rect&) override {}
    // Opens or closes a link region; a link is never placed as an item.
    bool beginPlacement(ColumnLayout& layout) override;
    int kind() const override { return 2; }

    std::shared_ptr<Callback> makeCallback() const;
    // Fills the target from a row of the page's "links" table.
    void setTarget(BYLBook& book, bool closesRegion, BinXML::Table& links, int32_t linkRow);

    std::string label;
    // An external address; empty for a place in the book.
    std::string href;
    int32_t page = 0;
    // 0: the top of the target page.
    int32_t targetId = 0;
    // Ends a link region rather than starting one.
    bool closes = false;
    // False: offered in a menu.
    bool direct = true;
    // Node index of a popup container on the target page.
    int32_t row = 0;
    std::shared_ptr<Container> popup;
};

class Image : public Drawable {
public:
    // Sits on the baseline with its bottom edge.
    Image(const Rect& rect, int32_t& idCounter, std::shared_ptr<Img> image);

    void reflow(ColumnLayout& layout) override;
    // A missing picture draws a dark red rectangle.
    void draw(Canvas& canvas, const Rect& dest) override;
    void drawAtBox(Canvas& canvas) override;
    bool isImage() const override { return true; }
    int kind() const override { return 3; }

    std::shared_ptr<Img> img;
    // The drawn image's last rectangle, copied after each draw.
    int32_t drawState[4] = {0, 0, 0, 0};
};

class Container : public std::enable_shared_from_this<Container> {
public:
    explicit Container(std::string tagName);
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    virtual ~Container();

    // Append and grow the box; null is ignored.
    void addDrawable(std::shared_ptr<Drawable> item);
    void addChild(std::shared_ptr<Container> child);
    // -1 when the tree holds no item.
    int32_t firstId() const;
    int32_t lastId() const;
    // The texts of the items with fromId <= id <= toId, one space between the
    // items of a container and a line end after them.
    void writeText(std::ostream& stream, int32_t fromId, int32_t toId) const;
    int32_t minWidth();
    // Increased by 5 % for two or more children.
    int32_t childWidthSum() const;
    // Drawing without reflow; a container without area draws nothing.
    void drawItems(Canvas& canvas, const Rect& dest, bool images);
    void drawOutlines(Canvas& canvas, const Rect& dest);
    // Outlines, then pictures, then text over them.
    void drawUnflowed(Canvas& canvas, const Rect& dest);
    // Lays the container out into a column.
    void Draw(ColumnLayout& layout);

    std::string tag;
    std::string idText;
    // Node index on its page; -1 when not built from a node.
    int32_t row = -1;
    Rect box;
    int32_t reserved[4] = {0, 0, 0, 0};
    std::vector<std::shared_ptr<Container>> children;
    std::vector<std::shared_ptr<Drawable>> items;
    // Shown elsewhere as another container's continuation.
    bool proxied = false;
    std::shared_ptr<Container> continuation;
    // 0 while not computed.
    int32_t minWidthCache = 0;
    // Everything inside is link content.
    bool linkRegion = false;
    std::map<std::string, std::string> styleAttributes;
    // What the stylesheet matches on: "_tag", "type", "class".
    std::map<std::string, std::string> attributes;

private:
    void grow(const Rect& added);
};

class Page : public Container {
public:
    Page(int32_t pageWidth, int32_t pageHeight)
        : Container("page"), width(pageWidth), height(pageHeight) {}

    int32_t width;
    int32_t height;
};

} // namespace BylReader
