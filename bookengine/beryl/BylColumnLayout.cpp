/*
 * Lays a page's elements and drawables out into one column of lines, which may be cut off at a
 * height limit. beginElement matches an element's style and pushes it, placeDrawable and placeItem
 * collect items on the open line, finishLine fixes their positions, and endElement pops the style
 * and hands its extent to the parent. The top of the style stack and the open line are shared by
 * all of these, so calls must nest like the elements. Items before startId are skipped, and the id
 * of the first content that no longer fits is kept in deferredId for nextStartId. drawColumn
 * paints the collected result afterwards.
 */
#include "bookengine/beryl/BylColumnLayout.h"

#include "bookengine/base/ClampedMath.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylCanvas.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylRenderSettings.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace BylReader {

namespace {

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Keys an element derives from its neighbours; they are not handed on, so
// the attribute map stays the size of one level.
bool derivedKey(const std::string& k) {
    return startsWith(k, "_after_") || startsWith(k, "_parent_");
}

} // namespace

ColumnLayout::ColumnLayout() = default;

ColumnLayout::ColumnLayout(RenderSettings* settings, int32_t columnWidth, int32_t limit,
                           std::shared_ptr<const MatchRule> rules, int32_t left, int32_t rightBand,
                           int32_t spacing)
    : width(columnWidth), heightLimit(limit), options(settings), stylesheet(std::move(rules)) {
    int32_t renderWidth = settings ? settings->width : 1;
    int32_t band = rightBand;
    // Caps the right band in proportion to the column: a width of 9600 rendered at 800 allows at
    // most 9600 * 6 / 800 = 72.
    if (settings && settings->limitPadding && renderWidth > 0)
        band = std::min<int64_t>(band, int64_t(columnWidth) * 6 / renderWidth);
    lineHeight = renderWidth > 0 ? clamp32(int64_t(columnWidth) * spacing / renderWidth) : 0;
    // This root style belongs to no element and stays on the stack for good, so styles.back() is
    // valid even outside every element.
    styles.emplace_back(left, clamp32(int64_t(columnWidth) + left - band));
}

// The deferred id wins when there is one; otherwise the next column starts just behind the last id
// laid out. With expanded popups the result is 0 when nothing was deferred, so 0 means there is
// nothing left to show.
int32_t ColumnLayout::nextStartId() const {
    if (expandPopups || deferredId != 0)
        return deferredId;
    return clamp32(int64_t(lastId) + 1);
}

