#pragma once
// The walk of a screen's annotation marks in text order. Page drawing and
// the hotspot collection move a cursor along the items of a screen; at each
// item position the marks that end there are dropped and the marks that
// cover it are taken up, so that the item can be drawn (or collected) with
// them. Two marks can be active at once: a highlight-type mark (marker,
// note and link marks) in slot A and an underline-type mark (highlight
// marks) in slot B.
//
//     AnnotationCursor cursor(store, screenStart, screenEnd, false, yellow, blue);
//     for each item: if (cursor.moveTo(position)) style = current; cursor.combine(style);
//
// A cursor is copied to walk the same marks twice (a line's background and
// its text).

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/layout/AnnotationStore.h"

#include <cstdint>

struct TextStyle;

class AnnotationCursor {
public:
    // Style byte bits of a slot-A mark.
    static constexpr int32_t kUnderline = 0x80;
    static constexpr int32_t kStrikeOut = 0x40;
    static constexpr int32_t kHighlightBits = 0x30;
    static constexpr int32_t kMarginBar = 0x20;
    static constexpr int32_t kColourBits = 0x0F;
    static constexpr int32_t kOwnColour = 15;
    static constexpr int32_t kDefaultStyle = 16;
    // Mark types (the type word).
    static constexpr uint32_t kCornerBookmark = 1;
    static constexpr uint32_t kMarker = 2;
    static constexpr uint32_t kUnderlineType = 4;
    static constexpr uint32_t kNote = 16;
    static constexpr uint32_t kLink = 32;
    // The codes of a mark's note link.
    static constexpr uint16_t kNoteObject = 24;
    static constexpr uint16_t kNoteFunction = 80;

    // The marks of the store that lie in [from, to). forHotspots gives the
    // marks with a note a link to it.
    AnnotationCursor(AnnotationStore* store, uint32_t from, uint32_t to, bool forHotspots,
                     uint32_t highlightColour, uint32_t underlineColour);

    // Ends the marks whose end is at or before the position and starts (at
    // most two) marks that cover it. True when a mark started or ended.
    bool moveTo(uint32_t position);

    bool hasMarkA() const { return m_a.style != -1; }
    bool hasMarkB() const { return m_b.style != -1; }
    bool active() const { return hasMarkA() || hasMarkB(); }
    // Slot A's style byte (a note forces an underline), the default without
    // a style of its own; -1 without a mark.
    int32_t styleByte() const;
    bool marginBar() const { return hasMarkA() && (styleByte() & kMarginBar) != 0; }
    // Slot A's mark began at the last move.
    bool justStarted() const { return hasMarkA() && m_a.fresh; }
    uint32_t recordId() const { return hasMarkA() ? m_a.recordId : ~0u; }
    bool hasNote() const { return hasMarkA() && m_a.note != ~0u; }
    // The link to slot A's note (kind 6, the mark's record id as position),
    // made only for the hotspot collection; null otherwise.
    LinkTarget* noteLink() const { return hasMarkA() ? m_a.noteLink.get() : nullptr; }
    // The position of the next start or end; ~0 none.
    uint32_t nextChange() const { return m_nextChange; }

    // The style with the active marks applied: slot A's underline,
    // strike-out, highlight and text colour, then slot B's strike-out,
    // underline or background.
    void combine(TextStyle& style) const;

    // The colour of the mark colour table at an index (0 counts as 1).
    static uint32_t tableColour(int32_t index);

private:
    struct SlotA {
        int32_t style = -1;
        uint32_t end = 0;
        uint32_t note = ~0u;
        uint32_t recordId = ~0u;
        uint32_t ownColour = 0;
        bool fresh = false;
        RefPtr<LinkTarget> noteLink;
    };
    struct SlotB {
        int32_t style = -1;
        uint32_t end = 0;
    };

    // Reads the next mark of the walk into the candidate; false at the end.
    bool loadCandidate(uint32_t id);
    void updateNextChange();

    AnnotationStore* m_store;
    MarkQuery m_query;
    bool m_forHotspots;
    uint32_t m_highlightColour;
    uint32_t m_underlineColour;
    bool m_haveCandidate = false;
    uint32_t m_candidateId = ~0u;
    uint32_t m_candidateStart = 0;
    uint32_t m_candidateEnd = 0;
    uint32_t m_candidateStyle = 0;
    uint32_t m_candidateType = 0;
    uint32_t m_nextChange = ~0u;
    SlotA m_a;
    SlotB m_b;
};
