/*
 * Draws the items of a page model, keeps their boxes and identifiers, and yields their text.
 * Regions form a tree whose boxes grow as items and child regions are added, and drawing maps each
 * member from its region's box to the destination, level by level. A word split by a hyphen stays
 * as separate parts: the later part is hidden, and the earlier one holds a joined copy that
 * supplies the text. Boxes must be settled before an item is added to a region, since the region
 * reads them only at that moment.
 */
#include "bookengine/beryl/BylPageModel.h"

#include "bookengine/base/ClampedMath.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylCanvas.h"
#include "bookengine/beryl/CDrawImage.h"

#include <algorithm>
#include <climits>

namespace BylReader {

namespace {

// text() returns a reference, so the empty answer needs a string that outlives the call.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

// The 64-bit offsets keep the sum from overflowing before it is clamped; the size is left as it
// is.
Rect moved(const Rect& r, int64_t dx, int64_t dy) {
    return Rect(clamp32(r.x + dx), clamp32(r.y + dy), r.width, r.height);
}

} // namespace

// The item takes the counter's current value and leaves the counter one higher. At INT32_MAX the
// counter stays put instead of overflowing, so from there on items share that identifier.
Drawable::Drawable(int32_t& idCounter) : id(idCounter) {
    if (idCounter < INT32_MAX)
        ++idCounter;
}

Drawable::~Drawable() = default;

void Drawable::drawAtBox(Canvas& canvas) {
    draw(canvas, box);
}

bool Drawable::beginPlacement(ColumnLayout&) {
    return true;
}

const std::string& Drawable::text() const {
    return emptyText();
}

bool Drawable::isImage() const {
    return false;
}

Word::Word(int32_t& idCounter, std::string text) : Drawable(idCounter), ocrText(std::move(text)) {}

const std::string& Word::text() const {
    // Tested before the joined form, because a middle part of a chain is hidden and has a joined
    // form too; its text is already given by the part before it.
    if (hidden)
        return emptyText();
    if (joined)
        return joined->ocrText;
    return ocrText;
}

// A rectangle without area leaves the box alone, though its glyph is still kept. A null glyph can
// widen the box but adds no entry.
void Word::addGlyph(const Rect& rect, std::shared_ptr<Img> glyph) {
    if (rect.width != 0 && rect.height != 0)
        box = glyphs.empty() ? rect : uniteRects(box, rect);
    if (glyph)
        glyphs.push_back({std::move(glyph), rect});
}

void Word::draw(Canvas& canvas, const Rect& dest) {
    // Without area there is nothing to scale from.
    if (box.isEmpty())
        return;
    // At unchanged size the glyphs are only shifted, which avoids the scaling; otherwise each is
    // mapped from the word's box to the destination.
    const bool scaledDraw = dest.width != box.width || dest.height != box.height;
    const int64_t dx = int64_t{dest.x} - box.x;
    const int64_t dy = int64_t{dest.y} - box.y;
    auto place = [&](const Rect& r) {
        return scaledDraw ? mapRect(r, dest, box) : moved(r, dx, dy);
    };
    const CDraw::Color& color = linkColor ? canvas.linkColor() : canvas.textColor();
    size_t nextErase = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // An erase box is painted just before the glyph it names, so it covers the hyphen drawn
        // earlier but not the glyph that follows. The single cursor relies on the erase boxes
        // being in rising glyph order.
        if (nextErase < eraseBoxes.size() &&
            eraseBoxes[nextErase].glyphIndex == static_cast<int32_t>(i)) {
            canvas.fillRect(canvas.backgroundColor(),
                            canvas.toDevice(place(eraseBoxes[nextErase].rect)));
            ++nextErase;
        }
        const GlyphRef& g = glyphs[i];
        // Glyph pictures are shared, at least with the joined copy of a word, so the colour is set
        // again before each draw.
        if (g.glyph->image)
            g.glyph->image->setColor(color);
        canvas.drawImage(g.glyph, canvas.toDevice(place(g.rect)));
    }
    canvas.outline("Word", canvas.toDevice(dest), ocrText);
    for (const GlyphRef& g : glyphs)
        canvas.outline("Glyph", canvas.toDevice(mapRect(g.rect, dest, box)));
}