// Opens an element. False means an inline element for which no style was pushed: a matching
// endElement would then pop the parent's style.
bool ColumnLayout::beginElement(const std::shared_ptr<Container>& c) {
    const BlockStyle& parent = styles.back();
    AttributeMap e = c->attributes;
    auto prev = lastByTag.find(e["_tag"]);
    if (prev != lastByTag.end()) {
        // Lets style rules depend on the previous element with the same tag. Keys with a leading
        // underscore are left out, so derived keys do not pile up from element to element. An
        // attribute this element lacks compares as an empty text.
        for (const auto& kv : prev->second) {
            if (startsWith(kv.first, "_"))
                continue;
            e["_after_" + kv.first] = kv.second;
            e["_after_same_" + kv.first] = kv.second == e[kv.first] ? "true" : "false";
        }
    }
    // The parent's own underscore keys do pass, except the derived ones: a parent whose _tag is
    // "div" gives the child _parent__tag = "div".
    for (const auto& kv : parent.attributes) {
        if (derivedKey(kv.first))
            continue;
        e["_parent_" + kv.first] = kv.second;
        e["_parent_same_" + kv.first] = kv.second == e[kv.first] ? "true" : "false";
    }
    AttributeMap s = stylesheet ? stylesheet->match(e) : AttributeMap();
    int32_t first = c->firstId();
    bool onScreen = placingStarted || first >= startId;
    BlockStyle b(s, c, parent, clamp32(int64_t(heightLimit) - usedHeight), onScreen);

    // A positioned block cannot be entered in the middle, so the start moves back to its first id:
    // with startId 120 and a block of ids 100 to 150, startId becomes 100.
    if (!placingStarted && b.layout == BlockStyle::Relative && first < startId &&
        startId <= c->lastId())
        startId = first;
    if (b.display == BlockStyle::Popup)
        b.display = expandPopups ? BlockStyle::Block : BlockStyle::None;
    if (b.display == BlockStyle::Inline) {
        // finishLine takes this count as the number of leading items that get no share of the
        // line's spacing.
        if (b.spaceAfter == 0)
            ++unspacedCount;
        return false;
    }
    if (b.display != BlockStyle::None)
        lastByTag[e["_tag"]] = e;
    // Only the outermost iconified element gets a popup; those nested in it see the parent's flag
    // and are treated as ordinary content.
    if (b.display == BlockStyle::Iconify && !parent.iconified) {
        b.iconified = true;
        log(LogKind::Debug, e["_tag"], ".",
            c->attributes.count("type") ? c->attributes.at("type") : "");
        auto popup = std::make_shared<ShowPopupCallback>("Show item");
        popup->items.push_back(c);
        StartCallback(popup);
        if (!expandPopups)
            b.display = BlockStyle::None;
    }
    if (b.newPage) {
        int32_t v = first;
        if (firstNewPageId == 0 && v >= startId)
            firstNewPageId = v;
        // A page break before anything has been placed would only produce an empty column, and
        // without a height limit there are no pages to break, so the request is dropped.
        if (!placingStarted || heightLimit == 0 || usedHeight < 1) {
            b.newPage = false;
        } else {
            // Lowering the limit to the height already used makes finishLine defer the lines that
            // follow in the normal flow. The element's first id becomes the next start, or lastId
            // + 1 when it has no valid id; an id deferred earlier is kept.
            heightLimit = usedHeight;
            if (deferredId == 0) {
                if (v < 0)
                    v = clamp32(int64_t(lastId) + 1);
                log(LogKind::Info, "starting new page @ ", v);
                deferredId = v;
            }
        }
    }
    if (b.align == BlockStyle::Justify)
        b.align = (options && options->modeEnabled) ? options->mode : BlockStyle::Left;
    // The callback holds a plain pointer to the image, so the container must outlive it.
    if (!c->items.empty() && c->items.front() && c->items.front()->isImage() &&
        (c->items.front()->id >= startId || placingStarted))
        StartCallback(std::make_shared<ImageCallback>(static_cast<Image*>(c->items.front().get())));
    b.callbackDepth = static_cast<int32_t>(callbackStack.size());
    // Marks the outermost positioned block; only this one can be zoomed and is reported as a
    // single screen line by endElement.
    if (b.layout == BlockStyle::Relative && parent.layout != BlockStyle::Relative)
        b.relativeTop = true;
    // The new style is not pushed yet, so the icon lands on the parent's line in place of the
    // hidden element.
    if (b.iconified && b.display == BlockStyle::None && !b.iconImage.empty())
        placeIcon(b.iconImage, first);
    // A block ends the text line before it, and that line counts as the last of its paragraph,
    // hence no justification.
    if (!line.empty() && b.display != BlockStyle::None)
        finishLine(true);
    bool zoom = b.relativeTop && b.zoomable && !b.newPage;
    // The attributes the element was matched with: its children see them as
    // their parent's.
    b.attributes = std::move(e);
    styles.push_back(std::move(b));
    // Started after callbackDepth was recorded, so that endElement ends it together with the
    // block.
    if (zoom)
        StartCallback(std::make_shared<FullScreenCallback>(c));
    startLine();
    return true;
}

