/*
 * Answers questions about the book page's selection and hotspots by asking the session's current
 * layout, and carries out what a chosen hotspot stands for. It stores nothing but the session, so
 * each call looks at the layout and page afresh and the answers follow a new layout at once.
 * Hotspots are named by their index in the layout's current list, and such an index means nothing
 * once that list changes. Positions from the layout are in book page coordinates and are mapped to
 * the window before they leave here.
 */
#include "bookengine/session/SessionSelection.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/layout/FlowObjects.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <algorithm>

namespace {

// A hotspot is shown on the screen when it has an area there.
bool hotspotShown(const RectRegion& spot) {
    // A region without an area still keeps its index in the list; only stepping with
    // previousHotspot and nextHotspot passes over it.
    return spot.rectCount() > 0;
}

// The languages counted as those of CJK text (low 10 bits of the id).
bool isCjkLanguageId(uint16_t language) {
    // The mask drops the regional part of the id: 0x0411 & 0x3FF is 17 and counts as CJK, while
    // 0x0409 gives 9 and does not.
    const uint16_t primary = language & 0x3FF;
    return primary == 4 || primary == 17 || primary == 18;
}

} // namespace

bool SessionSelection::selectionInfo(WideString* text, uint16_t* primary, uint16_t* secondary,
                                     Rect* bounds) {
    if (!m_session.layout() || !m_session.showsBookPage())
        return false;
    if (bounds) {
        const Rect area = m_session.layout()->selectionBounds();
        const Point corner =
            m_session.bookPage().mapToAncestor(Point{area.x, area.y}, m_session.window(), false);
        *bounds = Rect{corner.x, corner.y, area.width, area.height};
    }
    // A caller that wants only the bounds is done here, before the selected text is gathered.
    if (!text && !primary && !secondary)
        return true;
    WideString selection;
    uint16_t language = 0;
    const bool answered = m_session.layout()->selectionText(selection, language);
    if (text)
        *text = selection;
    uint16_t pair[2] = {0, 0};
    BookSource* book = m_session.layout()->bookSource();
    if (book) {
        book->languagePair(&pair[0], &pair[1]);
        // The book's own pair stands only when the selection is in the book's main language, the
        // two languages differ and the flag is clear. Otherwise the selection's language is given
        // alone, with 0 for the second.
        if (language != book->languageId() || pair[0] == pair[1] || book->exthFlagBit1()) {
            pair[0] = language;
            pair[1] = 0;
        }
    } else {
        pair[0] = language;
    }
    bool dropped[2] = {false, false};
    if (!selection.isEmpty()) {
        const bool cjk = isCjkChar(selection.firstChar());
        // A language is dropped when its script disagrees with the first selected character; 0
        // means no language and is not dropped. With the pair 9 and 17 and an ideograph first, 9
        // is dropped, so primary becomes 17 and secondary 0.
        for (int i = 0; i < 2; ++i)
            dropped[i] = pair[i] != 0 && isCjkLanguageId(pair[i]) != cjk;
    }
    if (primary)
        *primary = dropped[0] ? (dropped[1] ? 0 : pair[1]) : pair[0];
    if (secondary)
        *secondary = dropped[0] || dropped[1] ? 0 : pair[1];
    return answered;
}

bool SessionSelection::linkAddressAt(WideString& text) {
    if (!m_session.layout() || !m_session.showsBookPage())
        return false;
    return m_session.layout()->focusedLinkAddress(text);
}

// ---- hotspots ----

TypedSegmentedArray<RectRegion>* SessionSelection::hotspots() {
    return m_session.layout() && m_session.showsBookPage() ? m_session.layout()->currentHotspots()
                                                           : nullptr;
}

