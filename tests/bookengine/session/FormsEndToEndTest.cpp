// End to end: a reader application over a generated book whose first page
// holds a persistent form, drawn on the raster window with the box font.
// The page is drawn to a PNG, a press on the text field lets a name be
// typed into it, a size is chosen in the drop-down (the page's picture
// shows both, and the open list, without the page being drawn again), the form is submitted to
// the address it builds, and after the window is closed a new one shows
// the typed name and the choice again; on the next page the Send button is
// pressed and its script submits once more. A page's fields hear that they are shown on the
// host's next turn after the page is drawn.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/content/AnnotationFile.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/HtmlForm.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SelectListField.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/fonts/TestFontWriter.h"

#include <png.h>

#include <algorithm>
#include <cstring>

using namespace sessiontest;

namespace {

std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

// Records the addresses the session is asked to open; the form's own
// target is kept from opening. It gives the reader id.
class AddressLog : public ReaderClientCallbacks {
public:
    AddressLog() : ReaderClientCallbacks(nullptr, nullptr, 0) {}
    bool navigationFilter(const WideString& address) override {
        addresses.push_back(utf8(address));
        return addresses.back().rfind("oeb:done", 0) != 0;
    }
    bool readerId(uint8_t (&id)[16]) override {
        std::memcpy(id, "R-7", 4);
        return true;
    }
    std::vector<std::string> addresses;
};

// Counts the page's marked texts each time the page is drawn.
class DrawingCount : public UsageLog {
public:
    void countLogAs(const WideString&) override { ++drawings; }
    int drawings = 0;
};

KeyEvent key(uint32_t code, char16_t character = 0) {
    KeyEvent event;
    event.key = code;
    event.character = character;
    return event;
}

class FormsEndToEnd : public ReaderWindowTest {
protected:
    void SetUp() override {
        ReaderWindowTest::SetUp();
        std::string html =
            "<html><head><title>Order</title></head><body><p><span logas=order>Order "
            "form</span></p>"
            "<form name=order action=\"oeb:done?from=book\" pws:persistent=yes pws:auto-submit=yes>"
            "<p>Name <input name=who size=10></p>"
            "<p>Size <select name=size><option value=s>Small<option value=m>Medium"
            "<option value=l>Large</select></p>"
            "<p><input type=submit name=go value=Send></p>"
            "<input type=hidden name=pwsrdr_pid value=%%PID%%></form>";
        for (int i = 0; i < 6; ++i)
            html += "<p>" + fixtures::generateProse(400, static_cast<uint32_t>(i + 1)) + "</p>";
        html += "</body></html>";
        fixtures::VelaBookSpec spec;
        spec.text = html;
        writeBookFile("order.prc", spec);
    }
    void TearDown() override {
        if (session)
            session->registerClientCallbacks(nullptr, 0);
        ReaderWindowTest::TearDown();
    }
    void startWindow() {
        if (session)
            session->registerClientCallbacks(nullptr, 0);
        makeApp();
        if (!session)
            return;
        session->start(false);
        session->registerClientCallbacks(&log, 0);
    }
    bool openBook() {
        NavigateStatus status;
        return session->navigate(WideString(pathOf("order.prc").c_str()), true, status);
    }
    // The screen's picture, written for review; its pixels.
    std::vector<uint8_t> drawScreen(const std::string& name) {
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(screenPixels("forms-" + name, pixels));
        return pixels;
    }
    HtmlForm* form() {
        HtmlFormList& forms = session->pageForms().list();
        for (uint32_t i = 0; i < forms.formCount(); ++i)
            if (utf8(forms.form(i)->name()) == "order")
                return forms.form(i);
        return nullptr;
    }
    template <class T> T* field(const char* name) {
        HtmlForm* f = form();
        for (uint32_t i = 0; f && i < f->entryCount(); ++i)
            if (utf8(f->entry(i).name) == name)
                return dynamic_cast<T*>(f->entry(i).field);
        return nullptr;
    }
    // The value the form keeps for an entry, shown on this page or not.
    std::string entryValue(const char* name) {
        HtmlForm* f = form();
        for (uint32_t i = 0; f && i < f->entryCount(); ++i)
            if (utf8(f->entry(i).name) == name)
                return utf8(f->entry(i).currentValue);
        return "(none)";
    }
    // What the window's event loop does on its next turn.
    void nextTurn() { app->mainWindow()->host()->runDeferredWork(); }
    // A press and release at the middle of a rectangle, through the window.
    void click(const Rect& bounds) {
        GdiWindow* window = session->window();
        ASSERT_NE(window, nullptr);
        const Point middle{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
        window->pointerDownAt(middle);
        window->pointerUpAt(middle);
    }
    static bool isBlack(const std::vector<uint8_t>& pixels, int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
        return p[0] < 64 && p[1] < 64 && p[2] < 64;
    }
    // The field drawn alone, as it is now, on a surface of the window's
    // size.
    std::vector<uint8_t> drawnAlone(FormField* field) {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        GdiWindow* window = session->window();
        auto* alone = new ScreenPicture();
        EXPECT_TRUE(window->makeBitmapSurface(&alone->bitmap(), Size{kWidth, kHeight}));
        window->attachTargetContext(&alone->bitmap());
        window->beginPaint(0);
        field->draw(window, field->fieldBounds(), 0);
        window->endPaint();
        window->detachTargetContext();
        EXPECT_TRUE(alone->renderInto(pixels.data(), kWidth, kHeight));
        alone->release();
        return pixels;
    }
    // The pixels of the field's rectangle on the screen that differ from
    // the field drawn alone.
    int differingPixels(const std::vector<uint8_t>& screen, FormField* field) {
        return differingWithin(screen, drawnAlone(field), field->fieldBounds());
    }
    // An open drop-down's popup drawn alone, on a white surface of the
    // window's size: the list leaves what lies beside its rows as it was.
    std::vector<uint8_t> popupAlone(PopupWindow& popup) {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        auto* alone = new ScreenPicture();
        EXPECT_TRUE(session->window()->makeBitmapSurface(&alone->bitmap(), Size{kWidth, kHeight}));
        popup.attachTargetContext(&alone->bitmap());
        popup.beginPaint(0);
        popup.setFillColor(0xFFFFFF);
        popup.setLineColor(kTransparentColour);
        popup.drawRect(Rect{0, 0, kWidth + 1, kHeight + 1}, true);
        popup.endPaint();
        popup.paint(nullptr);
        popup.detachTargetContext();
        EXPECT_TRUE(alone->renderInto(pixels.data(), kWidth, kHeight));
        alone->release();
        return pixels;
    }
    // The pixels of a rectangle that differ between two screens.
    static int differingWithin(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                               const Rect& r) {
        int differing = 0;
        for (int y = std::max(0, r.y); y < std::min(kHeight, r.y + r.height); ++y)
            for (int x = std::max(0, r.x); x < std::min(kWidth, r.x + r.width); ++x) {
                const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
                differing += std::memcmp(&a[at], &b[at], 4) != 0;
            }
        return differing;
    }
    // Dark pixels inside the rectangle less its frame.
    static int inkWithin(const std::vector<uint8_t>& pixels, const Rect& r) {
        int ink = 0;
        for (int y = r.y + 2; y < r.y + r.height - 2; ++y)
            for (int x = r.x + 2; x < r.x + r.width - 2; ++x)
                ink += isBlack(pixels, x, y);
        return ink;
    }

    AddressLog log;
};

TEST_F(FormsEndToEnd, AFormPageIsFilledInSubmittedAndKeptAcrossWindows) {
    startWindow();
    ASSERT_TRUE(openBook());
    DrawingCount usage;
    session->layout()->setUsageLog(&usage);
    session->refreshView(); // laid out again, with its marker
    // Drawing the page shows it: its fields take the pointer.
    const std::vector<uint8_t> first = drawScreen("page");
    const int drawings = usage.drawings;
    EXPECT_GT(drawings, 0);
    nextTurn();
    auto* who = field<TextInputField>("who");
    auto* size = field<DropDownField>("size");
    ASSERT_TRUE(who && size && field<ButtonField>("go"));
    EXPECT_TRUE(who->shown());
    EXPECT_TRUE(size->shown());
    // The text field's frame is drawn on the page.
    const Rect whoBounds = who->fieldBounds();
    ASSERT_GT(whoBounds.width, 0);
    EXPECT_TRUE(isBlack(first, whoBounds.x, whoBounds.y + whoBounds.height / 2));

    EXPECT_EQ(inkWithin(first, whoBounds), 0);

    // A press on the field gives it the focus; typing goes through the
    // window's control tree to it. The page's picture shows the typed text
    // without the page being drawn again, and the page's selection stays.
    selectLines(session, 0, 0, 20);
    const LayoutContext::SelectionRange selected = session->layout()->selectionRange();
    GdiWindow* window = session->window();
    ASSERT_NE(window, nullptr);
    click(whoBounds);
    EXPECT_TRUE(who->hasFocus());
    for (char16_t c : std::u16string(u"Ann Lee"))
        window->handleKey(key(KeyCode::kCharacter, c));
    EXPECT_EQ(utf8(who->text()), "Ann Lee");
    const std::vector<uint8_t> typed = drawScreen("typed");
    EXPECT_GT(inkWithin(typed, whoBounds), 0);
    EXPECT_EQ(differingPixels(typed, who), 0);
    EXPECT_EQ(usage.drawings, drawings);
    EXPECT_EQ(session->layout()->selectionRange().start, selected.start);
    EXPECT_EQ(session->layout()->selectionRange().end, selected.end);

    // The drop-down opens on a click and takes the second option by keys.
    const Rect sizeBounds = size->fieldBounds();
    const Point inside{sizeBounds.x + 4, sizeBounds.y + sizeBounds.height / 2};
    window->pointerDownAt(inside);
    window->pointerUpAt(inside);
    ASSERT_TRUE(size->popupOpen());
    // The open list shows on the page's picture over what it covers, as it
    // draws alone, and it holds its rows' text.
    // (The list is kept inside the window, which reaches below the page.)
    PopupWindow* popup = size->list().popup();
    ASSERT_NE(popup, nullptr);
    ScreenPicture* picture = session->drawing().screenPicture();
    ASSERT_NE(picture, nullptr);
    const Size pictureSize = picture->size();
    picture->release();
    Rect listRect;
    ASSERT_TRUE(Rect::intersect(popup->placeRect(),
                                Rect{0, 0, pictureSize.width, pictureSize.height}, listRect));
    ASSERT_GT(listRect.height, 20);
    ASSERT_EQ(inkWithin(typed, listRect), 0); // the page is blank there
    const std::vector<uint8_t> opened = drawScreen("popup");
    EXPECT_EQ(differingWithin(opened, popupAlone(*popup), listRect), 0);
    EXPECT_GT(inkWithin(opened, listRect), 0);
    EXPECT_NE(differingWithin(opened, typed, listRect), 0);
    EXPECT_EQ(usage.drawings, drawings);
    window->handleKey(key(1037));
    window->handleKey(key(KeyCode::kEnter));
    EXPECT_FALSE(size->popupOpen());
    EXPECT_EQ(utf8(size->textPart().text()), "Medium");
    const std::vector<uint8_t> filled = drawScreen("filled");
    // Closed, the page under the list is back.
    EXPECT_EQ(differingWithin(filled, typed, listRect), 0);
    EXPECT_EQ(differingPixels(filled, size), 0);
    EXPECT_EQ(differingPixels(filled, who), 0);
    EXPECT_NE(differingPixels(first, size), 0); // "Small" is gone
    EXPECT_EQ(usage.drawings, drawings);

    // Enter in the name field, pressed again, submits the form to the
    // address it builds.
    click(whoBounds);
    ASSERT_TRUE(who->hasFocus());
    window->handleKey(key(KeyCode::kEnter));
    ASSERT_FALSE(log.addresses.empty());
    EXPECT_EQ(log.addresses.back(), "oeb:done?from=book&who=Ann%20Lee&size=m&pwsrdr_pid=R-7");

    // A new window on the same book: the persistent form shows it all again.
    session->layout()->setUsageLog(nullptr);
    startWindow();
    if (session->url().kind == OebUrl::kEmpty || session->currentPosition() != 0) {
        ASSERT_TRUE(openBook());
    }
    drawScreen("reopened");
    nextTurn();
    who = field<TextInputField>("who");
    size = field<DropDownField>("size");
    ASSERT_TRUE(who && size);
    EXPECT_EQ(utf8(who->text()), "Ann Lee");
    EXPECT_EQ(utf8(size->textPart().text()), "Medium");

    // The Send button does not fit under the drop-down: it heads the next
    // page. Pressed there, its click runs its script ("form.submit()")
    // through the window's script host; a script submit then resets the form.
    EXPECT_EQ(field<ButtonField>("go")->fieldBounds().width, 0);
    // Drawn ahead for a page turn, the next page is placed but not shown.
    ASSERT_TRUE(session->drawing().layoutPage(1));
    ScreenPicture* ahead = session->drawing().screenPicture();
    ASSERT_NE(ahead, nullptr);
    ahead->release();
    EXPECT_GT(field<ButtonField>("go")->fieldBounds().width, 0);
    EXPECT_FALSE(field<ButtonField>("go")->shown());
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
    const std::vector<uint8_t> next = drawScreen("send");
    nextTurn();
    auto* send = field<ButtonField>("go");
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->shown());
    const Rect sendBounds = send->fieldBounds();
    ASSERT_GT(sendBounds.width, 0);
    EXPECT_TRUE(isBlack(next, sendBounds.x, sendBounds.y + sendBounds.height / 2));
    const size_t before = log.addresses.size();
    window = session->window();
    ASSERT_NE(window, nullptr);
    click(sendBounds);
    ASSERT_EQ(log.addresses.size(), before + 1);
    EXPECT_EQ(log.addresses.back(), "oeb:done?from=book&who=Ann%20Lee&size=m&pwsrdr_pid=R-7");
    EXPECT_EQ(entryValue("who"), "");