// Closes the innermost element. When that element is hidden, finishLine returns at once and the
// parent's open line survives, so text continues on the same line after it.
void ColumnLayout::endElement() {
    if (!line.empty())
        finishLine(true);
    // The root style must stay.
    if (styles.size() < 2)
        return;
    BlockStyle o = std::move(styles.back());
    styles.pop_back();
    BlockStyle& p = styles.back();
    while (callbackStack.size() > static_cast<size_t>(std::max(o.callbackDepth, 0)))
        endCallback();

    if (o.display != BlockStyle::None) {
        if (placingStarted) {
            o.bottom = clamp32(int64_t(o.bottom) + o.marginBottom);
            blocks.push_back(o);
            // A float does not push the parent's bottom down, which lets the following text run
            // beside it; startLine narrows the lines instead. The remembered y lets finishLine
            // line up the first line next to it.
            if (o.floatSide != BlockStyle::NoFloat) {
                p.floatGapY = o.elementBox.y;
                // Each new line looks at every float kept; a hostile page of
                // many thousands would make layout quadratic, and a screen
                // never shows more than a few, so only the latest are kept.
                auto& floats = o.floatSide == BlockStyle::FloatLeft ? leftFloats : rightFloats;
                if (floats.size() >= kMaxFloats)
                    floats.erase(floats.begin());
                floats.push_back(o);
            } else {
                p.bottom = std::max(p.bottom, o.bottom);
                if (p.layout != BlockStyle::Relative)
                    usedHeight = std::max(usedHeight, o.bottom);
                // A baseline of 0 makes the next line start afresh, since a positioned block has
                // no text baseline to keep step with.
                p.lastBaseline = o.layout == BlockStyle::Relative ? 0 : o.lastBaseline;
            }
        }
        if (o.layout == BlockStyle::Relative) {
            // Items of a positioned block never pass through finishLine, so the ids it covers have
            // to be carried over here. An id of 0 means that nothing was recorded.
            if (o.lastId != 0)
                lastId = o.lastId;
            if (p.layout == BlockStyle::Relative) {
                if (o.lastId != 0)
                    p.lastId = o.lastId;
                if (p.firstId == 0)
                    p.firstId = o.firstId;
                if (o.hasPlaced)
                    p.hasPlaced = true;
            }
            // The whole positioned block is reported as one line holding one word, with its bottom
            // edge as the baseline. This has to happen before startLine below, which clears
            // endedCallbacks.
            if (o.floatSide == BlockStyle::NoFloat && o.relativeTop && o.hasPlaced) {
                ScreenLine sl;
                sl.firstId = o.firstId;
                sl.lastId = o.lastId;
                sl.x = o.placedBox.x;
                sl.y = o.placedBox.y;
                sl.w = o.placedBox.width;
                sl.h = o.placedBox.height;
                sl.baseline = clamp32(int64_t(o.placedBox.y) + o.placedBox.height);
                sl.callbacks = endedCallbacks;
                sl.callbacks.insert(sl.callbacks.end(), callbackStack.begin(), callbackStack.end());
                ScreenWord w;
                w.id = o.firstId;
                w.x = sl.x;
                w.y = sl.y;
                w.w = sl.w;
                w.h = sl.h;
                if (o.element) {
                    std::ostringstream text;
                    o.element->writeText(text, o.firstId, o.lastId);
                    w.text = text.str();
                }
                w.callbacks = sl.callbacks;
                sl.words.push_back(std::move(w));
                lines.push_back(std::move(sl));
            }
        }
        startLine();
    } else if (placingStarted && o.element) {
        // The ids of a hidden element count as laid out, so that the next column does not start
        // inside it.
        int32_t first = o.element->firstId(), last = o.element->lastId();
        o.firstId = first;
        o.lastId = last;
        lastId = last;
        if (p.layout == BlockStyle::Relative) {
            p.lastId = last;
            if (p.firstId == 0)
                p.firstId = first;
        }
    }
}

// Works out the blank before an item. With preserved whitespace it is the gap in the source: after
// an item ending at 500, one starting at 560 gets 60. Otherwise it is the tracking width, and
// nothing at the start of a line.
void ColumnLayout::placeDrawable(const std::shared_ptr<Drawable>& d) {
    const BlockStyle& s = styles.back();
    int32_t space = 0;
    if (s.preserveWhitespace)
        space = clamp32(int64_t(d->box.x) - sourceRight);
    else if (!line.empty())
        space = s.trackingWidth;
    placeItem(d, space);
}

