#include "bookengine/layout/LinkScanner.h"

#include "bookengine/base/LinkTarget.h"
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

const TextStyle& LinkScanner::effectiveStyle() {
    return m_style;
}

bool LinkScanner::step(RegionWalk& walk, bool& opens, bool& stop) {
    opens = false;
    stop = false;
    m_closing.release();
    DisplayListMark& mark = *walk.mark;
    if (mark.atEnd()) {
        if (!m_open)
            return false;
        m_closing = std::move(m_open);
        return true;
    }
    const int32_t kind = mark.currentKind();
    if (kind == kDisplayLineRecord)
        m_barOnLine = false;
    if (kind != kDisplayTextStyle)
        return false;
    if (const TextStyle* style = mark.entryOf<TextStyle>())
        m_style = *style;
    LinkTarget* link = effectiveStyle().link;
    bool ended = false;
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
    (void)insideBox;
    (void)walk;
    (void)out;
    return false;
}

bool LinkScanner::spanOpenAtStart() {
    if (!effectiveStyle().link)
        return false;
    m_open.assign(effectiveStyle().link);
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
