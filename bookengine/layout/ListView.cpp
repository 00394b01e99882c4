/*
 * Shows the entries of a collection as rows and lets the user pick one by pointer or key.
 * drawRows() lays out rows from m_firstShown into m_items; hit tests, the current row and most
 * commands then work on these cached rows, so a layout has to come before them. A position asked
 * for while the list has no size or is hidden waits in m_anchor until layOut(), paint() or
 * refreshFromAnchor() takes it up. Keys become reader commands, which go to the parent or to
 * executeCommand() here, and the listener hears of changes and choices.
 */
#include "bookengine/layout/ListView.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/graphics/UnicodeBlockSet.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/ListCursor.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/Window.h"
#include "bookengine/reader/GenericPlatform.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t kTransparent = 0xFF000000u;
constexpr uint32_t kGrey = 0xC0C0C0;
constexpr int32_t kImageCacheSize = 6;

// The end flags count as well as the entry number, so a position before the first or after the
// last entry is not taken for a real one.
bool sameEntry(const CollectionPosition& a, const CollectionPosition& b) {
    return a.entry == b.entry && a.atEnd == b.atEnd && a.atStart == b.atStart;
}

// An empty rectangle is never hit, so a part that a row does not have, such as its images, cannot
// catch the pointer.
bool inside(const Rect& r, const Point& p) {
    return !r.isEmpty() && r.containsPoint(p);
}

bool overlapsArea(const Rect& r, const Rect& area) {
    return r.overlaps(Point{area.x, area.y}, Size{area.width, area.height});
}