// Puts one drawable on the open line or, in a positioned block, straight into the placed list.
// False means it was hidden, lies before the start or declined placement; true is also returned
// when the column ran out of room and the item was left out.
bool ColumnLayout::placeItem(const std::shared_ptr<Drawable>& d, int32_t space) {
    // Ids are expected to rise through the page; after a drop, counting goes on from the lower id.
    if (d->id < lastId) {
        log(LogKind::Warning, "***WARNING::: id went down", " (from ", lastId, " to ", d->id, ")");
        lastId = d->id;
    }
    BlockStyle& s = styles.back();
    if (s.display == BlockStyle::None)
        return false;
    if (inLinkRegion)
        markLinkItems();
    if (d->id < startId && !placingStarted) {
        // The paragraph began on an earlier column, so its first visible line is a continuation
        // and takes the hanging indent.
        s.indent = s.hang;
        return false;
    }
    // startLine adds the indent to lineLeft only once placing has started, so the very first line
    // gets it through lineX.
    if (!placingStarted)
        lineX = s.indent;
    placingStarted = true;
    if (!d->beginPlacement(*this)) {
        BlockStyle& cur = styles.back();
        cur.lastId = std::max(cur.lastId, d->id);
        return false;
    }
    s.hasPlaced = true;
    if (s.firstId == 0)
        s.firstId = d->id;
    s.lastId = std::max(s.lastId, d->id);

    if (s.layout == BlockStyle::Relative) {
        // Scales the item from the block's source frame into its placed frame. Images go to the
        // front of the list because drawColumn paints in list order, which keeps words above
        // pictures.
        PlacedItem item{d, mapRect(d->box, s.placedBox, s.sourceBox)};
        if (d->isImage())
            placed.insert(placed.begin(), std::move(item));
        else
            placed.push_back(std::move(item));
        return true;
    }
    Rect rect = d->box;
    int64_t g = rect.width;
    sourceRight = clamp32(int64_t(d->box.x) + d->box.width);
    int64_t lineWidth = std::max<int64_t>(0, int64_t(lineRight) - lineLeft);
    // An item wider than the whole line could never fit and is shrunk in proportion: 3000 by 900
    // on a line of 2000 becomes 2000 by 600.
    if (g > 0 && lineWidth < g) {
        rect = Rect(mulDiv32(rect.x, lineWidth, g), mulDiv32(rect.y, lineWidth, g),
                    mulDiv32(rect.width, lineWidth, g), mulDiv32(rect.height, lineWidth, g));
        g = rect.width;
    }
    if (int64_t(lineRight) - lineLeft - spaces < g + lineX + space) {
        finishLine(false);
        startLine();
        if (!hasRoom())
            return true;
    } else if (styles.back().preserveWhitespace) {
        // Preserved blanks become part of the fixed positions; the blanks in the other branch stay
        // apart so that finishLine can share them out.
        lineX = clamp32(int64_t(lineX) + space);
    } else {
        spaces = clamp32(int64_t(spaces) + space);
    }
    line.push_back(LineItem{d, rect, clamp32(int64_t(lineLeft) + lineX), false, {}});
    lineX = clamp32(int64_t(lineX) + g);
    return true;
}

// Resets the open line and finds its edges from the block and the floats beside it. A hidden block
// returns before anything is touched, which keeps the parent's line intact.
void ColumnLayout::startLine() {
    BlockStyle& s = styles.back();
    if (s.display == BlockStyle::None)
        return;
    if (!line.empty())
        finishLine(false);
    lineLeft = s.left;
    lineRight = s.right;
    spaces = lineX = unspacedCount = 0;
    // The first item's preserved gap is measured from the block's left edge in the source, so
    // leading blanks survive.
    sourceRight = s.sourceBox.x;
    int64_t t = int64_t(s.lastLineTop) + s.lineSpace;
    // A float narrows the line while it reaches below the line's expected top. Right after a float
    // has ended, floatGapY is set and the floats kept count regardless of their height.
    for (const BlockStyle& f : leftFloats)
        if (f.bottom > t || s.floatGapY != 0)
            lineLeft = std::max(lineLeft, f.right);
    // A right float limits the line's right side to its left edge.
    for (const BlockStyle& f : rightFloats)
        if (f.bottom > t || s.floatGapY != 0)
            lineRight = std::min(lineRight, f.left);
    // Added after the floats, so the indent counts from the edge of a float.
    if (placingStarted)
        lineLeft = clamp32(int64_t(lineLeft) + s.indent);
    underlineLine = false;
    line.clear();
    endedCallbacks.clear();
}

