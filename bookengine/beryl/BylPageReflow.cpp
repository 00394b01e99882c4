// How the page model enters the reflow of a column: each drawable's place
// in a line, hyphenated words shown whole where they fit, and the walk of a
// container tree (with its continuations on later pages) into a column.

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylColumnLayout.h"
#include "bookengine/beryl/BylPageModel.h"

#include <unordered_set>

namespace BylReader {

void Word::reflow(ColumnLayout& layout) {
    const BlockStyle& s = layout.currentStyle();
    if (s.layout == BlockStyle::Relative || s.preserveLinebreaks) {
        layout.placeDrawable(shared_from_this());
        return;
    }
    if (!layout.placingStarted || (!hidden && previousPart.expired()))
        placeJoined(layout);
}

void Word::placeJoined(ColumnLayout& layout) {
    // Iterative over the chain of parts; the chain is bounded when it is
    // made, and the bound is kept here too.
    std::shared_ptr<Word> w = std::static_pointer_cast<Word>(shared_from_this());
    for (int step = 0; w && step <= kMaxParts; ++step) {
        if (!w->continuation) {
            layout.placeDrawable(w);
            return;
        }
        bool parts = !w->joined || layout.currentStyle().layout == BlockStyle::Relative ||
                     (!layout.fitsOnLine(w->joined->box) && layout.fitsOnLine(w->box));
        if (!parts) {
            layout.placeDrawable(w->joined);
            return;
        }
        layout.placeDrawable(w);
        w = w->continuation;
    }
}

void LineBreak::reflow(ColumnLayout& layout) {
    layout.placeDrawable(shared_from_this());
}

bool LineBreak::beginPlacement(ColumnLayout& layout) {
    layout.breakLine();
    return false;
}

void Link::reflow(ColumnLayout& layout) {
    layout.placeDrawable(shared_from_this());
}

bool Link::beginPlacement(ColumnLayout& layout) {
    if (closes) {
        layout.endCallback();
    } else {
        layout.StartCallback(makeCallback());
        layout.markLinkItems();
    }
    return false;
}

void Image::reflow(ColumnLayout& layout) {
    layout.placeDrawable(shared_from_this());
}

void Container::Draw(ColumnLayout& layout) {
    log(LogKind::Debug, "Container::Draw ", firstId(), " - ", lastId());
    if (linkRegion)
        layout.inLinkRegion = true;
    if (layout.currentStyle().cascade && proxied) {
        layout.inLinkRegion = false;
        log(LogKind::Debug, "Proxied elsewhere");
        return;
    }
    std::shared_ptr<Container> self = shared_from_this();
    bool opened = layout.beginElement(self);
    for (const auto& child : children) {
        if (!layout.hasRoom())
            break;
        if (child)
            child->Draw(layout);
    }
    // A continuation chain may loop back to any earlier link: each
    // container is laid out once. The set is filled only once there is a
    // continuation to follow.
    std::unordered_set<const Container*> visited;
    Container* a = this;
    while (layout.hasRoom()) {
        for (const auto& item : a->items) {
            if (!layout.hasRoom())
                break;
            if (item)
                item->reflow(layout);
        }
        if (!layout.hasRoom() || !layout.currentStyle().cascade || !a->continuation)
            break;
        if (visited.empty())
            visited.insert(this);
        if (!visited.insert(a->continuation.get()).second)
            break;
        a = a->continuation.get();
        layout.currentStyle().sourceBox = a->box;
        layout.breakLine();
    }
    if (opened)
        layout.endElement();
    if (linkRegion)
        layout.inLinkRegion = false;
}

} // namespace BylReader
