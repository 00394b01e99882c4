/*
 * Builds, configures and takes down the page layout over an open book's text. ensure() gets a
 * tokenizer from the content source, wires the layout to the source, window, host and session,
 * applies the settings and only then opens it; release() detaches it and hands the tokenizer back.
 * The nested page adapter forwards calls to whatever layout the owner holds at that moment and has
 * no null check, so it must be used only while there is one. setAside(), putBack() and letGo()
 * move a layout and its tokenizer as a pair while another book is tried.
 */
#include "bookengine/session/SessionBookLayout.h"

#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/vela/VelaBook.h"

#include <algorithm>
#include <new>
#include <utility>

SessionBookLayout::SessionBookLayout(ReadingSession& session) : m_session(session) {}

SessionBookLayout::~SessionBookLayout() {
    // The layout object is destroyed with the members, after the tokenizer is deleted below, so it
    // has to drop its sources first.
    if (m_layout) {
        m_layout->setListener(nullptr);
        m_layout->releaseSources();
    }
    delete m_bookText;
}

// Defined here because the header only forward-declares the layout class, and destroying the
// unique_ptr needs the complete type. The destructor frees the layout but not the text, so a held
// pair has to end in putBack() or letGo().
SessionBookLayout::SetAside::SetAside() = default;
SessionBookLayout::SetAside::SetAside(SetAside&&) noexcept = default;
SessionBookLayout::SetAside::~SetAside() = default;

BookResource* SessionBookLayout::SourceRecords::openRecord(int32_t n) {
    return source ? source->openRecord(n) : nullptr;
}

const OebUrl* SessionBookLayout::SourceRecords::address() {
    return source ? &source->address() : nullptr;
}

bool SessionBookLayout::SourceRecords::hasBookCover() {
    int32_t index = -1;
    // The leading :: selects the free function; an unqualified call would find this method
    // instead, which takes no arguments.
    return source && ::hasBookCover(source, &index);
}

uint32_t SessionBookLayout::LaidOutPage::currentPosition() {
    return m_layout->currentPosition();
}

int32_t SessionBookLayout::LaidOutPage::currentPageNumber() {
    return m_layout->currentPageNumber();
}

uint32_t SessionBookLayout::LaidOutPage::firstPageStart() {
    return m_layout->firstPageStart();
}

bool SessionBookLayout::LaidOutPage::goToPosition(uint32_t position) {
    return m_layout->goToPosition(position);
}

bool SessionBookLayout::LaidOutPage::goToPageNumber(int32_t n) {
    return m_layout->goToPageNumber(n);
}

bool SessionBookLayout::LaidOutPage::turnPage(uint32_t position, int32_t step) {
    return m_layout->turnPage(position, step, PageStep::kKeepLink);
}

bool SessionBookLayout::LaidOutPage::canMove(int32_t step) {
    return m_layout->canMove(step);
}

bool SessionBookLayout::LaidOutPage::scrollBoxes(int32_t amount) {
    // A box scroll still under way is committed before the new one starts. The amount goes to both
    // axes, and when nothing scrolls the screen is kept as it is.
    m_layout->commitBoxScroll();
    Rect moved;
    if (!m_layout->scrollBoxes(Point{amount, amount}, moved, 0))
        return false;
    m_layout->clearCurrentScreen();
    return true;
}

void SessionBookLayout::LaidOutPage::setAnnotations(AnnotationFile* file) {
    m_layout->setAnnotations(file);
    m_layout->discardLayout(1);
}

void SessionBookLayout::LaidOutPage::layOutScreen() {
    ScreenLayout* screen = nullptr;
    // Lays out only when no screen is held for the current position; the screen pointer itself is
    // not used further.
    if (!m_layout->screenForPosition(PageStep::kSame, m_layout->currentPosition(), &screen))
        m_layout->layoutScreenAt(PageStep::kSame, &screen);
}