// Fixes the baseline and positions of the open line, or defers the line when it passes the height
// limit. noJustify is for lines that end a paragraph, which are left-aligned instead of stretched.
void ColumnLayout::finishLine(bool noJustify) {
    BlockStyle& s = styles.back();
    if (line.empty() || s.display == BlockStyle::None)
        return;
    int32_t a = s.align;
    if (a == BlockStyle::Justify && (noJustify || s.preserveWhitespace))
        a = BlockStyle::Left;

    int64_t b = s.bottom;
    int64_t baseline = b, lineBottom = b;
    int64_t step = int64_t(lineHeight) + s.lineSpace;
    // Lines keep an even distance: with a last baseline of 980, a line height of 200 and a line
    // space of 20, the next baseline is 1200, unless the block's bottom is already lower.
    if (s.lastBaseline != 0)
        baseline = std::max<int64_t>(b, int64_t(s.lastBaseline) + step);
    int64_t minY = line.front().rect.y;
    for (const LineItem& item : line) {
        int64_t h = item.drawable->box.height, k = item.drawable->baseline;
        int64_t itemBottom = b + h;
        minY = std::min<int64_t>(minY, item.rect.y);
        // An item whose own baseline would fall short sinks to the common one. One reaching below
        // it moves the line only if it is tall enough: with a step of 220 and lineExpand 50 the
        // threshold is 330, so a height of 300 rises into the space above, while 400 pushes the
        // baseline down. The first line simply takes the items' baseline.
        if (b + k < baseline) {
            itemBottom += baseline - (b + k);
        } else if (s.lastBaseline != 0) {
            if (h > mulDiv32(step, int64_t(s.lineExpand) + 100, 100))
                baseline = b + k;
        } else {
            baseline = b + k;
        }
        lineBottom = std::max(lineBottom, itemBottom);
    }
    // Beside a float, the line is lowered by as much as its highest item lies below the remembered
    // y: 560 against 500 gives 60. Clearing the value limits this to one line.
    if (s.floatGapY != 0 && s.floatGapY < minY)
        baseline += minY - s.floatGapY;
    s.floatGapY = 0;

    // The line is dropped, not split, and its first id is where the next column begins. Setting
    // usedHeight to the limit marks the column as full.
    if (s.floatSide == BlockStyle::NoFloat && heightLimit != 0 && lineBottom >= heightLimit &&
        !lines.empty()) {
        s.bottom = usedHeight = heightLimit;
        if (deferredId == 0) {
            log(LogKind::Debug, "deferring id ", line.front().drawable->id);
            deferredId = line.front().drawable->id;
        }
        underlineLine = false;
        line.clear();
        return;
    }
    // Reached when no line stands yet or the block floats. The line is kept although it is too
    // tall, and moved up by the block's bottom; deferring the first line of a column would stop
    // paging from ever advancing.
    if (heightLimit != 0 && lineBottom >= heightLimit) {
        baseline -= b;
        lineBottom -= b;
    }
    lastId = line.back().drawable->id;
    int64_t free = int64_t(lineRight) - (int64_t(lineLeft) + lineX + spaces);
    int64_t shift = 0;
    int64_t spread = spaces;
    if (a == BlockStyle::Right)
        shift = free;
    else if (a == BlockStyle::Center)
        shift = free / 2;
    else if (a == BlockStyle::Justify)
        spread = int64_t(lineRight) - lineLeft - lineX;
    spaces = clamp32(spread);
    int64_t n = int64_t(line.size()) - unspacedCount;
    // A line with fewer than two spaced items still gets one gap, which avoids a division by zero.
    int64_t gaps = n < 2 ? 1 : n - 1;

    ScreenLine sl;
    int64_t top = baseline, bottom = baseline;
    for (size_t i = 0; i < line.size(); ++i) {
        const LineItem& item = line[i];
        int64_t x = int64_t(item.lineX) + shift;
        // Leading unspaced items keep their places, and the first one after them has a share of 0,
        // so it follows them directly.
        if (static_cast<int64_t>(i) >= unspacedCount)
            x += (int64_t(i) - unspacedCount) * spread / gaps;
        int64_t y = baseline - item.drawable->baseline;
        Rect r(clamp32(x), clamp32(y), item.rect.width, item.rect.height);
        placed.push_back(PlacedItem{item.drawable, r});
        ScreenWord w;
        w.id = item.drawable->id;
        w.x = r.x;
        w.y = r.y;
        w.w = r.width;
        w.h = r.height;
        w.text = item.drawable->text();
        w.callbacks = item.callbacks;
        sl.words.push_back(std::move(w));
        if (!underlineLine && item.underline)
            underlines.emplace_back(r.x, clamp32(baseline + 20), r.width, 1);
        top = std::min<int64_t>(top, y);
        bottom = std::max<int64_t>(bottom, y + r.height);
    }
    if (underlineLine) {
        const ScreenWord& last = sl.words.back();
        underlines.emplace_back(lineLeft, clamp32(baseline + 20),
                                clamp32(int64_t(last.x) + last.w - lineLeft), 1);
    }
    s.bottom = clamp32(lineBottom);
    log(LogKind::Debug, " bl ", s.lastBaseline, " => ", baseline, " (spc=", s.lineSpace, ")");
    // The next finishLine takes its distance from this baseline, and the next startLine compares
    // the floats with this top.
    s.lastBaseline = clamp32(baseline);
    s.lastLineTop = clamp32(top);

    sl.firstId = line.front().drawable->id;
    sl.lastId = line.back().drawable->id;
    log(LogKind::Debug, " OCR text: ", sl.firstId, "[", line.front().drawable->text(), "] - ",
        sl.lastId, "[", line.back().drawable->text(), "]");
    sl.x = lineLeft;
    sl.y = clamp32(top);
    sl.w = clamp32(int64_t(lineRight) - lineLeft);
    sl.h = clamp32(bottom - top);
    sl.baseline = clamp32(baseline);
    if (inLinkRegion) {
        // A link may run over several lines, but its callback is known as ended only on the last.
        // Until then lines are marked pending; when it ends, the callback is added to this line's
        // words and, going backwards, to the unbroken run of pending lines before it.
        if (!endedCallbacks.empty()) {
            for (ScreenWord& w : sl.words)
                w.callbacks.insert(w.callbacks.end(), endedCallbacks.begin(), endedCallbacks.end());
            for (auto it = lines.rbegin(); it != lines.rend() && it->pending; ++it) {
                it->pending = false;
                it->callbacks.insert(it->callbacks.end(), endedCallbacks.begin(),
                                     endedCallbacks.end());
                for (ScreenWord& w : it->words)
                    w.callbacks.insert(w.callbacks.end(), endedCallbacks.begin(),
                                       endedCallbacks.end());
            }
        } else {
            sl.pending = true;
        }
    }
    sl.callbacks = endedCallbacks;
    sl.callbacks.insert(sl.callbacks.end(), callbackStack.begin(), callbackStack.end());
    lines.push_back(std::move(sl));
    underlineLine = false;
    line.clear();
    // Only the first line of a block uses the first-line indent; later ones hang.
    s.indent = s.hang;
}

