/*
 * Turns a selection or the page on screen into annotation marks, and edits or deletes marks
 * already there. annotateSelection and editAnnotation fill an AnnotationSave, let the user change
 * its text in the host's prompt (highlights skip this), and pass it to saveAnnotation, which
 * chooses between creating, changing and deleting. Its mark field drives that choice: ~0 asks for
 * a new mark over the range, another value names an existing one. Links take two steps,
 * showNotePopup and later commitNote, with the state in between held by the session's marks.
 */
#include "bookengine/session/ReaderHostAnnotations.h"
#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/reader/GenericPlatform.h"

#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

namespace {

constexpr uint32_t kNone = ~0u;
// Tested as a bit mask in editAnnotationInRange: 0x36 is 2 + 4 + 16 + 32, so a kind with one of
// these bits is looked up in the selection, another kind on the page.
constexpr uint32_t kSelectionKinds = 0x36; // markers, highlights, notes, links
constexpr uint32_t kMarkerPositions = 50;
constexpr int32_t kNotePopupText = 5152;

// The session's layout while it shows the book page.
LayoutContext* pageLayout(ReadingSession* session) {
    // Null also covers a missing session, so callers may pass the host's session unchecked.
    return session && session->showsBookPage() ? session->layout() : nullptr;
}

// The style word of a new mark of the kind.
uint32_t styleForKind(uint32_t kind, const ReaderSettings* settings) {
    switch (kind) {
    case kMarkHighlight:
        // The colour sits above the low eight bits: colour 3 gives 3 * 256 + 15 = 783. Without
        // settings the colour is 0 and the word is just 15.
        return ((settings ? settings->highlightColour() : 0) << 8) + 15;
    case kMarkNote:
        return ((settings ? settings->noteColour() : 0) << 8) + 111;
    case kMarkMarker:
    case kMarkLink:
        return 32;
    default:
        return 0;
    }
}

// The prompt's text as 16-bit text and back.
bool promptText(const WideString& text, EncodedString& out) {
    return text.toEncodedString(out) && out.isOk();
}

} // namespace

bool ReaderHostAnnotations::toggleBookmark() {
    if (!m_host.session() || !m_host.session()->annotations())
        return false;
    uint32_t start = 0, end = 0;
    if (!m_host.session()->marks().pageRange(start, end))
        return false;
    const uint32_t mark =
        m_host.session()->marks().findAnnotationOfKind(start, end, kMarkPageBookmark);
    // A bookmark found in the page's range makes this call a removal; the naming below is for a
    // new one only.
    if (mark != kNone)
        return m_host.session()->deleteAnnotation(static_cast<int32_t>(mark));
    WideString name;
    if (LayoutContext* layout = pageLayout(m_host.session())) {
        uint16_t language = 0;
        layout->selectionText(name, language);
        // The name falls back in steps: the selected text, then a sample of the screen, then the
        // title. A later source is asked only while the name is still empty.
        if (name.isEmpty())
            layout->screenTextSample(name);
    }
    if (name.isEmpty() && m_host.session()->contentSource())
        m_host.session()->contentSource()->title(name);
    return m_host.session()->addBookmark(name);
}

