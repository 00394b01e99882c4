#pragma once
// The annotation commands of a reader host: bookmarks of a page, markers,
// highlights and notes over a selection, editing a mark's note, and links
// from a selection to a place. The marks themselves are made by the host's
// session; each command answers false without a session or an annotation
// file. The host's operations of the same names forward here, and the
// commands reach one another through them.

#include "bookengine/base/WideString.h"

#include <cstdint>

class ReaderHost;

// What a save of the host's annotation commands creates, changes or deletes.
struct AnnotationSave {
    uint32_t kind = 0;
    WideString text;
    uint32_t mark = ~0u; // ~0 a new mark
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    WideString selectionText;
    uint32_t linkedMark = ~0u;
    WideString address; // empty: none
};

class ReaderHostAnnotations {
public:
    explicit ReaderHostAnnotations(ReaderHost& host) : m_host(host) {}
    ReaderHostAnnotations(const ReaderHostAnnotations&) = delete;
    ReaderHostAnnotations& operator=(const ReaderHostAnnotations&) = delete;

    // Edits a marker or note that has no link target; the value is not read.
    bool openAnnotation(int32_t mark, int32_t value);
    // Removes the bookmark of the page on screen, or adds one named after
    // the selection, the page's text or the book's title.
    bool toggleBookmark();
    // A marker (2), highlight (4) or note (16) over the selection; a marker
    // without a selection covers the 50 positions from the page's start.
    // Only highlights are made without asking promptForText.
    bool annotateSelection(int32_t kind);
    // Asks promptForText for a new text of the mark's note and saves it.
    bool editAnnotation(int32_t mark);
    // editAnnotation on the first mark of exactly that kind in the selection
    // (markers, highlights, notes, links) or on the page (other kinds).
    bool editAnnotationInRange(int32_t kind);
    // A new mark with a text (a highlight also without one; other kinds
    // without text remove theirs in the range); for an existing mark a
    // changed text, or deletion by an empty one. False without an
    // annotation file or when nothing was made.
    bool saveAnnotation(const AnnotationSave& save);
    // ReaderCommand::kShowNotePopup: a link starts at the selection (with the note popup).
    bool showNotePopup();
    // ReaderCommand::kCommitNote: the place shown becomes the target of the link begun.
    bool commitNote();
    // Whether a link has been begun and waits for its target.
    bool noteBeingEntered();
    // ReaderCommand::kRemoveListedMark: a drawing mark for the page, opened in the annotation list.
    bool addListEntryAnnotation();
    // ReaderCommand::kRemoveHighlights: the selection cleared and the highlights it touches
    // removed.
    bool removeHighlightsInSelection();

private:
    ReaderHost& m_host; // the owner
};
