// Forms of book pages: markup read through element handling into fields on
// the raster window with the box font (8 pixels a character), submitted to
// a recording host, typed into and clicked through the control tree.

#include "tests/bookengine/layout/MeasuringWindow.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"
#include "tests/bookengine/vela/IndexTestSupport.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/HtmlForm.h"
#include "bookengine/session/SelectListField.h"
#include "bookengine/vela/IndexReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// ASCII units pass through unchanged and each other UTF-16 unit becomes its hex code in angle
// brackets, so expectations can be plain strings: U+0100 reads as "<0100>". The walk goes unit by
// unit, so a surrogate pair would give two such groups.
std::string narrowText(const WideString& text) {
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The longest result is six characters, as in "<FFFF>", plus the terminator, so twelve
            // bytes hold it.
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "<%04X>", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// Records what the forms ask; script results come from a table.
class RecordingHost : public FormListHost {
public:
    // The script is noted down first, then the hook runs, then the answer is given. The hook may
    // let go of the form that owns the element, so the element and the script text are read before
    // it and not touched after it.
    bool runFormScript(const FormScriptElement& element, const WideString& script, const Point&,
                       WideString* result) override {
        scripts.push_back(narrowText(script));
        kinds.push_back(element.kind);
        if (duringScript)
            duringScript();
        // The caller may pass no result. The result is filled in even when scriptRuns is false, so
        // a test can pair a good answer with a failed run.
        if (result)
            *result = WideString(scriptResult.c_str());
        return scriptRuns;
    }
    bool navigateTo(const WideString& address) override {
        navigated.push_back(narrowText(address));
        return true;
    }
    // With no identifier set this answers false and leaves the output alone; the submit table
    // expects an empty value in the address for that case.
    bool readerIdentifier(WideString& out) override {
        if (readerId.empty())
            return false;
        out = WideString(readerId.c_str());
        return true;
    }
    ReaderHost* formReaderHost() override { return nullptr; }

    // Scripts and kinds grow together, one entry a call, so the same index in both describes the
    // same run. A test that counts runs relies on starting from an empty list.
    std::vector<std::string> scripts;
    std::vector<int32_t> kinds;
    // Runs inside runFormScript, as if the script itself had done the work; empty means the script
    // has no side effect.
    std::function<void()> duringScript;
    std::vector<std::string> navigated;
    // The default lets a form go on with its submit; "false", "0" and a quoted empty string are
    // the answers the tests use to cancel it.
    std::u16string scriptResult = u"true";
    std::u16string readerId;
    // What runFormScript returns. False stands for a script that could not be run, which cancels a
    // submit whatever scriptResult says.
    bool scriptRuns = true;
};

// Keys that produce no text leave the character at zero; typed text uses kCharacter together with
// the character.
KeyEvent keyOf(uint32_t code, char16_t character = 0) {
    KeyEvent event;
    event.key = code;
    event.character = character;
    return event;
}

// Pages and forms have separate lifetimes here. The records hold the laid-out pages and, through
// their display lists, the fields, while the form list holds the forms and what was typed into
// them. Clearing the records therefore removes the fields but leaves the forms, and tests use the
// two steps separately to act out a page change.
class Forms : public BoxFontWindowTest {
protected:
    void SetUp() override {
        // The window used on the next lines comes from the base class, so its set-up has to run
        // first.
        BoxFontWindowTest::SetUp();
        ASSERT_NE(window->makeBitmapSurface(&bitmap, Size{400, 300}), nullptr);
        window->attachTargetContext(&bitmap);
        forms.setHost(&host);
        context.setWindow(window.get());
        // The view rectangle covers the same 400 by 300 pixels as the bitmap the window draws on.
        context.setViewRect(Rect(0, 0, 400, 300));
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        context.applySettings(settings);
        // Form and input elements met during layout are entered in this list, which is how read()
        // fills it.
        context.setFormList(&forms);
    }
    void TearDown() override {
        // Pages go first, so the fields leave while their forms still exist; then the forms, then
        // the tokenizer, and the base class takes the window down last.
        records.clear();
        forms.releaseForms(0);
        tokenizer.close();
        BoxFontWindowTest::TearDown();
    }

    // Reads the markup into a new page record; the fields it made, in order.
    std::vector<FormField*> read(const std::u16string& html) {
        // The tokenizer reads from the source opened by the previous call, so it is closed before
        // that source is replaced and destroyed.
        tokenizer.close();
        source = markuptest::chunkSourceOf(html);
        tokenizer.open(source.get(), 0);
        tokenizer.seek(0, true);
        context.attachTokenizer(&tokenizer);
        // Earlier records stay in the vector, so fields returned by an earlier read stay alive
        // until a test clears the records.
        records.push_back(std::make_unique<PageRecord>());
        PageRecord& record = *records.back();
        // The list has to exist before its raw pointer is taken for the layout state below.
        record.ensureList();
        LayoutRunState page;
        page.record = &record;
        page.list = record.list.get();
        // The guard puts a bound on the tokens handled, so markup that never reaches its end token
        // stops the loop instead of hanging the test.
        for (int guard = 0; guard < 10000; ++guard) {
            // The position is taken before each token is read, so it is where the token starts and
            // not where it ends.
            int32_t at = 0;
            tokenizer.sourcePosition(&at);
            int32_t kind = tokenizer.nextToken();
            // An empty step yields no token. The position is taken again before the next try;
            // otherwise the handler would be given the place of the empty step.
            while (kind == kHtmlTokenNone) {
                tokenizer.sourcePosition(&at);
                kind = tokenizer.nextToken();
            }
            // The handler is called before the kind is compared, so the end token reaches it too
            // and can finish the page. The handler can also stop the loop early by answering
            // false.
            if (!context.handleToken(page, static_cast<uint32_t>(at)) || kind == kHtmlTokenEnd)
                break;
        }
        std::vector<FormField*> fields;
        for (DisplayListMark m(page.list); !m.atEnd(); m.next()) {
            if (m.currentKind() != kDisplayEmbeddedItem)
                continue;
            // Embedded items that are not form fields fail the cast and are left out. The pointers
            // returned are borrowed from the display list and end with the page record.
            if (auto* field = dynamic_cast<FormField*>(m.entryOf<EmbeddedItem>()->object.get()))
                fields.push_back(field);
        }
        return fields;
    }

    // Places a field's control on the window and shows it.
    void place(FormField* field, const Rect& rect) {
        field->setBounds(rect, 0xFFFFFF);
        // A field may have no control; then its bounds are set and nothing is shown.
        if (Control* control = field->control()) {
            control->setShown(true);
            control->paint(nullptr);
        }
    }

    // Each character goes through the window as a key, so it reaches whatever has the focus. The
    // caller has to give a field the focus first, by focusChild or a press.
    void type(const std::u16string& text) {
        for (char16_t c : text)
            window->handleKey(keyOf(KeyCode::kCharacter, c));
    }

    // Null when there is no form and also when there is more than one, so a test that expects a
    // single form finds out about a stray one.
    HtmlForm* onlyForm() { return forms.formCount() == 1 ? forms.form(0) : nullptr; }

    OffscreenBitmap bitmap;
    RecordingHost host;
    HtmlFormList forms;
    LayoutContext context;
    std::unique_ptr<ChunkBookSource> source;
    HtmlTokenizer tokenizer;
    std::vector<std::unique_ptr<PageRecord>> records;
};

// The form is named f, the name the saved-state tests and the forms index use as well. Attributes
// are inserted as given, so a value with special characters has to bring its own quotes.
std::u16string page(const std::u16string& formAttributes, const std::u16string& controls) {
    return u"<html><body><form name=f " + formAttributes + u">" + controls +
           u"</form></body></html>";
}

// ---- submitting ----

TEST_F(Forms, SubmitBuildsTheQueryOfTheSuccessfulFields) {
    struct Case {
        std::u16string action;
        std::u16string controls;
        std::u16string readerId;
        // Written in the notation of narrowText, where an unencoded character above ASCII appears
        // as a hex group.
        std::string expected;
    };
    // In the first row the action already has a question mark, so the field is joined with an
    // ampersand; the value "a b&c" becomes a%20b%26c. In the row with U+0100 and U+00E9, the first
    // stays a raw character and the second becomes the single escape %E9.
    const std::vector<Case> cases = {
        {u"oeb:x?a=1", u"<input name=q value=\"a b&amp;c\">", u"", "oeb:x?a=1&q=a%20b%26c"},
        {u"oeb:x", u"<input name=q value=\"v\"><input type=checkbox name=c value=on>", u"",
         "oeb:x?q=v"},
        // An unchecked box and a button are never sent: the action goes as it is.
        {u"oeb:x?a=1", u"<input type=checkbox name=c><input type=submit name=s value=Go>", u"",
         "oeb:x?a=1"},
        // Characters above U+00FF go unencoded.
        {u"oeb:x", u"<input name=w value=\"&#x100;&#xe9;\">", u"", "oeb:x?w=<0100>%E9"},
        {u"oeb:x", u"<input type=hidden name=pwsrdr_silent value=yes><input name=k value=1>", u"",
         "oeb:x?k=1"},
        // The reader identifier: percent-encoded, to the book's addresses and
        // over https only.
        {u"oeb:x", u"<input type=hidden name=pwsrdr_pid value=%%PID%%>", u"r 1",
         "oeb:x?pwsrdr_pid=r%201"},
        {u"https://shop.example/buy", u"<input type=hidden name=pwsrdr_pid value=%%PID%%>", u"r1",
         "https://shop.example/buy?pwsrdr_pid=r1"},
        {u"http://shop.example/buy", u"<input type=hidden name=pwsrdr_pid value=%%PID%%>", u"r1",
         "http://shop.example/buy?pwsrdr_pid="},
        {u"oeb:x", u"<input type=hidden name=pwsrdr_pid value=%%PID%%>", u"", "oeb:x?pwsrdr_pid="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowText(WideString(c.controls.c_str())));
        host.navigated.clear();
        host.readerId = c.readerId;
        // The forms of the previous row are released before the next markup is read, so onlyForm
        // finds one form and not a growing list.
        forms.releaseForms(0);
        read(page(u"action=\"" + c.action + u"\"", c.controls));
        ASSERT_NE(onlyForm(), nullptr);
        EXPECT_TRUE(onlyForm()->submitWithEvent());
        // Exactly one navigation shows that the submit went out once; the list was cleared at the
        // top of the row.
        ASSERT_EQ(host.navigated.size(), 1u);
        EXPECT_EQ(host.navigated[0], c.expected);
    }
}

// Covers both ways into a submit. A cancelled submit event just stops, while a cancelled submit
// called from a script also puts the fields back to their starting values.
TEST_F(Forms, OnSubmitCancelsAndAScriptSubmitThenResets) {
    for (const std::u16string result : {u"false", u"0", u"\"\""}) {
        host.navigated.clear();
        host.scriptResult = result;
        forms.releaseForms(0);
        std::vector<FormField*> fields =
            read(page(u"action=oeb:x onsubmit=\"check()\"", u"<input name=q value=start>"));
        ASSERT_EQ(fields.size(), 1u);
        auto* text = dynamic_cast<TextInputField*>(fields[0]);
        ASSERT_NE(text, nullptr);
        text->setText(WideString(u"typed"));
        // The answer is true although the script cancelled: cancelling is a normal outcome and not
        // a failure, so the empty navigation list is what shows it.
        EXPECT_TRUE(onlyForm()->submitWithEvent());
        EXPECT_TRUE(host.navigated.empty());
        EXPECT_EQ(host.scripts.back(), "check()");

        // form.submit() from a script: cancelled, so the form is reset.
        ScriptValueStore store;
        // The stack is built on the store and declared after it, so it is destroyed first.
        ScriptValueStack stack(&store);
        ScriptMemberRef reference;
        ScriptStatus status = kScriptOk;
        // A script call takes two steps: findMember turns the name into a reference and callMember
        // acts on that reference, here with no arguments.
        onlyForm()->findMember(status, memberNameOf(HtmlForm::kMemberSubmit), reference, false);
        ASSERT_EQ(status, kScriptOk);
        ScriptValue answer;
        onlyForm()->callMember(status, reference, 0, stack, answer);
        EXPECT_EQ(status, kScriptOk);
        EXPECT_TRUE(host.navigated.empty());
        // The typed text has given way to "start", the value in the markup, which shows that the
        // reset ran.
        EXPECT_EQ(narrowText(text->text()), "start");
    }
    // A script that fails to run cancels too.
    host.scriptRuns = false;
    // The result says go on but the run itself fails, so this checks that the failure alone is
    // enough to cancel. The form is the one left from the last round of the loop.
    host.scriptResult = u"true";
    EXPECT_TRUE(onlyForm()->submitWithEvent());
    EXPECT_TRUE(host.navigated.empty());
    host.scriptRuns = true;
    // The same form submits once the script runs and answers true, so the earlier cancels left no
    // lasting mark on it.
    EXPECT_TRUE(onlyForm()->submitWithEvent());
    EXPECT_EQ(host.navigated.size(), 1u);
}

// A form script that leaves the page (the forms and the laid-out records
// let go, as opening another page does) ends what the form was doing: the
// form goes once the call is over, and nothing is submitted or reset.
TEST_F(Forms, AFormScriptThatLeavesThePageSubmitsAndResetsNothing) {
    // Both events carry the same script, so each of the three rows enters through a different call
    // but leaves the page in the same way.
    const struct {
        const char* name;
        uint32_t member; // 0: submitWithEvent called directly
    } cases[] = {{"submit event", 0},
                 {"script submit", HtmlForm::kMemberSubmit},
                 {"script reset", HtmlForm::kMemberReset}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forms.releaseForms(0);
        records.clear();
        host.navigated.clear();
        std::vector<FormField*> fields = read(page(u"action=oeb:x onsubmit=\"leave()\" "
                                                   u"onreset=\"leave()\"",
                                                   u"<input name=q value=start>"));
        ASSERT_EQ(fields.size(), 1u);
        HtmlForm* form = onlyForm();
        ASSERT_NE(form, nullptr);
        // Acts out the page change from within the script. It clears itself first, so a further
        // script in the same call would not repeat it.
        host.duringScript = [&] {
            host.duringScript = nullptr;
            records.clear();
            forms.releaseForms(0);
        };
        if (c.member == 0) {
            // The pointer is used for this one call. Afterwards the form may be gone, so the
            // checks below look at the host and the list and not at the form.
            EXPECT_TRUE(form->submitWithEvent());
        } else {
            ScriptValueStore store;
            ScriptValueStack stack(&store);
            ScriptMemberRef reference;
            ScriptStatus status = kScriptOk;
            form->findMember(status, memberNameOf(c.member), reference, false);
            ASSERT_EQ(status, kScriptOk);
            ScriptValue answer;
            form->callMember(status, reference, 0, stack, answer);
            // A form that disappears during the call is not an error for the calling script: the
            // status stays good.
            EXPECT_EQ(status, kScriptOk);
        }
        EXPECT_EQ(host.scripts.back(), "leave()");
        EXPECT_TRUE(host.navigated.empty());
        // Nothing has put the form back in the list after the script released it.
        EXPECT_EQ(forms.formCount(), 0u);
    }
}

// One field that cannot give a value stops the whole submit, even though q beside it has one; no
// partial address is sent.
TEST_F(Forms, AFieldWithoutASubmitValueFailsTheSubmit) {
    read(page(u"action=oeb:x", u"<input name=q value=v>"));
    ASSERT_NE(onlyForm(), nullptr);
    // The form keeps a reference of its own to a field it owns.
    RefPtr<HiddenField> hidden = adoptRef(new HiddenField(nullptr));
    // With this kind the field gives no submit value and no state text, which the checks below
    // rely on.
    hidden->setKind(6);
    ASSERT_TRUE(onlyForm()->addField(hidden.get(), WideString(u"h"), 999, true));
    // submit is called directly, without the submit event, so a false answer comes from collecting
    // the values and not from a script.
    EXPECT_FALSE(onlyForm()->submit());
    EXPECT_TRUE(host.navigated.empty());
    WideString state;
    EXPECT_FALSE(hidden->stateText(state));
}

// ---- fields ----

TEST_F(Forms, ControlsWithoutFieldsAndSkippedContent) {
    // Image and file inputs and the text area make no field, and the text inside the area is
    // skipped. The entry count shows that they leave no empty entry in the form either.
    const std::vector<FormField*> fields =
        read(page(u"action=oeb:x", u"<input type=image name=i><input type=file name=f>"
                                   u"<textarea name=t>long text</textarea><input name=q>"));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0]->kindCode(), FormField::kTextInput);
    EXPECT_EQ(onlyForm()->entryCount(), 1u);
}