uint32_t SessionBookLayout::LaidOutPage::screenEnd(uint32_t start) {
    // The end comes from the record of the screen itself when it is known, else from the start of
    // the following screen. With contentEnd at ~0 and the next record starting at 4200 the result
    // is 4200; with neither it is ~0.
    const PageRecord* record = m_layout->findPageRecord(start, PageStep::kSame);
    if (record && record->contentEnd != ~0u)
        return record->contentEnd;
    const PageRecord* next = m_layout->findPageRecord(start, PageStep::kScreenForward);
    return next ? next->start : ~0u;
}

uint32_t SessionBookLayout::LaidOutPage::charsPerPage() {
    return m_layout->charsPerPage();
}

void SessionBookLayout::LaidOutPage::invalidateCurrentScreen() {
    m_layout->invalidateCurrentScreen();
}

bool SessionBookLayout::LaidOutPage::screenTextSample(WideString& text) {
    return m_layout->screenTextSample(text);
}

bool SessionBookLayout::LaidOutPage::showRange(uint32_t start, uint32_t end) {
    return m_layout->showRange(start, end);
}

void SessionBookLayout::LaidOutPage::selectionRange(uint32_t& start, uint32_t& end) {
    const LayoutContext::SelectionRange range = m_layout->selectionRange();
    start = range.start;
    end = range.end;
}

bool SessionBookLayout::LaidOutPage::selectionText(WideString& text, uint16_t& language) {
    return m_layout->selectionText(text, language);
}

bool SessionBookLayout::LaidOutPage::selectRange(uint32_t start, uint32_t end) {
    return m_layout->selectRange(start, end);
}

void SessionBookLayout::LaidOutPage::clearSelection() {
    m_layout->clearSelection();
}

void SessionBookLayout::applySettings() {
    const ReaderSettings* settings = m_session.settings();
    if (!m_layout || !settings)
        return;
    const ReaderSettings& s = *settings;
    m_layout->setViewRect(Rect{0, 0, m_viewSize.width, m_viewSize.height});
    // Each margin is held to half the view, so that a pair never exceeds it: a width of 600 and a
    // setting of 400 give 300. The clamp needs a view size that is not negative, which
    // setViewSize() ensures.
    const int32_t h = std::clamp(s.horizontalMargin(), 0, m_viewSize.width / 2);
    const int32_t v = std::clamp(s.verticalMargin(), 0, m_viewSize.height / 2);
    m_layout->setMargins(v, h, h, v, false);
    m_layout->setColumnCount(m_session.bookPage().isPreview()
                                 ? 1u
                                 : static_cast<uint32_t>(std::clamp(s.columnCount(), 1, 255)));
    m_layout->setColumnGap(std::max(s.columnGap(), 0));
    ElementState state;
    // The step is stored in eight signed bits, so it is limited before the cast: 200 becomes 127
    // and 0 becomes 1.
    state.style.sizeStep = static_cast<int8_t>(std::clamp<int32_t>(s.fontSize(), 1, 127));
    state.style.face = s.faceNumber();
    state.style.textColour = s.textColour();
    state.style.backgroundColour = s.backgroundColour();
    m_layout->applySettings(state);
    m_layout->setLinkColour(s.linkColour());
    m_layout->setMarkColours(s.highlightColour(), s.noteColour());
    m_layout->computePageBox();
    m_layout->discardLayout(3);
}