int32_t SessionSelection::previousHotspot(int32_t n) {
    TypedSegmentedArray<RectRegion>* spots = hotspots();
    if (!spots)
        return -1;
    const int64_t count = spots->count();
    // Clamping n to the count lets a caller pass any large number to start from the end: with 3
    // hotspots, n = 99 begins at index 2. For n of 0 or less the loop does not run.
    for (int64_t i = std::min<int64_t>(n, count) - 1; i >= 0; --i)
        if (hotspotShown(spots->at(static_cast<uint32_t>(i))))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t SessionSelection::nextHotspot(int32_t n) {
    TypedSegmentedArray<RectRegion>* spots = hotspots();
    if (!spots)
        return -1;
    // The sum is made in 64 bits so that the largest n cannot overflow. Any negative n starts at
    // index 0, so -1 finds the first shown hotspot.
    for (int64_t i = std::max<int64_t>(int64_t{n} + 1, 0); i < spots->count(); ++i)
        if (hotspotShown(spots->at(static_cast<uint32_t>(i))))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t SessionSelection::hotspotIndexOf(ImageObject* element) {
    TypedSegmentedArray<RectRegion>* spots = hotspots();
    if (!spots || !element)
        return -1;
    for (uint32_t i = 0; i < spots->count(); ++i)
        if (spots->at(i).object() == element)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t nearestRegion(const TypedSegmentedArray<RectRegion>& regions, const Point& point,
                      int32_t margin) {
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (uint32_t i = 0; i < regions.count(); ++i) {
        const RectRegion& spot = regions.at(i);
        if (!spot.hitTest(margin, point))
            continue;
        const Rect area = spot.bounds();
        const int64_t dx = int64_t{area.x} + area.width / 2 - point.x;
        const int64_t dy = int64_t{area.y} + area.height / 2 - point.y;
        // Squared distances order the regions just as true distances would, so no root is taken. A
        // region at x 10 with width 5 has its centre at 12, the half being cut off.
        const int64_t distance = dx * dx + dy * dy;
        // The strict comparison is what keeps the earlier region on a tie; best < 0 lets the first
        // hit in whatever its distance.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int32_t>(i);
            bestDistance = distance;
        }
    }
    return best;
}

int32_t SessionSelection::nearestHotspot(const Point& point, int32_t margin) {
    TypedSegmentedArray<RectRegion>* spots = hotspots();
    return spots ? nearestRegion(*spots, point, margin) : -1;
}

int32_t SessionSelection::selectedHotspot() {
    if (!m_session.layout() || !m_session.showsBookPage())
        return -1;
    return m_session.layout()->selectedHotspot();
}

bool SessionSelection::selectHotspot(int32_t n) {
    if (!m_session.layout() || !m_session.showsBookPage())
        return false;
    clearBookSelection();
    const bool selected = m_session.layout()->selectHotspot(n);
    // The layout is asked again rather than trusting the result, since what matters for the focus
    // is whether any hotspot is selected now.
    if (m_session.layout()->selectedHotspot() < 0)
        m_session.bookPage().requestFocus();
    return selected;
}

// The kinds are tried in a fixed order: image object, link with a target, then text. True means
// that something was set going, not that it succeeded; false means the hotspot had nothing to
// carry out, or text but no host to show it.
bool SessionSelection::activateHotspot(const RectRegion& entry, const Point& point) {
    if (ImageObject* element = entry.object()) {
        element->activate(&m_session, 0);
        return true;
    }
    LinkTarget* link = entry.link();
    if (!link)
        return false;
    const Point inWindow = m_session.bookPage().mapToAncestor(point, m_session.window(), false);
    if (link->kind != LinkTarget::kNone) {
        // This reference keeps the target alive while it is followed, even if the page it came
        // from is laid out anew meanwhile.
        RefPtr<LinkTarget> held(link);
        followLinkTarget(*m_session.primarySession(), *held, nullptr, inWindow);
        return true;
    }
    if (link->text.isEmpty() || !m_session.readerHost())
        return false;
    m_session.readerHost()->showTextPopup(link->text, 0, inWindow);
    return true;
}

bool SessionSelection::activateSelectedHotspot() {
    const int32_t selected = selectedHotspot();
    // The page check is not repeated because selectedHotspot already gives -1 when the book page
    // is not showing. The index is still held against the list, which is fetched separately.
    TypedSegmentedArray<RectRegion>* spots =
        m_session.layout() ? m_session.layout()->currentHotspots() : nullptr;
    if (selected < 0 || !spots || static_cast<uint32_t>(selected) >= spots->count())
        return false;
    // A copy: carrying the hotspot out may lay the screen out again.
    RectRegion entry(spots->at(static_cast<uint32_t>(selected)));
    return activateHotspot(entry, entry.endPoint());
}

void SessionSelection::clearBookSelection() {
    if (!m_session.layout() || !m_session.showsBookPage())
        return;
    // The page's mark and the layout's selection are separate state and are cleared together so
    // that they do not disagree.
    m_session.bookPage().clearSelectionMark();
    m_session.layout()->clearSelection();
}
