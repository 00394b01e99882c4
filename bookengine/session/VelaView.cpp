// The view of a VELA document.
#include "bookengine/session/VelaView.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/Page.h"
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/session/VelaPage.h"

#include <algorithm>
#include <limits>
#include <new>

// ---- the paint callback ----

void ViewPaintCallback::paint() {
    // A scrolled block of a page asks from inside the embedder's call of
    // it, which no shell surrounds: a listener that lets the view go then
    // leaves it standing until the listeners are told (the block touches
    // nothing after asking).
    DispatchScope scope;
    // The request goes to the page listeners, not to the screen. The view adds itself to that list
    // at the end of open, so a listener added after that hears of the change once the current page
    // is rebuilt.
    if (m_view)
        m_view->tellPageListeners();
}

// ---- the view ----

namespace {

// Red goes in the lowest byte, then green, then blue, the order of a Windows COLORREF: red 0x12,
// green 0x34 and blue 0x56 give 0x00563412.
uint32_t colourValue(IColor& colour) {
    return static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
           static_cast<uint32_t>(colour.blue()) << 16;
}

bool sameColour(IColor& a, IColor& b) {
    return Color::equals(a, b);
}

// Null counts as the empty text, so a family never set and one set to nothing compare as equal.
// The lengths are compared first, which keeps the character comparison inside both texts.
bool sameText(const char16_t* a, const char16_t* b) {
    a = a ? a : u"";
    b = b ? b : u"";
    const size_t n = std::char_traits<char16_t>::length(a);
    return n == std::char_traits<char16_t>::length(b) &&
           std::char_traits<char16_t>::compare(a, b, n) == 0;
}

// The view and the layout number their modes differently, so a view mode must pass through here
// before it reaches setViewMode. Any value but 0, 1 and 2, a negative one included, becomes 4 and
// is not refused.
int32_t layoutModeOf(int32_t mode) {
    switch (mode) {
    case 0:
        return 2;
    case 1:
        return 3;
    case 2:
        return 1;
    default:
        return 4;
    }
}

// The layout's whole font size: the size clamped to the bounds first, so
// that no size (infinite or no number) reaches the integer conversion.
int32_t wholeFontSize(float size, int32_t minimum, int32_t maximum) {
    double v = size;
    // Written as a negated test because a NaN fails every comparison: !(NaN >= minimum) is true,
    // so it becomes the minimum, where v < minimum would let it through to the cast.
    if (!(v >= minimum))
        v = minimum;
    if (v > maximum)
        v = maximum;
    // Adding 0.5 rounds to the nearest whole size, so 11.5 within 8 to 20 gives 12. std::clamp
    // needs its low bound not above its high one, hence the inner max: with minimum 10 and maximum
    // 6 the value falls to 6 above and is raised to 10 here.
    return std::clamp(static_cast<int32_t>(v + 0.5), minimum, std::max(minimum, maximum));
}

} // namespace

VelaView::VelaView(IDocument* document) : m_document(document) {}

VelaView::~VelaView() {
    m_clientCallbacks.reset(); // before the session goes
    // The session is reached through m_app, so it has to be closed while the application still
    // stands.
    if (PrimaryReadingSession* s = session())
        s->close();
    // With the list empty, a paint request made while the pages are being destroyed reaches no
    // listener, this view among them. The pages go before m_app and m_paint because they were
    // given pointers to the session and to the paint callback.
    m_pageListeners.clear();
    m_current.reset();
    m_previous.reset();
    m_next.reset();
    m_app.reset();
    m_paint.reset();
    m_pageListeners.clear();
    m_moveListeners.clear();
}

PrimaryReadingSession* VelaView::session() const {
    // Null before open and after an open that dropped the application, so callers test the result.
    return m_app ? m_app->mainSession() : nullptr;
}

ReaderSettings* VelaView::readerSettings() const {
    return m_app && m_app->mainWindow() ? m_app->mainWindow()->settings() : nullptr;
}

