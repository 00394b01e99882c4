#pragma once
// The reader interface's view of a Beryl book: a viewer over the view's own
// open copy of the book, its current, next and previous screens as pages,
// listeners told around every move, and a footnote view that can be shown
// on top of it. BerylViewBase holds what the Beryl views share.

#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/IView.h"
#include "bookengine/reader/ViewSettings.h"
#include "bookengine/reader/ViewShell.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BinXML {
class FileStream;
}
namespace BylReader {
class BYLBook;
class Book;
class Viewer;
} // namespace BylReader

class BerylPage;

class BerylViewBase : public ShelledView {
public:
    // The most screens a step back, a link walk or a footnote walk takes
    // before it gives up.
    static constexpr int32_t kMaxSteps = 256;

    explicit BerylViewBase(IDocument* document);
    ~BerylViewBase() override;
    BerylViewBase(const BerylViewBase&) = delete;
    BerylViewBase& operator=(const BerylViewBase&) = delete;

    IViewSettings* settings() override { return &m_settings; }
    void addPageListener(IPageListener* listener) override;
    void addMoveListener(IMoveListener* listener) override;
    void removePageListener(IPageListener* listener) override;
    void removeMoveListener(IMoveListener* listener) override;
    IFormatCapabilities* capabilities() override { return &m_capabilities; }
    IDocument* documentArgument() override { return m_document; }
    ReaderClientCallbacks* clientCallbacks() override { return nullptr; }
    void forgetListeners() override;

    BylReader::Viewer* viewer() const { return m_viewer.get(); }
    float bookFontSize() const { return m_bookFontSize; }

    // The float value of the book's "fontSize" metadata (0 when absent).
    static float readBookFontSize(BylReader::BYLBook& book);
    // Whether any of the 18 settings differs from the view's copy.
    bool settingsDiffer(IViewSettings& other);

protected:
    // Shares the book and makes the viewer on it, set up from the settings,
    // with the default style rules and unlimited padding. false when the
    // settings could not be applied.
    bool startViewer(const std::shared_ptr<BylReader::BYLBook>& book, IViewSettings& settings);
    enum class SettingsChange { Refused, Unchanged, Applied };
    // Refused for null or invalid settings or without a viewer; Unchanged
    // when they equal the view's copy; else applied to the viewer.
    SettingsChange takeSettings(IViewSettings* settings);
    // Copies the settings and sets the viewer up from them: render mode,
    // font size, spacing, colours, window, columns and gap. false when the
    // viewer raised an exception (the copied settings stay).
    bool applyToViewer(IViewSettings& settings);
    // Told from a copy of the list; a listener removed meanwhile is skipped.
    void tellPageListeners();
    // Slot of IMoveListener: 0..5.
    void tellMoveListeners(int slot);

    IDocument* m_document;
    ViewSettings m_settings;
    std::vector<IPageListener*> m_pageListeners;
    std::vector<IMoveListener*> m_moveListeners;
    float m_bookFontSize = 1.0f;
    std::unique_ptr<BylReader::Viewer> m_viewer;
    FormatCapabilities m_capabilities{false};
    // The open book, shared with the footnote and item views handed out, so
    // that the last of them to go closes it. Released after everything of
    // the derived view.
    std::shared_ptr<BylReader::BYLBook> m_sharedBook;
};

class BerylView : public BerylViewBase {
public:
    // Sets the page-image reader's log level to 0.
    explicit BerylView(IDocument* document);
    ~BerylView() override;

    // false when the path or settings are refused, the book does not open
    // or the viewer cannot be set up; the book is then closed again.
    bool open(const char16_t* path, IViewSettings* settings);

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
    IView* openFootnoteView(int64_t footnoteId) override;
    IView* openViewAt(int64_t itemId) override;

    IView* child() const { return m_child; }
    BylReader::BYLBook* book() const { return m_book; }
    const std::shared_ptr<BylReader::BYLBook>& sharedBook() const { return m_sharedBook; }
    int64_t bookLength() const { return m_bookLength; }
    BerylPage* shownPage() const { return m_shownPage.get(); }

private:
    class RefreshListener;

    // Runs a move with notification: move listeners (slots 4 and 5), the
    // child closed and the page listeners told on success.
    template <class Move> bool withNotification(Move move);
    // Refused beyond the book or for a negative high word.
    bool goToPositionValue(int64_t position);
    bool stepBack();
    // One page forward or back (slots 19 and 21), the child paged first.
    bool move(bool forward);
    // Lays the screen after (before) the shown one into page, the viewer
    // returned to its position; true when page holds a screen.
    bool fillNeighbour(BerylPage& page, bool forward);
    void refresh();
    void deleteChild();
    // Link targets (slots 22 and 24); position is p.
    bool followTarget(IPageState* link, int64_t position, bool withPosition);

    uint8_t m_active = 0;
    std::unique_ptr<BerylPage> m_shownPage;
    std::unique_ptr<BerylPage> m_precedingPage;
    std::unique_ptr<BerylPage> m_followingPage;
    BylReader::BYLBook* m_book = nullptr;
    int64_t m_bookLength = 0;
    IView* m_child = nullptr;
    std::unique_ptr<RefreshListener> m_refresh;
};
