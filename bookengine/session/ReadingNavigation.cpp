// The session's navigation: addresses, the history, named places and the
// last reading place. Until they are built these answer that nothing was
// done.

#include "bookengine/session/ReadingSession.h"

// The status lives only for this call, so the caller learns success or failure but not the code
// that navigate set.
bool ReadingSession::openLink(const WideString& text) {
    NavigateStatus status;
    return navigate(text, false, status);
}

// PrimaryReadingSession::navigate sets the same code 2 when it turns an address away itself, so
// the status alone doesn't tell which of the two refused.
bool ReadingSession::navigate(const WideString&, bool, NavigateStatus& status) {
    status.code = 2;
    return false;
}

bool ReadingSession::openLinkFromView(const WideString& text) {
    return openLink(text);
}

bool ReadingSession::openLinkFromControl(const WideString& text) {
    return openLink(text);
}

bool ReadingSession::gotoToc() {
    return false;
}

bool ReadingSession::gotoStart() {
    return false;
}

bool ReadingSession::gotoIndexEntry(int32_t) {
    return false;
}

bool ReadingSession::backToOtherAddress() {
    return false;
}

bool ReadingSession::gotoRandomEntry(const WideString&) {
    return false;
}

// The position goes on unchecked; what happens to one out of range is up to gotoTextPosition.
bool ReadingSession::showPosition(int32_t position) {
    return gotoTextPosition(position);
}

bool ReadingSession::gotoAnchor(const WideString&) {
    return false;
}

// The history index stays put on this false, so isCommandEnabled answers the same for kBack
// afterwards.
bool ReadingSession::back() {
    return false;
}

bool ReadingSession::forward() {
    return false;
}

bool ReadingSession::backToMarked() {
    return false;
}

bool ReadingSession::gotoCover() {
    return showCover();
}

bool ReadingSession::gotoStartReading() {
    return false;
}

bool ReadingSession::gotoHistoryIndex(int32_t) {
    return false;
}

// True here doesn't mean that an entry was added: the history's count and index are unchanged.
bool ReadingSession::pushHistory() {
    return true;
}

void ReadingSession::saveAnnotationState(bool) {}

bool ReadingSession::reopenLastBook() {
    return false;
}
