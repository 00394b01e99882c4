#pragma once
// The reader's numbered commands: menu entries, keys and selection actions
// that the reader host carries out or hands to the session's controls, the
// window's frame or the platform. A control's executeCommand and
// isCommandEnabled take these codes; the codes nothing here gives a meaning
// to are named after their number and where the host sends them.

#include <cstdint>

struct ReaderCommand {
    // ---- places ----
    static constexpr int32_t kOpenLibrary = 0;
    static constexpr int32_t kShowDocumentAddress = 1;
    // The window command index_search on the source shown.
    static constexpr int32_t kSearchSourceIndex = 2;
    // Back to the last other address; on the cover, back to the text.
    static constexpr int32_t kBackToOtherAddress = 3;
    static constexpr int32_t kOpenEmptyAddress = 5;
    static constexpr int32_t kOpenHomeAddress = 8;
    // The link of the platform's text 5154, opened with the reader id.
    static constexpr int32_t kOpenPlatformLink = 9;
    static constexpr int32_t kOpenBookmarks = 15;
    static constexpr int32_t kGotoCover = 18;
    // The start-reading place, then what kForward does.
    static constexpr int32_t kGotoStartReading = 19;
    static constexpr int32_t kGotoFirstPage = 21;
    // A step forward and back in the history (kBack is also the pages' back).
    static constexpr int32_t kForward = 22;
    static constexpr int32_t kBack = 23;
    // The book's contents, or the home address's.
    static constexpr int32_t kGotoContents = 24;
    // The address the host's fillAddress gives.
    static constexpr int32_t kOpenFilledAddress = 25;
    static constexpr int32_t kFollowFocusedLink = 48;
    static constexpr int32_t kOpenAccountPage = 84;
    static constexpr int32_t kOpenWordList = 101;
    static constexpr int32_t kOpenSearchHistory = 102;

    // ---- the platform's own commands ----
    static constexpr int32_t kPlatformCommand4 = 4;
    static constexpr int32_t kPlatformCommand6 = 6;
    static constexpr int32_t kPlatformCommand7 = 7;
    static constexpr int32_t kPlatformCommand10 = 10;
    static constexpr int32_t kPlatformCommand17 = 17;
    // The page number of the progress bar was pressed.
    static constexpr int32_t kPageNumber = 20;
    static constexpr int32_t kPlatformCommand113 = 113;

    // ---- the text and the view ----
    // The font size one step up or down: the host's, and the page's own.
    static constexpr int32_t kFontSizeUp = 11;
    static constexpr int32_t kFontSizeDown = 12;
    static constexpr int32_t kPageFontSizeUp = 13;
    static constexpr int32_t kPageFontSizeDown = 14;
    static constexpr int32_t kDefaultFontSize = 114;
    static constexpr int32_t kToggleProgressBar = 115;
    static constexpr int32_t kHeaderTap = 55;
    // The page moves of the controls: a screen, a line, three lines.
    static constexpr int32_t kNextScreen = 66;
    static constexpr int32_t kPreviousScreen = 67;
    static constexpr int32_t kNextLine = 68;
    static constexpr int32_t kPreviousLine = 69;
    static constexpr int32_t kNextThreeLines = 70;
    static constexpr int32_t kPreviousThreeLines = 71;
    // A list back at its start.
    static constexpr int32_t kListStart = 106;
    // The status line's text shown for a moment.
    static constexpr int32_t kShowStatus = 107;
    // The session's page objects told, and the focus given to the control
    // shown (the host queues both once a screen is ready).
    static constexpr int32_t kSignalPageObjects = 88;
    static constexpr int32_t kFocusCurrent = 90;

    // ---- the window frame ----
    // The next orientation (upright, a turn one way, half, the other way),
    // or one of the four.
    static constexpr int32_t kNextOrientation = 74;
    static constexpr int32_t kUpright = 75;
    static constexpr int32_t kHalfTurn = 76;
    static constexpr int32_t kTurnTwo = 77;
    static constexpr int32_t kTurnOne = 78;
    static constexpr int32_t kStartScrolling = 79;
    static constexpr int32_t kEndScrolling = 80;
    // Ends scrolling and keeps the place scrolled to.
    static constexpr int32_t kEndScrollingHere = 81;
    static constexpr int32_t kToggleScrolling = 82;
    static constexpr int32_t kFirstFrameCommand = kNextOrientation;
    static constexpr int32_t kLastFrameCommand = kToggleScrolling;

