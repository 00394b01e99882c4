/*
 * Shows an open book as a run of screens and turns each move into listener calls. The base class
 * keeps the listeners and copies the view settings into a Viewer; BerylView adds the shown page,
 * its two neighbours and an optional footnote view, m_child, which takes over paging while it is
 * set. A successful move goes from the "before" call through the Viewer to the page listeners,
 * where the view's own listener reloads the shown page, and ends with the "after" call. The book
 * is shared with the footnote and item views opened from here, so it closes with its last holder.
 */
#include "bookengine/session/BerylView.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylRenderSettings.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/BylViewer.h"
#include "bookengine/session/BerylBookType.h"
#include "bookengine/session/BerylPage.h"
#include "bookengine/session/BerylSnapshot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>

using BylReader::Viewer;

namespace {
bool sameColor(IColor& a, IColor& b) {
    return Color::equals(a, b);
}

// A null name counts as an empty one, so null against "" is no difference.
bool sameText(const char16_t* a, const char16_t* b) {
    if (!a)
        a = u"";
    if (!b)
        b = u"";
    return wideTextEquals(-1, a, b);
}

// Keeps the low 32 bits without sign: 0x100000005 becomes 5, and -1 becomes 4294967295.
int64_t lowWord(int64_t value) {
    return static_cast<int64_t>(static_cast<uint32_t>(value));
}
} // namespace

// ---- BerylViewBase

BerylViewBase::BerylViewBase(IDocument* document) : m_document(document) {}

BerylViewBase::~BerylViewBase() = default;

void BerylViewBase::addPageListener(IPageListener* listener) {
    // The list holds plain pointers and does not own them. A listener added twice is called twice,
    // and each removal takes out one entry.
    m_pageListeners.push_back(listener);
}

void BerylViewBase::addMoveListener(IMoveListener* listener) {
    m_moveListeners.push_back(listener);
}

namespace {
// Fills the gap with the last entry, so removal does not keep the order of the others: taking A
// out of A, B, C leaves C, B. An unknown item changes nothing.
template <class T> void removeSwapLast(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
}
} // namespace

void BerylViewBase::removePageListener(IPageListener* listener) {
    removeSwapLast(m_pageListeners, listener);
}

void BerylViewBase::removeMoveListener(IMoveListener* listener) {
    removeSwapLast(m_moveListeners, listener);
}

void BerylViewBase::forgetListeners() {
    m_pageListeners.clear();
    m_moveListeners.clear();
}

void BerylViewBase::tellPageListeners() {
    // Walks a copy because a listener may add or remove listeners during its call. The lookup in
    // the live list skips those removed meanwhile, whose objects may be gone; those added
    // meanwhile wait for the next round.
    const std::vector<IPageListener*> copy = m_pageListeners;
    for (IPageListener* l : copy)
        if (std::find(m_pageListeners.begin(), m_pageListeners.end(), l) != m_pageListeners.end())
            l->pageChanged();
}

// Slots come in pairs, the even one before a move and the odd one after it: 0 and 1 forward, 2 and
// 3 back, 4 and 5 for a jump. The list is copied for the same reason as in tellPageListeners().
void BerylViewBase::tellMoveListeners(int slot) {
    const std::vector<IMoveListener*> copy = m_moveListeners;
    for (IMoveListener* l : copy) {
        if (std::find(m_moveListeners.begin(), m_moveListeners.end(), l) == m_moveListeners.end())
            continue;
        switch (slot) {
        case 0:
            l->beforeForward();
            break;
        case 1:
            l->afterForward();
            break;
        case 2:
            l->beforeBack();
            break;
        case 3:
            l->afterBack();
            break;
        case 4:
            l->beforeMove();
            break;
        default:
            l->afterMove();
            break;
        }
    }
}

// Reads the leading number of the text, so "12pt" gives 12. Missing or non-numeric text gives 0,
// which applyToViewer() takes as a sign to leave the viewer's font size alone.
float BerylViewBase::readBookFontSize(BylReader::BYLBook& book) {
    const std::string text = book.metadata("fontSize");
    if (text.empty())
        return 0.0f;
    return std::strtof(text.c_str(), nullptr);
}

