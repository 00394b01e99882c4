#pragma once
// The laid-out book as a session's navigation moves it: the place shown
// and the moves from it. The session's is its page layout
// (SessionBookLayout hands it out while there is one); the positions are
// text positions of the book, the steps page steps (PageStep).

#include <cstdint>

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
};