// A row's text measured and cut where it no longer fits the width.
uint32_t fittingLength(Window* window, const WideString& text, int32_t width, Size& size) {
    size = Size{};
    const uint32_t length = text.length();
    // The width can be zero or negative when images, padding and the secondary column use up the
    // row; nothing fits then and the size stays zero.
    if (length == 0 || width <= 0)
        return 0;
    Size whole;
    if (!window->measureText(text.data(), length, whole))
        return 0;
    if (whole.width <= width) {
        size = whole;
        return length;
    }
    // Binary search for the longest prefix that fits; size belongs to the prefix of length low.
    // Rounding mid up makes each turn shrink the range even when high is low + 1. With 5
    // characters of which 3 fit, mid is 3 (low becomes 3), then 4 (high becomes 3), and the result
    // is 3. A failed measurement counts as too wide.
    uint32_t low = 0, high = length;
    while (low < high) {
        const uint32_t mid = (low + high + 1) / 2;
        Size s;
        if (window->measureText(text.data(), mid, s) && s.width <= width) {
            low = mid;
            size = s;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

} // namespace

// setStyle() reads the row padding through m_platform, so the platform has to be set before the
// body runs. A new list has the plain look until setStyle() is called again.
ListView::ListView(GenericPlatform* platform, intptr_t resources)
    : m_platform(platform), m_resources(resources), m_items(4), m_pendingRedraw(4) {
    setStyle(0, 0);
}

ListView::~ListView() {
    detachFromParent();
    // The buttons go first: they are children that detach from this list.
    m_upButton.reset();
    m_downButton.reset();
    m_pendingRedraw.freeBlocks();
    m_items.freeBlocks();
}

// ---- settings ----

void ListView::setCollection(EntryCollection* collection) {
    // Cached rows and row indexes belong to the old collection, so all go. The start position is
    // turned into the first entry by the next drawRows(), and an anchor at the end means that no
    // position is waiting. Nothing is painted here.
    m_collection.assign(collection);
    m_firstShown = CollectionPosition::start();
    m_anchor = CollectionPosition::end();
    m_items.clear();
    m_currentRow = -1;
    m_pressedRow = -1;
}

// Three looks come out of the variant: 0 is plain, 3 and 4 are boxed, and others are select lists.
// A plain list has no highlight colours or scroll buttons and sends its commands to the parent.
// Calling this again for another look turns the scroll buttons back on even if placeButtons() had
// dropped them.
void ListView::setStyle(int32_t type, int32_t variant) {
    const bool plain = variant == 0;
    const bool boxed = variant == 3 || variant == 4;
    m_showImages = plain || boxed;
    m_imageHit = plain;
    m_secondaryColumn = plain || (boxed && type == 4);
    m_selectionMode = plain ? 0 : 1;
    m_highlightFrameColor = plain ? 0 : defaultColor(39);
    m_useHighlight = !plain;
    m_highlightTextColor = plain ? 0 : defaultColor(boxed ? 42 : 40);
    m_highlightFillColor = plain ? 0 : defaultColor(39);
    m_listTextColor = defaultColor(plain || boxed ? 41 : 38);
    m_listBackgroundColor = defaultColor(boxed ? 42 : 37);
    m_hoverSelect = !plain && !boxed;
    m_scrollButtons = !plain;
    // A select list of type 1 picks the row under the pointer only while a button is down; select
    // lists of other types do so without one.
    m_trackWithoutButton = plain ? false : boxed ? true : type != 1;
    m_pageAtEnds = plain;
    m_commandsToParent = plain;
    m_keyColumn = plain   ? KeyEvent::kListViewColumn
                  : boxed ? KeyEvent::kBoxedListColumn
                          : KeyEvent::kSelectListColumn;
    m_styleWord = plain ? 0 : -1;
    m_rowPadding = m_platform ? m_platform->metric(PlatformMetric::RowPadding) : 0;
}

// ---- helpers ----

ListView::EntryFlags ListView::flagsOf(const CollectionPosition& position) {
    EntryFlags flags;
    // Without a collection, or for a position that is no entry, no flag is set, so the position
    // counts as selectable.
    if (!m_collection || !position.isEntry())
        return flags;
    CollectionKeyData data;
    m_collection->keyData(position, data);
    // Each byte of the first key word is one flag, nonzero meaning set, from bold in the lowest
    // byte to unselectable in the highest: 0x01000001 is bold and unselectable.
    const uint32_t w = data.words[0];
    flags.bold = (w & 0xFF) != 0;
    flags.italic = ((w >> 8) & 0xFF) != 0;
    flags.underline = ((w >> 16) & 0xFF) != 0;
    flags.unselectable = ((w >> 24) & 0xFF) != 0;
    return flags;
}

bool ListView::isSelectable(int32_t row) {
    // The row is an index into the cached rows, not into the collection; one outside the cache is
    // not selectable.
    if (row < 0 || row > lastRowIndex())
        return false;
    return !flagsOf(m_items.at(static_cast<uint32_t>(row)).position).unselectable;
}

Rect ListView::contentArea() const {
    Rect area = m_bounds;
    // The column is taken off only when both buttons exist, and the width never goes below 0.
    // Bounds 200 wide with buttons 16 and 18 wide leave 200 - (18 + 6) = 176 for the rows.
    if (m_scrollButtons && m_upButton && m_downButton) {
        Rect up, down;
        int32_t column = 0;
        if (m_upButton->getBounds(up))
            column = std::max(column, up.width);
        if (m_downButton->getBounds(down))
            column = std::max(column, down.width);
        area.width = std::max(0, area.width - (column + 6));
    }
    return area;
}

// As written here it gives no button, and placeButtons() answers that by dropping the column.
Control* ListView::makeScrollButton(bool) {
    return nullptr;
}

void ListView::placeButtons() {
    if (!m_scrollButtons)
        return;
    if (!m_upButton)
        m_upButton.reset(makeScrollButton(true));
    if (!m_downButton)
        m_downButton.reset(makeScrollButton(false));
    // It is both buttons or neither: one alone is thrown away. Clearing m_scrollButtons also keeps
    // later calls from trying again until setStyle() sets it.
    if (!m_upButton || !m_downButton) {
        m_upButton.reset();
        m_downButton.reset();
        m_scrollButtons = false; // the buttons' column is dropped
        return;
    }
    m_upButton->setParent(this);
    m_downButton->setParent(this);
    Rect up, down;
    m_upButton->getBounds(up);
    m_downButton->getBounds(down);
    // The 6 has to match the one in contentArea(), or rows and buttons would overlap or leave a
    // gap. The lower half takes the odd unit: a height of 101 is split into 50 and 51.
    const int32_t column = std::max(up.width, down.width) + 6;
    const Rect whole{m_bounds.x + m_bounds.width - column, m_bounds.y, column, m_bounds.height};
    const Rect upper{whole.x, whole.y, whole.width, whole.height / 2};
    const Rect lower{whole.x, whole.y + upper.height, whole.width, whole.height - upper.height};
    m_upButton->layOut(upper);
    m_downButton->layOut(lower);
    m_upButton->setShown(m_shown);
    m_downButton->setShown(m_shown);
}

// Gives the slot that holds the image id, or one handed over to it with the old image released.
// Null for a negative id or when the slots cannot be allocated. A later call may give the same
// slot to another id, so the pointer is not one to keep.
ListView::CachedImage* ListView::cachedImage(int32_t id) {
    if (id < 0)
        return nullptr;
    if (!m_imageCache) {
        m_imageCache.reset(new (std::nothrow) CachedImage[kImageCacheSize]);
        if (!m_imageCache)
            return nullptr;
        m_imageCacheLength = kImageCacheSize;
    }
    CachedImage* oldest = nullptr;
    for (uint32_t i = 0; i < m_imageCacheLength; ++i) {
        CachedImage& e = m_imageCache[i];
        if (e.id == id) {
            e.lastUse = ++m_imageStamp;
            return &e;
        }
    }
    // A negative id marks a slot that holds nothing; such a slot is used before one that is taken.
    for (uint32_t i = 0; i < m_imageCacheLength && !oldest; ++i)
        if (m_imageCache[i].id < 0)
            oldest = &m_imageCache[i];
    for (uint32_t i = 0; i < m_imageCacheLength && !oldest; ++i)
        if (!oldest || m_imageCache[i].lastUse < oldest->lastUse)
            oldest = &m_imageCache[i];
    if (!oldest) {
        oldest = &m_imageCache[0];
        for (uint32_t i = 1; i < m_imageCacheLength; ++i)
            if (m_imageCache[i].lastUse < oldest->lastUse)
                oldest = &m_imageCache[i];
    }
    oldest->image.release(); // no code attaches item images
    oldest->id = id;
    oldest->lastUse = ++m_imageStamp;
    return oldest;
}

// A missing slot or a slot without an image gives a zero size, and the image part then takes no
// width of its own in the row.
Size ListView::imageSize(int32_t id) {
    CachedImage* e = cachedImage(id);
    Size size;
    bool scalable = false;
    if (!e || !e->image || !e->image->naturalSize(size, scalable))
        return Size{};
    return size;
}

// The entry's flags replace the three lowest style bits of the list's font and leave the others
// alone: bold and underline give 1 | 4 = 5. With null flags the font is used as it was set.
void ListView::selectFont(Window* window, const EntryFlags* flags) {
    FontSpec spec = m_fontSpec;
    if (flags) {
        spec.style = static_cast<uint8_t>(spec.style & ~7u);
        spec.style |= (flags->bold ? 1 : 0) | (flags->italic ? 2 : 0) | (flags->underline ? 4 : 0);
    }
    window->setFontSpec(spec);
}

// ---- rows ----

void ListView::layOutItem(Window* window, const CollectionPosition& position, int32_t top,
                          int32_t secondaryWidth, int32_t secondaryHeight, ListViewItem& out) {
    // The parts are first placed side by side at top and centred once the tallest is known. The
    // size of the secondary column comes from the caller, because it has to be the same for all
    // rows shown; a width of 0 leaves the column out. m_collection must be set.
    out = ListViewItem{};
    out.position = position;
    const Rect area = contentArea();
    // The two images: the second overlaps the first towards the bottom right.
    const int32_t word = m_collection->icon(position);
    // The icon word holds two image ids, the first in the low half and the second in the high
    // half: 0x00050003 gives images 3 and 5. A negative word means no image at all, and a low half
    // of 0xFFFF means no first one.
    const int32_t first = word < 0 ? -1 : (word & 0xFFFF) == 0xFFFF ? -1 : word & 0xFFFF;
    const int32_t second = word < 0                            ? -1
                           : ((word >> 16) & 0xFFFF) == 0xFFFF ? -1
                                                               : (word >> 16) & 0xFFFF;
    const Size a = imageSize(first);
    const Size b = imageSize(second);
    // Only the part of the second image that sticks out adds to the box. At 16 units wide it adds
    // 16 - 16 * 11 / 16 = 5, so two images of that width take 21. Without a second image this is
    // 0.
    const int32_t overlapX = b.width - b.width * 11 / 16;
    const int32_t overlapY = b.height - b.height * 11 / 16;
    const Size box{a.width + overlapX, std::max(a.height, b.height) + overlapY};
    int32_t x = area.x + m_rowPadding;
    out.imageRect = Rect{x, top, box.width, box.height};
    x += box.width + (m_showImages ? 2 * m_rowPadding : m_rowPadding);
    // The secondary text's box at the right.
    int32_t right = area.x + area.width - m_rowPadding;
    if (m_secondaryColumn && secondaryWidth > 0) {
        WideString secondary;
        if (m_collection->shortIdentifier(position, 0, secondary) && !secondary.isEmpty()) {
            out.secondaryRect = Rect{right - secondaryWidth, top, secondaryWidth, secondaryHeight};
        }
        // The column's width comes off even when this entry has no identifier, so that the texts
        // of all rows are cut at the same place.
        right -= secondaryWidth + m_rowPadding;
    }
    WideString text;
    m_collection->entryText(position, text);
    const EntryFlags flags = flagsOf(position);
    // The entry's own font has to be selected before measuring, since bold or italic text may
    // differ in width from the list's font.
    selectFont(window, &flags);
    Size textSize;
    fittingLength(window, text, right - x, textSize);
    const int32_t lineHeight = window->ascent() + window->descent();
    // The height is at least one line, so an entry with an empty text still takes up a row.
    out.textRect = Rect{x, top, textSize.width, std::max(textSize.height, lineHeight)};
    const int32_t height = std::max({out.imageRect.height, out.textRect.height,
                                     out.secondaryRect.isEmpty() ? 0 : out.secondaryRect.height});
    // The cell: the parts widened by the padding, as tall as the tallest.
    int32_t left = out.imageRect.x;
    int32_t end = out.textRect.x + out.textRect.width;
    if (!out.secondaryRect.isEmpty())
        end = out.secondaryRect.x + out.secondaryRect.width;
    // The cell reaches to the end of the text, or to the end of the secondary box when the row has
    // one. With a padding of 4, an image box at x 14 and text ending at 90, it runs from 10 to 94.
    // The row rectangle always spans the whole content area.
    out.cellRect = Rect{left - m_rowPadding, top, end - left + 2 * m_rowPadding, height};
    out.rowRect = Rect{area.x, top, area.width, height};
    // Shorter parts are centred in the row: a text 14 high in a row of 20 begins 3 below the top.
    // The secondary box stays at the top.
    out.imageRect.y = top + (height - out.imageRect.height) / 2;
    out.textRect.y = top + (height - out.textRect.height) / 2;
}

// The outline takes the fill colour unless the cell is focused in highlight mode, so that an
// ordinary cell shows no frame. The selected fill is used only with a highlight; without one, a
// selected row has the list's background.
void ListView::fillCell(Window* window, const Rect& rect, bool selected, bool focused) {
    const bool highlight = m_selectionMode == 1;
    const uint32_t fill =
        selected && highlight && m_useHighlight ? m_highlightFillColor : m_listBackgroundColor;
    window->setFillColor(fill);
    window->setLineColor(focused && highlight ? m_highlightFrameColor : fill);
    window->setBackdropColor(fill);
    window->drawRect(rect, true);
}

void ListView::drawItemText(Window* window, const ListViewItem& item, bool selected) {
    const EntryFlags flags = flagsOf(item.position);
    selectFont(window, &flags);
    window->setFillColor(kTransparent);
    const bool highlight = m_selectionMode == 1;
    uint32_t colour =
        selected && highlight && m_useHighlight ? m_highlightTextColor : m_listTextColor;
    // In highlight mode an entry that cannot be selected is set apart by text colour 0 in place of
    // the list's text colour.
    if (highlight && flags.unselectable && !selected)
        colour = 0;
    window->setTextColor(colour);
    WideString text;
    m_collection->entryText(item.position, text);
    Size size;
    // The text is cut a second time, to the width layOutItem() found, because the item keeps only
    // rectangles and not the number of characters.
    const uint32_t n = fittingLength(window, text, item.textRect.width + 1, size);
    if (n)
        window->drawText(text.data(), n, Point{item.textRect.x, item.textRect.y}, 0);
}

void ListView::drawSecondaryBox(Window* window, const ListViewItem& item) {
    if (item.secondaryRect.isEmpty())
        return;
    const Rect& cell = item.secondaryRect;
    WideString text;
    m_collection->shortIdentifier(item.position, 0, text);
    FontSpec spec = m_fontSpec;
    // The identifier is set at about three quarters of the list's size, 12 becoming 9 and 10
    // becoming 8, and without underline. drawRows() measures the column with the same reduction,
    // so the two have to change together.
    spec.size = static_cast<int8_t>(spec.size - spec.size / 4);
    spec.style = static_cast<uint8_t>(spec.style & ~4u);
    window->setFontSpec(spec);
    Size size;
    if (!text.isEmpty())
        window->measureText(text.data(), text.length(), size);
    // The box leaves 2 units on each side of the text. A text 30 wide gets a box of 34, placed 2
    // into its cell, which matches the 8 that drawRows() adds to the widest text: 2 + 34 + 2 = 38.
    const Rect box{cell.x + 2, cell.y + 1, text.isEmpty() ? 0 : size.width + 4, cell.height - 1};
    Rect left, above, below, rightBand;
    Rect::splitAround(cell, box, left, above, below, rightBand);
    window->setFillColor(kGrey);
    window->setLineColor(kGrey);
    for (const Rect& band : {left, above, below, rightBand})
        if (!band.isEmpty())
            window->drawRect(band, true);
    if (text.isEmpty())
        return;
    window->setFillColor(m_listBackgroundColor);
    window->setLineColor(m_listBackgroundColor);
    window->drawRect(box, true);
    // The last column and row inside the box, hence the 1 taken off: a box at x 10 and 34 wide has
    // its right edge at 43. The left and top edges are drawn in colour 0, the right and bottom
    // ones in grey.
    const int32_t r = box.x + box.width - 1, b = box.y + box.height - 1;
    window->setLineColor(0);
    window->drawLine(Point{box.x, b}, Point{box.x, box.y});
    window->drawLine(Point{box.x, box.y}, Point{r, box.y});
    window->setLineColor(kGrey);
    window->drawLine(Point{r, box.y}, Point{r, b});
    window->drawLine(Point{box.x, b}, Point{r, b});
    window->setFillColor(kTransparent);
    window->setTextColor(0);
    window->drawText(text.data(), text.length(), Point{box.x + 2, box.y}, 0);
}

void ListView::drawItem(Window* window, uint32_t row) {
    const ListViewItem& item = m_items.at(row);
    // A current row that cannot be selected is drawn like any other, so the highlight does not
    // depend on callers keeping m_currentRow on selectable rows.
    const bool selected = static_cast<int32_t>(row) == m_currentRow && isSelectable(m_currentRow);
    const bool focused = selected && m_focusHighlight != 0;
    // The whole row is cleared to the background first, which removes an old highlight; the
    // selected cell is then filled over it, and the text comes last.
    fillCell(window, item.rowRect, selected, false);
    if (selected || focused)
        fillCell(window, item.cellRect, selected, focused);
    drawItemText(window, item, selected);
    // Item images: none is ever attached.
    if (m_secondaryColumn)
        drawSecondaryBox(window, item);
}

// Marks the current part over rows that are already drawn. drawRows() calls it only in selection
// mode 0, where fillCell() makes no difference between selected and other rows.
void ListView::drawCurrentPart(Window* window) {
    if (m_currentRow < 0 || m_currentRow > lastRowIndex() || !isSelectable(m_currentRow))
        return;
    const ListViewItem& item = m_items.at(static_cast<uint32_t>(m_currentRow));
    const Rect& part = m_currentPart == kImagePart  ? item.imageRect
                       : m_currentPart == kTextPart ? item.textRect
                                                    : item.rowRect;
    if (part.isEmpty())
        return;
    window->fillRegion(&part, 1, m_bounds);
}

// Steps back from the given entry while rows still fit and makes the topmost of them the first
// shown; nothing is drawn. The first row is taken even if it is taller than the area, so one row
// is always found. With an area of 100 and rows of 30, three rows use 90, a fourth would need 120,
// and the first shown is two entries before the given one.
void ListView::layOutBackward(Window* window, CollectionPosition from) {
    const Rect area = contentArea();
    int32_t used = 0;
    CollectionPosition at = from;
    CollectionPosition top = from;
    while (at.isEntry()) {
        ListViewItem item;
        layOutItem(window, at, area.y, 0, 0, item);
        if (used + item.rowRect.height > area.height && used > 0)
            break;
        used += item.rowRect.height;
        top = at;
        at = m_collection->previous(at);
    }
    if (top.isEntry())
        m_firstShown = top;
}

bool ListView::drawRows(Window* window, bool backward, bool layoutOnly, bool force,
                        bool pendingOnly) {
    // With layoutOnly nothing is drawn and a hidden list is laid out too; force lets a hidden list
    // be drawn. backward first moves m_firstShown up so that the old first row comes last, and
    // pendingOnly draws just the queued rows. With a null window the method opens and ends its own
    // paint; a caller's window is left for the caller to end. False means that the rows were not
    // laid out anew.
    if (!m_shown && !layoutOnly && !force)
        return false;
    if (pendingOnly && m_pendingRedraw.count() == 0)
        return false;
    if (!m_collection)
        return false;
    DispatchScope scope;
    const bool own = window == nullptr;
    if (own) {
        window = beginPaint(0);
        if (!window)
            return false;
    }
    selectFont(window, nullptr);
    // The start and end positions are no rows. They become the first entry when going forward and
    // the last when going backward, as right after setCollection().
    if (!backward && m_firstShown.atStart)
        m_firstShown = m_collection->next(CollectionPosition::start());
    else if (backward && m_firstShown.atEnd)
        m_firstShown = m_collection->previous(CollectionPosition::end());
    if (backward)
        layOutBackward(window, m_firstShown);
    const Rect area = contentArea();
    // The secondary column is as wide as the widest text that fits.
    int32_t secondaryWidth = 0, secondaryHeight = 0;
    if (m_secondaryColumn) {
        FontSpec spec = m_fontSpec;
        spec.size = static_cast<int8_t>(spec.size - spec.size / 4);
        window->setFontSpec(spec);
        const int32_t line = window->ascent() + window->descent();
        int32_t used = 0;
        for (CollectionPosition at = m_firstShown; at.isEntry() && used < area.height;
             at = m_collection->next(at)) {
            WideString text;
            m_collection->shortIdentifier(at, 0, text);
            // An entry without an identifier is measured as one letter, so the column keeps a
            // width even when no row shown has an identifier.
            if (text.isEmpty())
                text = WideString(u"X");
            Size size;
            if (window->measureText(text.data(), text.length(), size)) {
                secondaryWidth = std::max(secondaryWidth, size.width + 8);
                secondaryHeight = std::max(secondaryHeight, size.height + 5);
            }
            used += std::max(line, size.height + 5);
        }
    }
    // The rows are rebuilt on every pass, a pass for pending rows included, so row indexes held
    // from before may now stand for other entries.
    m_items.clear();
    int32_t top = area.y;
    int32_t left = area.height;
    CollectionPosition at = m_firstShown;
    while (at.isEntry()) {
        ListViewItem item;
        layOutItem(window, at, top, secondaryWidth, secondaryHeight, item);
        // Only whole rows are taken: an area of 100 with rows of 30 gets three and leaves 10. A
        // first row taller than the area leaves the list without rows, and a failed append ends
        // the layout as well.
        if (item.rowRect.height > left || m_items.append(item) < 0)
            break;
        const uint32_t row = m_items.count() - 1;
        bool draw = !layoutOnly;
        if (draw && pendingOnly) {
            draw = false;
            for (uint32_t i = 0; i < m_pendingRedraw.count(); ++i)
                draw = draw || m_pendingRedraw.at(i) == static_cast<int32_t>(row);
        }
        if (draw)
            drawItem(window, row);
        top += item.rowRect.height;
        left -= item.rowRect.height;
        at = m_collection->next(at);
    }
    // The queue is emptied by layout-only passes too, so a caller that lays out first has to
    // follow with a full drawing pass for the queued rows to show.
    m_pendingRedraw.clear();
    // The strip below the last row is cleared, or rows of an earlier and longer screen would stay
    // visible there.
    if (!layoutOnly && !pendingOnly && left > 0)
        fillCell(window, Rect{area.x, top, area.width, left}, false, false);
    // A current row beyond the rows that fit is dropped. restoreViewState() and showPosition()
    // count on this when they set a row before the layout is known.
    if (m_currentRow > lastRowIndex())
        m_currentRow = -1;
    else if (!layoutOnly && m_selectionMode == 0 && m_currentRow >= 0)
        drawCurrentPart(window);
    m_moreBefore = m_firstShown.isEntry() && m_collection->previous(m_firstShown).isEntry();
    m_moreAfter = m_items.count() > 0 && hasEntryAfterLast();
    if (own)
        endPaint();
    return true;
}

// Judged from the last cached row, so the answer holds only for the most recent layout; with no
// rows it is false.
bool ListView::hasEntryAfterLast() {
    if (m_items.count() == 0 || !m_collection)
        return false;
    const CollectionPosition next = m_collection->next(m_items.last()->position);
    return !next.atEnd && next.entry != -2 && next.isEntry();
}

// Needs no cached rows, since it looks back from m_firstShown. While that is still the start
// position the answer is false.
bool ListView::hasEntryBeforeFirst() {
    if (!m_collection || !m_firstShown.isEntry())
        return false;
    const CollectionPosition before = m_collection->previous(m_firstShown);
    return before.isEntry() && before.entry != -1;
}

bool ListView::hitTestItem(const Point& point, int32_t& row, int32_t& part) {
    const bool highlight = m_selectionMode == 1;
    for (uint32_t i = 0; i < m_items.count(); ++i) {
        const ListViewItem& item = m_items.at(i);
        // Later tests override earlier ones: the image wins over the text, the rest of the row
        // counts only when neither is hit, and in highlight mode the whole cell counts as the
        // text. A hit on an entry that cannot be selected ends the search as a miss, leaving row
        // and part as they were.
        int32_t hit = -1;
        if (inside(item.textRect, point))
            hit = kTextPart;
        if (m_imageHit && inside(item.imageRect, point))
            hit = kImagePart;
        if (hit < 0 && inside(item.rowRect, point))
            hit = kRowPart;
        if (highlight && inside(item.cellRect, point))
            hit = kTextPart;
        if (hit < 0)
            continue;
        if (flagsOf(item.position).unselectable)
            return false;
        row = static_cast<int32_t>(i);
        part = hit;
        return true;
    }
    return false;
}

void ListView::eraseItemPart(int32_t row, int32_t part) {
    if (row < 0 || row > lastRowIndex())
        return;
    // In highlight mode the row is only queued, for redrawPending() or the next drawRows() to draw
    // again. In plain mode the part is painted over in white at once. Callers pass the old current
    // row before they change it.
    if (m_selectionMode == 1) {
        m_pendingRedraw.append(row);
        return;
    }
    if (!isSelectable(row))
        return;
    const ListViewItem& item = m_items.at(static_cast<uint32_t>(row));
    const Rect& r = part == kImagePart  ? item.imageRect
                    : part == kTextPart ? item.textRect
                                        : item.rowRect;
    if (r.isEmpty())
        return;
    DispatchScope scope;
    Window* window = beginPaint(0);
    if (!window)
        return;
    window->setFillColor(0xFFFFFF);
    window->setLineColor(0xFFFFFF);
    window->drawRect(r, true);
    endPaint();
}

void ListView::redrawPending() {
    if (m_pendingRedraw.count() > 0)
        drawRows(nullptr, false, false, false, true);
}

void ListView::repaintAll() {
    DispatchScope scope;
    Window* window = beginPaint(0);
    drawRows(window, false, false, false, false);
    if (window)
        endPaint();
}

// ---- control operations ----

bool ListView::setShown(bool shown) {
    // Only the scroll buttons are brought in line with the new state; the rows are not painted
    // here.
    m_shown = shown;
    placeButtons();
    return true;
}

bool ListView::hitTest(const Point& point) {
    return m_shown && inside(m_bounds, point);
}

Rect ListView::layOut(const Rect& available) {
    m_bounds = available;
    setLaidOut(true);
    placeButtons();
    // A refill asked for before the list had a size runs now.
    if (m_shown && m_anchor.isEntry())
        refillKeepingCenter(m_anchor);
    return Rect{};
}

bool ListView::intersects(const Rect& area) {
    return overlapsArea(m_bounds, area);
}

void ListView::paint(const Rect*) {
    // All rows are drawn, whatever rectangle was asked for. An anchor at either end means that
    // none is waiting; an entry there is a position put off earlier, which is now brought to the
    // middle.
    if (m_anchor.atEnd || m_anchor.atStart)
        drawRows(nullptr, false, false, false, false);
    else
        refillKeepingCenter(m_anchor);
}

void ListView::setFocusHighlight(bool on) {
    m_focusHighlight = on ? 1 : 0;
    if (m_shown && isLaidOut())
        repaintAll();
}

void ListView::setCurrentItem(int32_t row, int32_t part) {
    // Nothing is repainted here, so callers erase the old row before and redraw after. The
    // listener is told only of a row in the cache, but also when the row is the same as before. It
    // may close the list during the call, which is why pointerDown() and moveCurrent() look at
    // closing() afterwards.
    m_currentRow = row;
    m_currentPart = part;
    if (m_listener && row >= 0 && row <= lastRowIndex())
        m_listener->currentChanged(m_items.at(static_cast<uint32_t>(row)).position);
}

bool ListView::currentItemKey(CollectionPosition& out) const {
    if (m_currentRow < 0 || m_currentRow > lastRowIndex())
        return false;
    out = m_items.at(static_cast<uint32_t>(m_currentRow)).position;
    return true;
}

void ListView::stepBackFromEnd() {
    CollectionPosition at;
    if (!m_collection || !currentItemKey(at))
        return;
    // Applies only when the current row holds the last entry of the collection. If that is the top
    // row, it stays current.
    if (m_collection->next(at).atEnd && m_currentRow > 0)
        setCurrentItem(m_currentRow - 1, m_currentPart);
}

bool ListView::scrollInfo(int32_t& first, int32_t& shown, int32_t& total) {
    // The number of shown rows is filled in even on failure. The result is false when the
    // collection gives no count, when no row is laid out, or when the first row's index is not
    // found.
    first = -1;
    shown = static_cast<int32_t>(m_items.count());
    total = m_collection ? m_collection->count() : -1;
    if (total < 0)
        return false;
    if (m_items.count() > 0)
        first = m_collection->indexOf(m_items.at(0).position);
    return first != -1;
}

Size ListView::sizeForChars(int32_t columns, int32_t rows, int32_t& rowHeight) {
    rowHeight = 0;
    DispatchScope scope;
    Window* window = beginPaint(0);
    if (!window)
        return Size{};
    selectFont(window, nullptr);
    Size m;
    // Columns are counted in widths of the letter m. With m 8 wide, a line height of 16 and a
    // button column of 24, 20 columns and 5 rows ask for 184 by 80. Images and row padding are not
    // part of this.
    window->measureText(u"m", 1, m);
    rowHeight = window->ascent() + window->descent();
    endPaint();
    int32_t buttons = 0;
    if (m_scrollButtons && m_upButton && m_downButton)
        buttons = m_bounds.width - contentArea().width;
    return Size{columns * m.width + buttons, rows * rowHeight};
}

void ListView::preferredSize(int32_t& width, int32_t& height, int32_t& smallestRow) {
    width = height = 0;
    // This value stays as the smallest row when there is no entry to measure, or no collection or
    // window.
    smallestRow = 16384;
    if (!m_collection)
        return;
    DispatchScope scope;
    Window* window = beginPaint(0);
    if (!window)
        return;
    const Rect saved = m_bounds;
    // layOutItem() takes its width from the bounds, so they are widened for the measuring. The
    // value is half the int32_t range, which leaves room to add positions without overflow. The
    // old bounds have to be back before the button column is added below.
    m_bounds.width = 0x3FFFFFFF; // nothing is cut
    for (CollectionPosition at = m_collection->next(CollectionPosition::start()); at.isEntry();
         at = m_collection->next(at)) {
        ListViewItem item;
        layOutItem(window, at, 0, 0, 0, item);
        width = std::max(width, item.cellRect.width);
        height += item.rowRect.height;
        smallestRow = std::min(smallestRow, item.rowRect.height);
    }
    m_bounds = saved;
    endPaint();
    if (m_scrollButtons && m_upButton && m_downButton)
        width += m_bounds.width - contentArea().width;
}

bool ListView::collectUnicodeBlocks(UnicodeBlockSet& blocks) {
    if (!m_collection)
        return true;
    // Goes through the whole collection, not just the rows shown. An entry whose text cannot be
    // had is passed over and does not make the call fail.
    for (CollectionPosition at = m_collection->next(CollectionPosition::start()); at.isEntry();
         at = m_collection->next(at)) {
        WideString text;
        if (!m_collection->entryText(at, text))
            continue;
        std::string utf8;
        text.toUtf8(utf8);
        blocks.addUtf8Text(reinterpret_cast<const uint8_t*>(utf8.data()),
                           static_cast<uint32_t>(utf8.size()));
    }
    return true;
}

bool ListView::saveViewState(ByteStream& stream) {
    // Three 32-bit words are written: the first shown position, the current row and its part. The
    // collection encodes the position when there is one, since restoreViewState() decodes it
    // through the collection.
    const int32_t first = m_collection ? m_collection->encodePosition(m_firstShown)
                                       : encodeCollectionPosition(m_firstShown);
    stream.writeUInt32(static_cast<uint32_t>(first));
    stream.writeUInt32(static_cast<uint32_t>(m_currentRow));
    stream.writeUInt32(static_cast<uint32_t>(m_currentPart));
    return stream.ok();
}

bool ListView::restoreViewState(ByteStream& stream) {
    // The 12 bytes are the three words of saveViewState(). Everything is read and checked before a
    // member changes, so refused data leaves the list as it was.
    if (stream.remaining() < 12 || !m_collection)
        return false;
    uint32_t words[3];
    if (!stream.readUInt32(&words[0]) || !stream.readUInt32(&words[1]) ||
        !stream.readUInt32(&words[2]))
        return false;
    const CollectionPosition first = m_collection->decodePosition(static_cast<int32_t>(words[0]));
    const int32_t count = m_collection->count();
    // The position is held against the count only when the collection knows its count: with 10
    // entries, entry 10 is refused and 9 is taken.
    if (first.isEntry() && count >= 0 && first.entry >= count)
        return false;
    const int32_t row = static_cast<int32_t>(words[1]);
    const int32_t part = static_cast<int32_t>(words[2]);
    // The cache is empty before the first layout: any row from -1 up is
    // taken, and the layout clears one beyond the rows it shows.
    if (row < -1 || part < 0 || part > 2)
        return false;
    m_firstShown = first;
    m_currentRow = row;
    m_currentPart = part;
    return true;
}

void ListView::scrollBy(int32_t rows, bool keepCurrent) {
    if (!m_collection || rows == 0)
        return;
    int32_t moved = 0;
    if (rows > 0) {
        if (m_items.count() == 0)
            return;
        // The last shown entry is moved along with the first, and scrolling ends when no entry
        // follows it, so the list does not run on into empty space. With 10 entries and rows 0 to
        // 3 shown, a request for 20 rows moves 6.
        CollectionPosition last = m_items.last()->position;
        while (moved < rows) {
            const CollectionPosition next = m_collection->next(last);
            if (next.atEnd || next.entry == -2 || !next.isEntry())
                break;
            last = next;
            m_firstShown = m_collection->next(m_firstShown);
            ++moved;
        }
    } else {
        while (moved < -rows) {
            const CollectionPosition before = m_collection->previous(m_firstShown);
            if (before.atStart || before.atEnd || before.entry == -1 || !before.isEntry())
                break;
            m_firstShown = before;
            ++moved;
        }
        moved = -moved;
    }
    if (moved == 0)
        return;
    if (!keepCurrent) {
        // The index moves against the scroll, so the same entry stays current while it is in view.
        // From row 4, scrolling by 2 gives row 2; scrolling by 6 would give -2 and stops at row 0.
        if (m_currentRow >= 0)
            m_currentRow = std::max(0, std::min(m_currentRow - moved, lastRowIndex()));
    } else if (moved > 0) {
        drawRows(nullptr, false, true, true, false);
        if (m_currentRow > lastRowIndex())
            m_currentRow = lastRowIndex();
    }
    repaintAll();
}

void ListView::showPosition(Window* window, const CollectionPosition& position, bool centre) {
    // A caller's window lets a hidden list go on, but without a size or a collection there is
    // nothing to lay out, and the position is put off in m_anchor.
    if ((!m_shown && !window) || m_bounds.isEmpty() || !m_collection) {
        m_anchor = position;
        return;
    }
    m_anchor = CollectionPosition::end();
    eraseItemPart(m_currentRow, m_currentPart);
    m_currentRow = -1;
    if (!position.isEntry())
        return;
    if (centre) {
        // Laid out backward from the position, the row over the list's
        // middle becomes the first: the position then sits in the middle.
        m_firstShown = position;
        drawRows(window, true, true, true, false);
        const Rect area = contentArea();
        const int32_t middle = area.y + area.height / 2;
        CollectionPosition top = m_items.count() ? m_items.last()->position : position;
        for (uint32_t i = 0; i < m_items.count(); ++i) {
            const Rect& r = m_items.at(i).rowRect;
            if (r.y <= middle && middle < r.y + r.height) {
                top = m_items.at(i).position;
                break;
            }
        }
        m_firstShown = top;
        if (!drawRows(window, false, true, true, false)) {
            m_firstShown = position;
            drawRows(window, true, true, true, false);
        }
        for (uint32_t i = 0; i < m_items.count(); ++i)
            if (sameEntry(m_items.at(i).position, position))
                setCurrentItem(static_cast<int32_t>(i), kTextPart);
        drawRows(window, false, false, true, false);
        return;
    }
    if (m_firstShown.isEntry()) {
        const int32_t first = m_collection->indexOf(m_firstShown);
        const int32_t at = m_collection->indexOf(position);
        // The distance between the two collection indexes is the row number. A position above the
        // first shown row leaves no current row, and one below the rows that fit is dropped again
        // by drawRows().
        if (first >= 0 && at >= first)
            setCurrentItem(at - first, kTextPart);
        drawRows(window, false, false, true, false);
    }
}

void ListView::refillKeepingCenter(const CollectionPosition& position) {
    if (!m_shown || m_bounds.isEmpty() || !m_collection) {
        m_anchor = position;
        return;
    }
    m_anchor = CollectionPosition::end();
    if (position.atEnd || position.atStart || position.entry < 0) {
        // Only the current row, from the index relative to the first row.
        if (m_firstShown.isEntry() && position.entry >= m_firstShown.entry &&
            position.entry - m_firstShown.entry <= lastRowIndex())
            setCurrentItem(position.entry - m_firstShown.entry, kTextPart);
        drawRows(nullptr, false, false, true, false);
        return;
    }
    eraseItemPart(m_currentRow, m_currentPart);
    m_currentRow = -1;
    // Laid out from the position, the rows above the one over the middle
    // tell how far the first row moves back to bring the position there.
    m_firstShown = position;
    // With an area 100 high and rows of 20, entry 10 is laid out at row 0 and row 2 lies over the
    // middle. The first row then moves back 2, to entry 8, and entry 10 ends up at row 2.
    drawRows(nullptr, false, true, true, false);
    const Rect area = contentArea();
    const int32_t middle = area.y + area.height / 2;
    int32_t back = -1;
    for (uint32_t i = 0; i < m_items.count(); ++i) {
        const Rect& r = m_items.at(i).rowRect;
        if (r.y <= middle && middle < r.y + r.height) {
            back = static_cast<int32_t>(i);
            break;
        }
    }
    if (back < 0) {
        // The rows end above the middle: move back as far as rows fit.
        const int32_t row = m_items.count() ? std::max(1, m_items.at(0).rowRect.height) : 1;
        // If entry 10 is the last but one, two rows of 20 end at 40, above the middle at 50. Five
        // rows fit into 100, so the first row moves back 5 - 2 = 3, to entry 7, and entry 11 comes
        // last.
        back = area.height / row - static_cast<int32_t>(m_items.count());
    }
    CollectionPosition top = position;
    // Stops at the first entry of the collection, so a position near the start ends up above the
    // middle.
    for (int32_t i = 0; i < back; ++i) {
        const CollectionPosition before = m_collection->previous(top);
        if (!before.isEntry())
            break;
        top = before;
    }
    m_firstShown = top;
    drawRows(nullptr, false, true, true, false);
    bool found = false;
    for (uint32_t i = 0; i < m_items.count() && !found; ++i)
        found = m_items.at(i).position.entry == position.entry && m_items.at(i).position.isEntry();
    if (!found) {
        // Moved too far: the position's row becomes the last that fits.
        m_firstShown = position;
        drawRows(nullptr, true, true, true, false);
    }
    for (uint32_t i = 0; i < m_items.count(); ++i) {
        const CollectionPosition& at = m_items.at(i).position;
        if (at.isEntry() && at.entry == position.entry) {
            setCurrentItem(static_cast<int32_t>(i), kTextPart);
            break;
        }
    }
    // The passes above only lay out; the screen is painted here, once the first row is settled.
    drawRows(nullptr, false, false, true, false);
}

void ListView::refreshFromAnchor() {
    // With no position waiting, the rows are laid out again but not painted; a waiting one is
    // shown in the middle and painted.
    if (m_anchor.atEnd || m_anchor.atStart)
        drawRows(nullptr, false, true, true, false);
    else
        showPosition(nullptr, m_anchor, true);
}

void ListView::ensureSelection() {
    // The first row becomes current only when rows are laid out, none is current and no position
    // is waiting. A running command also holds this back, because executeCommand() clears the
    // current row on purpose while it pages.
    if (m_currentRow != -1 || m_items.count() == 0 || !(m_anchor.atEnd || m_anchor.atStart) ||
        m_inCommand)
        return;
    setCurrentItem(0, kTextPart);
    if (m_selectionMode == 1)
        repaintAll();
    else
        drawRows(nullptr, false, false, false, false);
}

// ---- pointer ----

bool ListView::pointerDown(const Point& point) {
    if (!m_shown)
        return false;
    DispatchScope scope;
    // The buttons are asked before the rows, and the base class passes the press on to them. The
    // list then neither takes the focus nor changes its current row.
    if ((m_upButton && m_upButton->hitTest(point)) ||
        (m_downButton && m_downButton->hitTest(point))) {
        ContainerControl::pointerDown(point);
        return true;
    }
    requestFocus();
    int32_t row = -1, part = 0;
    // The row outside its text, image and cell does not count as a hit.
    if (hitTestItem(point, row, part) && part != kRowPart) {
        eraseItemPart(m_currentRow, m_currentPart);
        setCurrentItem(row, part);
        if (closing()) // the listener closed the list
            return true;
        // Kept for pointerUp(), which reports a choice only when the button is let go over the
        // same part of the same row.
        m_pressedRow = row;
        m_pressedPart = part;
        activate(true);
        repaintAll();
        return true;
    }
    // A press beside the entries clears the current row of a plain list; lists with a highlight
    // keep theirs.
    if (!m_useHighlight) {
        eraseItemPart(m_currentRow, m_currentPart);
        m_currentRow = -1;
        m_pressedRow = -1;
        repaintAll();
    }
    if (!inside(m_bounds, point) && m_listener)
        m_listener->ownerKey(0);
    return false;
}

bool ListView::pointerMove(int32_t buttons, const Point& point) {
    // While a child such as a held scroll button is engaged, moves go to it and the rows do not
    // react.
    if (isChildEngaged() && activeChild())
        return ContainerControl::pointerMove(buttons, point);
    DispatchScope scope;
    int32_t row = -1, part = 0;
    const bool over = hitTestItem(point, row, part);
    forwardToParent22(over ? 1 : 0);
    const bool pressed = buttons != 0;
    if (!over) {
        // When the pointer leaves the entries with no button down, a select list loses its current
        // row and its pressed row, so a later release chooses nothing.
        if (m_hoverSelect && !pressed) {
            eraseItemPart(m_currentRow, m_currentPart);
            m_currentRow = -1;
            m_pressedRow = -1;
            redrawPending();
            return ContainerControl::pointerMove(buttons, point);
        }
        if (!m_hoverSelect && (!pressed || m_pressedRow < 0))
            return ContainerControl::pointerMove(buttons, point);
    }
    if (!pressed && !m_trackWithoutButton)
        return false;
    if (m_hoverSelect) {
        // The pressed row goes along with the pointer, so pointerUp() can choose the row reached
        // even though the press began on another one.
        if (over && row != m_currentRow) {
            eraseItemPart(m_currentRow, m_currentPart);
            setCurrentItem(row, part);
            m_pressedRow = row;
            m_pressedPart = part;
        }
    } else if (pressed) {
        // In the other looks the current row is cleared when the pointer is dragged off the
        // pressed part and set again when it comes back, and the pressed row itself does not
        // change.
        const bool onPressed = over && row == m_pressedRow && part == m_pressedPart;
        if (!onPressed && m_currentRow >= 0) {
            eraseItemPart(m_currentRow, m_currentPart);
            m_currentRow = -1;
        } else if (onPressed && m_currentRow < 0) {
            setCurrentItem(row, part);
        }
    }
    redrawPending();
    return false;
}

bool ListView::pointerUp(const Point& point) {
    if (isChildEngaged() && activeChild())
        return ContainerControl::pointerUp(point);
    DispatchScope scope;
    if (m_pressedRow >= 0)
        deactivate(0);
    // In a plain list the current row lasts only as long as the press; lists with a highlight keep
    // it.
    if (!m_useHighlight)
        m_currentRow = -1;
    int32_t row = -1, part = 0;
    const bool hit = hitTestItem(point, row, part);
    const int32_t pressedRow = m_pressedRow;
    const int32_t pressedPart = m_pressedPart;
    // Cleared before the listener is called, so that a call it makes back into this list finds no
    // press in progress.
    m_pressedRow = -1;
    if (hit && row == pressedRow && part == pressedPart && m_listener) {
        // The position is copied out of the cache, since the listener may cause a new layout that
        // empties the rows. A release on the bare row calls neither listener method.
        const CollectionPosition position = m_items.at(static_cast<uint32_t>(row)).position;
        if (part == kTextPart)
            m_listener->itemChosen(position);
        else if (part == kImagePart)
            m_listener->itemImageChosen(position);
    }
    return true;
}

// ---- keys and commands ----

bool ListView::runCommand(int32_t command) {
    // The result tells whether the first shown entry changed, which also covers a parent that
    // scrolls this list in answer to the command.
    const CollectionPosition before = m_firstShown;
    if (m_commandsToParent && parent())
        parent()->executeCommand(command);
    else
        executeCommand(command);
    return !sameEntry(before, m_firstShown);
}

void ListView::moveCurrent(bool forward) {
    if (m_items.count() == 0)
        return;
    DispatchScope scope;
    CollectionPosition old;
    const bool hadOld = currentItemKey(old);
    int32_t row = m_currentRow;
    auto step = [&](int32_t r) { return stepListCursor(m_items.count(), forward, r).index; };
    // From no current row, this gives row 0 going forward and the last row going back.
    row = step(row);
    if (row >= 0 && row <= lastRowIndex() && !isSelectable(row))
        row = step(row);
    if (row < 0 || row > lastRowIndex()) {
        // Past either end a plain list turns a whole screen and lands on the near edge of the new
        // one. Other lists scroll one row and stay at the edge: with 4 rows and row 3 current, a
        // step forward scrolls by one and row 3 now holds the next entry.
        if (m_pageAtEnds) {
            runCommand(forward ? ReaderCommand::kNextScreen : ReaderCommand::kPreviousScreen);
            row = forward ? 0 : lastRowIndex();
        } else {
            scrollBy(forward ? 1 : -1, true);
            row = forward ? lastRowIndex() : 0;
            if (!isSelectable(row))
                row = m_currentRow;
        }
    }
    if (row < 0 || row > lastRowIndex())
        return;
    // Copied before setCurrentItem(), whose listener call may replace the cached rows.
    const CollectionPosition now = m_items.at(static_cast<uint32_t>(row)).position;
    setCurrentItem(row, kTextPart);
    if (closing()) // the listener closed the list: it hears no choice
        return;
    // Outside select lists a move by key counts as a choice, but only when another entry became
    // current; at the end of the collection a repeated key reports nothing.
    if (!m_hoverSelect && (!hadOld || !sameEntry(old, now)) && m_listener)
        m_listener->itemChosen(now);
    repaintAll();
}

bool ListView::handleKey(const KeyEvent& event) {
    if (!m_shown)
        return false;
    // The listener sees a key before the list does. A key that it takes goes no further and comes
    // back to it as ownerKey() with the value it gave.
    if (m_listener) {
        int32_t value = 0;
        if (m_listener->filterKey(event, value)) {
            m_listener->ownerKey(value);
            return true;
        }
    }
    // Without rows the key is left unhandled, paging keys included.
    if (m_items.count() == 0)
        return false;
    // The column chosen in setStyle() selects the mapping from keys to codes, so the same key may
    // act differently in the three looks.
    switch (event.keyCode(m_keyColumn)) {
    case KeyCode::kPageForward:
        runCommand(ReaderCommand::kNextScreen);
        return true;
    case KeyCode::kPageBack:
        runCommand(ReaderCommand::kPreviousScreen);
        return true;
    case KeyCode::kLineForward:
        runCommand(ReaderCommand::kNextLine);
        return true;
    case KeyCode::kLineBack:
        runCommand(ReaderCommand::kPreviousLine);
        return true;
    case KeyCode::kThreeLinesForward:
        runCommand(ReaderCommand::kNextThreeLines);
        return true;
    case KeyCode::kThreeLinesBack:
        runCommand(ReaderCommand::kPreviousThreeLines);
        return true;
    case KeyCode::kEnter: {
        CollectionPosition at;
        // The key counts as handled even when there is no current row to choose.
        if (currentItemKey(at) && m_listener)
            m_listener->itemChosen(at);
        return true;
    }
    case KeyCode::kRowForward:
    case KeyCode::kRowForwardStep:
        moveCurrent(true);
        return true;
    case KeyCode::kRowBack:
    case KeyCode::kRowBackStep:
        moveCurrent(false);
        return true;
    default:
        return false;
    }
}

void ListView::executeCommand(int32_t command) {
    // The range test needs the screen and line commands to have consecutive values from
    // kNextScreen to kPreviousThreeLines; kListStart is let through apart from them.
    if (!m_collection || command < ReaderCommand::kNextScreen ||
        (command > ReaderCommand::kPreviousThreeLines && command != ReaderCommand::kListStart))
        return;
    // Keeps ensureSelection() from picking a row while the list moves. Each return below has to
    // clear it again, or the list would never select a first row by itself.
    m_inCommand = true;
    const bool forward = command == ReaderCommand::kNextScreen ||
                         command == ReaderCommand::kNextLine ||
                         command == ReaderCommand::kNextThreeLines;
    const bool backward = command == ReaderCommand::kPreviousScreen ||
                          command == ReaderCommand::kPreviousLine ||
                          command == ReaderCommand::kPreviousThreeLines;
    // Taken before anything moves, since a backward layout below replaces the cached rows.
    const int32_t last = lastRowIndex();
    if (command == ReaderCommand::kListStart) {
        m_firstShown = CollectionPosition::start();
        m_currentRow = 0;
    } else if (forward && !hasEntryAfterLast()) {
        m_inCommand = false;
        return;
    } else if (backward && !hasEntryBeforeFirst()) {
        m_inCommand = false;
        return;
    } else if (command == ReaderCommand::kNextScreen) {
        // The new screen begins with the entry after the last whole row, so no entry is skipped or
        // shown twice.
        m_firstShown = m_collection->next(m_items.last()->position);
        eraseItemPart(m_currentRow, m_currentPart);
        m_currentRow = -1;
    } else if (command == ReaderCommand::kPreviousScreen) {
        // The entry before the old first row is meant to come last: the backward layout starts
        // from it and moves m_firstShown up as far as rows fit. The repaint below then draws
        // forward from there.
        m_firstShown = m_collection->previous(m_firstShown);
        drawRows(nullptr, true, true, true, false);
        m_currentRow = -1;
    } else if (command == ReaderCommand::kNextLine) {
        m_firstShown = m_collection->next(m_firstShown);
        // The index moves up with the rows, so the same entry stays current; a current top row
        // stays at row 0 and passes to the next entry.
        if (m_currentRow >= 0)
            m_currentRow = std::max(0, m_currentRow - 1);
    } else if (command == ReaderCommand::kPreviousLine) {
        m_firstShown = m_collection->previous(m_firstShown);
        if (m_currentRow >= 0)
            m_currentRow = std::min(last, m_currentRow + 1);
    } else if (command == ReaderCommand::kNextThreeLines) {
        // With at least three rows shown and an entry after the last, three steps forward still
        // end on an entry. With fewer rows they could run past the end of the collection.
        if (m_items.count() < 3) {
            m_inCommand = false;
            return;
        }
        for (int i = 0; i < 3; ++i)
            m_firstShown = m_collection->next(m_firstShown);
        if (m_currentRow >= 0)
            m_currentRow = std::max(0, m_currentRow - 3);
    } else if (command == ReaderCommand::kPreviousThreeLines) {
        for (int i = 0; i < 3; ++i) {
            // Stops at the first entry, so the list may move back by fewer than three.
            const CollectionPosition before = m_collection->previous(m_firstShown);
            if (!before.isEntry())
                break;
            m_firstShown = before;
        }
        if (m_currentRow >= 0)
            m_currentRow = std::min(last, m_currentRow + 3);
    }
    DispatchScope scope;
    repaintAll();
    m_inCommand = false;
}

void ListView::scrollButtonNotify(Control* button, int32_t kind) {
    if (kind == kButtonReleased) {
        m_repeatCount = 0;
        return;
    }
    if (kind != kButtonRepeat)
        return;
    // Holding a button scrolls faster and faster. The count goes 1, 2, 3 and so on, giving one row
    // for each of the first seven repeats. The eighth brings it to 8 and two rows; from there it
    // grows by 2, and the twelfth brings it to 16 and three rows. Letting go starts again from one
    // row.
    m_repeatCount += m_repeatCount / 8 + 1;
    const int32_t rows = m_repeatCount / 8 + 1;
    if (button == m_upButton.get())
        scrollBy(-rows, false);
    else if (button == m_downButton.get())
        scrollBy(rows, false);
}