bool BerylViewBase::settingsDiffer(IViewSettings& o) {
    ViewSettings& s = m_settings;
    const float a = s.fontSize(), b = o.fontSize();
    // NaN never equals itself, so two NaN sizes are counted as the same here; otherwise such
    // settings would look changed at every comparison.
    const bool sameFont = a == b || (std::isnan(a) && std::isnan(b));
    return s.mode() != o.mode() || s.horizontalMargin() != o.horizontalMargin() ||
           s.verticalMargin() != o.verticalMargin() || s.layoutValue0() != o.layoutValue0() ||
           !sameFont || !sameText(s.fontName(), o.fontName()) ||
           !sameText(s.secondFontName(), o.secondFontName()) ||
           !sameColor(s.firstColor(), o.firstColor()) ||
           !sameColor(s.secondColor(), o.secondColor()) ||
           !sameColor(s.thirdColor(), o.thirdColor()) || s.width() != o.width() ||
           s.height() != o.height() || s.columnCount() != o.columnCount() ||
           s.columnGap() != o.columnGap() || s.layoutValueA1() != o.layoutValueA1() ||
           s.layoutValueA2() != o.layoutValueA2() || s.layoutValueB1() != o.layoutValueB1() ||
           s.layoutValueB2() != o.layoutValueB2();
}

// The order matters: applyToViewer() needs both the viewer and the book's font size, so they are
// set first. The viewer gets a bare pointer to the book, and m_sharedBook is what keeps that book
// alive.
bool BerylViewBase::startViewer(const std::shared_ptr<BylReader::BYLBook>& book,
                                IViewSettings& settings) {
    m_sharedBook = book;
    m_bookFontSize = readBookFontSize(*book);
    m_viewer.reset(new Viewer(book.get()));
    if (!applyToViewer(settings))
        return false;
    m_viewer->setStyles(BylReader::defaultStylesheet());
    m_viewer->renderSettings().limitPadding = false;
    return true;
}

// Refuses bad settings before anything is touched. Unchanged is reported apart from Applied, so
// that a caller can tell when the layout has been set anew.
BerylViewBase::SettingsChange BerylViewBase::takeSettings(IViewSettings* settings) {
    if (!settings || !m_viewer || !isValidViewSettings(*settings))
        return SettingsChange::Refused;
    if (!settingsDiffer(*settings))
        return SettingsChange::Unchanged;
    return applyToViewer(*settings) ? SettingsChange::Applied : SettingsChange::Refused;
}

// Copies the source into m_settings first and reads everything from that copy. It returns false
// without a viewer or when a viewer call throws.
bool BerylViewBase::applyToViewer(IViewSettings& source) {
    m_settings.assign(source);
    Viewer* v = m_viewer.get();
    if (!v)
        return false;
    try {
        // Cached screens and back positions belong to the old layout, so both are dropped before
        // the new values go in.
        v->clearCache();
        v->clearBackHistory();
        v->renderSettings().setMode(BylReader::RenderSettings::modeForViewMode(m_settings.mode()));
        int32_t size = 0;
        if (m_bookFontSize != 0.0f &&
            Viewer::viewerFontSize(m_bookFontSize, m_settings.fontSize(), size) &&
            size != v->effectiveFontSize())
            v->setFontSize(size);
        const int32_t spacing = std::clamp(m_settings.layoutValue0(), 0, 200);
        if (spacing != v->spacing())
            v->setSpacing(spacing);
        IColor& first = m_settings.firstColor();
        IColor& second = m_settings.secondColor();
        IColor& third = m_settings.thirdColor();
        // The numbering is shifted on purpose of the call: the second colour of the settings is
        // the viewer's background, and the first one is the viewer's second colour.
        v->setBackgroundColour(second.red(), second.green(), second.blue());
        v->setSecondColour(first.red(), first.green(), first.blue());
        v->setThirdColour(third.red(), third.green(), third.blue());
        // Margins are taken off on both sides, in 64 bits so that large values cannot overflow. A
        // width of 600 with a margin of 40 leaves 520; a width of 60 would leave -20 and is raised
        // to 0.
        const int64_t w = int64_t{m_settings.width()} - 2 * int64_t{m_settings.horizontalMargin()};
        const int64_t h = int64_t{m_settings.height()} - 2 * int64_t{m_settings.verticalMargin()};
        v->setWindowSize(static_cast<int32_t>(std::clamp<int64_t>(w, 0, INT32_MAX)),
                         static_cast<int32_t>(std::clamp<int64_t>(h, 0, INT32_MAX)));
        v->setColumnCount(m_settings.columnCount());
        const int64_t units = v->book() ? v->book()->unitsPerInch() : 1440;
        // Read after setFontSize() above, since the gap is scaled by the size now in force. The
        // lower bound of 1 keeps the division below from dividing by zero. With 1440 units per
        // inch, a column gap of 20 and a font size of 12, the gap is 1440 * 20 / 12 = 2400.
        const int64_t font = std::max(v->effectiveFontSize(), 1);
        v->setGap(static_cast<int32_t>(
            std::clamp<int64_t>(units * m_settings.columnGap() / font, INT32_MIN, INT32_MAX)));
        return true;
    } catch (const std::exception& e) {
        BylReader::log(BylReader::LogKind::Error, "Applying settings: ", e.what());
        return false;
    }
}

