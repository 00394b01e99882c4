#pragma once
// A page of a VELA view: one laid-out screen of the reading session, with
// its words and link regions built from the screen's display list.
//
// Which screen: the page number is the screen's offset from the session's
// current screen as the view names its pages (0 the current one, -2 the one
// before, +2 the one after). Drawing, rendering and rebuilding lay that
// screen out first when the session has another one laid out.
//
// What the items are, entry by entry of the display list:
// - a text run gives one text word (kind 1) per blank-separated word, with
//   its text, its positions (start of its first and of its last character,
//   counted in the book's text units from the run's position) and its box (a
//   run of several words is divided in proportion to their characters). A
//   run that continues the previous run's word without a blank (a style
//   change inside a word, a word divided over lines) extends that word.
//   A word begins a new line of a range's highlight after a line record or
//   when it lies below the previous word.
// - a text style whose link is set opens a link region of the link's region
//   kind (regionKindForLink); the region ends at the next style whose link
//   differs (a style without a link ends it) and covers the items made
//   while it is open. A region over no item is dropped.
// - a table start whose visible box is smaller than its content gives a
//   scrollable block (kind 4) with the visible box and the content size; a
//   box-end break item (type 3) gives it its end position.
// - an embedded item whose record is not -1 gives a record word: object
//   kind 1 a kind 16 word and kind 2 a kind 8 word with the record - 1;
//   object kind 0 a kind 2 word with the book's image number of the record
//   - 1 when the record is one of the book's images; any other kind none.
//   A picture inside a link belongs to that link's region.
//
// Page state: position() is the session's current position for the
// current page (number 0) and the page's own start position for another
// page; data() holds the bytes the session writes as its view state
// (ReadingSession::writeViewState: the current screen's start position as
// one 32-bit value, most significant byte first). Following a page's state
// goes to its position(): that shows the page.

#include "bookengine/base/RefPtr.h"
#include "bookengine/reader/Page.h"

#include <cstdint>
#include <memory>

class BookSource;
class DisplayList;
class LinkTarget;
class PageRegion;
class ReadingSession;
struct TextRun;
struct EmbeddedItem;
struct TextStyle;

// The page's second face: building its items again.
// The view context a page is given: the view's paint callback object, whose
// one operation asks the view to paint (it tells the view's page listeners).
class IViewPaint {
public:
    virtual void paint() = 0;
    virtual ~IViewPaint() = default;
};

class IVelaPageRebuild {
public:
    virtual void rebuild() = 0;
    virtual ~IVelaPageRebuild() = default;
};

class VelaPage : public PageBase, public IVelaPageRebuild {
public:
    // Neither the session nor the view context is owned.
    VelaPage(ReadingSession* session, int32_t pageNumber, IViewPaint* viewContext = nullptr);
    ~VelaPage() override;

    // Copies the screen's picture into the rectangle; false without a
    // session, a laid-out screen or a picture.
    bool draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) override;
    // Renders the screen into the image at the image's size and converts it
    // to the format (0-3); false without a session, picture or image, or for
    // another format.
    bool renderToImage(PageImage* image, int32_t pixelFormat) override;
    // The first word's start (the last word's end) when the page has words,
    // else the session's current position (none without a session).
    BookPosition startPosition() override;
    BookPosition endPosition() override;
    // A new state, or null without a session or when the session writes none.
    IPageState* pageState() override;

    // Clears the items and builds them from the page's screen.
    void rebuild() override;
    // Appends the items of a display list: the walk rebuild makes over the
    // session's list. The book (may be null) resolves pictures to its
    // images; positions inside a run count in the text encoding's units
    // (65001 UTF-8 bytes, 65002 16-bit units, else one a character).
    void buildItems(DisplayList& list, BookSource* book, int32_t textEncoding);

    ReadingSession* session() const { return m_session; }
    void setSession(ReadingSession* session) { m_session = session; }
    int32_t pageNumber() const { return m_pageNumber; }
    void setPageNumber(int32_t number) { m_pageNumber = number; }
    // Asked to paint when a scrollable block of the page has scrolled.
    IViewPaint* viewContext() const { return m_viewContext; }

private:
    class Repaint;
    struct Walk;

    // The session with this page's screen laid out, or null.
    ReadingSession* shownSession();
    void closeRegion(Walk& walk);
    void openRegion(Walk& walk, LinkTarget* link);
    void extendRegion(Walk& walk, const BookPosition& start, const BookPosition& end);
    void addTextRun(Walk& walk, uint32_t position, const TextRun& run);
    void addPicture(Walk& walk, uint32_t position, const EmbeddedItem& item);

    ReadingSession* m_session; // the caller's, which outlives its pages
    int32_t m_pageNumber;
    RefPtr<LinkTarget> m_link;            // the link being turned into a region
    std::unique_ptr<PageRegion> m_region; // the region being built, until added
    IViewPaint* m_viewContext;            // the embedding's view, outlives the page
    std::unique_ptr<Repaint> m_repaint;
};
