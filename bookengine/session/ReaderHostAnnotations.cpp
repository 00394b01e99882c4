// The host's annotation commands: bookmarks of a page, markers, highlights
// and notes over a selection, editing a mark's note, and links from a
// selection to a place. The marks themselves are made by the session.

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
constexpr uint32_t kSelectionKinds = 0x36; // markers, highlights, notes, links
constexpr uint32_t kMarkerPositions = 50;
constexpr int32_t kNotePopupText = 5152;

// The session's layout while it shows the book page.
LayoutContext* pageLayout(ReadingSession* session) {
    return session && session->showsBookPageNow() ? session->layout() : nullptr;
}

// The style word of a new mark of the kind.
uint32_t styleForKind(uint32_t kind, const ReaderSettings* settings) {
    switch (kind) {
    case kMarkHighlight:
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

bool ReaderHost::toggleBookmark() {
    if (!m_session || !m_session->annotations())
        return false;
    uint32_t start = 0, end = 0;
    if (!m_session->pageRange(start, end))
        return false;
    const uint32_t mark = m_session->findAnnotationOfKind(start, end, kMarkPageBookmark);
    if (mark != kNone)
        return m_session->deleteAnnotation(static_cast<int32_t>(mark));
    WideString name;
    if (LayoutContext* layout = pageLayout(m_session)) {
        uint16_t language = 0;
        layout->selectionText(name, language);
        if (name.isEmpty())
            layout->screenTextSample(name);
    }
    if (name.isEmpty() && m_session->contentSource())
        m_session->contentSource()->title(name);
    return m_session->addBookmark(name);
}

bool ReaderHost::annotateSelection(int32_t kindValue) {
    const uint32_t kind = static_cast<uint32_t>(kindValue);
    if (!m_session || !m_session->annotations())
        return false;
    AnnotationSave save;
    save.kind = kind;
    if (LayoutContext* layout = pageLayout(m_session)) {
        const LayoutContext::SelectionRange range = layout->selectionRange();
        save.rangeStart = range.start;
        save.rangeEnd = range.end;
        uint16_t language = 0;
        layout->selectionText(save.selectionText, language);
    }
    if (save.rangeStart == save.rangeEnd) {
        // Without a selection only a marker is made, over the first
        // positions of the page.
        uint32_t start = 0, end = 0;
        if (kind != kMarkMarker || !m_session->pageRange(start, end))
            return false;
        save.rangeStart = start;
        save.rangeEnd = start + kMarkerPositions;
    }
    // The notes of the marks of this kind in the range, one a line; the
    // first one's link and address go with the new mark.
    AnnotationFile* file = m_session->annotations();
    bool first = true;
    MarkQuery query;
    query.rangeStart = save.rangeStart;
    query.rangeEnd = save.rangeEnd;
    for (uint32_t id = file->findMarkAt(query, save.rangeEnd); id != kNone;
         id = file->findNextMark(query)) {
        if (file->getMarkKind(id) != kind)
            continue;
        uint32_t count = 0;
        const char16_t* note = file->getNote(id, &count);
        WideString text;
        if (note)
            text.assignUnits(count, note);
        file->releaseSelection();
        if (!save.text.append(text) || !save.text.append(u"\r\n", 2))
            return false;
        if (first) {
            first = false;
            save.linkedMark = file->getLinkedMark(id);
            EncodedString address;
            if (!file->getAddress(id, address))
                save.address.assign(address);
        }
    }
    if (kind == kMarkNote && save.text.isEmpty())
        save.text = save.selectionText;
    if (kind == kMarkHighlight)
        return saveAnnotation(save);
    EncodedString text;
    if (!promptText(save.text, text))
        return false;
    DispatchScope scope;
    // The prompt may close the window: a closing host saves nothing.
    if (!promptForText(kind, text, -1) || closing())
        return false;
    if (!save.text.assign(text))
        return false;
    return saveAnnotation(save);
}

bool ReaderHost::editAnnotation(int32_t mark) {
    AnnotationFile* file = m_session ? m_session->annotations() : nullptr;
    if (!file)
        return false;
    AnnotationSave save;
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
    if (!promptForText(save.kind, text, mark) || closing())
        return false;
    if (!save.text.assign(text))
        return false;
    return saveAnnotation(save);
}

bool ReaderHost::editAnnotationInRange(int32_t kindValue) {
    const uint32_t kind = static_cast<uint32_t>(kindValue);
    if (!m_session || !m_session->annotations())
        return false;
    uint32_t start = 0, end = 0;
    if (kind & kSelectionKinds) {
        LayoutContext* layout = pageLayout(m_session);
        if (!layout)
            return false;
        const LayoutContext::SelectionRange range = layout->selectionRange();
        start = range.start;
        end = range.end;
    } else if (!m_session->pageRange(start, end)) {
        return false;
    }
    if (start == end)
        return false;
    const uint32_t mark = m_session->findAnnotationOfKind(start, end, kind);
    return mark != kNone && editAnnotation(static_cast<int32_t>(mark));
}

bool ReaderHost::openAnnotation(int32_t mark, int32_t) {
    AnnotationFile* file = m_session ? m_session->annotations() : nullptr;
    if (!file)
        return false;
    const uint32_t id = static_cast<uint32_t>(mark);
    uint32_t count = 0;
    const bool hasNote = file->getNote(id, &count) != nullptr;
    file->releaseSelection();
    const uint32_t kind = file->getMarkKind(id);
    if (!hasNote || (kind != kMarkMarker && kind != kMarkNote))
        return false;
    return editAnnotation(mark);
}

bool ReaderHost::saveAnnotation(const AnnotationSave& save) {
    AnnotationFile* file = m_session ? m_session->annotations() : nullptr;
    if (!file)
        return false;
    if (save.mark == kNone) {
        if (save.text.isEmpty() && save.kind != kMarkHighlight) {
            // No text: the marks of the kind in the range go instead.
            m_session->removeAnnotationsOfKind(save.rangeStart, save.rangeEnd, save.kind, kNone);
            m_session->redrawAfterMarkChange();
            return false;
        }
        ReadingSession::MarkTexts texts;
        if (!save.text.isEmpty())
            texts.note = &save.text;
        if (!save.selectionText.isEmpty())
            texts.excerpt = &save.selectionText;
        if (!save.address.isEmpty())
            texts.address = &save.address;
        texts.linkedMark = save.linkedMark;
        return m_session->createAnnotationWithText(save.kind, styleForKind(save.kind, m_settings),
                                                   save.rangeStart, save.rangeEnd, texts) != kNone;
    }
    if (save.text.isEmpty()) {
        const bool deleted = m_session->deleteAnnotation(static_cast<int32_t>(save.mark));
        if (LayoutContext* layout = pageLayout(m_session))
            layout->clearSelection();
        return deleted;
    }
    uint32_t count = 0;
    const char16_t* stored = file->getNote(save.mark, &count);
    const bool same = stored && count == save.text.length() &&
                      std::char_traits<char16_t>::compare(stored, save.text.data(), count) == 0;
    file->releaseSelection();
    if (same)
        return true;
    if (file->setNote(save.mark, save.text.data(), save.text.length()) != 0)
        return false;
    m_session->announceMarkChanged();
    m_session->redrawAfterMarkChange();
    return true;
}

bool ReaderHost::removeHighlightsInSelection() {
    LayoutContext* layout = pageLayout(m_session);
    if (!layout)
        return false;
    const LayoutContext::SelectionRange range = layout->selectionRange();
    layout->clearSelection();
    if (range.start == range.end || !m_session->annotations())
        return false;
    m_session->removeAnnotationsOfKind(range.start, range.end, kMarkHighlight, kNone);
    m_session->redrawAfterMarkChange();
    return true;
}

bool ReaderHost::showNotePopup() {
    if (!m_session || !m_session->beginNoteLink())
        return false;
    WideString text;
    if (m_platform)
        m_platform->textById(text, kNotePopupText);
    LayoutContext* layout = pageLayout(m_session);
    const Point point = layout ? layout->selectionEndPoint() : Point{};
    showTextPopup(text, kNotePopupText, point);
    return true;
}

bool ReaderHost::commitNote() {
    if (!m_session || m_session->noteEntry().state == 0)
        return false;
    m_session->prepareNoteLinkTarget();
    return m_session->commitNoteLink();
}

bool ReaderHost::noteBeingEntered() {
    return m_session && m_session->noteEntry().state != 0;
}

bool ReaderHost::addListEntryAnnotation() {
    return m_session && m_session->addListEntryAnnotation();
}