// The limit is on the resulting length, not on the keystroke. With "abc" in place a fourth
// character is refused, but replacing the selected b by x keeps the length at three and is let
// through.
TEST_F(Forms, MaxLengthRefusesAFourthCharacterButTypingOverASelectionReplaces) {
    std::vector<FormField*> fields = read(page(u"action=oeb:x", u"<input name=q maxlength=3>"));
    ASSERT_EQ(fields.size(), 1u);
    auto* text = dynamic_cast<TextInputField*>(fields[0]);
    ASSERT_NE(text, nullptr);
    place(text, Rect{10, 10, 120, 20});
    window->focusChild(text); // no control is a focus scope: focus moves by direct calls
    type(u"abcd");
    EXPECT_EQ(narrowText(text->text()), "abc");
    // Selects the b, so the x typed next takes its place and gives "axc". The caret is then behind
    // the x, which is why Backspace leaves "ac".
    text->selectRange(1, 1);
    type(u"x");
    EXPECT_EQ(narrowText(text->text()), "axc");
    // Backspace, then the clear key.
    window->handleKey(keyOf(KeyCode::kBackspace));
    EXPECT_EQ(narrowText(text->text()), "ac");
    window->handleKey(keyOf(KeyCode::kClear));
    EXPECT_EQ(narrowText(text->text()), "");
}