bool ReaderHostAnnotations::annotateSelection(int32_t kindValue) {
    const uint32_t kind = static_cast<uint32_t>(kindValue);
    if (!m_host.session() || !m_host.session()->annotations())
        return false;
    AnnotationSave save;
    save.kind = kind;
    if (LayoutContext* layout = pageLayout(m_host.session())) {
        const LayoutContext::SelectionRange range = layout->selectionRange();
        save.rangeStart = range.start;
        save.rangeEnd = range.end;
        uint16_t language = 0;
        layout->selectionText(save.selectionText, language);
    }
    // Equal ends also cover the case of no page layout, where both are still 0 from
    // AnnotationSave.
    if (save.rangeStart == save.rangeEnd) {
        // Without a selection only a marker is made, over the first
        // positions of the page.
        uint32_t start = 0, end = 0;
        if (kind != kMarkMarker || !m_host.session()->marks().pageRange(start, end))
            return false;
        save.rangeStart = start;
        // With a page starting at 1200 the marker covers 1200 to 1250, even if the page's own
        // range ends earlier.
        save.rangeEnd = start + kMarkerPositions;
    }
    // The notes of the marks of this kind in the range, one a line; the
    // first one's link and address go with the new mark.
    AnnotationFile* file = m_host.session()->annotations();
    bool first = true;
    MarkQuery query;
    query.rangeStart = save.rangeStart;
    query.rangeEnd = save.rangeEnd;
    // The query carries the range from findMarkAt to findNextMark; skipping a mark of another kind
    // still moves on to the next.
    for (uint32_t id = file->findMarkAt(query, save.rangeEnd); id != kNone;
         id = file->findNextMark(query)) {
        if (file->getMarkKind(id) != kind)
            continue;
        uint32_t count = 0;
        const char16_t* note = file->getNote(id, &count);
        WideString text;
        if (note)
            text.assignUnits(count, note);
        // The note pointer is last used before this call; the other methods here keep the same
        // order after getNote.
        file->releaseSelection();
        // Notes "a" and "b" become "a\r\nb\r\n". A mark without a note still adds its line break.
        if (!save.text.append(text) || !save.text.append(u"\r\n", 2))
            return false;
        if (first) {
            first = false;
            save.linkedMark = file->getLinkedMark(id);
            // A result of zero means the address was obtained; otherwise save.address stays empty,
            // which stands for none.
            EncodedString address;
            if (!file->getAddress(id, address))
                save.address.assign(address);
        }
    }
    // The selected text is offered as the note only if no mark of this kind was found, since a
    // found one leaves at least a line break in the text.
    if (kind == kMarkNote && save.text.isEmpty())
        save.text = save.selectionText;
    if (kind == kMarkHighlight)
        return m_host.saveAnnotation(save);
    EncodedString text;
    if (!promptText(save.text, text))
        return false;
    DispatchScope scope;
    // The prompt may close the window: a closing host saves nothing.
    if (!m_host.promptForText(kind, text, -1) || m_host.closing())
        return false;
    // The prompt's answer replaces the gathered notes. If it is empty, saveAnnotation removes the
    // marks of this kind in the range instead of adding one.
    if (!save.text.assign(text))
        return false;
    return m_host.saveAnnotation(save);
}

bool ReaderHostAnnotations::editAnnotation(int32_t mark) {
    AnnotationFile* file = m_host.session() ? m_host.session()->annotations() : nullptr;
    if (!file)
        return false;
    AnnotationSave save;
    // With an existing mark set, saveAnnotation does not read the range, so it stays 0 here.
    // Emptying the text in the prompt deletes the mark.
    save.mark = static_cast<uint32_t>(mark);
    save.kind = file->getMarkKind(save.mark);
    uint32_t count = 0;
    const char16_t* note = file->getNote(save.mark, &count);
    if (note)
        save.text.assignUnits(count, note);
    file->releaseSelection();
    EncodedString text;
    if (!promptText(save.text, text))
        return false;
    DispatchScope scope;
    if (!m_host.promptForText(save.kind, text, mark) || m_host.closing())
        return false;
    if (!save.text.assign(text))
        return false;
    return m_host.saveAnnotation(save);
}

bool ReaderHostAnnotations::editAnnotationInRange(int32_t kindValue) {
    const uint32_t kind = static_cast<uint32_t>(kindValue);
    if (!m_host.session() || !m_host.session()->annotations())
        return false;
    uint32_t start = 0, end = 0;
    if (kind & kSelectionKinds) {
        LayoutContext* layout = pageLayout(m_host.session());
        if (!layout)
            return false;
        const LayoutContext::SelectionRange range = layout->selectionRange();
        start = range.start;
        end = range.end;
    } else if (!m_host.session()->marks().pageRange(start, end)) {
        return false;
    }
    // An empty range holds nothing to edit, so the search is not started.
    if (start == end)
        return false;
    const uint32_t mark = m_host.session()->marks().findAnnotationOfKind(start, end, kind);
    return mark != kNone && m_host.editAnnotation(static_cast<int32_t>(mark));
}

bool ReaderHostAnnotations::openAnnotation(int32_t mark, int32_t) {
    AnnotationFile* file = m_host.session() ? m_host.session()->annotations() : nullptr;
    if (!file)
        return false;
    const uint32_t id = static_cast<uint32_t>(mark);
    uint32_t count = 0;
    const bool hasNote = file->getNote(id, &count) != nullptr;
    file->releaseSelection();
    const uint32_t kind = file->getMarkKind(id);
    // Only a marker or note for which getNote gives a pointer is opened; a highlight is refused
    // even with a note.
    if (!hasNote || (kind != kMarkMarker && kind != kMarkNote))
        return false;
    return m_host.editAnnotation(mark);
}

