#pragma once
// The engine's key codes, as the platform window delivers them with each
// key event; which physical keys give them is the platform's. A code of
// the 0x100, 0x200 or 0x400 group is a base code with that bit added.

#include <cstdint>

struct KeyCode {
    // The arrows: one selection unit or line up and down, one unit left and
    // right (the index view opens an entry's popup with kRight).
    static constexpr uint32_t kUp = 1;
    static constexpr uint32_t kDown = 2;
    static constexpr uint32_t kLeft = 3;
    static constexpr uint32_t kRight = 4;
    // The page keys: a screen, a line and three lines, forward and back.
    static constexpr uint32_t kPageForward = 11;
    static constexpr uint32_t kPageBack = 12;
    static constexpr uint32_t kLineForward = 13;
    static constexpr uint32_t kLineBack = 14;
    static constexpr uint32_t kThreeLinesForward = 15;
    static constexpr uint32_t kThreeLinesBack = 16;
    static constexpr uint32_t kHome = 17;
    static constexpr uint32_t kEnd = 18;
    static constexpr uint32_t kBackspace = 19;
    static constexpr uint32_t kDelete = 20;
    // A scrolling window frame runs faster or slower.
    static constexpr uint32_t kFaster = 21;
    static constexpr uint32_t kSlower = 22;
    static constexpr uint32_t kEnter = 23;
    static constexpr uint32_t kClear = 24;
    // A typed character (it comes with the event).
    static constexpr uint32_t kCharacter = 25;
    // The event carries a command code.
    static constexpr uint32_t kCommand = 26;

    // The arrows, Home and End extending a selection.
    static constexpr uint32_t kExtendGroup = 0x100;
    static constexpr uint32_t kExtendUp = kExtendGroup | kUp;
    static constexpr uint32_t kExtendDown = kExtendGroup | kDown;
    static constexpr uint32_t kExtendLeft = kExtendGroup | kLeft;
    static constexpr uint32_t kExtendRight = kExtendGroup | kRight;
    static constexpr uint32_t kExtendHome = kExtendGroup | kHome;
    static constexpr uint32_t kExtendEnd = kExtendGroup | kEnd;
    // The arrows scrolling the book.
    static constexpr uint32_t kScrollGroup = 0x200;
    static constexpr uint32_t kScrollUp = kScrollGroup | kUp;
    static constexpr uint32_t kScrollDown = kScrollGroup | kDown;
    static constexpr uint32_t kScrollLeft = kScrollGroup | kLeft;
    static constexpr uint32_t kScrollRight = kScrollGroup | kRight;
    // Row moves of lists and hotspots: a row forward or back, the Step
    // forms paging by a line at the ends; and the search of the typed text
    // run again.
    static constexpr uint32_t kRowGroup = 0x400;
    static constexpr uint32_t kRowForward = kRowGroup | kPageForward;
    static constexpr uint32_t kRowBack = kRowGroup | kPageBack;
    static constexpr uint32_t kRowForwardStep = kRowGroup | kLineForward;
    static constexpr uint32_t kRowBackStep = kRowGroup | kLineBack;
    static constexpr uint32_t kSearchAgain = kRowGroup | kThreeLinesForward;
    // Bits 8 to 10, which hold the group, and the base code below them.
    static constexpr uint32_t kGroupMask = 0x700;
    static constexpr uint32_t kBaseMask = 0xFF;
};
