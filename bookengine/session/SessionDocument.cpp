/*
 * Keeps the open content source, its book and address together with the one control being shown,
 * which is the holder's book page or a special page owned here. The cover is a special page too,
 * remembered by a second, non-owning pointer. Page changes go through setCurrent, which gives the
 * new control its parent and lays it out once bounds exist. A replaced page must stop being
 * current before it is destroyed.
 */
#include "bookengine/session/SessionDocument.h"

#include "bookengine/layout/Control.h"
#include "bookengine/layout/CoverControl.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ViewStateProvider.h"

#include <utility>

SessionDocument::SessionDocument(PageHolder& holder) : m_holder(holder) {}

SessionDocument::~SessionDocument() = default;

void SessionDocument::take(RefPtr<ContentSource> source, VelaBook* book) {
    m_source = std::move(source);
    m_url = m_source ? m_source->address() : OebUrl();
    m_url.fragment.setEmpty();
    m_book = book;
}

// The address is not swapped, so it stays that of the earlier source until take() or close() sets
// it.
void SessionDocument::exchange(RefPtr<ContentSource>& source, VelaBook*& book) {
    std::swap(m_source, source);
    std::swap(m_book, book);
}

void SessionDocument::close() {
    m_book = nullptr;
    m_source.release();
    m_url = OebUrl();
}

void SessionDocument::setCurrent(Control* control) {
    if (m_current == control)
        return;
    Control& bookPage = m_holder.bookPageControl();
    if (m_current == &bookPage)
        bookPage.detachFromParent();
    m_current = control;
    if (!control)
        return;
    ContainerControl& container = m_holder.pageContainer();
    control->setParent(&container);
    if (control != &container && m_holder.hasBounds())
        control->layOut(m_holder.bounds());
}

void SessionDocument::replaceSpecialPage(std::unique_ptr<Control> page) {
    // The current pointer may refer to the old special page, which the next assignment destroys.
    setCurrent(nullptr);
    m_specialPage = std::move(page);
    m_coverPage = nullptr;
}

void SessionDocument::showPageControl() {
    setCurrent(m_specialPage ? m_specialPage.get() : &m_holder.bookPageControl());
}

bool SessionDocument::makeCoverCurrent() {
    if (!m_coverPage) {
        int32_t record = -1;
        if (!m_source || !::hasBookCover(m_source.get(), &record))
            return false;
        // A cover whose picture does not open (or has no size) is not shown.
        std::unique_ptr<Control> cover(m_holder.makeCoverPage(record));
        if (!cover)
            return false;
        replaceSpecialPage(std::move(cover));
        // Set only after replaceSpecialPage, which clears this pointer.
        m_coverPage = m_specialPage.get();
    }
    setCurrent(m_coverPage);
    // Set on every successful call, even when the cover page already existed.
    m_url.fragment = WideString(u"$cover");
    return true;
}

void SessionDocument::leaveCoverPage() {
    if (!m_coverPage)
        return;
    if (m_current == m_coverPage)
        setCurrent(nullptr);
    m_specialPage.reset();
    m_coverPage = nullptr;
    m_url.fragment.setEmpty();
    setCurrent(&m_holder.bookPageControl());
}

void SessionDocument::windowContentsChanged() {
    if (GdiWindow* window = m_holder.window())
        window->setUpdateArea(nullptr);
}

int32_t SessionDocument::pageKind() const {
    if (!m_source)
        return 0;
    if (isShowingCover())
        return kCoverPageKind;
    // A special page that provides no view state gives 0, the same as having no source.
    if (m_specialPage) {
        auto* page = dynamic_cast<ViewStateProvider*>(m_specialPage.get());
        return page ? page->stateKind() : 0;
    }
    return kBookPageKind;
}