// At 8 pixels a character not even one fits in a width of 1, so scrolling until the caret is fully
// visible could never succeed. The test passes only if scrolling gives up at some point.
TEST_F(Forms, AOnePixelFieldScrollsWithoutHanging) {
    std::vector<FormField*> fields = read(page(u"action=oeb:x", u"<input name=q size=1>"));
    ASSERT_EQ(fields.size(), 1u);
    auto* text = dynamic_cast<TextInputField*>(fields[0]);
    place(text, Rect{0, 0, 1, 20});
    window->focusChild(text); // no control is a focus scope: focus moves by direct calls
    type(u"abcdefghij");
    // The size attribute sets the width shown and not a limit on the text, so all ten characters
    // are kept.
    EXPECT_EQ(text->text().length(), 10u);
    EXPECT_GT(text->scrollX(), 0);
    // Home puts the caret before the first character, and the scroll offset returns to zero with
    // it.
    window->handleKey(keyOf(KeyCode::kHome));
    EXPECT_EQ(text->scrollX(), 0);
}

// No control is a focus scope, yet a press on a text field lets the reader
// type into it; a press on another field takes the focus from the first.
TEST_F(Forms, APressOnATextFieldGivesItTheKeysThatFollow) {
    // The fields lie one above the other, at heights 10 to 30 and 40 to 60, so the presses at 20
    // and 50 each fall into one of them.
    std::vector<FormField*> fields = read(page(u"action=oeb:x", u"<input name=a><input name=b>"));
    ASSERT_EQ(fields.size(), 2u);
    auto* first = dynamic_cast<TextInputField*>(fields[0]);
    auto* second = dynamic_cast<TextInputField*>(fields[1]);
    ASSERT_TRUE(first && second);
    place(first, Rect{10, 10, 120, 20});
    place(second, Rect{10, 40, 120, 20});
    window->pointerDownAt(Point{20, 20});
    window->pointerUpAt(Point{20, 20});
    // Here the press itself has to move the focus; unlike in the tests above, no focusChild call
    // helps.
    EXPECT_TRUE(first->hasFocus());
    type(u"ab");
    window->pointerDownAt(Point{20, 50});
    window->pointerUpAt(Point{20, 50});
    EXPECT_FALSE(first->hasFocus());
    EXPECT_TRUE(second->hasFocus());
    type(u"c");
    // The c went to the second field alone and the first kept its text when it lost the focus.
    EXPECT_EQ(narrowText(first->text()), "ab");
    EXPECT_EQ(narrowText(second->text()), "c");
}

