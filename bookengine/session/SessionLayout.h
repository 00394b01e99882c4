#pragma once
// The page layout of a reading session: a book's text as screens of plain
// words. Markup is skipped (the head, scripts and styles with their
// content), every other tag ends a word and block tags end a line; words
// are measured in the settings' reading font and size, wrapped to the
// view's width less the margins (in the settings' columns) and screens are
// filled to its height. Anchors keep their links.
//
// Screens follow from the start of the text: screen i + 1 begins where
// screen i ends. They are found on demand and remembered until the
// settings or the view size change.

#include <cstdint>
#include <vector>

class DisplayList;
class GdiWindow;
class LinkTarget;
class ReaderSettings;
class ReadingSession;
class ScreenPicture;
class VelaBook;

class SessionLayout {
public:
    // Neither the book, the window nor the settings are owned.
    SessionLayout(VelaBook* book, GdiWindow* window, ReaderSettings* settings);
    ~SessionLayout();
    SessionLayout(const SessionLayout&) = delete;
    SessionLayout& operator=(const SessionLayout&) = delete;

    // A new book (or none); the screens are forgotten.
    void setBook(VelaBook* book) {
        forgetScreens();
        m_book = book;
    }
    void setSettings(ReaderSettings* settings) {
        forgetScreens();
        m_settings = settings;
    }
    bool isSizeSet() const { return m_sizeSet; }
    int32_t viewWidth() const { return m_width; }
    int32_t viewHeight() const { return m_height; }
    // Sizes below 1 count as 1.
    void setViewSize(int32_t width, int32_t height);
    // Forgets every screen found so far.
    void forgetScreens();

    int32_t textLength() const;
    // The start of screen i (finding the screens before it), -1 past the last.
    int32_t screenStart(int32_t index);
    // The end of screen i, -1 past the last.
    int32_t screenEnd(int32_t index);
    // The screen that holds the position (the last for the text's end); -1
    // for a position outside the text.
    int32_t screenIndexOf(int32_t position);

    // Lays screen i out into the list (cleared first) and draws it into the
    // picture (either may be null); false for a screen past the last.
    bool layoutScreen(int32_t index, DisplayList* list, ScreenPicture* picture);

    // The most screens one layout keeps track of.
    static constexpr int32_t kMaxScreens = 1 << 20;
    // The longest word; a longer run of letters is cut.
    static constexpr uint32_t kMaxWordUnits = 256;

private:
    // Lays out from start: the end of the screen and the link open there.
    bool run(int32_t start, LinkTarget* openLink, DisplayList* list, ScreenPicture* picture,
             int32_t* end, LinkTarget** linkAtEnd);
    bool extendTo(int32_t index);
    // Takes the end of the last known screen (and the counted link open
    // there): the next screen's start, or the end of the screens.
    void noteLastScreenEnd(int32_t end, LinkTarget* open);

    VelaBook* m_book;
    GdiWindow* m_window;
    ReaderSettings* m_settings;
    bool m_sizeSet = false;
    int32_t m_width = 1;
    int32_t m_height = 1;
    std::vector<int32_t> m_starts;        // known screen starts
    std::vector<LinkTarget*> m_openLinks; // the link open at each start (counted)
    bool m_complete = false;              // the last known start is the last screen
};

// Sets the layout's view size once (a second call on a layout whose size is
// set does nothing) and lays the session's page out. False without a layout.
bool setLayoutViewSize(int32_t width, int32_t height, SessionLayout* layout, int32_t page,
                       ReadingSession* session);
// Changes the view size of a laid-out layout (width and height exchanged
// for layout modes other than 1 and 2) and lays the pages out again.
bool resizeLayoutView(int32_t width, int32_t height, SessionLayout* layout,
                      ReadingSession* session);