// ---- BerylView

class BerylView::RefreshListener : public IPageListener {
public:
    explicit RefreshListener(BerylView* view) : m_view(view) {}
    void pageChanged() override { m_view->refresh(); }

private:
    BerylView* m_view;
};

BerylView::BerylView(IDocument* document) : BerylViewBase(document) {
    BylReader::setLogLevel(0);
}

BerylView::~BerylView() {
    // The footnote view goes first, then the pages, which were given bare pointers to m_settings
    // and the book, then the viewer, which has a bare pointer to the book too. The shared book is
    // released last.
    deleteChild();
    m_shownPage.reset();
    m_precedingPage.reset();
    m_followingPage.reset();
    m_viewer.reset();
    // The book closes here unless a view handed out still shows it.
    m_book = nullptr;
    m_sharedBook.reset();
}

bool BerylView::open(const char16_t* path, IViewSettings* settings) {
    if (!path || !settings || !isValidViewSettings(*settings))
        return false;
    BylReader::BYLBook* opened = nullptr;
    BinXML::FileStream* stream = nullptr;
    if (openBerylBook(path, &opened, &stream) != 0)
        return false;
    // From here the shared pointer owns both the book and its stream, and its deleter closes them
    // together, whichever view lets go last. The lambda is mutable because closeBerylBook() takes
    // the address of the captured stream.
    m_sharedBook.reset(
        opened, [stream](BylReader::BYLBook* book) mutable { closeBerylBook(&stream, &book); });
    m_book = opened;
    try {
        const std::string length = m_book->metadata("bookLength");
        // strtoll sets errno only on failure, so an older error has to be cleared first. Empty
        // text needs its own test below, as it would parse to 0 with end at the terminator. "5000"
        // is taken as 5000, while "5000x" leaves end on the x and falls back to the book's own
        // length.
        errno = 0;
        char* end = nullptr;
        const long long stated = std::strtoll(length.c_str(), &end, 10);
        // A book that states no length (or no number) ends where its last page does.
        if (length.empty() || errno != 0 || !end || *end != '\0')
            m_bookLength = m_book->bookLength();
        else
            m_bookLength = stated;
        if (!startViewer(m_sharedBook, *settings))
            throw std::runtime_error("settings");
        // Thrown only to reach the handler below, so that a refused setting is cleaned up like any
        // other failure.
        m_viewer->setKeepHistory(true);
        m_viewer->goToFirstTextPage();
        m_shownPage.reset(new BerylPage(&m_settings, m_book, nullptr, 0));
        m_precedingPage.reset(new BerylPage(&m_settings, m_book, nullptr, 0));
        m_followingPage.reset(new BerylPage(&m_settings, m_book, nullptr, 0));
        m_shownPage->setScreen(m_viewer->screenAt(m_viewer->currentPage(), m_viewer->currentId()));
        m_refresh.reset(new RefreshListener(this));
        // openView() hands the view out only after open() has returned, so this listener is first
        // in the list and the shown page is already up to date when later listeners ask for it.
        addPageListener(m_refresh.get());
        return true;
    } catch (const std::exception& e) {
        BylReader::log(BylReader::LogKind::Error, "Opening the view: ", e.what());
        m_shownPage.reset();
        m_precedingPage.reset();
        m_followingPage.reset();
        m_viewer.reset();
        m_book = nullptr;
        m_sharedBook.reset();
        return false;
    }
}