// A width in characters is multiplied by the width of a character, so a large size attribute can
// leave the range of 32 bits. The result has to stop at an upper bound and stay positive.
TEST_F(Forms, AHugeWidthIsClampedNotWrapped) {
    std::vector<FormField*> fields = read(page(u"action=oeb:x", u"<input name=q size=134217727>"));
    ASSERT_EQ(fields.size(), 1u);
    auto* text = dynamic_cast<TextInputField*>(fields[0]);
    Size size;
    bool scalable = false;
    int32_t flag = 0;
    int32_t value = 0;
    Size minimum;
    ASSERT_TRUE(text->measure(size, scalable, window.get(), flag, value, minimum));
    // At 8 pixels a character, 134217727 characters make 1073741816 pixels, well above 2^29, which
    // is 536870912. A smaller width would mean that the product was cut.
    EXPECT_GT(size.width, 1 << 29);
    text->setWidthChars(0x7FFFFFFF); // width("m") times this is beyond 32 bits
    ASSERT_TRUE(text->measure(size, scalable, window.get(), flag, value, minimum));
    // The product is now 17179869176. Its low 32 bits read as a signed number would be -8, so the
    // check tells the upper bound apart from a wrapped value.
    EXPECT_EQ(size.width, 0x3FFFFFFF);
    EXPECT_GT(minimum.width, 0);
    EXPECT_LE(minimum.width, size.width);
}

// The mask works in two places: the field refuses to give out its text, and the form's entry
// carries the mark too, so it can be told without asking the field.
TEST_F(Forms, APasswordFieldIsMasked) {
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x", u"<input type=password name=p value=secret>"));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_TRUE(fields[0]->isMasked());
    WideString shown;
    EXPECT_FALSE(fields[0]->textContent(shown));
    EXPECT_TRUE(onlyForm()->entry(0).masked);
}

// A click switches between checked and unchecked, but the third state can be set from saved text
// and is not changed by clicks.
TEST_F(Forms, CheckFieldsToggleAndAnIntermediateStateStays) {
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x", u"<input type=checkbox name=a checked value=1>"
                                   u"<input type=radio name=r value=x>"));
    ASSERT_EQ(fields.size(), 2u);
    auto* box = dynamic_cast<CheckField*>(fields[0]);
    auto* radio = dynamic_cast<CheckField*>(fields[1]);
    ASSERT_TRUE(box && radio);
    EXPECT_EQ(box->state(), CheckField::kChecked);
    place(box, Rect{10, 10, 14, 14});
    place(radio, Rect{40, 10, 14, 14});
    // Press and release at the same point, since a release outside the control does not count as a
    // click.
    auto click = [&](const Point& p) {
        window->pointerDownAt(p);
        window->pointerUpAt(p);
    };
    click(Point{15, 15});
    EXPECT_EQ(box->state(), CheckField::kUnchecked);
    click(Point{15, 15});
    EXPECT_EQ(box->state(), CheckField::kChecked);
    click(Point{45, 15});
    EXPECT_EQ(radio->state(), CheckField::kChecked);
    EXPECT_EQ(box->state(), CheckField::kChecked); // radios of a name are independent

    // restoreState takes the same words that stateText gives, so the state can go out and come
    // back through text alone.
    box->restoreState(WideString(u"intermediate"));
    click(Point{15, 15});
    EXPECT_EQ(box->state(), CheckField::kIntermediate);
    WideString state;
    box->stateText(state);
    EXPECT_EQ(narrowText(state), "intermediate");
}

// What was typed outlives the field because the form's entry keeps it. When the same markup is
// read again, the form is found by its name and the new field receives the kept value instead of
// "one".
TEST_F(Forms, APageLaidOutAgainGivesBackWhatWasTyped) {
    const std::u16string html = page(u"action=oeb:x", u"<input name=q value=one>");
    std::vector<FormField*> fields = read(html);
    ASSERT_EQ(fields.size(), 1u);
    dynamic_cast<TextInputField*>(fields[0])->setText(WideString(u"typed"));
    records.clear(); // the page goes, and its field with it
    // The entry lets go of its pointer when the field is destroyed, so nobody is left holding a
    // field that no longer exists.
    EXPECT_EQ(onlyForm()->entry(0).field, nullptr);
    EXPECT_EQ(narrowText(onlyForm()->entry(0).currentValue), "typed");
    fields = read(html);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(narrowText(dynamic_cast<TextInputField*>(fields[0])->text()), "typed");
    // Unchanged is judged against the value in the markup, so a restored "typed" still counts as a
    // change.
    EXPECT_FALSE(onlyForm()->isUnchanged());
}

// The first button runs the script in its markup. The submit button has none and runs
// "form.submit()" in its place; this host just records it, so no navigation follows.
TEST_F(Forms, ClickEventsRunTheFieldScripts) {
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x", u"<input type=button name=b value=Go onclick=\"go()\">"
                                   u"<input type=submit value=Send>"));
    ASSERT_EQ(fields.size(), 2u);
    place(fields[0], Rect{10, 10, 40, 20});
    place(fields[1], Rect{60, 10, 40, 20});
    window->pointerDownAt(Point{20, 20});
    window->pointerUpAt(Point{20, 20});
    // Pressed inside, released outside: no click.
    window->pointerDownAt(Point{70, 20});
    window->pointerMoveAt(1, Point{200, 200});
    window->pointerUpAt(Point{200, 200});
    // Still one script: the press that was dragged out of the second button has added nothing.
    ASSERT_EQ(host.scripts.size(), 1u);
    EXPECT_EQ(host.scripts[0], "go()");
    EXPECT_EQ(host.kinds[0], 3);
    window->pointerDownAt(Point{70, 20});
    window->pointerUpAt(Point{70, 20});
    ASSERT_EQ(host.scripts.size(), 2u);
    EXPECT_EQ(host.scripts[1], "form.submit()");
}

