#pragma once
// The smaller services a reading session gives its host, its book page,
// the reader client and the scripts: the book's cover as a page, media
// objects, the positions of the page on screen, the page's annotation list
// and objects, the text style of the settings, and the reading position
// copied to the clipboard. Each answers null, false, -1 or nothing when the
// session has no source, no layout or shows another page.

#include <cstdint>

class CoverControl;
class ReadingSession;
class ScriptObject;
class WideString;
struct ElementState;
struct PagePair;

class SessionPageServices {
public:
    explicit SessionPageServices(ReadingSession& session) : m_session(session) {}
    SessionPageServices(const SessionPageServices&) = delete;
    SessionPageServices& operator=(const SessionPageServices&) = delete;

    // The audio or video object of the book's media resource of that name
    // nearest to the middle of the page on screen; null without one.
    ScriptObject* mediaObject(const WideString& name);

    // ---- the cover ----
    // Whether the book has a real cover (not a generated one), with the
    // record before its picture; the answer is kept (hadCover) until the
    // document closes.
    bool findCover(int32_t& record);
    bool hasCover() {
        int32_t record = -1;
        return findCover(record);
    }
    bool hadCover() const { return m_hasCover; }
    void forgetCover() { m_hasCover = false; }
    // A cover control for the window and host, bound to the picture of
    // record cover + 1 and filled with the settings' background; null when
    // the picture does not open.
    CoverControl* makeCoverPage(int32_t coverRecord);
    // Leaves the cover for the book's first page and records the reading
    // place (the cover's kBackToOtherAddress and kNextScreen); false when the cover is not
    // shown.
    bool leaveCoverView();

    // ---- the page on screen ----
    // The start and end of the page on screen; both 0 without a layout.
    void currentPositions(int32_t& start, int32_t& end) const;
    // The end of the page on screen (0 on the cover, -1 without a layout).
    int32_t currentPageEnd() const;
    // The book's flag (true without a source).
    bool bookFlag();
    // The annotation list shows the marks of the page on screen.
    void syncAnnotationList();
    // Shows the page of a stored layout location inside one refresh batch.
    bool showLayoutLocation(const PagePair& location);
    // A block's state from the settings (font size, face, colours,
    // alignment) with the base indent and space after of paragraphs.
    void textStyleFromSettings(ElementState& style) const;
    // Every image object of the page on screen gets event 4.
    void signalPageObjects();
    // The reading position (start, book id, view id and title) to the
    // host's clipboard, with a short message.
    void copyPositionToClipboard();

private:
    ReadingSession& m_session; // the owner
    // The last answer of the book's cover query.
    bool m_hasCover = false;
};
