#pragma once
// The engine's scrolling list: the entries of an entry collection as rows,
// each with an optional pair of images, a text and an optional secondary
// text. The list keeps only the rows that fit its rectangle, from a first
// shown position, walking the collection with its previous and next
// operations; it follows the pointer and keys, scrolls by commands and by two
// optional scroll buttons with an accelerating repeat, and keeps its view in
// three words.
//
// Item images: no code attaches pictures to the image cache, so rows show
// none. Scroll buttons are made by makeScrollButton: this class makes none
// (the buttons' column is then dropped); the forms' list view makes push
// buttons.

#include "bookengine/base/EntryCollection.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/graphics/FontDescription.h"
#include "bookengine/layout/Control.h"

#include <cstdint>
#include <memory>

class ByteStream;
class GenericPlatform;
class ImageObject;
class UnicodeBlockSet;

struct ListViewItem {
    Rect rowRect;
    Rect imageRect;
    Rect textRect;
    Rect secondaryRect; // empty when the row has none
    Rect cellRect;
    CollectionPosition position;
};

// What the list tells its owner.
class ListViewListener {
public:
    virtual ~ListViewListener() = default;
    virtual void itemChosen(const CollectionPosition&) {}
    virtual void itemImageChosen(const CollectionPosition&) {}
    virtual void currentChanged(const CollectionPosition&) {}
    // A key code for the owner (0 for a press outside the list).
    virtual void ownerKey(int32_t) {}
    // Asked first for every key; true takes it, with the value for ownerKey.
    virtual bool filterKey(const KeyEvent&, int32_t& value) {
        (void)value;
        return false;
    }
};

class ListView : public ContainerControl, public ControlEventListener {
public:
    // Row parts.
    static constexpr int32_t kImagePart = 0;
    static constexpr int32_t kTextPart = 1;
    static constexpr int32_t kRowPart = 2;
    // Button notifications.
    static constexpr int32_t kButtonRepeat = 1;
    static constexpr int32_t kButtonReleased = 6;

    ListView(GenericPlatform* platform, intptr_t resources);
    ~ListView() override;

    // ---- control operations ----
    bool setShown(bool shown) override;
    bool isShown() override { return m_shown; }
    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    bool handleKey(const KeyEvent& event) override;
    void paint(const Rect* area) override;
    void executeCommand(int32_t command) override;
    void focusChanged(bool gained) override { setFocusHighlight(gained); }
    void setFocusHighlight(bool on) override;
    Rect layOut(const Rect& available) override;
    bool intersects(const Rect& area) override;
    int32_t layer() override { return 0; }

    // The scroll buttons' notifications: a repeat scrolls faster the
    // longer the button is held, a release starts over.
    void controlEvent(Control* sender, int32_t kind) override { scrollButtonNotify(sender, kind); }
    void scrollButtonNotify(Control* button, int32_t kind);

    // ---- the owner's settings ----
    // Takes a reference to the collection; the list starts at its start.
    void setCollection(EntryCollection* collection);
    void setStyle(int32_t type, int32_t variant);
    void setFontSpec(const FontSpec& spec) { m_fontSpec = spec; }
    const FontSpec& fontSpec() const { return m_fontSpec; }
    void setListener(ListViewListener* listener) { m_listener = listener; }

    // ---- operations ----
    void setCurrentItem(int32_t row, int32_t part);
    bool currentItemKey(CollectionPosition& out) const;
    void stepBackFromEnd();
    bool scrollInfo(int32_t& first, int32_t& shown, int32_t& total);
    Size sizeForChars(int32_t columns, int32_t rows, int32_t& rowHeight);
    void preferredSize(int32_t& width, int32_t& height, int32_t& smallestRow);
    bool collectUnicodeBlocks(UnicodeBlockSet& blocks);
    bool saveViewState(ByteStream& stream);
    bool restoreViewState(ByteStream& stream);
    void scrollBy(int32_t rows, bool keepCurrent);
    void showPosition(Window* window, const CollectionPosition& position, bool centre);
    void refreshFromAnchor();
    // Lays the rows out again from the position and moves the first row
    // back so that the position's row stays in the middle, then makes it
    // current; a position with a flag only sets the current row from its
    // index. Kept until the list is shown with a size.
    void refillKeepingCenter(const CollectionPosition& position);
    void ensureSelection();
    // Lays out (and unless layoutOnly draws) the rows from firstShown; the
    // answer is false when nothing was done.
    bool drawRows(Window* window, bool backward, bool layoutOnly, bool force, bool pendingOnly);

