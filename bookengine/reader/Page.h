#pragma once
// A page of a view: it draws itself and knows what lies on it, the words of
// its text and its regions (links, pictures), with their boxes in page
// pixels (origin top left) and their book positions. PageBase answers every
// question that only needs the two item lists; the format pages add
// drawing, the page's own range and its state.

#include "bookengine/base/Box.h"
#include "bookengine/reader/BookPosition.h"
#include "bookengine/reader/InterfaceList.h"
#include "bookengine/reader/ReaderTypes.h"
#include "platform/gdi/Gdi.h" // HDC

#include <cstdint>
#include <vector>

class PageImage; // the 32-bit target image of IPage::renderToImage

// Word-list item kinds (one bit each, so that a mask selects several).
constexpr int32_t kPageWordText = 1;
constexpr int32_t kPageWordEmbedded = 2;
constexpr int32_t kPageWordScrollable = 4;
constexpr int32_t kPageWordPictureKind2 = 8;
constexpr int32_t kPageWordPictureKind1 = 16;
// The kinds whose line boxes make up the highlight of a range.
constexpr int32_t kPageWordBoxKinds = 0x1b;

// Region-list item kinds.
constexpr int32_t kRegionPositionLink = 1;
constexpr int32_t kRegionTextLink = 2;
constexpr int32_t kRegionOtherTextLink = 4;
constexpr int32_t kRegionPopupLink = 8;
constexpr int32_t kRegionOwnTextLink = 16;
constexpr int32_t kRegionZoomablePicture = 32;
constexpr int32_t kRegionTwoValuedLink = 64;

// The region kind a layout link of the given kind makes, 0 for none. A
// link that carries its own target text is kind 16 whatever its kind.
// *value (when given) receives the value of a kind-64 region.
int32_t regionKindForLink(int32_t linkKind, bool carriesOwnText, int32_t* value = nullptr);

// The common base of the kind-specific faces that queryKind hands out;
// the caller converts it to the face of the kind it asked for.
class IPageItemFace {
public:
    virtual ~IPageItemFace() = default;
};

// Kind 1: the word's text.
class IPageWordText : public IPageItemFace {
public:
    virtual const char16_t* text() = 0;
    // Appends to the text while the page is built; false when memory runs out.
    virtual bool appendText(const char16_t* more) = 0;
};

// Kinds 2, 8 and 16: a record number.
class IPageWordRecord : public IPageItemFace {
public:
    virtual int32_t recordNumber() = 0;
};

// Told of every change of a scrollable block's offsets (the window that
// draws the block).
class IScrollSink {
public:
    virtual void scrolled(int32_t offsetX, int32_t offsetY) = 0;
    virtual ~IScrollSink() = default;
};

// Kind 4: a block whose content is larger than its box.
class IScrollableBlock : public IPageItemFace {
public:
    virtual int32_t scrollX() = 0;
    virtual int32_t scrollY() = 0;
    virtual int32_t contentWidth() = 0;
    virtual int32_t contentHeight() = 0;
    // Direction 0 right, 1 left, 2 down, 3 up; offsets stay within 0 and
    // the content size less the box size.
    virtual void scrollBy(int32_t distance, int32_t direction) = 0;
};

// Region kinds 1: the target position.
class IRegionPosition : public IPageItemFace {
public:
    virtual BookPosition target() = 0;
};

// Region kinds 2, 4 and 16: the target text.
class IRegionText : public IPageItemFace {
public:
    virtual const char16_t* text() = 0;
};

// Region kinds 8 (the pop-up's target) and 64 (0 or 1).
class IRegionValue : public IPageItemFace {
public:
    virtual int64_t value() = 0;
};

// Region kind 32: a zoomable picture.
class IRegionPicture : public IPageItemFace {
public:
    virtual int64_t pictureId() = 0;
    virtual int32_t pictureWidth() = 0;
    virtual int32_t pictureHeight() = 0;
};

class IPageWord {
public:
    virtual BookPosition start() = 0;                   // 0
    virtual BookPosition end() = 0;                     // 1
    virtual int32_t kind() = 0;                         // 2
    virtual const Box& box() = 0;                       // 3
    virtual IPageItemFace* queryKind(int32_t kind) = 0; // 4: null unless kind is its own
    virtual ~IPageWord() = default;                     // 5
};

class IPageRegion {
public:
    virtual BookPosition start() = 0;                   // 0
    virtual BookPosition end() = 0;                     // 1
    virtual int32_t kind() = 0;                         // 2
    virtual IPageItemFace* queryKind(int32_t kind) = 0; // 3
    virtual ~IPageRegion() = default;                   // 4
};

using PageWordList = InterfaceList<IPageWord>;
using PageRegionList = InterfaceList<IPageRegion>;
using PageBoxList = std::vector<Box>;

