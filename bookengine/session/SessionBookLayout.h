#pragma once
// The laid-out book of a reading session: the page layout over the text of
// the document shown, the tokenizer it reads (the source's, given back with
// the layout), the source's records and cover as the layout and the cover
// page ask for them, and the view size every layout of the session gets.
// The session shows what it lays out; this part makes, sets up and lets go
// of the layout.

#include "bookengine/base/Rect.h"
#include "bookengine/layout/ImageOpener.h"
#include "bookengine/session/BookPageLayout.h"

#include <memory>

class ContentSource;
class MarkupTokenizer;
class ReadingSession;
class SessionLayoutContext;

class SessionBookLayout {
public:
    explicit SessionBookLayout(ReadingSession& session);
    // The session lets go of the layout first (release): this frees what
    // is left without calling back.
    ~SessionBookLayout();
    SessionBookLayout(const SessionBookLayout&) = delete;
    SessionBookLayout& operator=(const SessionBookLayout&) = delete;

    // The page layout of the open book; null before the book page was
    // first needed.
    SessionLayoutContext* layout() const { return m_layout.get(); }
    // The same layout as the session's navigation and marks use it; null
    // while there is none.
    BookPageLayout* pageLayout() { return m_layout ? &m_page : nullptr; }
    // Makes the layout when missing: the source's text, the window, the
    // host, the session as listener and the settings; false (the host shows
    // why) when the text cannot be laid out.
    bool ensure();
    // The display settings into the layout (it discards what it laid out).
    void applySettings();
    // The layout gone with its text given back to the source.
    void release();

    // The view's size, kept for every layout the session makes; the first
    // size set stays until a new one is given.
    bool isViewSizeSet() const { return m_viewSizeSet; }
    const Size& viewSize() const { return m_viewSize; }
    void setViewSize(int32_t width, int32_t height);

    // The source's picture records, as the cover page opens them.
    ImageOpener& records() { return m_records; }

    // The layout shown, set aside while the session tries another book:
    // put back when that one cannot be laid out, else let go.
    struct SetAside {
        std::unique_ptr<SessionLayoutContext> layout;
        MarkupTokenizer* text = nullptr; // the source's, given back to it
        SetAside();
        SetAside(SetAside&&) noexcept;
        ~SetAside();
    };
    SetAside setAside();
    void putBack(SetAside held);
    // The set-aside layout goes, its text back to the source it came from.
    static void letGo(SetAside held, ContentSource* source);

private:
    // The records and cover of the source shown.
    class SourceRecords : public ImageOpener {
    public:
        BookResource* openRecord(int32_t n) override;
        const OebUrl* address() override;
        bool hasBookCover() override;
        ContentSource* source = nullptr; // the session's, while laid out
    };

    // The layout's place and moves, over m_layout while there is one.
    class LaidOutPage : public BookPageLayout {
    public:
        explicit LaidOutPage(const std::unique_ptr<SessionLayoutContext>& layout)
            : m_layout(layout) {}
        uint32_t currentPosition() override;
        int32_t currentPageNumber() override;
        uint32_t firstPageStart() override;
        bool goToPosition(uint32_t position) override;
        bool goToPageNumber(int32_t n) override;
        bool turnPage(uint32_t position, int32_t step) override;
        bool canMove(int32_t step) override;
        bool scrollBoxes(int32_t amount) override;
        void setAnnotations(AnnotationFile* file) override;
        void layOutScreen() override;
        uint32_t screenEnd(uint32_t start) override;
        uint32_t charsPerPage() override;
        void invalidateCurrentScreen() override;
        bool screenTextSample(WideString& text) override;
        bool showRange(uint32_t start, uint32_t end) override;
        void selectionRange(uint32_t& start, uint32_t& end) override;
        bool selectionText(WideString& text, uint16_t& language) override;
        bool selectRange(uint32_t start, uint32_t end) override;
        void clearSelection() override;

    private:
        const std::unique_ptr<SessionLayoutContext>& m_layout; // the owner's
    };

    ReadingSession& m_session; // the owner
    std::unique_ptr<SessionLayoutContext> m_layout;
    LaidOutPage m_page{m_layout};
    MarkupTokenizer* m_bookText = nullptr; // the source's, given back with the layout
    SourceRecords m_records;
    Size m_viewSize{1, 1};
    bool m_viewSizeSet = false;
};