// The member is cleared before the delete, so nothing called during the destruction can reach the
// dying view through m_child.
void BerylView::deleteChild() {
    IView* old = m_child;
    m_child = nullptr;
    delete old;
}

// Loads the viewer's present position into the shown page; if that throws, the page is left
// without a screen. The neighbours are emptied because they belonged to the former position, and
// fillNeighbour() loads them again on demand.
void BerylView::refresh() {
    if (!m_viewer || !m_shownPage)
        return;
    try {
        m_shownPage->setScreen(m_viewer->screenAt(m_viewer->currentPage(), m_viewer->currentId()));
    } catch (const std::exception&) {
        m_shownPage->setScreen(nullptr);
    }
    m_followingPage->setScreen(nullptr);
    m_precedingPage->setScreen(nullptr);
}

IPage* BerylView::currentPage() {
    if (m_child)
        return m_child->currentPage();
    return m_shownPage.get();
}

// Finds a neighbour by really moving the viewer, taking the screen there and going back to the
// remembered position. A page that already has a screen is reused until refresh() empties it.
bool BerylView::fillNeighbour(BerylPage& page, bool forward) {
    if (page.screen())
        return true;
    const Viewer::Position remembered = m_viewer->current();
    // History is off during the excursion, so that looking at a neighbour adds no back position;
    // it is switched on again below after success and failure alike.
    m_viewer->setKeepHistory(false);
    bool filled = false;
    try {
        // A failed step back may still have moved the viewer; paging forward
        // that fails stays where it was.
        const bool moved = forward ? m_viewer->nextScreen() : stepBack();
        if (moved) {
            page.setScreen(m_viewer->screenAt(m_viewer->currentPage(), m_viewer->currentId()));
            filled = true;
        }
        if (moved || !forward)
            m_viewer->goToPosition(remembered.page, remembered.id);
    } catch (const std::exception&) {
        page.setScreen(nullptr);
        filled = false;
    }
    m_viewer->setKeepHistory(true);
    return filled && page.screen();
}

bool BerylView::hasNextPage() {
    // A footnote on its last screen still has a next page: the main page below it, which
    // nextPage() returns and goForward() brings up by deleting the footnote view. The previous
    // side works the same way.
    if (m_child)
        return !m_child->canGoForward() ? true : m_child->hasNextPage();
    return canGoForward() && fillNeighbour(*m_followingPage, true);
}

IPage* BerylView::nextPage() {
    if (m_child)
        return m_child->canGoForward() ? m_child->nextPage() : m_shownPage.get();
    if (!canGoForward() || !fillNeighbour(*m_followingPage, true))
        return nullptr;
    return m_followingPage.get();
}

bool BerylView::hasPreviousPage() {
    if (m_child)
        return !m_child->canGoBack() ? true : m_child->hasPreviousPage();
    return canGoBack() && fillNeighbour(*m_precedingPage, false);
}

IPage* BerylView::previousPage() {
    if (m_child)
        return m_child->canGoBack() ? m_child->previousPage() : m_shownPage.get();
    if (!canGoBack() || !fillNeighbour(*m_precedingPage, false))
        return nullptr;
    return m_precedingPage.get();
}

