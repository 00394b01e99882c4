// The index view's layout, rows, commands, pointer and preview.

#include "bookengine/session/IndexView.h"

#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

void IndexView::createParts() {}

void IndexView::destroyParts() {}

bool IndexView::previewPossible() const {
    return false;
}

void IndexView::refreshLayout() {}

bool IndexView::setShown(bool shown) {
    m_shown = shown;
    return true;
}

bool IndexView::hitTest(const Point& point) {
    return m_viewRect.containsPoint(point);
}

bool IndexView::pointerDown(const Point&) {
    return false;
}

bool IndexView::pointerMove(int32_t, const Point&) {
    return false;
}

bool IndexView::pointerUp(const Point&) {
    return false;
}

bool IndexView::handleKey(const KeyEvent& event) {
    return handleKeyEvent(event.keyCode(8), event.character, event.commandCode());
}

void IndexView::paint(const Rect*) {}

void IndexView::executeCommand(int32_t) {}

bool IndexView::isCommandEnabled(int32_t code) {
    if (code == 4 || code == 16 || (code >= 26 && code <= 44) || (code >= 50 && code <= 54) ||
        (code >= 74 && code <= 82))
        return false;
    return true;
}

Rect IndexView::layOut(const Rect& available) {
    m_viewRect = available;
    return Rect{};
}

void IndexView::layout(int32_t) {}

void IndexView::afterRestore() {
    m_restoredPending = true;
}

bool IndexView::activateRow(uint32_t, ReadingSession*) {
    return false;
}

void IndexView::drawRows() {}

bool IndexView::hasEntriesAbove() const {
    return false;
}

bool IndexView::hasEntriesBelow() const {
    return false;
}
