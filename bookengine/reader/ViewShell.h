#pragma once
// The view an embedder holds. A view tells the embedder's listeners of its
// moves from inside its own calls, and a listener may delete the view right
// there (the reader closed the book as the page turned). So the object the
// embedder gets is a shell: every call of it runs in a DispatchScope, and
// deleting it hands the view behind it to destroyWhenIdle, so that the view
// goes once the call that told the listener is over. From then on the view
// tells no listener anything: the embedder let it go.

#include "bookengine/reader/IView.h"

#include <memory>

// A view that can stand behind a shell.
class ShelledView : public virtual IView {
public:
    // The embedder let the view go: no listener of it is told any more,
    // not even in the call that is running.
    virtual void forgetListeners() = 0;
};

class ViewShell final : public IView {
public:
    explicit ViewShell(std::unique_ptr<ShelledView> view);
    ~ViewShell() override;
    ViewShell(const ViewShell&) = delete;
    ViewShell& operator=(const ViewShell&) = delete;

    // The view a shell made by wrap holds, or the view itself when it is
    // no shell.
    static IView* viewBehind(IView* view);
    // A new shell around the view (null gives null, as does memory running
    // out: the view is then deleted).
    static IView* wrap(ShelledView* view);

    ShelledView* view() const { return m_view.get(); }

    IPage* currentPage() override;
    IPage* visiblePage() override;
    bool hasNextPage() override;
    IPage* nextPage() override;
    bool hasPreviousPage() override;
    IPage* previousPage() override;
    uint8_t neighbourPagesEnabled() override;
    uint8_t setNeighbourPagesEnabled(uint8_t flag) override;
    bool applySettings(IViewSettings* settings) override;
    IViewSettings* settings() override;
    bool canGoForward() override;
    bool goForward() override;
    bool canGoBack() override;
    bool goBack() override;
    bool goToCover() override;
    bool goToFirstTextPage() override;
    bool goToTocPage() override;
    bool goToBeginning() override;
    bool goToPageNumber(int64_t pageNumber) override;
    bool showFootnote(int64_t footnoteId) override;
    bool hasCover() override;
    bool hasTocPage() override;
    bool goToPositionWithLink(const BookPosition& position, IPageState* link) override;
    bool goToPosition(const BookPosition& position) override;
    bool followLink(IPageState* link) override;
    void addPageListener(IPageListener* listener) override;
    void addMoveListener(IMoveListener* listener) override;
    void removePageListener(IPageListener* listener) override;
    void removeMoveListener(IMoveListener* listener) override;
    IView* openFootnoteView(int64_t footnoteId) override;
    IView* openViewAt(int64_t itemId) override;
    IFormatCapabilities* capabilities() override;
    IDocument* documentArgument() override;
    ReaderClientCallbacks* clientCallbacks() override;

private:
    std::unique_ptr<ShelledView> m_view;
};
