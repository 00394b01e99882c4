/*
 * Puts a thin shell in front of a ShelledView, so that the holder can delete the shell at any
 * time, even from within a call that the view is still running. The forwarding methods open a
 * DispatchScope and pass their arguments to the view's method of the same name. The destructor
 * cuts the listeners off and gives the view to destroyWhenIdle instead of deleting it directly.
 * wrap puts a view into a shell, and viewBehind gets from a shell back to its view.
 */
#include "bookengine/reader/ViewShell.h"

#include "bookengine/base/DispatchScope.h"

#include <new>

// The shell becomes the sole owner. The forwarding methods use m_view without a test, so the view
// must not be null; wrap sees to that.
ViewShell::ViewShell(std::unique_ptr<ShelledView> view) : m_view(std::move(view)) {}

ViewShell::~ViewShell() {
    if (!m_view)
        return;
    // The view may outlive the shell, so its listeners are dropped first. This has to precede the
    // move, which leaves m_view null.
    m_view->forgetListeners();
    destroyWhenIdle(std::move(m_view));
}

IView* ViewShell::viewBehind(IView* view) {
    // A view that is not a shell comes back unchanged, and so does null, for which dynamic_cast
    // gives null.
    auto* shell = dynamic_cast<ViewShell*>(view);
    return shell ? shell->view() : view;
}

IView* ViewShell::wrap(ShelledView* view) {
    // Ownership is taken at once, so the view is destroyed if the shell cannot be allocated. After
    // a null result the caller must not use the view it passed in.
    std::unique_ptr<ShelledView> held(view);
    if (!held)
        return nullptr;
    return new (std::nothrow) ViewShell(std::move(held));
}

// Each call runs in a scope of its own: a listener that deletes the shell
// meanwhile leaves the view standing until the call has returned, and
// nothing after the call reads the shell.

IPage* ViewShell::currentPage() {
    // The scope needs a name: as a local it lasts until the return value has been computed,
    // whereas an unnamed temporary would end before the view is called.
    DispatchScope scope;
    return m_view->currentPage();
}

IPage* ViewShell::visiblePage() {
    DispatchScope scope;
    return m_view->visiblePage();
}

bool ViewShell::hasNextPage() {
    DispatchScope scope;
    return m_view->hasNextPage();
}

IPage* ViewShell::nextPage() {
    DispatchScope scope;
    return m_view->nextPage();
}

bool ViewShell::hasPreviousPage() {
    DispatchScope scope;
    return m_view->hasPreviousPage();
}

IPage* ViewShell::previousPage() {
    DispatchScope scope;
    return m_view->previousPage();
}

uint8_t ViewShell::neighbourPagesEnabled() {
    DispatchScope scope;
    return m_view->neighbourPagesEnabled();
}

uint8_t ViewShell::setNeighbourPagesEnabled(uint8_t flag) {
    DispatchScope scope;
    return m_view->setNeighbourPagesEnabled(flag);
}

bool ViewShell::applySettings(IViewSettings* settings) {
    DispatchScope scope;
    return m_view->applySettings(settings);
}

IViewSettings* ViewShell::settings() {
    // The scope covers the call only, not the later use of the pointer that is returned.
    DispatchScope scope;
    return m_view->settings();
}

bool ViewShell::canGoForward() {
    DispatchScope scope;
    return m_view->canGoForward();
}

bool ViewShell::goForward() {
    DispatchScope scope;
    return m_view->goForward();
}

bool ViewShell::canGoBack() {
    DispatchScope scope;
    return m_view->canGoBack();
}

bool ViewShell::goBack() {
    DispatchScope scope;
    return m_view->goBack();
}

bool ViewShell::goToCover() {
    DispatchScope scope;
    return m_view->goToCover();
}

bool ViewShell::goToFirstTextPage() {
    DispatchScope scope;
    return m_view->goToFirstTextPage();
}

bool ViewShell::goToTocPage() {
    DispatchScope scope;
    return m_view->goToTocPage();
}

bool ViewShell::goToBeginning() {
    DispatchScope scope;
    return m_view->goToBeginning();
}

bool ViewShell::goToPageNumber(int64_t pageNumber) {
    DispatchScope scope;
    return m_view->goToPageNumber(pageNumber);
}

bool ViewShell::showFootnote(int64_t footnoteId) {
    DispatchScope scope;
    return m_view->showFootnote(footnoteId);
}

bool ViewShell::hasCover() {
    DispatchScope scope;
    return m_view->hasCover();
}

bool ViewShell::hasTocPage() {
    DispatchScope scope;
    return m_view->hasTocPage();
}

bool ViewShell::goToPositionWithLink(const BookPosition& position, IPageState* link) {
    DispatchScope scope;
    return m_view->goToPositionWithLink(position, link);
}

bool ViewShell::goToPosition(const BookPosition& position) {
    DispatchScope scope;
    return m_view->goToPosition(position);
}

bool ViewShell::followLink(IPageState* link) {
    DispatchScope scope;
    return m_view->followLink(link);
}

void ViewShell::addPageListener(IPageListener* listener) {
    DispatchScope scope;
    // The shell keeps no listener list of its own. Listeners are registered with the view, which
    // is why the destructor has the view forget them.
    m_view->addPageListener(listener);
}

void ViewShell::addMoveListener(IMoveListener* listener) {
    DispatchScope scope;
    m_view->addMoveListener(listener);
}

void ViewShell::removePageListener(IPageListener* listener) {
    DispatchScope scope;
    m_view->removePageListener(listener);
}

void ViewShell::removeMoveListener(IMoveListener* listener) {
    DispatchScope scope;
    m_view->removeMoveListener(listener);
}

IView* ViewShell::openFootnoteView(int64_t footnoteId) {
    DispatchScope scope;
    // The result is handed on just as the view returns it; no shell is put around it here.
    return m_view->openFootnoteView(footnoteId);
}

IView* ViewShell::openViewAt(int64_t itemId) {
    DispatchScope scope;
    return m_view->openViewAt(itemId);
}

IFormatCapabilities* ViewShell::capabilities() {
    DispatchScope scope;
    return m_view->capabilities();
}

IDocument* ViewShell::documentArgument() {
    DispatchScope scope;
    return m_view->documentArgument();
}

ReaderClientCallbacks* ViewShell::clientCallbacks() {
    // A further forwarding method needs the same order: the scope first, then the call, with no
    // use of the shell's members after it.
    DispatchScope scope;
    return m_view->clientCallbacks();
}