bool VelaView::open(const char16_t* path, IViewSettings* settings, int32_t argument) {
    // Refused arguments leave the view untouched: nothing is stored or created, and the view does
    // not join its own page listeners.
    if (!path || !settings || !isValidViewSettings(*settings))
        return false;
    m_settings.assign(*settings);
    bool ok = [&] {
        m_paint.reset(new (std::nothrow) ViewPaintCallback(this));
        m_app.reset(new (std::nothrow) ReaderApp());
        if (!m_paint || !m_app)
            return false;
        auto fail = [&] {
            // Without the application session() gives null, so later navigation calls are refused.
            // Dropping it here is possible because no page has yet been given the session pointer.
            m_app.reset();
            return false;
        };
        // The host object is made only once the application stands, which
        // takes it over (a null one fails).
        if (createReaderApp(m_app.get()) ||
            openBookInApp(m_app.get(), new (std::nothrow) SessionHostObject()))
            return fail();
        PrimaryReadingSession* s = session();
        if (!s || !s->start(1))
            return fail();
        // The view's size and settings, written over what the setup loaded.
        if (!setLayoutViewSize(m_settings.width(), m_settings.height(), s->layout(), 0, s))
            return fail();
        m_app->mainWindow()->setRect(Rect{0, 0, m_settings.width(), m_settings.height()});
        // The view's copy was assigned above, so it serves here as both the new and the old
        // settings. A comparison would find no difference, and it is the true for all that gets
        // each value written.
        pushSettings(m_settings, true);
        s->refreshView();
        // The session takes the path in URL-escaped form, so the escaping has to succeed before
        // the book is opened.
        WideString escaped(path);
        if (!escaped.urlEscape(true, true) || !s->openEscapedPath(escaped))
            return fail();
        s->startUp();
        m_current.reset(new (std::nothrow) VelaPage(s, kCurrentPage, m_paint.get()));
        m_previous.reset(new (std::nothrow) VelaPage(s, kPreviousPage, m_paint.get()));
        m_next.reset(new (std::nothrow) VelaPage(s, kNextPage, m_paint.get()));
        // The application is kept on this failure, since a page that was made holds its session.
        // The destructor takes them down in the right order.
        if (!m_current || !m_previous || !m_next)
            return false;
        // Only the page shown is built now. The neighbours are built when nextPage or previousPage
        // asks for them.
        rebuildPage(m_current.get());
        m_clientCallbacks.reset(newReaderClientCallbacks(this, s, argument));
        return true;
    }();
    // Reached whether or not the steps above succeeded, so pageChanged can be called on a view
    // without pages; rebuildPage passes over a null one.
    addPageListener(this);
    return ok;
}

void VelaView::rebuildPage(VelaPage* page) {
    if (page)
        page->rebuild();
}

// Compares the new settings with m_settings, so the caller must assign m_settings after this call
// and not before it, or no difference would be found. Returns false also when there are no reader
// settings to write to.
bool VelaView::pushSettings(IViewSettings& next, bool all) {
    ReaderSettings* rs = readerSettings();
    PrimaryReadingSession* s = session();
    if (!rs)
        return false;
    ViewSettings& old = m_settings;
    bool changed = all;
    if (all || next.mode() != old.mode()) {
        rs->setViewMode(layoutModeOf(next.mode()));
        changed = true;
    }
    if (all || next.fontSize() != old.fontSize()) {
        const int32_t size = wholeFontSize(next.fontSize(), rs->fontSizeMin(), rs->fontSizeMax());
        rs->setClampedFontSize(size);
        changed = true;
    }
    if (all || !sameColour(next.firstColor(), old.firstColor())) {
        rs->setTextColour(colourValue(next.firstColor()));
        changed = true;
    }
    if (all || !sameColour(next.secondColor(), old.secondColor())) {
        rs->setBackgroundColour(colourValue(next.secondColor()));
        changed = true;
    }
    if (all || !sameColour(next.thirdColor(), old.thirdColor())) {
        rs->setLinkColour(colourValue(next.thirdColor()));
        changed = true;
    }
    // Each value the view changed (all of them with all), the others as
    // the settings hold them.
    const auto pick = [&](int32_t value, int32_t before, int32_t held) {
        // An unchanged value is replaced by what the reader settings hold, not by the view's copy,
        // so a setter taking two values does not overwrite the other one. With the horizontal
        // margin going from 10 to 20, the vertical one unchanged at 5 and the settings holding 7
        // for it, setMargins gets 20 and 7.
        if (!all && value == before)
            return held;
        changed = true;
        return value;
    };
    rs->setMargins(pick(next.horizontalMargin(), old.horizontalMargin(), rs->horizontalMargin()),
                   pick(next.verticalMargin(), old.verticalMargin(), rs->verticalMargin()));
    // Negative values count as 0 on both sides of the comparison, so going from -1 to -5 is no
    // change and the held value stays. The A and B pairs below follow the same rule.
    rs->setLayoutValue(
        pick(std::max(next.layoutValue0(), 0), std::max(old.layoutValue0(), 0), rs->layoutValue()));
    rs->setColumnCount(pick(next.columnCount(), old.columnCount(), rs->columnCount()));
    rs->setColumnGap(pick(next.columnGap(), old.columnGap(), rs->columnGap()));
    rs->setPairA(
        pick(std::max(next.layoutValueA1(), 0), std::max(old.layoutValueA1(), 0), rs->pairA(0)),
        pick(std::max(next.layoutValueA2(), 0), std::max(old.layoutValueA2(), 0), rs->pairA(1)));
    rs->setPairB(
        pick(std::max(next.layoutValueB1(), 0), std::max(old.layoutValueB1(), 0), rs->pairB(0)),
        pick(std::max(next.layoutValueB2(), 0), std::max(old.layoutValueB2(), 0), rs->pairB(1)));
    if (all) {
        rs->setProgressBar(0);
        rs->setAnnotationsOn(0);
    }
    // Font families: kind 3 is the reading font, kind 2 the second one; an
    // empty name keeps the family the layout has.
    ReaderHost* host = m_app->mainWindow() ? m_app->mainWindow()->host() : nullptr;
    auto family = [&](const char16_t* name, const char16_t* before, uint32_t face,
                      WideString& remembered) {
        // The family in force is remembered first, so the member still tells the truth when the
        // name is skipped or the host refuses it. It takes the new name only after setFaceName
        // succeeds.
        if (host) {
            const char16_t* current = host->faceName(face);
            remembered = WideString(current ? current : u"");
        }
        if (!name || !*name || (!all && sameText(name, before)))
            return;
        changed = true;
        const EncodedString encoded(name);
        if (host && host->setFaceName(face, encoded))
            remembered = WideString(name);
        // Only the reading font is also written to the reader settings, and this does not depend
        // on whether the host took the name.
        if (face == 3)
            rs->applyFontName(encoded);
    };
    family(next.fontName(), old.fontName(), 3, m_fontName);
    family(next.secondFontName(), old.secondFontName(), 2, m_secondFontName);
    // Skipped with all, because open sets the layout size and the window rectangle itself before
    // it pushes the settings.
    if (!all && (next.width() != old.width() || next.height() != old.height())) {
        if (s)
            resizeLayoutView(next.width(), next.height(), s->layout(), s);
        if (m_app->mainWindow())
            m_app->mainWindow()->setRect(Rect{0, 0, next.width(), next.height()});
        changed = true;
    }
    return changed;
}

