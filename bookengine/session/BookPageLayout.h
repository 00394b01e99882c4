#pragma once
// The laid-out book as a session's navigation and marks move and read it:
// the place shown and the moves from it, the screen shown with its text and
// its selection. The session's is its page layout (SessionBookLayout hands
// it out while there is one); the positions are text positions of the
// book, the steps page steps (PageStep).

#include <cstdint>

class AnnotationFile;
class WideString;

class BookPageLayout {
public:
    virtual ~BookPageLayout() = default;

    // ---- the place shown ----
    // The start of the screen shown, and its page number (-1 before the
    // screen was laid out).
    virtual uint32_t currentPosition() = 0;
    virtual int32_t currentPageNumber() = 0;
    // Where the book's first page starts.
    virtual uint32_t firstPageStart() = 0;

    // ---- the moves ----
    // The screen that holds the position; page n (from 1, -1 the last).
    // False when there is no such screen.
    virtual bool goToPosition(uint32_t position) = 0;
    virtual bool goToPageNumber(int32_t n) = 0;
    // The screen a step from the one that starts at the position, the link
    // selected on it kept; false when there is none that way.
    virtual bool turnPage(uint32_t position, int32_t step) = 0;
    // Whether there is a screen a step from the one shown.
    virtual bool canMove(int32_t step) = 0;
    // The screen's scroll boxes moved by the amount both ways; false when
    // none moved.
    virtual bool scrollBoxes(int32_t amount) = 0;

    // The marks are drawn from the file (none: no marks); what was laid out
    // with another is laid out again.
    virtual void setAnnotations(AnnotationFile* file) = 0;

    // ---- the screen shown ----
    // Lays the screen shown out unless it is: its text and selection are
    // read from it.
    virtual void layOutScreen() = 0;
    // Where the screen that starts at the position ends: where its content
    // ends, else where the next screen starts; ~0 when the layout knows
    // neither.
    virtual uint32_t screenEnd(uint32_t start) = 0;
    // About how many characters a screen shows.
    virtual uint32_t charsPerPage() = 0;
    // The screen shown is laid out again when next drawn.
    virtual void invalidateCurrentScreen() = 0;
    // The first words of the screen shown; false when it shows none.
    virtual bool screenTextSample(WideString& text) = 0;
    // Brings the range onto the screen; false when it cannot be shown.
    virtual bool showRange(uint32_t start, uint32_t end) = 0;

    // ---- the selection ----
    virtual void selectionRange(uint32_t& start, uint32_t& end) = 0;
    // The selection's text and language; false without a selection.
    virtual bool selectionText(WideString& text, uint16_t& language) = 0;
    virtual bool selectRange(uint32_t start, uint32_t end) = 0;
    virtual void clearSelection() = 0;
};