bool ReaderHostAnnotations::saveAnnotation(const AnnotationSave& save) {
    AnnotationFile* file = m_host.session() ? m_host.session()->annotations() : nullptr;
    if (!file)
        return false;
    if (save.mark == kNone) {
        // A highlight is exempt because it can exist without text.
        if (save.text.isEmpty() && save.kind != kMarkHighlight) {
            // No text: the marks of the kind in the range go instead.
            m_host.session()->marks().removeAnnotationsOfKind(save.rangeStart, save.rangeEnd,
                                                              save.kind, kNone);
            m_host.session()->marks().redrawAfterChange();
            return false;
        }
        // MarkTexts holds pointers into save, so save must outlive the create call. Fields not set
        // here keep their defaults.
        MarkTexts texts;
        if (!save.text.isEmpty())
            texts.note = &save.text;
        if (!save.selectionText.isEmpty())
            texts.excerpt = &save.selectionText;
        if (!save.address.isEmpty())
            texts.address = &save.address;
        texts.linkedMark = save.linkedMark;
        return m_host.session()->marks().createAnnotationWithText(
                   save.kind, styleForKind(save.kind, m_host.settings()), save.rangeStart,
                   save.rangeEnd, texts) != kNone;
    }
    if (save.text.isEmpty()) {
        // The result is kept so that the selection is cleared whether or not the deletion worked.
        const bool deleted = m_host.session()->deleteAnnotation(static_cast<int32_t>(save.mark));
        if (LayoutContext* layout = pageLayout(m_host.session()))
            layout->clearSelection();
        return deleted;
    }
    uint32_t count = 0;
    const char16_t* stored = file->getNote(save.mark, &count);
    // Lengths are compared first, so the character comparison never reads past the shorter text.
    const bool same = stored && count == save.text.length() &&
                      std::char_traits<char16_t>::compare(stored, save.text.data(), count) == 0;
    file->releaseSelection();
    // An unchanged note counts as success, with no write, announcement or redraw.
    if (same)
        return true;
    if (file->setNote(save.mark, save.text.data(), save.text.length()) != 0)
        return false;
    m_host.session()->marks().announceChanged();
    m_host.session()->marks().redrawAfterChange();
    return true;
}

bool ReaderHostAnnotations::removeHighlightsInSelection() {
    LayoutContext* layout = pageLayout(m_host.session());
    if (!layout)
        return false;
    // The range is read before the selection is cleared, as it decides what is removed. The
    // selection goes even when the result is false.
    const LayoutContext::SelectionRange range = layout->selectionRange();
    layout->clearSelection();
    if (range.start == range.end || !m_host.session()->annotations())
        return false;
    m_host.session()->marks().removeAnnotationsOfKind(range.start, range.end, kMarkHighlight,
                                                      kNone);
    m_host.session()->marks().redrawAfterChange();
    // True means the removal ran over a range that was not empty, not that a highlight was found
    // in it.
    return true;
}

bool ReaderHostAnnotations::showNotePopup() {
    // The link is begun first; if that fails, no popup appears.
    if (!m_host.session() || !m_host.session()->marks().beginNoteLink())
        return false;
    WideString text;
    if (m_host.platform())
        m_host.platform()->textById(text, kNotePopupText);
    LayoutContext* layout = pageLayout(m_host.session());
    // Off the book page there is no selection end to use, so the popup gets a default Point.
    const Point point = layout ? layout->selectionEndPoint() : Point{};
    m_host.showTextPopup(text, kNotePopupText, point);
    return true;
}

bool ReaderHostAnnotations::commitNote() {
    // A state of 0 means no link was begun, so there is nothing to give a target.
    if (!m_host.session() || m_host.session()->marks().noteEntry().state == 0)
        return false;
    // The target has to be prepared before the link is committed.
    m_host.session()->marks().prepareNoteLinkTarget();
    return m_host.session()->marks().commitNoteLink();
}

bool ReaderHostAnnotations::noteBeingEntered() {
    return m_host.session() && m_host.session()->marks().noteEntry().state != 0;
}

bool ReaderHostAnnotations::addListEntryAnnotation() {
    return m_host.session() && m_host.session()->marks().addListEntryAnnotation();
}
