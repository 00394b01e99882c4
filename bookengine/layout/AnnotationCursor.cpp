/*
 * Walks the store's marks forward and keeps at most one mark per slot, with the next unread mark
 * held as a candidate. The constructor loads the first candidate, moveTo turns candidates into
 * slot A or slot B, and combine lays the slots over a text style. m_nextChange, the nearest end or
 * start, lets moveTo return at once between changes. Positions have to be passed in rising order,
 * because a mark that has been read is not read again.
 */
#include "bookengine/layout/AnnotationCursor.h"

#include "bookengine/base/Rect.h"
#include "bookengine/markup/StyleRecords.h"

#include <algorithm>

namespace {

// The group bit of the type word orders the records; it is no type.
constexpr uint32_t kGroupBit = 0x40;
constexpr uint8_t kStyleUnderline = 0x04;
constexpr uint8_t kStyleStrikeOut = 0x08;
constexpr uint32_t kNoteTextColour = 255;

// Red, green, blue by index, as 0x00BBGGRR.
constexpr uint32_t kMarkColours[15] = {0x0000FF, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00,
                                       0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0x000000,
                                       0x000000, 0x000000, 0x000000, 0x000000, 0x000000};

} // namespace

AnnotationCursor::AnnotationCursor(AnnotationStore* store, uint32_t from, uint32_t to,
                                   bool forHotspots, uint32_t highlightColour,
                                   uint32_t underlineColour)
    : m_store(store), m_forHotspots(forHotspots), m_highlightColour(highlightColour),
      m_underlineColour(underlineColour) {
    m_query.rangeStart = from;
    m_query.rangeEnd = to;
    if (m_store)
        loadCandidate(m_store->findMarkAt(m_query, to));
    updateNextChange();
}

uint32_t AnnotationCursor::tableColour(int32_t index) {
    if (index < 0 || index > 14)
        return 0;
    return kMarkColours[index];
}

// A failed read ends the walk just like the id ~0, since moveTo goes on only while there is a
// candidate.
bool AnnotationCursor::loadCandidate(uint32_t id) {
    m_haveCandidate = false;
    m_candidateId = id;
    if (id == ~0u || !m_store)
        return false;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t style = 0;
    if (m_store->readMarkFields(id, &start, &end, nullptr, nullptr, &style) != 0)
        return false;
    m_candidateStart = start;
    m_candidateEnd = end;
    m_candidateStyle = style;
    m_candidateType = m_store->getMarkKind(id) & ~kGroupBit;
    m_haveCandidate = true;
    return true;
}

void AnnotationCursor::updateNextChange() {
    uint32_t next = ~0u;
    if (hasMarkA())
        next = std::min(next, m_a.end);
    if (hasMarkB())
        next = std::min(next, m_b.end);
    if (m_haveCandidate)
        next = std::min(next, m_candidateStart);
    m_nextChange = next;
}

bool AnnotationCursor::moveTo(uint32_t position) {
    // Cleared before the early return, so a mark counts as just started for one move and not for
    // the items after it.
    m_a.fresh = false;
    if (position < m_nextChange)
        return false;
    bool changed = false;
    if (hasMarkA() && m_a.end <= position) {
        m_a = SlotA();
        changed = true;
    }
    if (hasMarkB() && m_b.end <= position) {
        m_b = SlotB();
        changed = true;
    }
    int started = 0;
    // A third mark due at this position stays the candidate; its start keeps m_nextChange at or
    // below the position, so the next moveTo takes it even without moving on.
    while (m_haveCandidate && started < 2 && m_candidateStart <= position) {
        const uint32_t type = m_candidateType;
        if (type == 0) {
            // A record without a type ends the marks of the screen.
            m_haveCandidate = false;
            break;
        }
        // Ends are exclusive: at position 50 a mark over 10 to 50 is passed over without counting
        // as started.
        if (m_candidateEnd > position) {
            if (type == kMarker || type == kNote || type == kLink) {
                m_a = SlotA();
                // The low byte is the style and the upper 24 bits are the colour: 0x3366FF1F gives
                // style 0x1F and colour 0x3366FF, and combine applies that colour because the low
                // four bits are 15.
                m_a.style = static_cast<int32_t>(m_candidateStyle & 0xFF);
                m_a.ownColour = m_candidateStyle >> 8;
                m_a.end = m_candidateEnd;
                m_a.recordId = m_candidateId;
                m_a.note = m_store->getLinkedMark(m_candidateId);
                m_a.fresh = true;
                if (m_forHotspots && m_a.note != ~0u) {
                    auto* link = new LinkTarget;
                    link->kind = LinkTarget::kAnnotation;
                    link->position = static_cast<int32_t>(m_candidateId);
                    link->objectId = kNoteObject;
                    link->functionId = kNoteFunction;
                    m_a.noteLink.adopt(link);
                }
                ++started;
                changed = true;
            } else if (type == kUnderlineType) {
                m_b.style = static_cast<int32_t>(m_candidateStyle & 0xFF);
                m_b.end = m_candidateEnd;
                ++started;
                changed = true;
            }
        }
        loadCandidate(m_store->findNextMark(m_query));
    }
    updateNextChange();
    return changed;
}

int32_t AnnotationCursor::styleByte() const {
    if (!hasMarkA())
        return -1;
    // A note hides the mark's own style byte, so combine draws it with an underline and no
    // highlight.
    if (m_a.note != ~0u)
        return kUnderline;
    return m_a.style ? m_a.style : kDefaultStyle;
}

void AnnotationCursor::combine(TextStyle& style) const {
    if (hasMarkA()) {
        const int32_t bits = styleByte();
        if (m_a.note != ~0u && style.textColour == kNoColour)
            style.textColour = kNoteTextColour;
        if (bits & kUnderline)
            style.styleBits |= kStyleUnderline;
        if (bits & kStrikeOut)
            style.styleBits |= kStyleStrikeOut;
        // A style byte of 0 becomes 16 in styleByte, which sets a highlight bit with index 0: the
        // background changes and the text keeps its colour.
        if (bits & kHighlightBits) {
            style.backgroundColour = m_highlightColour;
            const int32_t index = bits & kColourBits;
            if (index == kOwnColour)
                style.textColour = m_a.ownColour & 0xFFFFFFu;
            else if (index != 0)
                style.textColour = tableColour(index);
        }
    }
    if (hasMarkB()) {
        // Strike-out or underline counts here just when it stands alone: 0x40 strikes out, 0x80
        // underlines, while 0xC0, 0x10 or 0 colours the background.
        const int32_t bits = m_b.style & 0xD0;
        if (bits == kStrikeOut)
            style.styleBits |= kStyleStrikeOut;
        else if (bits == kUnderline)
            style.styleBits |= kStyleUnderline;
        else
            style.backgroundColour = m_underlineColour;
    }
}
