/*
 * Walks a display list item by item and turns it into link spans and mark frames. step() follows
 * the style and the annotation cursor, compares the link now in force by pointer with that of the
 * open span, and closes the span, opens a new one or does both. fillRecord() then gives the region
 * the link of the closed span, or the one still open. itemRegion() works from the mark freshness
 * and bar state that step() keeps up to date.
 */
#include "bookengine/layout/LinkScanner.h"

#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/AnnotationCursor.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/RectRegion.h"

#include <new>

LinkTarget* makeAnnotationLink(uint32_t recordId, uint16_t code, uint16_t letter) {
    auto* link = new (std::nothrow) LinkTarget;
    if (!link)
        return nullptr;
    link->kind = LinkTarget::kAnnotation;
    link->position = static_cast<int32_t>(recordId);
    link->objectId = code;
    link->functionId = letter;
    return link;
}

LinkTarget* LinkScanner::effectiveLink() {
    LinkTarget* own = m_style.link;
    LinkTarget* note = m_cursor && m_cursor->hasNote() ? m_cursor->noteLink() : nullptr;
    if (!note)
        return own;
    if (!own)
        return note;
    // A real link of the text wins over the note; the note only shows through where the style has
    // no link or a plain one.
    if (own->kind != LinkTarget::kNone)
        return own;
    // Both sources are held along with the result, so equal pointers mean the same pair and not a
    // new link at a reused address.
    if (!m_derived || m_derivedFrom.get() != own || m_derivedNote.get() != note) {
        auto* derived = new (std::nothrow) LinkTarget;
        if (!derived)
            return own;
        derived->copyFrom(*own);
        derived->kind = LinkTarget::kScript;
        derived->text.assign(note->text);
        m_derived.adopt(derived);
        m_derivedFrom.assign(own);
        m_derivedNote.assign(note);
    }
    return m_derived.get();
}

bool LinkScanner::step(RegionWalk& walk, bool& opens, bool& stop) {
    opens = false;
    stop = false;
    m_closing.release();
    DisplayListMark& mark = *walk.mark;
    // At the end of the list an open span is closed and reported once; the next call finds nothing
    // open and returns false.
    if (mark.atEnd()) {
        if (!m_open)
            return false;
        m_closing = std::move(m_open);
        return true;
    }
    const int32_t kind = mark.currentKind();
    if (kind == kDisplayLineRecord)
        m_barOnLine = false;
    if (kind == kDisplayTextStyle) {
        if (const TextStyle* style = mark.entryOf<TextStyle>())
            m_style = *style;
    }
    const bool marksChanged = m_cursor && m_cursor->moveTo(mark.currentPosition());
    if (marksChanged)
        m_markFresh = m_cursor->justStarted();
    // The link can only differ at a style item, at a change of marks or under an active
    // annotation, so other items are left early.
    if (kind != kDisplayTextStyle && !marksChanged && !(m_cursor && m_cursor->active()))
        return false;
    LinkTarget* link = effectiveLink();
    bool ended = false;
    // One item can end a span and begin the next: with link A open and B in force, A moves to
    // m_closing, which empties m_open for B.
    if (m_open && m_open.get() != link) {
        m_closing = std::move(m_open);
        ended = true;
    }
    if (!m_open && link) {
        m_open.assign(link);
        opens = true;
    }
    return ended || opens;
}

bool LinkScanner::itemRegion(bool insideBox, RegionWalk& walk, RectRegion& out) {
    const DisplayListMark& mark = *walk.mark;
    const int32_t kind = mark.currentKind();
    if (!m_cursor || !walk.line || (kind != kDisplayTextRun && kind != kDisplayEmbeddedItem) ||
        !m_cursor->hasMarkA())
        return false;
    Point at;
    if (kind == kDisplayTextRun) {
        const TextRun* run = mark.entryOf<TextRun>();
        if (!run)
            return false;
        at = Point{run->x, run->y};
    } else {
        const EmbeddedItem* item = mark.entryOf<EmbeddedItem>();
        if (!item)
            return false;
        at = Point{item->x, item->y};
    }
    // The first run or object under the mark uses up the freshness, even when no frame comes of
    // it.
    const bool fresh = m_markFresh;
    m_markFresh = false;
    const bool bar = m_cursor->marginBar();
    if (bar) {
        if (m_barOnLine || insideBox)
            return false;
        m_barOnLine = true;
    } else {
        if (!fresh)
            return false;
        // A note's mark is reached through its link while a link shows.
        const LinkTarget* link = m_style.link;
        if (m_cursor->hasNote() && !(link && link->kind != LinkTarget::kNone))
            return false;
    }
    const LineRecord& line = *walk.line;
    // The frame covers the line without its spacing: y 100, height 30, 4 above and 6 below give
    // top 104 and height 20.
    const int32_t areaTop = line.y + line.spaceAbove;
    const int32_t areaHeight = line.height - line.spaceAbove - line.spaceBelow;
    out.setRect(walk.context->drawing().markFrameRect(at.x, at.y, areaTop, areaHeight, bar, true));
    out.setFlags(m_cursor->styleByte());
    // The region's kind carries the mark's record id to the collector, which
    // makes the frame's hotspot: kind 1, with a kind-6 link to the mark.
    out.setKind(static_cast<int32_t>(m_cursor->recordId()));
    return true;
}

bool LinkScanner::spanOpenAtStart() {
    LinkTarget* link = effectiveLink();
    if (!link)
        return false;
    m_open.assign(link);
    return true;
}

void LinkScanner::fillRecord(RectRegion& region) {
    // A span that ended at this item takes the link it ended with; one the
    // walk cuts short shares the link still open.
    if (m_closing)
        region.adoptLink(m_closing.take());
    else
        region.setLink(m_open.get());
}