bool VelaView::applySettings(IViewSettings* settings) {
    if (!settings || !isValidViewSettings(*settings))
        return false;
    // settings() hands out this very object. Compared with itself it could show no difference, so
    // there is nothing to push.
    if (settings == &m_settings)
        return true;
    // The push needs the old values in m_settings to find what changed, so the copy is updated
    // only afterwards.
    const bool changed = pushSettings(*settings, false);
    m_settings.assign(*settings);
    if (changed) {
        if (PrimaryReadingSession* s = session())
            s->refreshView();
        // Told after refreshView, so that pages rebuilt by the listeners are built from the
        // refreshed view. Settings equal to the old ones cause neither a refresh nor a call.
        tellPageListeners();
    }
    return true;
}

IPage* VelaView::currentPage() {
    return m_current.get();
}

bool VelaView::hasNextPage() {
    // m_active starts at 0, so there are no neighbour pages until setNeighbourPagesEnabled turns
    // them on. canGoForward and goForward do not depend on it.
    return m_active && canGoForward();
}

IPage* VelaView::nextPage() {
    if (!hasNextPage() || !m_next)
        return nullptr;
    // The same page object is rebuilt and returned at each call, so a pointer from an earlier call
    // shows the new content. The view keeps ownership.
    m_next->rebuild();
    return m_next.get();
}

bool VelaView::hasPreviousPage() {
    return m_active && canGoBack();
}

IPage* VelaView::previousPage() {
    if (!hasPreviousPage() || !m_previous)
        return nullptr;
    m_previous->rebuild();
    return m_previous.get();
}

bool VelaView::canGoForward() {
    PrimaryReadingSession* s = session();
    // Asks whether the session would take the command without performing it.
    return s && s->navigation().acceptsCommand(ReaderCommand::kNextScreen);
}

bool VelaView::canGoBack() {
    PrimaryReadingSession* s = session();
    return s && s->navigation().acceptsCommand(ReaderCommand::kPreviousScreen);
}

void VelaView::tellPageListeners() {
    m_pageListeners.tell([](IPageListener* l) { l->pageChanged(); });
}

bool VelaView::stepMove(MoveKind kind) {
    const bool forward = kind == MoveKind::Forward;
    // A step that cannot be made ends here before any listener is told, unlike otherMove, which
    // tells beforeMove first.
    if (!(forward ? canGoForward() : canGoBack()))
        return false;
    m_moveListeners.tell([forward](IMoveListener* l) {
        if (forward)
            l->beforeForward();
        else
            l->beforeBack();
    });
    // The session is looked up again because the listeners have run since the test above.
    if (PrimaryReadingSession* s = session())
        s->navigation().performCommand(forward ? ReaderCommand::kNextScreen
                                               : ReaderCommand::kPreviousScreen);
    tellPageListeners();
    m_moveListeners.tell([forward](IMoveListener* l) {
        if (forward)
            l->afterForward();
        else
            l->afterBack();
    });
    return true;
}