// Links next as the following part of this word. False means that neither word was changed: next
// is null or this word, the link would close a loop, or a chain is longer than kMaxParts.
bool Word::setContinuation(const std::shared_ptr<Word>& next, int32_t hyphenOffset) {
    if (!next || next.get() == this)
        return false;
    // The parts hold their continuations: a chain from next back to this
    // word would hold itself.
    int steps = 0;
    for (const Word* w = next.get(); w; w = w->continuation.get())
        if (w == this || ++steps > kMaxParts)
            return false;
    steps = 0;
    for (std::shared_ptr<Word> p = previousPart.lock(); p; p = p->previousPart.lock())
        if (p.get() == next.get() || ++steps > kMaxParts)
            return false;
    continuation = next;
    next->hidden = true;
    // Going through the weak pointer gives null, not an exception, when no shared pointer owns
    // this word.
    next->previousPart = std::static_pointer_cast<Word>(weak_from_this().lock());
    joinWith(next, hyphenOffset);
    steps = 0;
    for (std::shared_ptr<Word> p = previousPart.lock(); p && ++steps <= kMaxParts;
         p = p->previousPart.lock())
        p->joinWith(next, hyphenOffset);
    return true;
}

void Word::joinWith(const std::shared_ptr<Word>& next, int32_t hyphenOffset) {
    bool madeHyphen = false;
    Rect hyphen;
    if (!joined) {
        std::string t = ocrText;
        if (hyphenOffset != 0) {
            // The text is cut from its last hyphen on, so "exam-" and "ple" give "example". With
            // an offset of 0 the hyphen stays.
            const size_t dash = t.rfind('-');
            if (dash != std::string::npos)
                t.erase(dash);
        }
        t += next->ocrText;
        // Copying the word takes nothing from the identifier counter, so joining does not shift
        // the numbers of later items.
        auto j = std::make_shared<Word>(*this);
        j->ocrText = std::move(t);
        j->glyphs.reserve(glyphs.size() + next->glyphs.size() + 1);
        joined = j;
        if (hyphenOffset != 0) {
            if (!glyphs.empty()) {
                // The hyphen is taken to be the glyph furthest to the right, whatever its place in
                // the list.
                hyphen = glyphs.front().rect;
                for (const GlyphRef& g : glyphs)
                    if (g.rect.x > hyphen.x)
                        hyphen = g.rect;
            } else {
                hyphen = Rect(clamp32(int64_t{box.x} + hyphenOffset), box.y,
                              clamp32(int64_t{box.width} - hyphenOffset), box.height);
            }
            // The offset counts from the left edge of the box. With x 100, width 60 and offset 50
            // the box now ends at 150, and the next part starts there, over the hyphen.
            j->box.width = hyphenOffset;
            madeHyphen = true;
        }
    }
    Word& j = *joined;
    const int64_t base = int64_t{j.box.y} + baseline;
    // These shifts put the left edge of next at the right edge of the joined box and bring both
    // baselines to the same height. They are worked out before the loop because addGlyph changes
    // the box.
    const int64_t dx = int64_t{j.box.x} + j.box.width - next->box.x;
    const int64_t dy = (int64_t{j.box.y} + j.baseline) - (int64_t{next->box.y} + next->baseline);
    bool first = true;
    for (const GlyphRef& g : next->glyphs) {
        j.addGlyph(moved(g.rect, dx, dy), g.glyph);
        if (first && madeHyphen)
            j.eraseBoxes.push_back({static_cast<int32_t>(j.glyphs.size() - 1),
                                    uniteRects(hyphen, j.glyphs.back().rect)});
        first = false;
    }
    // The baseline is measured from the top of the box, which a taller glyph can raise. On a first
    // join with top 100 and baseline 20, a new top of 95 gives 25, the same height on the page.
    j.baseline = clamp32(base - j.box.y);
}

Link::Link(std::string text, int32_t& idCounter) : Drawable(idCounter), label(std::move(text)) {}

// A popup wins over any target. Page 0 counts as no page, so the address is used only when the
// page is 0 and the address is not empty.
std::shared_ptr<Callback> Link::makeCallback() const {
    if (popup) {
        auto callback = std::make_shared<ShowPopupCallback>("Show book notes");
        callback->items.push_back(popup);
        callback->pageId = page;
        callback->rowId = row;
        return callback;
    }
    if (page != 0 || href.empty())
        return std::make_shared<FollowLinkCallback>(page, targetId, label, direct ? 1 : 0);
    return std::make_shared<FollowLinkCallback>(href, label);
}

Image::Image(const Rect& rect, int32_t& idCounter, std::shared_ptr<Img> image)
    : Drawable(idCounter), img(std::move(image)) {
    box = rect;
    // The baseline lies at the bottom edge, so a picture stands on the line.
    baseline = rect.height;
}