    // Back on the first page its fields are shown again, and the page left
    // behind no longer takes presses.
    ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenBack));
    drawScreen("back");
    nextTurn();
    who = field<TextInputField>("who");
    ASSERT_NE(who, nullptr);
    EXPECT_TRUE(who->shown());
    ButtonField* left = field<ButtonField>("go");
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->shown());
    const Rect leftBounds = left->fieldBounds();
    const size_t sent = log.addresses.size();
    click(leftBounds);
    EXPECT_EQ(log.addresses.size(), sent);
}

// A field's ONLOAD script runs when the page showing it is signalled, on the
// host's turn after the page was drawn (drawing itself sends no event); the
// field on the page after it hears it once that page is shown.
TEST_F(FormsEndToEnd, TheFieldsOfAShownPageHearTheyAreShownOnTheHostsNextTurn) {
    std::string html = "<html><body><form name=order>"
                       "<p><input name=first onload=\"this.value='here'\"></p>";
    html += "<p>" + fixtures::generateProse(60, 7) + "</p>";
    html += "<p><input name=later onload=\"this.value='there'\"></p></form></body></html>";
    fixtures::VelaBookSpec spec;
    spec.text = html;
    writeBookFile("order.prc", spec);
    startWindow();
    ASSERT_TRUE(openBook());
    drawScreen("onload");
    auto* first = field<TextInputField>("first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(utf8(first->text()), "");
    nextTurn();
    EXPECT_EQ(utf8(first->text()), "here");
    EXPECT_EQ(field<TextInputField>("later"), nullptr); // not laid out yet

    TextInputField* later = nullptr;
    for (int turns = 0; turns < 20 && !later; ++turns) {
        ASSERT_TRUE(session->gotoPageRelative(PageStep::kScreenForward));
        drawScreen("onload-later");
        later = field<TextInputField>("later");
        if (later && later->fieldBounds().width == 0)
            later = nullptr; // made by the layout, on a page not drawn
    }
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(utf8(later->text()), "");
    nextTurn();
    EXPECT_EQ(utf8(later->text()), "there");
}

} // namespace