void ColumnLayout::breakLine() {
    const BlockStyle& s = styles.back();
    if (s.preserveLinebreaks) {
        finishLine(true);
        startLine();
    }
    // Source positions start again at the left edge after a break, otherwise the next gap would be
    // measured from the previous line's end.
    if (styles.back().preserveWhitespace)
        sourceRight = styles.back().sourceBox.x;
}

void ColumnLayout::StartCallback(const std::shared_ptr<Callback>& cb) {
    log(LogKind::Debug, "StartCallback ", cb->label);
    callbackStack.push_back(cb);
    if (!line.empty())
        line.back().callbacks.push_back(cb);
}

void ColumnLayout::endCallback() {
    if (callbackStack.empty()) {
        log(LogKind::Error, "***ERROR*** Attempted to end a callback on an empty stack!");
        return;
    }
    // Ended callbacks are kept until the line is finished, so it can still be given them; before
    // placing starts there is no line to receive them.
    if (placingStarted)
        endedCallbacks.push_back(callbackStack.back());
    callbackStack.pop_back();
}

// Inside a link region the whole open line is marked, outside it only the last item. The link
// colour is set on the drawable itself, not on its line entry.
void ColumnLayout::markLinkItems() {
    if (!options || !options->markLinks)
        return;
    if (inLinkRegion) {
        underlineLine = true;
        for (LineItem& item : line)
            item.drawable->linkColor = true;
    } else if (!line.empty()) {
        line.back().underline = true;
        line.back().drawable->linkColor = true;
    }
}