bool VelaView::goForward() {
    return stepMove(MoveKind::Forward);
}

bool VelaView::goBack() {
    return stepMove(MoveKind::Back);
}

template <class Move> bool VelaView::otherMove(Move move) {
    // Told before it is known whether the move will succeed. When it fails, neither the page
    // listeners nor afterMove follow, so a listener must not count on one afterMove for each
    // beforeMove.
    m_moveListeners.tell([](IMoveListener* l) { l->beforeMove(); });
    // The session is tested before move() is called, which lets the lambdas passed in use
    // session() without a null test of their own.
    if (!session() || !move())
        return false;
    tellPageListeners();
    m_moveListeners.tell([](IMoveListener* l) { l->afterMove(); });
    return true;
}

bool VelaView::goToCover() {
    return otherMove([this] { return hasCover() && session()->gotoCover(); });
}

bool VelaView::goToFirstTextPage() {
    return otherMove([this] { return session()->gotoFirstTextPage(); });
}

bool VelaView::goToTocPage() {
    return otherMove([this] { return hasTocPage() && session()->gotoToc(); });
}

bool VelaView::goToBeginning() {
    return otherMove([this] { return session()->gotoBeginning(); });
}

bool VelaView::showPosition(int64_t position) {
    PrimaryReadingSession* s = session();
    // The range is checked in 64 bits before the narrowing cast, so a large position is refused
    // and does not wrap. No listeners are told here; the callers wrap this in otherMove.
    if (!s || position < 0 || position > std::numeric_limits<int32_t>::max())
        return false;
    return s->gotoTextPosition(static_cast<int32_t>(position));
}

bool VelaView::goToPageNumber(int64_t pageNumber) {
    return otherMove([this, pageNumber] {
        // Page 1 is position 0 and page 3 is position 300. The last page number that showPosition
        // accepts is 14316558, at position 2147483550; the next one would pass the 32-bit limit.
        if (pageNumber < 1 || pageNumber > static_cast<int64_t>(0xFFFFFFFFu))
            return false;
        // In 64 bits; a position past the session's 32 bits is refused.
        return showPosition((pageNumber - 1) * kPositionsPerPage);
    });
}

bool VelaView::hasCover() {
    PrimaryReadingSession* s = session();
    return s && s->hasCover();
}

bool VelaView::hasTocPage() {
    PrimaryReadingSession* s = session();
    // Only whether the reference exists matters here, and the location found is dropped.
    BookLocation location;
    return s && s->findGuideReference(u"toc", &location);
}

bool VelaView::follow(IPageState* link) {
    if (!link)
        return false;
    BookPosition position = link->position();
    if (!position.isValid()) {
        // A state without its position: the session's view state.
        IByteData* data = link->data();
        if (!data || data->size() < 4 || !data->data())
            return false;
        // The first four bytes are a big-endian number: 00 00 01 2C gives 300. Going through
        // uint32_t keeps a first byte of 0x80 or more from making the value negative, and
        // showPosition then refuses it as too large.
        const uint8_t* b = data->data();
        position = BookPosition(static_cast<int64_t>(static_cast<uint32_t>(b[0]) << 24 |
                                                     static_cast<uint32_t>(b[1]) << 16 |
                                                     static_cast<uint32_t>(b[2]) << 8 | b[3]));
    }
    return showPosition(position.value());
}

bool VelaView::goToPositionWithLink(const BookPosition& position, IPageState* link) {
    return otherMove([&] {
        // A position before the link's own, or no link at all, is shown directly. Otherwise the
        // link is followed first and then the position, and both must succeed: with a link at 500,
        // position 300 is shown at once, while 700 is reached by way of 500.
        if (!link || position < link->position())
            return showPosition(position.value());
        return follow(link) && showPosition(position.value());
    });
}

bool VelaView::goToPosition(const BookPosition& position) {
    return otherMove([&] { return showPosition(position.value()); });
}

bool VelaView::followLink(IPageState* link) {
    return otherMove([&] { return follow(link); });
}

void VelaView::addPageListener(IPageListener* listener) {
    if (listener)
        m_pageListeners.append(listener);
}

void VelaView::addMoveListener(IMoveListener* listener) {
    if (listener)
        m_moveListeners.append(listener);
}

void VelaView::removePageListener(IPageListener* listener) {
    m_pageListeners.removeFirst(listener);
}

void VelaView::removeMoveListener(IMoveListener* listener) {
    m_moveListeners.removeFirst(listener);
}

void VelaView::forgetListeners() {
    // From here on a page change no longer reaches pageChanged, so the current page is not rebuilt
    // until the view is added again.
    m_pageListeners.clear();
    m_moveListeners.clear();
}

void VelaView::pageChanged() {
    // The neighbours are left alone, as they are rebuilt each time they are asked for.
    rebuildPage(m_current.get());
}