// A button takes a press only while it is shown: a field on a page never
// shown, or on one hidden again, refuses it.
TEST_F(Forms, AButtonTakesAPressOnlyWhileItIsShown) {
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x", u"<input type=button name=b value=Go onclick=\"go()\">"));
    ASSERT_EQ(fields.size(), 1u);
    // Sets the bounds directly instead of using place(), which would also show the control and
    // spoil the first case.
    fields[0]->setBounds(Rect{10, 10, 40, 20}, 0xFFFFFF);
    Control* button = fields[0]->control();
    ASSERT_NE(button, nullptr);
    struct Case {
        bool shown;
        size_t scripts; // clicks run so far
    };
    // The counts are running totals: 0 while hidden, 1 after the click while shown, and still 1
    // once hidden again.
    for (const Case& c : {Case{false, 0}, Case{true, 1}, Case{false, 1}}) {
        // In the first round the control is already not shown, so setShown is not called at all
        // and the state of a control that was never shown is what gets tested.
        if (c.shown != button->isShown())
            button->setShown(c.shown);
        window->pointerDownAt(Point{20, 20});
        window->pointerUpAt(Point{20, 20});
        EXPECT_EQ(host.scripts.size(), c.scripts) << c.shown;
    }
}

// ---- saved state ----

std::string bytesOf(const ByteStream& stream) {
    // Reads from offset zero whatever the stream's current position, so it also works on a stream
    // that has just been loaded from.
    std::string out(stream.length(), '\0');
    stream.bytes().read(0, out.data(), stream.length());
    return out;
}

ByteStream streamOfBytes(const std::string& bytes) {
    ByteStream stream;
    stream.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
    return stream;
}

// A block of one form: the body's strings written fresh (no references).
std::string stateBlock(const std::string& body) {
    // The length comes first, high byte first, and counts the body without its padding. Zero bytes
    // then fill up to a multiple of four: a body of 6 bytes gives the length 6 and 2 bytes of
    // padding, 12 bytes in all.
    std::string block;
    const uint32_t n = static_cast<uint32_t>(body.size());
    block += static_cast<char>(n >> 24);
    block += static_cast<char>(n >> 16);
    block += static_cast<char>(n >> 8);
    block += static_cast<char>(n);
    block += body;
    // The outer remainder turns a padding of four into none when the body already ends on a
    // multiple of four.
    block.append((4 - body.size() % 4) % 4, '\0');
    return block;
}

// A string written out in full starts with twice its length, with the high bit marking the last
// byte of the number: "state" gives 0x8A. An even number means that text follows, an odd one
// refers to an earlier text. One byte is enough up to 63 characters; at 64 the doubled length
// would run into the high bit.
std::string text(const std::string& t) {
    return std::string(1, static_cast<char>(0x80 | (2 * t.size()))) + t;
}

// The number of blocks, high byte first, followed by the blocks as they are.
std::string states(uint32_t count, const std::string& blocks) {
    std::string out = {static_cast<char>(count >> 24), static_cast<char>(count >> 16),
                       static_cast<char>(count >> 8), static_cast<char>(count)};
    return out + blocks;
}

// Both fields are changed in a form that is kept, so the form is certain to be written. Finding
// "typed" proves that, and gives the missing "secret" its meaning.
TEST_F(Forms, APasswordValueIsNeverSaved) {
    std::vector<FormField*> fields = read(
        page(u"action=oeb:x pws:persistent=yes", u"<input name=q><input type=password name=p>"));
    ASSERT_EQ(fields.size(), 2u);
    dynamic_cast<TextInputField*>(fields[0])->setText(WideString(u"typed"));
    dynamic_cast<TextInputField*>(fields[1])->setText(WideString(u"secret"));
    ByteStream stream;
    ASSERT_TRUE(forms.saveStates(stream, false));
    const std::string saved = bytesOf(stream);
    EXPECT_NE(saved.find("typed"), std::string::npos);
    EXPECT_EQ(saved.find("secret"), std::string::npos);
}

// The two cases differ: with no form the call answers false and writes nothing, while an unchanged
// form gives true and a count of zero, which is four zero bytes.
TEST_F(Forms, ForgottenOrUnchangedFormsWriteNothing) {
    ByteStream stream;
    EXPECT_FALSE(forms.saveStates(stream, false)); // no form at all: not even a count
    EXPECT_EQ(stream.length(), 0u);
    read(page(u"action=oeb:x pws:persistent=yes", u"<input name=q value=same>"));
    ASSERT_TRUE(forms.saveStates(stream, false));
    EXPECT_EQ(bytesOf(stream), std::string(4, '\0'));
}

TEST_F(Forms, ANameUsedTwiceInABlockIsWrittenOnceThenReferredTo) {
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x pws:persistent=yes", u"<input name=state><input name=f>"));
    ASSERT_EQ(fields.size(), 2u);
    // Each field is given the other one's situation: the field named state holds "f" and the field
    // named f holds "state". Names, values and the property name thus share two texts, and a
    // writer that kept separate tables for them would produce other bytes.
    dynamic_cast<TextInputField*>(fields[0])->setText(WideString(u"f"));
    dynamic_cast<TextInputField*>(fields[1])->setText(WideString(u"state"));
    ByteStream stream;
    ASSERT_TRUE(forms.saveStates(stream, false));
    // f (text 0), the entry state (text 1), its property "state" (text 1
    // again: 3), its value f (text 0: 1), the second entry f (1), "state"
    // (3) and its value "state" (3).
    const std::string body = text("f") + std::string(1, '\0') + text("state") + '\0' +
                             std::string(1, '\x83') + std::string(1, '\x81') + '\x02' + '\x01' +
                             std::string(1, '\x81') + '\0' + '\x83' + '\x83' + '\x02' + '\x02';
    // The body comes to 20 bytes and needs no padding, so the whole stream is 28 bytes: the count,
    // the length and the body.
    EXPECT_EQ(bytesOf(stream), states(1, stateBlock(body)));
}

// A saved block whose form is not on the page has to be written back byte for byte, or a reader
// who passes through other pages would lose what was entered. The value has accented letters in
// UTF-8, so their encoding has to survive as well.
TEST_F(Forms, ABlockOfAFormNotShownSurvivesSaveAndLoadRounds) {
    const std::string kept = stateBlock(text("other") + '\0' + text("q") + '\0' + text("state") +
                                        text("\xc3\xa9t\xc3\xa9") + '\x02' + '\x02');
    ByteStream first = streamOfBytes(states(1, kept));
    ASSERT_TRUE(forms.loadStates(first));
    ASSERT_EQ(forms.savedStateCount(), 1u);
    EXPECT_EQ(narrowText(forms.savedState(0).name), "other");
    read(page(u"action=oeb:x pws:persistent=yes", u"<input name=q>")); // another form is shown
    std::string previous = states(1, kept);
    // Several rounds find changes that a single one would hide, such as a block added again at
    // each load, which would raise the count to 2 in the second round.
    for (int round = 0; round < 3; ++round) {
        ByteStream saved;
        ASSERT_TRUE(forms.saveStates(saved, false));
        EXPECT_EQ(bytesOf(saved), previous);
        // The stream stands at its end after writing, so it goes back to the start before it is
        // loaded.
        saved.rewind();
        ASSERT_TRUE(forms.loadStates(saved));
        previous = bytesOf(saved);
    }
}

