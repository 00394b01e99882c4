#pragma once
// The visitor that makes a drawn screen's hotspots: a span for every stretch
// of text under the same link, the links of annotation notes included, and
// the frames of annotation marks.

#include "bookengine/base/RefPtr.h"
#include "bookengine/layout/RegionVisitor.h"
#include "bookengine/markup/StyleRecords.h"

#include <cstdint>

class AnnotationCursor;
class LinkTarget;

// The links a session follows to an annotation: kind 6 with the mark's
// record id and a code pair, 24 and 80 ('P') for the note of a mark (the
// annotation cursor's), 25 and 71 ('G') for the mark's frame. A new link
// with the caller's reference.
LinkTarget* makeAnnotationLink(uint32_t recordId, uint16_t code, uint16_t letter);
constexpr uint16_t kFrameLinkCode = 25;
constexpr uint16_t kFrameLinkLetter = 71;

class LinkScanner : public RegionVisitor {
public:
    explicit LinkScanner(AnnotationCursor* cursor = nullptr) : m_cursor(cursor) {}
    // The style in force where the walk begins (the page's).
    void setStyle(const TextStyle& style) { m_style = style; }

    bool step(RegionWalk& walk, bool& opens, bool& stop) override;
    bool itemRegion(bool insideBox, RegionWalk& walk, RectRegion& out) override;
    bool spanOpenAtStart() override;
    void fillRecord(RectRegion& region) override;

private:
    // The link in force: the current style's, or under a mark with a note,
    // the note's (a plain link of the style becomes a script link with the
    // note's text).
    LinkTarget* effectiveLink();

    TextStyle m_style;            // the current style
    RefPtr<LinkTarget> m_open;    // the link of the open span
    RefPtr<LinkTarget> m_closing; // the link of the span that ended at this item
    // The script link made from a plain link under a note, kept while the
    // same pair is in force so that the span does not break at every item.
    RefPtr<LinkTarget> m_derived;
    RefPtr<LinkTarget> m_derivedFrom;
    RefPtr<LinkTarget> m_derivedNote;
    AnnotationCursor* m_cursor;
    bool m_barOnLine = false; // a margin-bar frame was given on this line
    // Slot A's mark began since the last run or object: items before the
    // first run (its line, its style) can share its position.
    bool m_markFresh = false;
};