    // ---- marks and the selection ----
    static constexpr int32_t kToggleBookmark = 16;
    // The two selection modes: by keys, by the pointer.
    static constexpr int32_t kKeyboardSelection = 40;
    static constexpr int32_t kPointerSelection = 87;
    static constexpr int32_t kRemoveHighlights = 41;
    // A highlight, a marker or a note over the selection.
    static constexpr int32_t kHighlightSelection = 42;
    static constexpr int32_t kMarkSelection = 43;
    static constexpr int32_t kNoteSelection = 44;
    // The selection looked up (three lookups, told apart by the code).
    static constexpr int32_t kLookUpSelection = 45;
    static constexpr int32_t kLookUpSelectionSecond = 46;
    static constexpr int32_t kLookUpSelectionThird = 47;
    static constexpr int32_t kCopySelection = 49;
    // The marker or the note in the selection edited.
    static constexpr int32_t kEditMarker = 50;
    static constexpr int32_t kEditNote = 51;
    static constexpr int32_t kRemoveListedMark = 52;
    static constexpr int32_t kShowNotePopup = 53;
    static constexpr int32_t kCommitNote = 54;
    // The action a finished selection takes: the menu, or one of the
    // commands above at once (the lookup by the pointer's selection), or
    // only clearing it.
    static constexpr int32_t kSelectionActionMenu = 56;
    static constexpr int32_t kSelectionActionHighlight = 57;
    static constexpr int32_t kSelectionActionMarker = 58;
    static constexpr int32_t kSelectionActionLookUp = 59;
    static constexpr int32_t kSelectionActionNote = 60;
    static constexpr int32_t kSelectionActionNotePopup = 61;
    static constexpr int32_t kSelectionActionCommitNote = 62;
    static constexpr int32_t kSelectionActionCopy = 63;
    static constexpr int32_t kSelectionActionRemoveHighlights = 64;
    static constexpr int32_t kSelectionActionClear = 65;
    static constexpr int32_t kNextMark = 120;
    static constexpr int32_t kPreviousMark = 121;
    static constexpr int32_t kCopyPosition = 122;
    // The book's companion program handed its file name.
    static constexpr int32_t kCompanionProgram = 108;

    // ---- the word list and the search history ----
    // The word list takes the entry it was handed.
    static constexpr int32_t kTakePendingEntry = 92;
    // The current row marked 0, 1 or 2, or its mark stepped on.
    static constexpr int32_t kMarkRowNone = 93;
    static constexpr int32_t kMarkRowFirst = 94;
    static constexpr int32_t kMarkRowSecond = 95;
    static constexpr int32_t kCycleRowMark = 96;
    static constexpr int32_t kDeleteRow = 97;
    static constexpr int32_t kAddWord = 98;
    // The word list of the list's language shown.
    static constexpr int32_t kShowLanguageList = 99;
    static constexpr int32_t kClearSearchHistory = 104;
    // 91 to 100 and 103 to 105 go to the session's controls alone.
    static constexpr int32_t kFirstListCommand = 91;
    static constexpr int32_t kLastListCommand = 100;
    static constexpr int32_t kFirstHistoryCommand = 103;
    static constexpr int32_t kLastHistoryCommand = 105;

    // ---- handed to the session's controls unread ----
    static constexpr int32_t kViewCommand73 = 73;
    static constexpr int32_t kViewCommand85 = 85;
    static constexpr int32_t kViewCommand86 = 86;
    static constexpr int32_t kViewCommand89 = 89;
    static constexpr int32_t kViewCommand109 = 109;
    static constexpr int32_t kViewCommand110 = 110;
    static constexpr int32_t kViewCommand111 = 111;
    static constexpr int32_t kViewCommand112 = 112;

    // 26 to 39 are never available.
    static constexpr int32_t kFirstUnavailable = 26;
    static constexpr int32_t kLastUnavailable = 39;

    // The commands that make, edit or remove the marks of the selection
    // (kRemoveHighlights to kNoteSelection, kEditMarker to kCommitNote).
    static constexpr bool isMarkCommand(int32_t code) {
        return (code >= kRemoveHighlights && code <= kNoteSelection) ||
               (code >= kEditMarker && code <= kCommitNote);
    }
};