// The state is loaded before the form exists and waits under the name f. Once the markup brings
// that form and its field q, the saved "hello" takes precedence over "start" from the markup.
TEST_F(Forms, ASavedEntryGoesToTheFieldAttachedLaterByName) {
    const std::string block = stateBlock(text("f") + '\0' + text("q") + '\0' + text("state") +
                                         text("hello") + '\x02' + '\x02');
    ByteStream stream = streamOfBytes(states(1, block));
    ASSERT_TRUE(forms.loadStates(stream));
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x pws:persistent=yes", u"<input name=q value=start>"));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(narrowText(dynamic_cast<TextInputField*>(fields[0])->text()), "hello");
    // The form has taken the block over, so it is no longer waiting and would not be written a
    // second time beside the form's own state.
    EXPECT_EQ(forms.savedStateCount(), 0u);
}

// Loading is all or nothing: a stream with any fault is refused and the state loaded before stays
// as it was.
TEST_F(Forms, DamagedSavedStatesAreRefusedAndChangeNothing) {
    const std::string good = states(1, stateBlock(text("g") + '\x02'));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each row breaks one check. 0xFE announces 63 characters where 2 follow; 0x81 refers to the
    // first text when none has been read; a length of 0x40 asks for 64 bytes where 2 are left. In
    // the row with a missing second block the first one, h, is sound, so finding g afterwards
    // shows that nothing is taken over until the whole stream has been read.
    const std::vector<Case> cases = {
        {"a count no block could fill", states(1u << 30, std::string(8, '\0'))},
        {"a string longer than its block", states(1, stateBlock(std::string(1, '\xFE') + "ab"))},
        {"a varint beyond 32 bits",
         states(1, stateBlock(std::string("\x7F\x7F\x7F\x7F\x7F\x81", 6)))},
        {"a reference to no earlier string", states(1, stateBlock(std::string(1, '\x81')))},
        {"a block longer than the bytes left", states(1, std::string("\0\0\0\x40", 4) + "ab")},
        {"a second block missing", states(2, stateBlock(text("h") + '\x02'))},
        {"too short for a count", std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good state is loaded anew for each row, so every row starts from the same single block
        // and does not depend on the one before.
        ByteStream start = streamOfBytes(good);
        ASSERT_TRUE(forms.loadStates(start));
        ByteStream bad = streamOfBytes(c.bytes);
        EXPECT_FALSE(forms.loadStates(bad));
        ASSERT_EQ(forms.savedStateCount(), 1u);
        EXPECT_EQ(narrowText(forms.savedState(0).name), "g");
    }
}

// ---- tab order ----

TEST_F(Forms, FieldsWithATabIndexComeFirstThenEverythingInItsOrder) {
    // Tab indexes 1, 2 and 3 put c, a and e in front. The index -1 counts as having none, so d
    // keeps its place behind b, and the link, which has no field, also stays in its original
    // order.
    std::vector<FormField*> fields = read(page(
        u"action=oeb:x", u"<input name=a tabindex=2><input name=b><input name=c tabindex=1>"
                         u"<input name=d tabindex=-1><input type=checkbox name=e tabindex=3>"));
    ASSERT_EQ(fields.size(), 5u);
    TypedSegmentedArray<RectRegion> regions(2);
    RectRegion* link = regions.appendSlot(); // a link: no object
    link->setRect(Rect{0, 0, 5, 5});
    for (FormField* field : fields) {
        RectRegion* region = regions.appendSlot();
        region->setRect(Rect{0, 0, 5, 5});
        region->setObject(field);
    }
    ASSERT_TRUE(forms.sortByTabOrder(regions));
    std::vector<std::string> order;
    // A region knows its object but not its name, so the field is looked up among the form's
    // entries by pointer to get a name that can be compared.
    for (uint32_t i = 0; i < regions.count(); ++i) {
        ImageObject* object = regions.at(i).object();
        if (!object) {
            order.push_back("link");
            continue;
        }
        FormField* field = dynamic_cast<FormField*>(object);
        for (uint32_t e = 0; e < onlyForm()->entryCount(); ++e)
            if (onlyForm()->entry(e).field == field)
                order.push_back(narrowText(onlyForm()->entry(e).name));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "e", "link", "b", "d"}));
    // Sorted again, nothing moves.
    ASSERT_TRUE(forms.sortByTabOrder(regions));
    EXPECT_EQ(regions.at(0).object(), static_cast<ImageObject*>(fields[2]));
}

// ---- the forms index ----

// A forms index: the form "f" (reached from position 120), its fields "q"
// and "z", and a form "g"; the texts of "z" and "g" lie outside the index's
// text records.
struct FormsIndex {
    FormsIndex() {
        fixtures::IndxSpec spec;
        // The lists given for an entry below match these rows by position, and the second number
        // of a row is how many values it takes. An empty list leaves the tag out of the entry.
        spec.tags = {{1, 1, 0x01, 0},  {2, 1, 0x02, 0},  {6, 2, 0x04, 0}, {7, 2, 0x08, 0},
                     {11, 3, 0x30, 0}, {21, 1, 0x40, 0}, {0, 0, 0, 1}};
        // Filled by cncxRecord with the place of each text, so the entries below can point at them
        // without fixed numbers.
        std::vector<uint32_t> offsets;
        spec.cncxRecords = {fixtures::cncxRecord({"oeb:fromindex", "hello"}, &offsets)};
        const uint32_t action = offsets[0] + 1; // past each text's length byte
        const uint32_t hello = offsets[1] + 1;
        auto entry = [&](const std::string& key, const std::vector<std::vector<uint32_t>>& values) {
            spec.entries.push_back({fixtures::Bytes(key.begin(), key.end()),
                                    fixtures::tagValuesData(spec.tags, values)});
        };
        entry("120", {{}, {}, {}, {}, {}, {1}});
        // The pair 100 and 200 comes back as the range of the form. The action is given by its
        // offset and its length, 13 for "oeb:fromindex".
        entry("f", {{}, {}, {100, 200}, {9, 1}, {0, action, 13}, {}});
        // A field's key is the form's name, a dot and the field's name; this is how
        // createTableField finds q for the form f.
        entry("f.q", {{7}, {}, {}, {}, {3, hello, 5}, {}});
        // The offset 60000 lies far beyond the one short text record, so this text cannot be read.
        entry("f.z", {{7}, {}, {}, {}, {3, 60000, 5}, {}});
        // Here the offset is good but the length of 4000 runs past the end of the record, so both
        // the start and the end of a text have to be checked.
        entry("g", {{}, {}, {0, 10}, {}, {0, action, 4000}, {}});
        database = indextest::makeDatabase(fixtures::writeIndxRecords(spec));
        // open answers zero on success, hence the negation. Without a database the reader is not
        // opened, and the test stops at its first assertion.
        opened = database && !reader.open(database.get(), 0);
    }
    ~FormsIndex() { reader.close(); }
    // Declared before the reader, which reads from it, so that it is destroyed after the reader.
    std::unique_ptr<RecordDatabase> database;
    IndexReader reader;
    bool opened = false;
};