bool BerylView::applySettings(IViewSettings* settings) {
    if (!settings || !m_viewer)
        return false;
    // The footnote view is asked first, so its refusal leaves the main view's settings as they
    // were.
    if (m_child && !m_child->applySettings(settings))
        return false;
    if (!isValidViewSettings(*settings))
        return false;
    if (settingsDiffer(*settings)) {
        if (!applyToViewer(*settings))
            return false;
        tellPageListeners();
    }
    return true;
}

// Before the last page of the book there is more to show without further checks. On the last page
// the screen is laid out to learn where the next one starts: a start equal to the book length is
// the end, and so is a next screen without lines. That screen is fetched through the cache, so the
// viewer does not move.
bool BerylView::canGoForward() {
    if (m_child)
        return true;
    if (!m_viewer || !m_shownPage)
        return false;
    try {
        std::shared_ptr<BylReader::ViewerInternals::ScreenState> screen = m_shownPage->screen();
        if (!screen)
            return false;
        if (screen->contentStart.page >= m_book->pageCount()) {
            screen->reflow();
            const Viewer::Position next = screen->nextPosition();
            if (next.id == m_bookLength)
                return false;
            std::shared_ptr<BylReader::ViewerInternals::ScreenState> after =
                m_viewer->screenCache().get(false, next.page, next.id);
            if (!after || after->screenLines().empty())
                return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool BerylView::goForward() {
    return move(true);
}

bool BerylView::canGoBack() {
    if (m_child)
        return true;
    if (!m_viewer)
        return false;
    try {
        // A remembered back position is enough, even at the very start; otherwise an identifier of
        // 0 means there is nothing before.
        return m_viewer->hasBackPositions() || m_viewer->currentId() >= 1;
    } catch (const std::exception&) {
        return false;
    }
}

// Moves the viewer back until it stands before the start of the shown page. If that page starts at
// 300 and the steps land on 320 and then 240, the first is not early enough and the second ends
// the loop with true. Landing on the same place twice ends it with false. The viewer may have
// moved even then, so a caller that needs the old place must restore it.
bool BerylView::stepBack() {
    const BookPosition s = m_shownPage ? m_shownPage->startPosition() : kNoBookPosition;
    if (!s.isValid() || s.value() <= 0)
        return false;
    Viewer::Position last = m_viewer->current();
    for (int32_t step = 0; step < kMaxSteps; ++step) {
        try {
            m_viewer->previousScreen();
        } catch (const std::exception&) {
        }
        try {
            std::shared_ptr<BylReader::ViewerInternals::ScreenState> screen =
                m_viewer->screenAt(m_viewer->currentPage(), m_viewer->currentId());
            if (screen)
                screen->reflow();
        } catch (const std::exception&) {
        }
        if (m_viewer->currentPage() <= 0 || m_viewer->currentId() < s.value())
            break;
        // Identifiers that go backwards can leave the position where it was.
        if (m_viewer->current().page == last.page && m_viewer->current().id == last.id)
            break;
        last = m_viewer->current();
    }
    // A step that found no earlier screen is no move.
    const int32_t now = m_viewer->currentId();
    return now >= 0 && now < s.value();
}

bool BerylView::goBack() {
    return move(false);
}

// Shared by both directions. A move that is not possible is turned down before any listener hears
// of it; after the "before" call, the page listeners and the "after" call follow only on success.
bool BerylView::move(bool forward) {
    if (!(forward ? canGoForward() : canGoBack()))
        return false;
    tellMoveListeners(forward ? 0 : 2);
    bool ok;
    if (m_child) {
        if (forward ? m_child->canGoForward() : m_child->canGoBack()) {
            ok = forward ? m_child->goForward() : m_child->goBack();
        } else {
            // At the footnote's end (or start) the main page shows again.
            deleteChild();
            ok = true;
        }
    } else if (forward) {
        try {
            ok = m_viewer->nextScreen();
        } catch (const std::exception&) {
            ok = false;
        }
    } else {
        ok = stepBack();
    }
    if (ok) {
        tellPageListeners();
        tellMoveListeners(forward ? 1 : 3);
    }
    return ok;
}

// Runs a jump within the main text. The footnote view is deleted only once the jump has worked,
// and before the page listeners run, so that currentPage() already gives them the main page. An
// exception counts as a failed jump.
template <class Move> bool BerylView::withNotification(Move move) {
    if (!m_viewer)
        return false;
    tellMoveListeners(4);
    bool ok;
    try {
        ok = move();
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) {
        deleteChild();
        tellPageListeners();
        tellMoveListeners(5);
    }
    return ok;
}

bool BerylView::goToPositionValue(int64_t position) {
    // Both ends are allowed, so a position equal to the book length is still accepted.
    if (position < 0 || position > m_bookLength)
        return false;
    try {
        m_viewer->goToId(static_cast<int32_t>(lowWord(position)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool BerylView::goToCover() {
    if (!hasCover())
        return false;
    return withNotification([this] {
        const int32_t page = std::min(m_book->pageForPosition(0), m_book->pageCount());
        m_viewer->goToPosition(page, 0);
        return true;
    });
}

bool BerylView::goToFirstTextPage() {
    return withNotification([this] {
        m_viewer->goToFirstTextPage();
        return true;
    });
}

bool BerylView::goToTocPage() {
    if (!hasTocPage())
        return false;
    return withNotification([this] {
        m_viewer->goToFirstTocPage();
        return true;
    });
}

bool BerylView::goToBeginning() {
    return withNotification([this] { return goToPositionValue(0); });
}

bool BerylView::goToPageNumber(int64_t pageNumber) {
    int64_t position = 0;
    // The number is turned into a position before withNotification(), so a number without one is
    // refused with no listener call.
    if (pageNumber <= 0 || !Viewer::pageNumberPosition(pageNumber, m_bookLength, position))
        return false;
    return withNotification([this, position] { return goToPositionValue(position); });
}

bool BerylView::goToPosition(const BookPosition& position) {
    return withNotification([this, position] { return goToPositionValue(position.value()); });
}

bool BerylView::showFootnote(int64_t footnoteId) {
    if (!m_viewer)
        return false;
    tellMoveListeners(4);
    // The start of the shown page travels in the footnote's page snapshot, where followTarget()
    // can later read it to put the main text back on that page.
    const BookPosition source = m_shownPage ? m_shownPage->startPosition() : kNoBookPosition;
    BerylSnapshotView* view =
        BerylSnapshotView::open(m_document, m_sharedBook, footnoteId, &m_settings, source);
    if (!view)
        return false;
    // The old footnote view is replaced only now that the new one is open; a failed open leaves it
    // showing.
    deleteChild();
    m_child = view;
    tellPageListeners();
    tellMoveListeners(5);
    return true;
}

bool BerylView::hasCover() {
    if (!m_book)
        return false;
    try {
        return !m_book->coverData().empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool BerylView::hasTocPage() {
    if (!m_viewer)
        return false;
    try {
        return m_viewer->hasTocPage();
    } catch (const std::exception&) {
        return false;
    }
}

// Goes to position p with the help of a saved page state. If its data names a footnote, that
// footnote is opened and searched for p; without one, or when p lies before its first page, the
// main text is used. There withPosition makes the link's own position the place to start paging
// from, while without it the viewer goes straight to p.
bool BerylView::followTarget(IPageState* link, int64_t p, bool withPosition) {
    if (!link || !m_viewer)
        return false;
    tellMoveListeners(4);
    bool ok = false;
    bool done = false;
    int64_t footnote = 0;
    if (readSnapshotValue(link->data(), u"footnoteId", &footnote)) {
        // Held by the unique pointer until it becomes m_child, so a view that does not show p is
        // deleted on leaving the block.
        std::unique_ptr<BerylSnapshotView> view(
            BerylSnapshotView::open(m_document, m_sharedBook, footnote, &m_settings,
                                    m_shownPage ? m_shownPage->startPosition() : kNoBookPosition));
        IPage* page = view ? view->currentPage() : nullptr;
        if (page && p >= page->startPosition().value()) {
            BookPosition last = page->startPosition();
            // Pages on until a page ends at or after p. For p = 520 and pages 500-509, 510-519 and
            // 520-529 it goes forward twice and stops at the third. The step limit and the
            // comparison of starts keep it from running forever.
            for (int32_t step = 0; step < kMaxSteps; ++step) {
                page = view->currentPage();
                if (page->endPosition().value() >= p || !view->canGoForward() || !view->goForward())
                    break;
                if (view->currentPage()->startPosition() == last)
                    break; // no progress
                last = view->currentPage()->startPosition();
            }
            page = view->currentPage();
            if (page->startPosition().value() <= p && p <= page->endPosition().value()) {
                deleteChild();
                m_child = view.release();
                int64_t source = 0;
                // Puts the main text, hidden below the footnote, back on the page the footnote was
                // opened from, so that page shows when the footnote closes.
                if (readSnapshotValue(link->data(), u"sourcePagePositionId", &source))
                    goToPositionValue(source);
            }
            ok = true;
            done = true;
        }
    }
    if (!done) {
        try {
            if (!withPosition) {
                ok = goToPositionValue(p);
                if (ok)
                    deleteChild();
            } else {
                const int64_t target = link->position().value();
                if (target >= p) {
                    // Paging only runs forward, so a start at or after p is of no use and p is
                    // taken directly.
                    ok = goToPositionValue(p);
                } else if (p >= 0 && p <= m_bookLength && goToPositionValue(target)) {
                    ok = true;
                    // Paging from the target keeps the screen breaks that follow from it, where a
                    // direct jump could start a screen elsewhere. With target 1000, p 1130 and
                    // screens 1000-1059, 1060-1119 and 1120-1179, two steps reach the third, whose
                    // last identifier is past p.
                    for (int32_t step = 0; step < kMaxSteps; ++step) {
                        const std::vector<BylReader::ScreenLine> lines = m_viewer->currentLines();
                        const int64_t first = lines.empty() ? -1 : lines.front().firstId;
                        const int64_t last = lines.empty() ? -1 : lines.back().lastId;
                        if (first >= p || last >= p)
                            break; // this screen holds the position
                        const bool moved = m_viewer->nextScreen();
                        const std::vector<BylReader::ScreenLine> after = m_viewer->currentLines();
                        const int64_t now = after.empty() ? -1 : after.front().firstId;
                        if (!moved || now == first) {
                            goToPositionValue(p);
                            ok = false;
                            break;
                        }
                    }
                }
                if (ok)
                    deleteChild();
            }
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (ok) {
        tellPageListeners();
        tellMoveListeners(5);
    }
    return ok;
}

bool BerylView::goToPositionWithLink(const BookPosition& position, IPageState* link) {
    return followTarget(link, position.value(), true);
}

bool BerylView::followLink(IPageState* link) {
    return link ? followTarget(link, link->position().value(), false) : false;
}

IView* BerylView::openFootnoteView(int64_t footnoteId) {
    if (!m_book)
        return nullptr;
    // No source position is passed, as this view stands alone and has no main page to return to.
    // It shares the book and so can outlive this view.
    return ViewShell::wrap(BerylSnapshotView::open(m_document, m_sharedBook, footnoteId,
                                                   &m_settings, kNoBookPosition));
}

IView* BerylView::openViewAt(int64_t itemId) {
    if (!m_book)
        return nullptr;
    // The item id packs two numbers, the page in the upper 32 bits and the container in the lower:
    // 0x0000000C00000007 means container 7 on page 12.
    const int32_t container = static_cast<int32_t>(static_cast<uint32_t>(itemId));
    const int32_t page = static_cast<int32_t>(static_cast<uint64_t>(itemId) >> 32);
    return ViewShell::wrap(
        BerylSecondaryView::open(m_document, m_sharedBook, container, page, &m_settings));
}

// The view is wrapped only after a successful open; until then it belongs to this function, which
// deletes it on failure. The second parameter is ignored.
IView* BerylDocument::openView(IViewSettings* settings, int32_t) {
    BerylView* view = new BerylView(this);
    if (!view->open(path(), settings)) {
        delete view;
        return nullptr;
    }
    return ViewShell::wrap(view);
}
