#pragma once
// The view of a VELA document: it owns a reader application whose main
// book window reads the book, pushes the view settings into that window's
// reader settings and page layout, hands out the current, previous and
// next screens as pages and turns the navigation calls into commands of
// the window's reading session, telling its listeners before and after
// every move.
//
// Listeners are told in list order. While a list is being told, removing a
// listener only empties its entry and the list is compacted afterwards, so
// a listener may remove itself or another (and destroy it) from inside its
// call.

#include "bookengine/base/WideString.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/reader/IView.h"
#include "bookengine/reader/InterfaceList.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/reader/ViewSettings.h"
#include "bookengine/reader/ViewShell.h"
#include "bookengine/session/VelaPage.h"

#include <cstdint>
#include <memory>

class IDocument;
class PageBase;
class PrimaryReadingSession;
class ReaderApp;
class ReaderSettings;

// The view context of the view's pages: they call it to ask for a repaint
// (a scrolled block), and it tells the view's page listeners.
class ViewPaintCallback : public IViewPaint {
public:
    explicit ViewPaintCallback(class VelaView* view) : m_view(view) {}
    void paint() override;

private:
    class VelaView* m_view;
};

class VelaView : public ShelledView, public IPageListener, public IReaderClient {
public:
    // The three pages, by the screen step from the one shown.
    static constexpr int32_t kCurrentPage = PageStep::kSame;
    static constexpr int32_t kPreviousPage = PageStep::kScreenBack;
    static constexpr int32_t kNextPage = PageStep::kScreenForward;
    // Text positions per page number of goToPageNumber.
    static constexpr int64_t kPositionsPerPage = 150;

    explicit VelaView(IDocument* document);
    // Destroys the client callbacks, closes the session, empties the page
    // listeners, destroys the pages, the application and the paint
    // callback, then releases both lists.
    ~VelaView() override;
    VelaView(const VelaView&) = delete;
    VelaView& operator=(const VelaView&) = delete;

    // The opening steps; false when the view could not be opened (the
    // caller then destroys it).
    bool open(const char16_t* path, IViewSettings* settings, int32_t argument);

    // ---- IView ----
    IPage* currentPage() override;
    IPage* visiblePage() override { return currentPage(); }
    bool hasNextPage() override;
    IPage* nextPage() override;
    bool hasPreviousPage() override;
    IPage* previousPage() override;
    uint8_t neighbourPagesEnabled() override { return m_active; }
    uint8_t setNeighbourPagesEnabled(uint8_t flag) override {
        m_active = flag;
        return m_active;
    }
    bool applySettings(IViewSettings* settings) override;
    IViewSettings* settings() override { return &m_settings; }
    bool canGoForward() override;
    bool goForward() override;
    bool canGoBack() override;
    bool goBack() override;
    bool goToCover() override;
    bool goToFirstTextPage() override;
    bool goToTocPage() override;
    bool goToBeginning() override;
    bool goToPageNumber(int64_t pageNumber) override;
    bool showFootnote(int64_t) override { return false; }
    bool hasCover() override;
    bool hasTocPage() override;
    bool goToPositionWithLink(const BookPosition& position, IPageState* link) override;
    bool goToPosition(const BookPosition& position) override;
    bool followLink(IPageState* link) override;
    void addPageListener(IPageListener* listener) override;
    void addMoveListener(IMoveListener* listener) override;
    void removePageListener(IPageListener* listener) override;
    void removeMoveListener(IMoveListener* listener) override;
    IView* openFootnoteView(int64_t) override { return nullptr; }
    IView* openViewAt(int64_t) override { return nullptr; }
    IFormatCapabilities* capabilities() override { return &m_capabilities; }
    IDocument* documentArgument() override { return m_document; }
    ReaderClientCallbacks* clientCallbacks() override { return m_clientCallbacks.get(); }

    // Both lists are emptied, the view's own page listener with them.
    void forgetListeners() override;

    // ---- the internal page listener: rebuilds the current page ----
    void pageChanged() override;

    // ---- the client face given to the callbacks (nothing to do here) ----
    void clientNotify(int32_t, int32_t) override {}
    void clientNotifySecond(int32_t, int32_t) override {}

    // Tells the page listeners (operation 0), in order.
    void tellPageListeners();

    // For the pages and tests.
    ReaderApp* app() const { return m_app.get(); }
    PrimaryReadingSession* session() const;
    ReaderSettings* readerSettings() const;
    int32_t pageListenerCount() const { return m_pageListeners.count(); }
    IPageListener* pageListenerAt(int32_t i) const { return m_pageListeners.at(i); }

private:
    enum class MoveKind { Forward, Back };
    bool stepMove(MoveKind kind);
    // Slots 14-18 and 22-24: operation 4 first, then the move; on success the
    // page listeners and operation 5.
    template <class Move> bool otherMove(Move move);
    bool showPosition(int64_t position);
    bool follow(IPageState* link);
    // Pushes the settings into the reader settings and the layout: all of
    // them, or only those that differ from the view's copy. True when any
    // changed.
    bool pushSettings(IViewSettings& settings, bool all);
    void rebuildPage(VelaPage* page);

    IDocument* m_document; // not owned
    ViewSettings m_settings;
    WideString m_fontName; // the layout's families as last applied
    WideString m_secondFontName;
    std::unique_ptr<ReaderApp> m_app;
    std::unique_ptr<VelaPage> m_current;
    std::unique_ptr<VelaPage> m_previous;
    std::unique_ptr<VelaPage> m_next;
    uint8_t m_active = 0;
    FormatCapabilities m_capabilities{true};
    InterfaceList<IPageListener> m_pageListeners; // not owned
    InterfaceList<IMoveListener> m_moveListeners; // not owned
    std::unique_ptr<ViewPaintCallback> m_paint;
    std::unique_ptr<ReaderClientCallbacks> m_clientCallbacks;
};