namespace {
// Without a decoded image the earlier state is kept.
void copyState(int32_t (&state)[4], const Img& img) {
    if (!img.image)
        return;
    const Rect& r = img.image->lastDrawn();
    state[0] = r.x;
    state[1] = r.y;
    state[2] = r.width;
    state[3] = r.height;
}
} // namespace

void Image::draw(Canvas& canvas, const Rect& dest) {
    const Rect device = canvas.toDevice(dest);
    if (img)
        canvas.drawImage(img, device);
    else
        canvas.fillRect(CDraw::Color{127, 0, 0}, device);
    canvas.outline("Image", device);
    if (img)
        copyState(drawState, *img);
}

void Image::drawAtBox(Canvas& canvas) {
    if (!img)
        return;
    canvas.drawImage(img, canvas.toDevice(box));
    copyState(drawState, *img);
}

Container::Container(std::string tagName) : tag(std::move(tagName)) {}

Container::~Container() = default;

// Must run before the member is stored: empty lists mark the first member, whose box replaces the
// region's instead of being united with it.
void Container::grow(const Rect& added) {
    if (added.width == 0 || added.height == 0)
        return;
    if ((!items.empty() || !children.empty()) && box.width != 0 && box.height != 0)
        box = uniteRects(box, added);
    else
        box = added;
}

void Container::addDrawable(std::shared_ptr<Drawable> item) {
    if (!item)
        return;
    grow(item->box);
    items.push_back(std::move(item));
}

void Container::addChild(std::shared_ptr<Container> child) {
    if (!child)
        return;
    grow(child->box);
    children.push_back(std::move(child));
}

// Gives -1 for a region without any items. Child regions are asked in order up to the first that
// has an identifier, and the result is then compared with the region's own first item.
int32_t Container::firstId() const {
    int32_t result = -1;
    for (const auto& child : children) {
        const int32_t r = child->firstId();
        if (r >= 0) {
            result = r;
            break;
        }
    }
    if (items.empty())
        return result;
    const int32_t f = items.front()->id;
    return result >= 0 ? std::min(result, f) : f;
}

int32_t Container::lastId() const {
    int32_t result = -1;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        result = std::max(result, (*it)->lastId());
        if (result >= 0)
            break;
    }
    if (!items.empty())
        result = std::max(result, items.back()->id);
    return result;
}

void Container::writeText(std::ostream& stream, int32_t fromId, int32_t toId) const {
    // Skips the whole subtree when its identifiers lie outside the range, which includes both
    // ends.
    if (lastId() < fromId || toId < firstId())
        return;
    bool wrote = false;
    for (const auto& item : items) {
        if (item->id < fromId || item->id > toId)
            continue;
        if (wrote)
            stream << ' ';
        stream << item->text();
        wrote = true;
    }
    for (const auto& child : children)
        child->writeText(stream, fromId, toId);
    if (wrote)
        stream << '\n';
}

int32_t Container::minWidth() {
    // 0 stands for not yet known. Once a width is cached, members added later no longer change it.
    if (minWidthCache > 0)
        return minWidthCache;
    int32_t widest = 0;
    for (const auto& child : children)
        widest = std::max(widest, child->minWidth());
    for (const auto& item : items)
        widest = std::max(widest, item->box.width);
    minWidthCache = widest;
    return widest;
}

int32_t Container::childWidthSum() const {
    int64_t sum = 0;
    for (const auto& child : children)
        sum += child->box.width;
    // Two or more children get 5 percent on top of their widths: 200 and 300 give 525.
    if (children.size() >= 2)
        sum = sum * 105 / 100;
    return clamp32(sum);
}

void Container::drawItems(Canvas& canvas, const Rect& dest, bool images) {
    // An empty box gives mapRect nothing to scale from, so the whole subtree is left out.
    if (box.isEmpty())
        return;
    for (const auto& child : children)
        child->drawItems(canvas, mapRect(child->box, dest, box), images);
    for (const auto& item : items)
        if (item->isImage() == images)
            item->draw(canvas, mapRect(item->box, dest, box));
}

void Container::drawOutlines(Canvas& canvas, const Rect& dest) {
    if (box.isEmpty())
        return;
    canvas.outline(tag, canvas.toDevice(dest));
    for (const auto& child : children)
        child->drawOutlines(canvas, mapRect(child->box, dest, box));
}

void Container::drawUnflowed(Canvas& canvas, const Rect& dest) {
    drawOutlines(canvas, dest);
    // Pictures of the whole tree go first, so that words lie on top of them even across regions.
    drawItems(canvas, dest, true);
    drawItems(canvas, dest, false);
}

} // namespace BylReader