class IPageState {
public:
    virtual BookPosition position() = 0; // 0
    virtual IByteData* data() = 0;       // 1: owned by the state, or null
    virtual ~IPageState() = default;     // 2
};

class PageState : public virtual IPageState {
public:
    // Copies the bytes (when given) into a new block.
    PageState(const BookPosition& position, int32_t size, const void* bytes);
    ~PageState() override;
    PageState(const PageState&) = delete;
    PageState& operator=(const PageState&) = delete;

    BookPosition position() override { return m_position; }
    IByteData* data() override { return m_data; }

private:
    BookPosition m_position;
    IByteData* m_data = nullptr;
};

class IPage {
public:
    virtual bool draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) = 0; // 0
    virtual bool renderToImage(PageImage* image, int32_t pixelFormat) = 0;                   // 1
    virtual PageRegionList& regions() = 0;                                                   // 2
    virtual BookPosition startPosition() = 0;                                                // 3
    virtual BookPosition endPosition() = 0;                                                  // 4
    virtual IPageState* pageState() = 0;                                        // 5: new or null
    virtual PageWordList& words() = 0;                                          // 6
    virtual PageWordList& wordsTyped() = 0;                                     // 7
    virtual IPageWord* wordAt(int32_t x, int32_t y, int32_t kindMask) = 0;      // 8
    virtual IPageWord* wordAtTyped(int32_t x, int32_t y, int32_t kindMask) = 0; // 9
    virtual IPageWord* nearestWord(int32_t x, int32_t y, int32_t kindMask) = 0; // 10
    virtual IPageWord* nearestWordTyped(int32_t x, int32_t y, int32_t kindMask) = 0; // 11
    virtual PageBoxList* rangeBoxes(const BookPosition& start,
                                    const BookPosition& end) = 0; // 12: new
    virtual WideCString* rangeText(const BookPosition& start, const BookPosition& end,
                                   int32_t maxWords) = 0; // 13: new
    virtual ~IPage() = default;                           // 14
};

// The word item the format pages build. Its box may be made of several
// line boxes (a word the layout divided over lines); a line box whose
// new-line flag is set begins a new line of a range's highlight.
class PageWord : public virtual IPageWord,
                 public IPageWordText,
                 public IPageWordRecord,
                 public IScrollableBlock {
public:
    struct LineBox {
        Box box;
        bool newLine;
    };
    // A word's line boxes in order. Nearly every word has one, which is
    // kept in place; those of a word divided over lines follow it.
    class LineBoxes {
    public:
        size_t size() const { return m_count; }
        const LineBox& operator[](size_t i) const { return i == 0 ? m_first : m_more[i - 1]; }
        LineBox& back() { return m_count > 1 ? m_more.back() : m_first; }
        void push_back(const LineBox& box) {
            if (m_count++ == 0)
                m_first = box;
            else
                m_more.push_back(box);
        }
        class const_iterator {
        public:
            const_iterator(const LineBoxes& boxes, size_t i) : m_boxes(&boxes), m_i(i) {}
            const LineBox& operator*() const { return (*m_boxes)[m_i]; }
            const_iterator& operator++() {
                ++m_i;
                return *this;
            }
            bool operator!=(const const_iterator& other) const { return m_i != other.m_i; }

        private:
            const LineBoxes* m_boxes;
            size_t m_i;
        };
        const_iterator begin() const { return const_iterator(*this, 0); }
        const_iterator end() const { return const_iterator(*this, m_count); }

    private:
        size_t m_count = 0;
        LineBox m_first{};
        std::vector<LineBox> m_more;
    };

    // The box is the first line box, with the given new-line flag.
    PageWord(int32_t kind, const BookPosition& start, const BookPosition& end, const Box& box,
             bool newLine);

    static PageWord* makeText(const char16_t* text, const BookPosition& start,
                              const BookPosition& end, const Box& box, bool newLine);
    // The same with the text's first `length` units.
    static PageWord* makeText(const char16_t* text, uint32_t length, const BookPosition& start,
                              const BookPosition& end, const Box& box, bool newLine);
    static PageWord* makeRecord(int32_t kind, int32_t recordNumber, const BookPosition& start,
                                const BookPosition& end, const Box& box, bool newLine);
    static PageWord* makeScrollable(const BookPosition& start, const BookPosition& end,
                                    const Box& box, int32_t contentWidth, int32_t contentHeight,
                                    IScrollSink* sink);

    BookPosition start() override { return m_start; }
    BookPosition end() override { return m_end; }
    int32_t kind() override { return m_kind; }
    const Box& box() override { return m_box; }
    IPageItemFace* queryKind(int32_t kind) override;

    const char16_t* text() override;
    bool appendText(const char16_t* more) override;
    int32_t recordNumber() override { return m_recordNumber; }
    int32_t scrollX() override { return m_scrollX; }
    int32_t scrollY() override { return m_scrollY; }
    int32_t contentWidth() override { return m_contentWidth; }
    int32_t contentHeight() override { return m_contentHeight; }
    void scrollBy(int32_t distance, int32_t direction) override;

    void setStart(const BookPosition& p) { m_start = p; }
    void setEnd(const BookPosition& p) { m_end = p; }
    // A further line box on a new line; the item's box grows to cover it.
    void addLineBox(const Box& box);
    // The item's box and its last line box grow to cover the box.
    void extendBox(const Box& box);
    const LineBoxes& lineBoxes() const { return m_lineBoxes; }

private:
    // A word of text, the first `length` units of its text copied in as it
    // is made.
    PageWord(const char16_t* text, uint32_t length, const BookPosition& start,
             const BookPosition& end, const Box& box, bool newLine);

    int32_t m_kind;
    BookPosition m_start;
    BookPosition m_end;
    Box m_box;
    LineBoxes m_lineBoxes;
    WideCString m_text;
    int32_t m_recordNumber = -1;
    int32_t m_scrollX = 0;
    int32_t m_scrollY = 0;
    int32_t m_contentWidth = 0;
    int32_t m_contentHeight = 0;
    IScrollSink* m_sink = nullptr; // not owned
};

