// The page a session shows in place of the laid-out book: the session holds
// it alone, puts it on screen as its child, and deletes it when another
// page takes its place or the session goes.

#include "bookengine/session/ReadingSession.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A page that records its deletion and the area it was laid out in.
class CountedPage : public Control {
public:
    explicit CountedPage(int* deleted) : m_deleted(deleted) {}
    ~CountedPage() override { ++*m_deleted; }
    bool hitTest(const Point&) override { return false; }
    Rect layOut(const Rect& available) override {
        laidOut = available;
        return Rect{available.x, available.y + available.height, available.width, 0};
    }
    int32_t layer() override { return 0; }
    Rect laidOut{0, 0, 0, 0};

private:
    int* m_deleted;
};

TEST(SessionDocumentTest, TheSpecialPageIsShownAsTheSessionsChildAndDeletedWhenReplaced) {
    int firstDeleted = 0;
    int secondDeleted = 0;
    auto session = std::make_unique<ReadingSession>();
    session->setBounds(Rect{0, 0, 200, 100});
    SessionDocument& document = session->document();

    auto* first = new CountedPage(&firstDeleted);
    document.replaceSpecialPage(std::unique_ptr<Control>(first));
    // Held, but nothing is on screen until the page is shown.
    EXPECT_EQ(document.specialPage(), first);
    EXPECT_EQ(session->currentControl(), nullptr);
    document.showPageControl();
    EXPECT_EQ(session->currentControl(), first);
    EXPECT_EQ(first->parent(), session.get());
    EXPECT_EQ(first->laidOut, (Rect{0, 0, 200, 100}));
    EXPECT_FALSE(session->isShowingCover());

    // Another page in its place: the first goes at once, and the screen is
    // empty until the new one is shown.
    auto* second = new CountedPage(&secondDeleted);
    document.replaceSpecialPage(std::unique_ptr<Control>(second));
    EXPECT_EQ(firstDeleted, 1);
    EXPECT_EQ(session->currentControl(), nullptr);
    document.showPageControl();
    EXPECT_EQ(session->currentControl(), second);

    // Leaving the cover when none is shown leaves the page alone.
    document.leaveCoverPage();
    EXPECT_EQ(session->currentControl(), second);
    EXPECT_EQ(secondDeleted, 0);

    // The session going deletes the page it shows, once.
    session.reset();
    EXPECT_EQ(secondDeleted, 1);
    EXPECT_EQ(firstDeleted, 1);
}

TEST(SessionDocumentTest, WithoutASpecialPageTheBookPageViewIsShown) {
    int deleted = 0;
    ReadingSession session;
    SessionDocument& document = session.document();
    document.replaceSpecialPage(std::make_unique<CountedPage>(&deleted));
    document.showPageControl();
    document.replaceSpecialPage(nullptr);
    EXPECT_EQ(deleted, 1);
    document.showPageControl();
    EXPECT_EQ(session.currentControl(), &session.bookPage());
    EXPECT_EQ(session.bookPage().parent(), &session);
    // Without a document nothing is a page kind, and the book page is not
    // taken to show a book.
    EXPECT_EQ(session.currentPageKind(), 0);
    EXPECT_FALSE(session.showsBookPage());
}

} // namespace
