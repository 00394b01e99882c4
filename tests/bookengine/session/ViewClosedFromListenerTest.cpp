// A view deleted by the embedder from one of the view's own notifications
// (the reader closed the book as the page turned), for the VELA and the
// Beryl views, through the view the document hands out: the view stays
// until the call that told the listener is over and goes then, and no
// listener hears anything after the close (the sanitized build checks the
// frames that return through the view).

#include "tests/bookengine/session/BerylViewFixtures.h"
#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/Page.h"
#include "bookengine/reader/ViewShell.h"
#include "bookengine/session/BerylView.h"
#include "bookengine/session/VelaPage.h"

#include <functional>
#include <string>
#include <vector>

using namespace sessiontest;

namespace {

enum class CloseOn { PageChanged, BeforeStep, AfterStep, BeforeMove, AfterMove };

// Hears every notification and writes it to the log; on the chosen one it
// runs the close.
class Closer : public IPageListener, public IMoveListener {
public:
    Closer(std::vector<std::string>& log, CloseOn when, std::function<void()> close)
        : m_log(log), m_when(when), m_close(std::move(close)) {}
    void pageChanged() override { heard("page", CloseOn::PageChanged); }
    void beforeForward() override { heard("move0", CloseOn::BeforeStep); }
    void afterForward() override { heard("move1", CloseOn::AfterStep); }
    void beforeBack() override { heard("move2", CloseOn::BeforeStep); }
    void afterBack() override { heard("move3", CloseOn::AfterStep); }
    void beforeMove() override { heard("move4", CloseOn::BeforeMove); }
    void afterMove() override { heard("move5", CloseOn::AfterMove); }

private:
    void heard(const char* what, CloseOn kind) {
        m_log.push_back(what);
        if (kind == m_when && !m_closed) {
            m_closed = true;
            m_log.push_back("close");
            m_close();
        }
    }
    std::vector<std::string>& m_log;
    CloseOn m_when;
    std::function<void()> m_close;
    bool m_closed = false;
};

struct CloseCase {
    const char* name;
    CloseOn when;
    // Made ready (a step forward so that there is a way back), then the call.
    std::function<void(IView&)> prepare;
    std::function<bool(IView&)> call;
};

ViewSettings largerFont(IView& view) {
    ViewSettings changed;
    changed.assign(*view.settings());
    changed.setFontSize(changed.fontSize() + 4.0f);
    return changed;
}

const CloseCase kCases[] = {
    {"ForwardOnPageChange", CloseOn::PageChanged, nullptr, [](IView& v) { return v.goForward(); }},
    {"ForwardBeforeTheStep", CloseOn::BeforeStep, nullptr, [](IView& v) { return v.goForward(); }},
    {"ForwardAfterTheStep", CloseOn::AfterStep, nullptr, [](IView& v) { return v.goForward(); }},
    {"BackOnPageChange", CloseOn::PageChanged, [](IView& v) { ASSERT_TRUE(v.goForward()); },
     [](IView& v) { return v.goBack(); }},
    {"PageNumberOnPageChange", CloseOn::PageChanged, nullptr,
     [](IView& v) { return v.goToPageNumber(3); }},
    {"PageNumberBeforeTheMove", CloseOn::BeforeMove, nullptr,
     [](IView& v) { return v.goToPageNumber(3); }},
    {"BeginningAfterTheMove", CloseOn::AfterMove, [](IView& v) { ASSERT_TRUE(v.goForward()); },
     [](IView& v) { return v.goToBeginning(); }},
    {"SettingsOnPageChange", CloseOn::PageChanged, nullptr,
     [](IView& v) {
         ViewSettings changed = largerFont(v);
         return v.applySettings(&changed);
     }},
};

// The view opened by a document, the closing listener first and a late
// listener of each kind after it; alive tells whether the view's parts are
// still there.
class ViewClosedFromListener : public BookFolderTest,
                               public ::testing::WithParamInterface<CloseCase> {
protected:
    void run(std::unique_ptr<IView> opened, const std::function<bool()>& alive) {
        ASSERT_TRUE(opened);
        view = std::move(opened);
        const CloseCase& c = GetParam();
        if (c.prepare) {
            ASSERT_NO_FATAL_FAILURE(c.prepare(*view));
        }
        bool aliveAtClose = false;
        int depthAtClose = -1;
        Closer closer(log, c.when, [&] {
            depthAtClose = DispatchScope::depth();
            view.reset();
            aliveAtClose = alive();
        });
        PageLog latePage(&log, "late page");
        MoveLog lateMove(&log);
        view->addPageListener(&closer);
        view->addMoveListener(&closer);
        view->addPageListener(&latePage);
        view->addMoveListener(&lateMove);
        IView* shell = view.get();
        log.clear();
        c.call(*shell);
        ASSERT_EQ(view, nullptr) << "the listener was not told";
        // The view stood while the call that told the listener ran, and
        // went when it was over.
        EXPECT_GT(depthAtClose, 0);
        EXPECT_TRUE(aliveAtClose);
        EXPECT_FALSE(alive());
        EXPECT_EQ(DispatchScope::depth(), 0);
        // Nobody heard anything after the close.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "close");
    }
    std::vector<std::string> log;
};

TEST_P(ViewClosedFromListener, Vela) {
    const BookText text = makeBookText(false, 24);
    ASSERT_NE(openBook(text.html), nullptr);
    ViewSettings settings = smallSettings();
    std::unique_ptr<IView> opened(document->openView(&settings, 7));
    auto* vela = dynamic_cast<VelaView*>(ViewShell::viewBehind(opened.get()));
    ASSERT_NE(vela, nullptr);
    ASSERT_NE(vela->session(), nullptr);
    WeakRef session(&vela->session()->weakRefs());
    run(std::move(opened), [&] { return session.alive(); });
}

TEST_P(ViewClosedFromListener, Beryl) {
    ViewFixtures::BookSpec spec;
    spec.pages = {1, 2, 3, 4, 5, 6};
    ViewFixtures::BookFile f(spec);
    ViewSettings settings = ViewFixtures::smallSettings();
    std::unique_ptr<IView> opened(f.document->openView(&settings, 0));
    auto* beryl = dynamic_cast<BerylView*>(ViewShell::viewBehind(opened.get()));
    ASSERT_NE(beryl, nullptr);
    std::weak_ptr<BylReader::BYLBook> book = beryl->sharedBook();
    run(std::move(opened), [&] { return !book.expired(); });
}

INSTANTIATE_TEST_SUITE_P(Calls, ViewClosedFromListener, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return info.param.name;
                         });

// A scrolled block of a page asks the view to repaint from inside the
// embedder's call of the block, and the view tells its page listeners: the
// listener that deletes the view leaves it standing until they are told.
TEST_F(ViewClosedFromListener, FromARepaintItsPageAsksFor) {
    ASSERT_NE(openBook(makeBookText(false, 8).html), nullptr);
    ViewSettings settings = smallSettings();
    view.reset(document->openView(&settings, 7));
    auto* vela = dynamic_cast<VelaView*>(ViewShell::viewBehind(view.get()));
    ASSERT_NE(vela, nullptr);
    auto* page = dynamic_cast<VelaPage*>(vela->currentPage());
    ASSERT_NE(page, nullptr);
    IViewPaint* repaint = page->viewContext();
    ASSERT_NE(repaint, nullptr);
    PageLog closer(&log, "page");
    PageLog late(&log, "late page");
    closer.m_onChange = [&] { view.reset(); };
    view->addPageListener(&closer);
    view->addPageListener(&late);
    repaint->paint();
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"page"});
    EXPECT_EQ(DispatchScope::depth(), 0);
}

} // namespace