bool SessionBookLayout::ensure() {
    if (m_layout)
        return true;
    ContentSource* source = m_session.contentSource();
    GdiWindow* window = m_session.window();
    ReaderHost* host = m_session.readerHost();
    // These early failures return quietly; only a failed open() further down has the host show a
    // message.
    if (!source || !window || !m_session.settings())
        return false;
    BookSource* text = source->book();
    MarkupTokenizer* tokenizer = text ? source->createTokenizer(0) : nullptr;
    std::unique_ptr<SessionLayoutContext> layout(
        tokenizer ? new (std::nothrow) SessionLayoutContext() : nullptr);
    // Reached without a tokenizer or without memory for the layout. A tokenizer that was made goes
    // back to the source here, since no member holds it yet.
    if (!layout) {
        source->releaseTokenizer(tokenizer);
        return false;
    }
    // The rules switch and the layout key come from the book's header.
    if (auto* file = dynamic_cast<BookFileSource*>(source); file && file->velaBook()) {
        const VelaBook* vela = file->velaBook();
        layout->setHeaderValues(vela->fileVersion(), vela->minimumReaderVersion(),
                                vela->uniqueId());
    }
    m_records.source = source;
    layout->setBookSource(text);
    layout->attachTokenizer(tokenizer);
    layout->setContentSource(&m_records, text);
    layout->setDocumentCache(m_session.sourceManager());
    layout->setWindow(window);
    layout->setHost(host);
    layout->setGraphics(host);
    layout->setListener(&m_session);
    if (window->frame())
        layout->setFrame(window->frame());
    // The members take over before the settings and open(): applySettings() works on m_layout, and
    // release() can only undo what the members hold.
    m_layout = std::move(layout);
    m_bookText = tokenizer;
    m_session.bookPage().setLayout(m_layout.get());
    m_session.pageForms().bind();
    applySettings();
    if (!m_layout->open()) {
        // The layout has to be asked before release() destroys it; the answer picks the message.
        const int32_t message = m_layout->firstRecordValid() ? 5034 : 5025;
        release();
        if (host)
            host->showMessageById(-1, message, 2);
        return false;
    }
    if (AnnotationFile* annotations = m_session.annotations())
        m_layout->setAnnotations(annotations);
    // The book opens at its first page until a place is restored.
    m_layout->goToPosition(m_layout->firstPageStart());
    return true;
}

// The order matters: the book page forgets the layout before it goes, the listener is cleared so
// that the session hears nothing of the teardown, and the layout drops its sources before the
// tokenizer is given back. Call it while the session still has the source that made the tokenizer.
void SessionBookLayout::release() {
    m_session.bookPage().setLayout(nullptr);
    if (m_layout) {
        m_layout->setListener(nullptr);
        m_layout->releaseSources();
        m_layout.reset();
    }
    m_session.pageForms().unbind();
    if (m_bookText) {
        if (ContentSource* source = m_session.contentSource())
            source->releaseTokenizer(m_bookText);
        else
            delete m_bookText;
        m_bookText = nullptr;
    }
    m_records.source = nullptr;
}

void SessionBookLayout::setViewSize(int32_t width, int32_t height) {
    // A size of at least 1 by 1 keeps the margin ranges in applySettings() valid. An existing
    // layout sees the new size only when the settings are applied again.
    m_viewSize = Size{std::max(width, 1), std::max(height, 1)};
    m_viewSizeSet = true;
}

// Leaves m_layout null, so that the next ensure() builds a new one. The book page and the records
// are not touched and still refer to the old book until ensure() or putBack() sets them.
SessionBookLayout::SetAside SessionBookLayout::setAside() {
    SetAside held;
    held.layout = std::move(m_layout);
    held.text = std::exchange(m_bookText, nullptr);
    return held;
}

// The session must have its former source again, since the records take it from there. A layout
// made for the other book has to be released first: its tokenizer pointer is simply overwritten
// here.
void SessionBookLayout::putBack(SetAside held) {
    m_layout = std::move(held.layout);
    m_bookText = std::exchange(held.text, nullptr);
    m_records.source = m_session.contentSource();
    m_session.bookPage().setLayout(m_layout.get());
}

// The source is passed in because the session may already show a different one. The layout is
// destroyed before its text goes back.
void SessionBookLayout::letGo(SetAside held, ContentSource* source) {
    if (held.layout) {
        held.layout->setListener(nullptr);
        held.layout->releaseSources();
        held.layout.reset();
    }
    if (source)
        source->releaseTokenizer(std::exchange(held.text, nullptr));
}
