#pragma once
// The document a reading session shows and the page of it on screen: the
// open source (a book or a database) with the VELA book its layout reads,
// the address shown, the control on screen, and the special page (an index
// view, a list page, the cover) shown in place of the laid-out book. A page
// change made here is announced by the session's next page-changed event.

#include "bookengine/base/OebUrl.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ContentSource.h"

#include <cstdint>
#include <memory>

class Control;
class ContainerControl;
class CoverControl;
class GdiWindow;
class VelaBook;
class Rect;

// The page kinds (the view-state kind of the page control shown).
constexpr int32_t kBookPageKind = 1;
constexpr int32_t kIndexPageKind = 2;
constexpr int32_t kListPageKind = 4;
// The search-history page: a list page (kind 4) made as kind 5.
constexpr int32_t kSearchHistoryKind = 5;
constexpr int32_t kAudioPageKind = 6;
constexpr int32_t kCoverPageKind = 7;

// What the document asks of the container that shows its pages (the
// reading session): the container itself, its book page view, its area, a
// cover page and the window.
class PageHolder {
public:
    virtual ~PageHolder() = default;
    virtual ContainerControl& pageContainer() = 0;
    // The control that shows the laid-out book.
    virtual Control& bookPageControl() = 0;
    // The container's area; a page on screen is laid out in it once it has
    // one.
    virtual bool hasBounds() const = 0;
    virtual const Rect& bounds() const = 0;
    // The cover page of the book's cover record; null when its picture does
    // not open.
    virtual CoverControl* makeCoverPage(int32_t coverRecord) = 0;
    virtual GdiWindow* window() const = 0;
};

class SessionDocument {
public:
    explicit SessionDocument(PageHolder& holder);
    ~SessionDocument();
    SessionDocument(const SessionDocument&) = delete;
    SessionDocument& operator=(const SessionDocument&) = delete;

    // ---- the document ----
    ContentSource* source() const { return m_source.get(); }
    // The VELA book the layout reads (owned by the source); null for
    // another kind of document.
    VelaBook* book() const { return m_book; }
    // A VELA book, or a page a script wrote: a text to lay out.
    bool hasText() const { return m_source && m_source->book(); }
    // The address shown, its fragment the location suffix.
    const OebUrl& url() const { return m_url; }
    void setUrl(const OebUrl& url) { m_url = url; }
    void setFragment(const WideString& fragment) { m_url.fragment = fragment; }
    // The source becomes the document (with its VELA book, or none) at its
    // address without a fragment.
    void take(RefPtr<ContentSource> source, VelaBook* book);
    // The source and book given change places with the document's; the
    // address stays.
    void exchange(RefPtr<ContentSource>& source, VelaBook*& book);
    // No document: the source let go and the address empty.
    void close();

    // ---- the page on screen ----
    // The control on screen: the session's book page view or the special
    // page; null while nothing is shown.
    Control* current() const { return m_current; }
    // The control becomes the one on screen and a child of the session; the
    // book page view leaves the session while another control shows.
    void setCurrent(Control* control);
    // The special page shown; the cover page while it is the cover.
    Control* specialPage() const { return m_specialPage.get(); }
    bool isShowingCover() const { return m_coverPage != nullptr; }
    // The special page deleted (and the cover page with it) and the page
    // given, or none, held in its place; nothing is on screen until
    // showPageControl.
    void replaceSpecialPage(std::unique_ptr<Control> page);
    // The special page, else the book page view, becomes the one on screen.
    void showPageControl();
    // The cover page (a cover control, the special page) made current and
    // the fragment "$cover"; false when the book's cover picture does not
    // open.
    bool makeCoverCurrent();
    // The cover page deleted and the book page current again.
    void leaveCoverPage();
    // Another page shows: the whole window is to be drawn again.
    void windowContentsChanged();
    // The view-state kind of the page shown; 0 without a document.
    int32_t pageKind() const;
    // The book page (not a special page or the cover) is shown.
    bool showsBookPage() const { return hasText() && !m_specialPage && !isShowingCover(); }

    // ---- the page change still to announce ----
    // The page change is announced with the next page-changed event, which
    // also tells the host and lays the page out again (layoutPending).
    void deferPageChange() { m_redrawPending = m_layoutPending = true; }
    bool redrawPending() const { return m_redrawPending; }
    void pageChangeAnnounced() { m_redrawPending = false; }
    bool layoutPending() const { return m_layoutPending; }
    void clearLayoutPending() { m_layoutPending = false; }

private:
    PageHolder& m_holder; // the owner
    RefPtr<ContentSource> m_source;
    OebUrl m_url;
    VelaBook* m_book = nullptr;   // owned by the source (it owns its database)
    Control* m_current = nullptr; // the book page view (the session's) or m_specialPage
    std::unique_ptr<Control> m_specialPage;
    Control* m_coverPage = nullptr; // m_specialPage while it is the cover
    bool m_redrawPending = false;
    bool m_layoutPending = false;
};