    // ---- state ----
    const Rect& bounds() const { return m_bounds; }
    uint32_t rowCount() const { return m_items.count(); }
    const ListViewItem& item(uint32_t i) const { return m_items.at(i); }
    const CollectionPosition& firstShown() const { return m_firstShown; }
    int32_t currentRow() const { return m_currentRow; }
    int32_t currentPart() const { return m_currentPart; }
    int32_t repeatCount() const { return m_repeatCount; }
    bool scrollButtons() const { return m_scrollButtons; }
    bool moreAfter() const { return m_moreAfter; }
    bool moreBefore() const { return m_moreBefore; }
    int32_t keyColumn() const { return m_keyColumn; }
    bool highlightMode() const { return m_selectionMode == 1; }
    Control* upButton() const { return m_upButton.get(); }
    Control* downButton() const { return m_downButton.get(); }
    EntryCollection* collection() const { return m_collection.get(); }
    GenericPlatform* platform() const { return m_platform; }
    intptr_t resources() const { return m_resources; }
    uint32_t listBackgroundColor() const { return m_listBackgroundColor; }

protected:
    // A scroll button, a child control whose getBounds gives its size and
    // that tells the list (its listener) of steps and releases; none here.
    virtual Control* makeScrollButton(bool up);

private:
    struct CachedImage {
        RefPtr<ImageObject> image;
        uint32_t lastUse = 0;
        int32_t id = -1;
    };
    struct EntryFlags {
        bool bold = false, italic = false, underline = false, unselectable = false;
    };

    EntryFlags flagsOf(const CollectionPosition& position);
    bool isSelectable(int32_t row);
    Rect contentArea() const;
    // The buttons (made on demand) placed in their column; drops the column
    // when they cannot be made.
    void placeButtons();
    // The row for the position laid out from top in the content area.
    void layOutItem(Window* window, const CollectionPosition& position, int32_t top,
                    int32_t secondaryWidth, int32_t secondaryHeight, ListViewItem& out);
    void drawItem(Window* window, uint32_t row);
    void fillCell(Window* window, const Rect& rect, bool selected, bool focused);
    void drawItemText(Window* window, const ListViewItem& item, bool selected);
    void drawSecondaryBox(Window* window, const ListViewItem& item);
    void drawCurrentPart(Window* window);
    void selectFont(Window* window, const EntryFlags* flags);
    Size imageSize(int32_t id);
    CachedImage* cachedImage(int32_t id);
    bool hitTestItem(const Point& point, int32_t& row, int32_t& part);
    void eraseItemPart(int32_t row, int32_t part);
    bool runCommand(int32_t command);
    void moveCurrent(bool forward);
    void repaintAll();
    void redrawPending();
    bool hasEntryAfterLast();
    bool hasEntryBeforeFirst();
    int32_t lastRowIndex() const { return static_cast<int32_t>(m_items.count()) - 1; }
    // Positions laid out backward from the position, topmost first.
    void layOutBackward(Window* window, CollectionPosition from);

    GenericPlatform* m_platform;
    intptr_t m_resources;
    Rect m_bounds;
    RefPtr<EntryCollection> m_collection;
    CollectionPosition m_firstShown = CollectionPosition::start();
    CollectionPosition m_anchor = CollectionPosition::end();
    TypedSegmentedArray<ListViewItem> m_items;
    TypedSegmentedArray<int32_t> m_pendingRedraw;
    bool m_shown = false;
    std::unique_ptr<Control> m_upButton;
    std::unique_ptr<Control> m_downButton;
    bool m_moreAfter = false;
    bool m_moreBefore = false;
    bool m_showImages = true;
    bool m_imageHit = true;
    bool m_secondaryColumn = true;
    int32_t m_selectionMode = 0;
    uint32_t m_highlightFrameColor = 0;
    bool m_useHighlight = false;
    uint32_t m_highlightTextColor = 0;
    uint32_t m_highlightFillColor = 0;
    uint32_t m_listTextColor = 0;
    uint32_t m_listBackgroundColor = 0xFFFFFF;
    bool m_hoverSelect = false;
    bool m_scrollButtons = false;
    FontSpec m_fontSpec;
    int32_t m_rowPadding = 0;
    bool m_trackWithoutButton = false;
    bool m_pageAtEnds = true;
    bool m_commandsToParent = true;
    bool m_inCommand = false;
    int32_t m_keyColumn = KeyEvent::kListViewColumn;
    int32_t m_styleWord = 0;
    std::unique_ptr<CachedImage[]> m_imageCache;
    uint32_t m_imageCacheLength = 0;
    uint32_t m_imageStamp = 0;
    int32_t m_currentRow = -1;
    int32_t m_currentPart = 0;
    int32_t m_pressedRow = -1;
    int32_t m_pressedPart = 0;
    int32_t m_focusHighlight = 0;
    int32_t m_repeatCount = 0;
    ListViewListener* m_listener = nullptr;
};