// The region item the format pages build; its face depends on its kind.
class PageRegion : public virtual IPageRegion,
                   public IRegionPosition,
                   public IRegionText,
                   public IRegionValue,
                   public IRegionPicture {
public:
    PageRegion(int32_t kind, const BookPosition& start, const BookPosition& end);

    BookPosition start() override { return m_start; }
    BookPosition end() override { return m_end; }
    int32_t kind() override { return m_kind; }
    IPageItemFace* queryKind(int32_t kind) override;

    BookPosition target() override { return m_target; }
    const char16_t* text() override;
    int64_t value() override { return m_value; }
    int64_t pictureId() override { return m_value; }
    int32_t pictureWidth() override { return m_pictureWidth; }
    int32_t pictureHeight() override { return m_pictureHeight; }

    void setStart(const BookPosition& p) { m_start = p; }
    void setEnd(const BookPosition& p) { m_end = p; }
    // Widens the region to cover the range (invalid ends are taken over).
    void extend(const BookPosition& start, const BookPosition& end);
    void setTarget(const BookPosition& p) { m_target = p; }
    bool setText(const char16_t* text) { return m_text.assign(text) != nullptr; }
    void setValue(int64_t v) { m_value = v; }
    void setPictureSize(int32_t width, int32_t height) {
        m_pictureWidth = width;
        m_pictureHeight = height;
    }

private:
    int32_t m_kind;
    BookPosition m_start;
    BookPosition m_end;
    BookPosition m_target;
    WideCString m_text;
    int64_t m_value = 0;
    int32_t m_pictureWidth = 0;
    int32_t m_pictureHeight = 0;
};

// Everything a page answers from its two item lists. It owns the items
// and destroys them through their interfaces.
class PageBase : public virtual IPage {
public:
    PageBase() = default;
    ~PageBase() override;
    PageBase(const PageBase&) = delete;
    PageBase& operator=(const PageBase&) = delete;

    PageRegionList& regions() override { return m_regions; }
    PageWordList& words() override { return m_words; }
    PageWordList& wordsTyped() override { return m_words; }
    IPageWord* wordAt(int32_t x, int32_t y, int32_t kindMask) override;
    IPageWord* wordAtTyped(int32_t x, int32_t y, int32_t kindMask) override {
        return wordAt(x, y, kindMask);
    }
    IPageWord* nearestWord(int32_t x, int32_t y, int32_t kindMask) override;
    IPageWord* nearestWordTyped(int32_t x, int32_t y, int32_t kindMask) override {
        return nearestWord(x, y, kindMask);
    }
    PageBoxList* rangeBoxes(const BookPosition& start, const BookPosition& end) override;
    WideCString* rangeText(const BookPosition& start, const BookPosition& end,
                           int32_t maxWords) override;

    void clearWords();
    void clearRegions();
    // Takes the item; it is destroyed when the list cannot take it.
    void addWord(IPageWord* word);
    void addRegion(IPageRegion* region);

    // The index of the word holding the position; else that of the first
    // word after it (after false) or the last word before it (after true);
    // -1 outside the page's range or when there is no such word.
    int32_t findWordByPosition(const BookPosition& position, bool after);
    // The word nearest the point among the kinds of the mask (on equal
    // distance the smaller kind), or -1; *distance gets its squared distance.
    int32_t nearestWordIndex(int32_t x, int32_t y, int32_t kindMask, uint32_t* distance);

private:
    // Steps shared by rangeText and rangeBoxes: false for an empty range.
    bool rangeIndices(BookPosition start, BookPosition end, int32_t* first, int32_t* last);

    PageWordList m_words;
    PageRegionList m_regions;
};