TEST_F(Forms, FormsAndFieldsOfTheFormsIndexReadOnlyTextsInsideItsRecords) {
    FormsIndex index;
    ASSERT_TRUE(index.opened);
    // The forms now come from the index on demand: no markup is read in this test.
    forms.setFormsIndex(&index.reader);
    auto* form = static_cast<HtmlForm*>(forms.formAtPosition(120, 5));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(narrowText(form->name()), "f");
    EXPECT_EQ(narrowText(form->action()), "oeb:fromindex");
    EXPECT_EQ(form->rangeStart(), 100);
    EXPECT_EQ(form->rangeEnd(), 200);
    EXPECT_TRUE(form->persistent());
    EXPECT_EQ(form->ownerId(), 5);
    // Position 150 lies between 100 and 200 and gives the form already made, not a second one.
    EXPECT_EQ(forms.formAtPosition(150, 5), form); // inside its range
    FormField* field = nullptr;
    // The field is handed out through the reference argument, and its form has an entry for it
    // from now on.
    ASSERT_TRUE(form->createTableField(WideString(u"q"), field, -1));
    auto* hidden = dynamic_cast<HiddenField*>(field);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->kindCode(), FormField::kHiddenInput);
    EXPECT_EQ(narrowText(hidden->value()), "hello");
    // A text outside the records refuses the whole entry.
    EXPECT_FALSE(form->createTableField(WideString(u"z"), field, -1));
    // The refused field has left no entry behind, so q is still alone.
    EXPECT_EQ(form->entryCount(), 1u);
    ScriptMemberRef reference;
    ScriptStatus status = kScriptOk;
    // The form g has an action that cannot be read. The lookup fails and no half-built form is
    // added to the list.
    forms.findMember(status, makeMemberName(WideString(u"g")), reference, false);
    EXPECT_NE(status, kScriptOk);
    EXPECT_EQ(forms.formCount(), 1u);
    // The status still holds the failure from g; a successful lookup sets it back.
    forms.findMember(status, makeMemberName(WideString(u"f")), reference, false);
    EXPECT_EQ(status, kScriptOk);
    EXPECT_EQ(reference.object, form);
    // Forms made from the index are released while the index and its reader still exist.
    forms.releaseForms(0);
}

// ---- selects ----

std::u16string options(int n) {
    // Values run va, vb and so on with the texts "Option A", "Option B". After 26 options the
    // letters start again, so in a longer list only the position tells options apart.
    std::u16string out;
    for (int i = 0; i < n; ++i)
        out += u"<option value=v" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
               u">Option " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"</option>";
    return out;
}

// Null for an index out of range as well as for a field of another type, so a test needs a single
// check.
DropDownField* selectOf(const std::vector<FormField*>& fields, size_t i = 0) {
    return i < fields.size() ? dynamic_cast<DropDownField*>(fields[i]) : nullptr;
}

// A missing or negative size gives a drop-down, and size 4 gives a box with four rows. The size
// limits the rows shown and not the options kept: the box still holds all 10.
TEST_F(Forms, SelectRowsFollowTheSize) {
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x", u"<select name=a size=-3>" + options(3) +
                                       u"</select>"
                                       u"<select name=b size=4>" +
                                       options(10) +
                                       u"</select>"
                                       u"<select name=c>" +
                                       options(2) + u"</select>"));
    ASSERT_EQ(fields.size(), 3u);
    DropDownField* negative = selectOf(fields, 0);
    DropDownField* box = selectOf(fields, 1);
    ASSERT_TRUE(negative && box && selectOf(fields, 2));
    EXPECT_TRUE(negative->dropDownMode());
    EXPECT_TRUE(selectOf(fields, 2)->dropDownMode());
    EXPECT_FALSE(box->dropDownMode());
    EXPECT_EQ(box->list().optionCount(), 10u);
    Size size;
    bool scalable = false;
    int32_t flag = 0;
    int32_t value = 0;
    Size minimum;
    ASSERT_TRUE(box->measure(size, scalable, window.get(), flag, value, minimum));
    // A row is as high as the window's font, and the box adds 2 pixels to its rows.
    const int32_t row = window->ascent() + window->descent();
    EXPECT_EQ(size.height, 4 * row + 2);
    // The first option is chosen, its text shown.
    EXPECT_EQ(narrowText(negative->textPart().text()), "Option A");
    WideString state;
    ASSERT_TRUE(negative->stateText(state));
    EXPECT_EQ(narrowText(state), "N0;va");
}

// Goes through a whole choice: a press opens the list on row 0, two steps down reach row 2, and
// Enter takes "Option C", closes the list and runs the change script. The submit then sends vc,
// the value and not the text shown.
TEST_F(Forms, ADropDownOpensTakesAChoiceWithKeysAndCloses) {
    std::vector<FormField*> fields = read(page(
        u"action=oeb:x", u"<select name=s onchange=\"changed()\">" + options(4) + u"</select>"));
    DropDownField* select = selectOf(fields);
    ASSERT_NE(select, nullptr);
    place(select, Rect{10, 10, 100, 16});
    window->pointerDownAt(Point{20, 15});
    window->pointerUpAt(Point{20, 15});
    ASSERT_TRUE(select->popupOpen());
    EXPECT_TRUE(select->list().view().isShown());
    EXPECT_EQ(select->list().view().currentRow(), 0);
    window->handleKey(keyOf(1037)); // one row down
    window->handleKey(keyOf(1037));
    window->handleKey(keyOf(KeyCode::kEnter));
    EXPECT_FALSE(select->popupOpen());
    EXPECT_EQ(select->list().current().entry, 2);
    EXPECT_EQ(narrowText(select->textPart().text()), "Option C");
    ASSERT_FALSE(host.scripts.empty());
    EXPECT_EQ(host.scripts.back(), "changed()");
    EXPECT_TRUE(onlyForm()->submitWithEvent());
    EXPECT_EQ(host.navigated.back(), "oeb:x?s=vc");
    // Key 23 on the drop-down opens it again; a press outside closes it.
    window->focusChild(&select->textPart());
    window->handleKey(keyOf(KeyCode::kEnter));
    ASSERT_TRUE(select->popupOpen());
    // Left closes the list without taking a row, so the option chosen earlier remains.
    window->handleKey(keyOf(KeyCode::kLeft)); // taken by the list: the choice stays
    EXPECT_FALSE(select->popupOpen());
    EXPECT_EQ(select->list().current().entry, 2);
}