bool ColumnLayout::fitsOnLine(const Rect& rect) const {
    if (styles.back().layout == BlockStyle::Relative)
        return false;
    // Assumes a blank of a third of the height before an item that is not the first: 300 wide and
    // 90 high needs 330.
    int64_t need = int64_t(rect.width) + (line.empty() ? 0 : rect.height / 3);
    return need < int64_t(lineRight) - spaces - lineX - lineLeft;
}

void ColumnLayout::placeIcon(const std::string& name, int32_t id) {
    if (!options)
        return;
    std::shared_ptr<Image> icon = options->icon(name, width, id);
    if (icon)
        placeItem(icon, 0);
}

// Paints in a fixed order: menu icons beside lines with callbacks, items, underlines, block
// backgrounds, then inversions. The last two work on what is already painted, so they must follow
// the items.
void ColumnLayout::drawColumn(Canvas& canvas) {
    if (options && options->limitPadding) {
        std::shared_ptr<Image> menu = options->icon("menu", width);
        if (menu)
            for (const ScreenLine& l : lines)
                if (!l.callbacks.empty())
                    menu->draw(canvas, Rect(clamp32(int64_t(width) - menu->box.width),
                                            clamp32(int64_t(l.baseline) - menu->box.height),
                                            menu->box.width, menu->box.height));
    }
    for (const PlacedItem& item : placed)
        item.drawable->draw(canvas, item.rect);
    for (const Rect& u : underlines)
        canvas.fillRect(canvas.linkColor(), canvas.toDevice(u));
    // Negative, so it grows the outline by two whole canvas units per side: at 100 / 2400 it is
    // -48, which moves the left edge by -48 and adds 96 to the width.
    int64_t u =
        canvas.numerator() == 0 ? 0 : -2 * int64_t(canvas.denominator()) / canvas.numerator();
    for (const BlockStyle& b : blocks) {
        Rect r(b.left, b.top, clamp32(int64_t(b.right) - b.left),
               clamp32(int64_t(b.bottom) - b.top));
        if (b.display != BlockStyle::None) {
            Rect grown(clamp32(r.x + u), clamp32(r.y + u), clamp32(r.width - 2 * u),
                       clamp32(r.height - 2 * u));
            canvas.outline("block", canvas.toDevice(grown));
        }
        if (b.withBackground)
            canvas.multiplyRect(b.background, canvas.toDevice(r));
    }
    // A second pass, so that an inversion also covers the backgrounds of blocks later in the list.
    for (const BlockStyle& b : blocks) {
        if (!b.withInvert)
            continue;
        Rect r(b.left, b.top, clamp32(int64_t(b.right) - b.left),
               clamp32(int64_t(b.bottom) - b.top));
        canvas.invertRect(b.invert, canvas.toDevice(r));
    }
}

} // namespace BylReader