// A drop-down's change script that leaves the page: the key that chose the
// row finishes without the field, which goes when the key is over.
TEST_F(Forms, AChangeScriptThatLeavesThePageEndsTheKeyOfItsDropDown) {
    std::vector<FormField*> fields = read(
        page(u"action=oeb:x", u"<select name=s onchange=\"leave()\">" + options(3) + u"</select>"));
    DropDownField* select = selectOf(fields);
    ASSERT_NE(select, nullptr);
    place(select, Rect{10, 10, 100, 16});
    window->pointerDownAt(Point{20, 15});
    window->pointerUpAt(Point{20, 15});
    ASSERT_TRUE(select->popupOpen());
    // The page goes while the key is still being handled, which is the case the field has to
    // outlast.
    host.duringScript = [&] {
        host.duringScript = nullptr;
        records.clear();
        forms.releaseForms(0);
    };
    window->handleKey(keyOf(1037));
    window->handleKey(keyOf(KeyCode::kEnter));
    ASSERT_FALSE(host.scripts.empty());
    // From here on the drop-down may be gone, so the checks use the host and the list and leave
    // the pointer alone.
    EXPECT_EQ(host.scripts.back(), "leave()");
    EXPECT_EQ(forms.formCount(), 0u);
    // The window takes keys again with the field gone.
    window->handleKey(keyOf(KeyCode::kEnter));
}

TEST_F(Forms, SelectedIndexOutsideTheOptionsChangesNothing) {
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x", u"<select name=s>" + options(3) + u"</select>"));
    DropDownField* select = selectOf(fields);
    ASSERT_NE(select, nullptr);
    ScriptValueStore store;
    // Writes the member as a script would: look it up, set it, then give the number back to the
    // store that made it.
    auto write = [&](double n) {
        ScriptValue value;
        store.newNumberValue(value, n);
        ScriptMemberRef reference;
        ScriptStatus status = kScriptOk;
        select->findMember(status, memberNameOf(284), reference, false);
        EXPECT_EQ(status, kScriptOk);
        select->setValue(status, reference, store, value);
        store.release(value);
        return status;
    };
    EXPECT_EQ(write(1), kScriptOk);
    EXPECT_EQ(select->list().current().entry, 1);
    EXPECT_EQ(narrowText(select->textPart().text()), "Option B");
    // With three options the valid indexes are 0 to 2. 3 is the first one past the end, and 1e12
    // does not fit in 32 bits, so it has to be tested as a double before it is narrowed. The write
    // itself still reports success, and the choice stays on 1.
    for (double outside : {3.0, -1.0, 1e12}) {
        EXPECT_EQ(write(outside), kScriptOk);
        EXPECT_EQ(select->list().current().entry, 1);
    }
}

// Positions may be stale or made up, so each step and each lookup has to check them against the
// current number of options, including none at all.
TEST_F(Forms, TheOptionCollectionChecksEveryPosition) {
    TypedSegmentedArray<SelectOption> none(2);
    OptionCollection empty(&none);
    EXPECT_TRUE(empty.previous(CollectionPosition::end()).atStart);
    EXPECT_TRUE(empty.next(CollectionPosition::start()).atEnd);
    TypedSegmentedArray<SelectOption> three(2);
    for (const char16_t* t : {u"a", u"b", u"c"}) {
        SelectOption o;
        o.text = WideString(t);
        three.append(o);
    }
    OptionCollection list(&three);
    const CollectionPosition past = list.next(CollectionPosition::at(2));
    // Stepping past the last option sets the end mark but leaves the entry at 2, so a caller must
    // look at the mark and not at the entry.
    EXPECT_TRUE(past.atEnd);
    EXPECT_EQ(past.entry, 2);
    EXPECT_EQ(list.previous(CollectionPosition::end()).entry, 2);
    WideString text(u"kept");
    // A refused lookup leaves the output as it was, which is why the text is filled with "kept"
    // beforehand.
    EXPECT_FALSE(list.entryText(CollectionPosition::at(3), text));
    EXPECT_FALSE(list.entryText(CollectionPosition::at(-5), text));
    EXPECT_EQ(narrowText(text), "kept");
    EXPECT_TRUE(list.decodePosition(3).atEnd);
    EXPECT_TRUE(list.decodePosition(1 << 30).atEnd);
    EXPECT_EQ(list.encodePosition(CollectionPosition::at(7)), -2);
    // A position far beyond the list is treated like the end: one step back gives the last option,
    // one step on stays at the end.
    EXPECT_EQ(list.previous(CollectionPosition::at(100)).entry, 2);
    EXPECT_TRUE(list.next(CollectionPosition::at(100)).atEnd);
}

TEST_F(Forms, ALongListScrollsByItsButtons) {
    std::vector<FormField*> fields =
        read(page(u"action=oeb:x", u"<select name=s size=4>" + options(30) + u"</select>"));
    DropDownField* select = selectOf(fields);
    ASSERT_NE(select, nullptr);
    ListView& view = select->list().view();
    place(select, Rect{10, 10, 120, 4 * 13 + 2});
    ASSERT_TRUE(view.scrollButtons());
    ASSERT_NE(view.downButton(), nullptr);
    Rect down;
    view.downButton()->getBounds(down);
    // The middle of the button, taken from its real bounds, so the test does not depend on how
    // large the list makes it.
    const Point press{down.x + down.width / 2, down.y + down.height / 2};
    EXPECT_EQ(view.firstShown().entry, 0);
    for (int i = 0; i < 3; ++i) {
        window->pointerDownAt(press);
        window->pointerUpAt(press);
    }
    // Each press and release moves the list by one row, so three of them bring row 3 to the top.
    EXPECT_EQ(view.firstShown().entry, 3);
    // The count does not add up over the presses: it is 1 after three separate clicks, since each
    // release ends its own run.
    EXPECT_EQ(view.repeatCount(), 1);
    Rect up;
    view.upButton()->getBounds(up);
    window->pointerDownAt(Point{up.x + 2, up.y + 2});
    window->pointerUpAt(Point{up.x + 2, up.y + 2});
    // One press on the other button goes back by one row, from 3 to 2.
    EXPECT_EQ(view.firstShown().entry, 2);
}

} // namespace
