// The window host book scripts see: which objects and members each object
// accepts, the values it gives, widget-event scripts with their elements,
// the book's named scripts compiled when first named, and link targets
// carried out. The session records what the host asks of it.

#include "bookengine/session/WindowScriptHost.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/ScriptMediaObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The conversion writes to an out parameter; returning the text instead lets it stand inside an
// expectation and print readably when one fails.
std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

WideString wide(const std::string& text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

// Keeps the text id of each message and answers true, so a test can check which message a failing
// script led to without anything being shown.
class RecordingHost : public DesktopReaderHost {
public:
    std::vector<int32_t> messages;
    std::string selection;
    bool showMessageById(int32_t, int32_t textId, int32_t) override {
        messages.push_back(textId);
        return true;
    }
};

// A window's session that records what the host asks of it.
class RecordingSession : public PrimaryReadingSession {
public:
    using PrimaryReadingSession::PrimaryReadingSession;

    std::vector<std::string> anchors;
    std::vector<int32_t> positions;
    std::vector<std::string> commands; // the command as script text, then the address
    std::vector<std::string> mediaNames;
    std::vector<std::string> calls;
    // Counts each call of compileBookScript, found or not, so a test can tell a fresh lookup from
    // the reuse of a script already declared.
    int32_t searches = 0;
    // The one named script the book keeps.
    std::string scriptName = "bookScript";
    std::string scriptText = "function bookScript() { return 7; }";

    // The recording overrides answer true without moving anywhere, so a script's success does not
    // depend on a book being open.
    bool gotoAnchor(const WideString& text) override {
        anchors.push_back(utf8(text));
        return true;
    }
    bool showPosition(int32_t position) override {
        positions.push_back(position);
        return true;
    }
    // The command is turned back into script text before it is stored, which lets a test compare
    // it as a string. The separator " on " is what EachLinkKindIsCarriedOut splits at, so the two
    // must change together.
    bool runCommand(const OebUrl& url, const WindowCommand& command) override {
        WideString text;
        buildScriptCall(command, text);
        commands.push_back(utf8(text) + " on " + utf8(url.address));
        return true;
    }
    // The fixed 3 is the number ValuesOfTheWindowObjects expects from history.length.
    int32_t historyIndex() override { return 3; }
    bool back() override {
        calls.push_back("back");
        return true;
    }
    bool gotoPage(int32_t n) override {
        calls.push_back("page " + std::to_string(n));
        return true;
    }
    // The name is noted first, then a new object is made for each call, so two lookups of one name
    // give two objects.
    ScriptObject* mediaObject(const WideString& name) override {
        mediaNames.push_back(utf8(name));
        return new ScriptMediaObject(ScriptMediaObject::Kind::Audio, nullptr, 4);
    }
    // Answers 4 for a name other than scriptName, 0 when the text compiles and 11 when it does
    // not. The count goes up before the name is compared, so that misses are counted too.
    int32_t compileBookScript(const WideString& name, ScriptCode* out) override {
        ++searches;
        if (utf8(name) != scriptName)
            return 4;
        ScriptCompileResult result;
        return compileScriptText(wide(scriptText), *out, result) ? 0 : 11;
    }
};

class WindowHostTest : public ::testing::Test {
protected:
    // Host and session point at each other, and settings and window are in place before start() is
    // called. A failed start is fatal here, and then the test body does not run.
    void SetUp() override {
        host.setPlatform(&platform);
        host.setSettings(&settings);
        session.setSettings(&settings);
        session.setWindow(&window);
        session.setHost(&host);
        host.setSession(&session);
        ASSERT_TRUE(session.start(true));
    }
    // The session is declared last and so destroyed first. Clearing the host's pointer keeps the
    // host from holding the address of a session that is already gone.
    void TearDown() override {
        session.closeDocument();
        host.setSession(nullptr);
    }

    // The script's result as quoted text, or "failed".
    std::string run(const std::string& script) {
        // A false return becomes "failed", which keeps it apart from a script that ran and gave
        // undefined. Strings come back with their quotes: the script 'x' gives "'x'", while 1 + 2
        // gives "3".
        WideString result;
        if (!session.runWidgetEvent(nullptr, wide(script), Point{0, 0}, &result))
            return "failed";
        return utf8(result);
    }
    // findMember on an object number (-1 the window itself).
    ScriptStatus find(int32_t object, const char* name, ScriptMemberRef* out = nullptr) {
        // The object number goes in through memberIndex, and the same field is read afterwards for
        // the object the name led to. The reference is copied out whatever the status, so callers
        // must look at the status before using it.
        ScriptMemberRef reference;
        reference.memberIndex = object;
        ScriptStatus status = kScriptOk;
        session.findMember(status, makeMemberName(wide(name)), reference, false);
        if (out)
            *out = reference;
        return status;
    }

    // The order of these members matters: the window takes the host's address and the session
    // takes that of the value store, and destruction runs in reverse, so what a member was built
    // on outlives it.
    ScriptValueStore values;
    GenericPlatform platform;
    RecordingHost host;
    GdiWindow window{&host};
    ReaderSettings settings;
    RecordingSession session{&values};
};

TEST_F(WindowHostTest, EachObjectAcceptsItsOwnObjectsAndMembers) {
    // Each row looks a name up on one object and gives the number it should lead to. A name for
    // another object changes the number, as document on -1 gives 23 and location on 23 gives 29,
    // while back on 26 stays at 26. The global functions parseInt and setTimeout go from -1 to 25.
    // BUL_BLUE leads to 36, which is also the value the next test reads from it.
    const struct {
        int32_t object;
        const char* name;
        bool accepted;
        int32_t index; // the reference's object number when accepted
    } cases[] = {
        {-1, "document", true, 23}, {23, "location", true, 29},  {25, "location", true, 29},
        {25, "history", true, 26},  {26, "document", false, 0},  {29, "hash", true, 30},
        {23, "hash", false, 0},     {24, "add", true, 24},       {27, "add", true, 27},
        {26, "add", false, 0},      {28, "href", true, 28},      {29, "href", true, 29},
        {26, "length", true, 26},   {-1, "goto_page", false, 0}, {23, "goto_page", true, 23},
        {-1, "parseInt", true, 25}, {26, "back", true, 26},      {27, "export", true, 27},
        {28, "text", true, 28},     {32, "seek", true, 32},      {33, "play", true, 33},
        {31, "play", false, 0},     {-1, "BUL_BLUE", true, 36},  {-1, "setTimeout", true, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.object) + "." + c.name);
        ScriptMemberRef reference;
        const ScriptStatus status = find(c.object, c.name, &reference);
        // Only acceptance is compared, so a rejected row may carry any failing status; the actual
        // one is printed if the row fails.
        EXPECT_EQ(status == kScriptOk, c.accepted) << status;
        if (c.accepted && status == kScriptOk) {
            EXPECT_EQ(reference.memberIndex, c.index);
            EXPECT_EQ(reference.object, &session);
        }
    }
    // A name that is no member anywhere: 4, after one search of the book.
    const int32_t before = session.searches;
    // The search count is taken as a difference, which keeps lookups made by the table above out
    // of the check.
    EXPECT_EQ(find(-1, "nothingHere"), kScriptMemberUnknown);
    EXPECT_EQ(session.searches, before + 1);
    // hash at the top level is an ordinary name.
    EXPECT_EQ(find(-1, "hash"), kScriptMemberUnknown);
}

TEST_F(WindowHostTest, ValuesOfTheWindowObjects) {
    // Results are compared as script text. The sum 71 shows that the two constants are added as
    // numbers, and typeof gives a quoted result because its answer is a string.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"BUL_BLUE", "36"},       {"BUL_CROSS_RED + BUL_HOSPITAL", "71"},
        {"history.length", "3"},  {"window.history.length", "3"},
        {"TYPE_UBYTE", "5"},      {"typeof selection.text", "'undefined'"},
        {"parseInt('12')", "12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.script), c.result) << c.script;
    // The same pair that the member table rejects, object 26 with document, here makes a whole
    // script fail.
    EXPECT_EQ(run("history.document"), "failed");
    // Without a source the address cannot be read: status 7.
    for (uint32_t member : {160u, 56u}) {
        // The reference is filled in by hand for object 29, so getValue is tested without a lookup
        // before it. The status starts as kScriptOk, so the failure can only come from getValue.
        ScriptMemberRef reference;
        reference.object = &session;
        reference.memberIndex = 29;
        reference.memberIdentifier = member;
        ScriptValue result;
        ScriptStatus status = kScriptOk;
        session.getValue(status, reference, values, result, kScriptHintAny);
        EXPECT_EQ(status, kScriptCannotGet) << member;
    }
}

TEST_F(WindowHostTest, AHashAssignmentGoesToTheAnchorAsText) {
    // Only success is checked here, as the value of the assignment is not the point. The number 5
    // must arrive as "5", and 'part' + 2 is joined before it arrives as "part2"; the short and the
    // long path to location end in the same call.
    EXPECT_NE(run("location.hash = 5"), "failed");
    EXPECT_NE(run("window.document.location.hash = 'part' + 2"), "failed");
    EXPECT_EQ(session.anchors, (std::vector<std::string>{"5", "part2"}));
}

TEST_F(WindowHostTest, ReaderMembersRunTheirSessionOperations) {
    EXPECT_EQ(run("history.back()"), "undefined");
    EXPECT_EQ(run("document.goto_page(4)"), "undefined");
    // A page number given as a string is not one.
    EXPECT_EQ(run("document.goto_page('4')"), "undefined");
    // The call with '4' gave undefined just like the call with 4, so only this list shows that it
    // turned no page.
    EXPECT_EQ(session.calls, (std::vector<std::string>{"back", "page 4"}));
    // getElementById with one quoted argument gives the media object.
    EXPECT_EQ(run("typeof document.getElementById('clip')"), "'object'");
    EXPECT_EQ(run("document.getElementById(7)"), "undefined");
    // One entry means that the call with 7 never reached mediaObject. This has to be checked
    // before the next two scripts, which look 'clip' up again.
    EXPECT_EQ(session.mediaNames, (std::vector<std::string>{"clip"}));
    EXPECT_EQ(run("document.getElementById('clip').play()"), "undefined");
    // A member the media object does not have fails the whole script, unlike an unsuitable
    // argument, which only gives undefined.
    EXPECT_EQ(run("document.getElementById('clip').stop()"), "failed");
}

TEST_F(WindowHostTest, WidgetScriptsRunAndLeaveNothingOfTheirOwnBehind) {
    EXPECT_EQ(run("1 + 2"), "3");
    // Had the run left this name declared at window level, the lookup would find it.
    EXPECT_EQ(find(-1, "__widget_event"), kScriptMemberUnknown);
    // The history mode is put back after the run.
    session.history().mode = 0;
    EXPECT_EQ(run("'x'"), "'x'");
    EXPECT_EQ(session.history().mode, 0);
    // A syntax error: message 5038 and false.
    host.messages.clear();
    // The messages were cleared just before, so the list must hold exactly the one this script
    // caused.
    EXPECT_EQ(run("window.(("), "failed");
    EXPECT_EQ(host.messages, (std::vector<int32_t>{5038}));
    // The one-text form is a widget script without element or result.
    EXPECT_TRUE(session.runWidgetEvent(wide("location.hash = 'k'")));
    EXPECT_EQ(session.anchors.back(), "k");
}

TEST_F(WindowHostTest, ABooksNamedScriptIsCompiledTheFirstTimeItIsNamed) {
    EXPECT_EQ(run("bookScript()"), "7");
    // Taken after the first run, so the test does not depend on how many searches that run needed.
    const int32_t searched = session.searches;
    EXPECT_EQ(run("bookScript() + 1"), "8");
    EXPECT_EQ(session.searches, searched); // declared now: no second search
    // A named script that does not compile answers 11.
    session.scriptName = "broken";
    // The name changes along with the text because bookScript is already declared and would not be
    // compiled again. The name now matches, so the answer is the parse failure and not the
    // unknown-member status.
    session.scriptText = "function broken( {";
    EXPECT_EQ(find(-1, "broken"), kScriptCannotParse);
}

// A scriptable element: the run's this value, its members in scope.
class Element : public WidgetElement {
public:
    explicit Element(int32_t kind) : m_kind(kind) {}
    int32_t elementKind() override { return m_kind; }
    ScriptObject* elementObject() override { return &object; }
    // The form is handed out whatever the kind, so it is the session that must decide whether a
    // script sees it. Both objects are members of the element, and pointers to them are good only
    // while it lives.
    ScriptObject* formObject() override { return &form; }
    ScriptPlainObject object;
    ScriptPlainObject form;

private:
    int32_t m_kind;
};

TEST_F(WindowHostTest, AnElementsScriptSeesTheElementAndItsForm) {
    ScriptValue text;
    // One string value serves both objects in both rounds, so it is released only after the loop.
    ASSERT_EQ(values.newStringValue(text, wide("field")), kScriptOk);
    for (int32_t kind : {WidgetElement::kFormField, WidgetElement::kScriptElement}) {
        // A new element for each kind keeps members set in one round out of the next.
        Element element(kind);
        ASSERT_EQ(setScriptMember(element.object, wide("name"), values, text), kScriptOk);
        ASSERT_EQ(setScriptMember(element.form, wide("action"), values, text), kScriptOk);
        WideString result;
        // The doubled text proves two routes at once: this.name reads through the this value, and
        // the bare name is found through the scope. The point 3, 4 must show up as the event's
        // position.
        ASSERT_TRUE(
            session.runWidgetEvent(&element, wide("this.name + name"), Point{3, 4}, &result));
        EXPECT_EQ(utf8(result), "'fieldfield'");
        EXPECT_EQ(session.eventX, 3);
        EXPECT_EQ(session.eventY, 4);
        // Only a form field sees its form.
        ASSERT_TRUE(session.runWidgetEvent(&element, wide("action"), Point{}, &result));
        // Comparing two truth values covers both kinds in one line: equal to 'field' for the form
        // field, different for the script element. The run itself must succeed either way.
        EXPECT_EQ(utf8(result) == "'field'", kind == WidgetElement::kFormField);
        // A variable of the script stays with the run.
        ASSERT_TRUE(
            session.runWidgetEvent(&element, wide("var local = 1; local"), Point{}, &result));
        EXPECT_EQ(find(-1, "local"), kScriptMemberUnknown);
    }
    values.release(text);
}

TEST_F(WindowHostTest, EachLinkKindIsCarriedOut) {
    auto target = [](int32_t kind, const std::string& text, int32_t position, uint16_t object,
                     uint16_t function) {
        // adoptRef takes over the reference the new object starts with, so the RefPtr is its only
        // owner. In the calls below that temporary lasts until the end of the full expression,
        // long enough for followLinkTarget to use the target.
        RefPtr<LinkTarget> link = adoptRef(new LinkTarget());
        link->kind = kind;
        link->text = wide(text);
        link->position = position;
        link->objectId = object;
        link->functionId = function;
        return link;
    };
    EXPECT_TRUE(followLinkTarget(session, *target(LinkTarget::kBookPosition, "", 420, 0, 0)));
    EXPECT_EQ(session.positions, (std::vector<int32_t>{420}));
    EXPECT_TRUE(
        followLinkTarget(session, *target(LinkTarget::kScript, "location.hash='s'", 0, 0, 0)));
    EXPECT_EQ(session.anchors, (std::vector<std::string>{"s"}));
    // A script that does not parse makes the link answer false, where the one above ran and
    // answered true.
    EXPECT_FALSE(followLinkTarget(session, *target(LinkTarget::kScript, "((", 0, 0, 0)));
    EXPECT_TRUE(
        followLinkTarget(session, *target(LinkTarget::kDocumentLocation, "other.prc", 77, 0, 0)));
    ASSERT_EQ(session.commands.size(), 1u);
    // The target's position 77 has become the argument of the command. The address is only
    // searched for the file name, so its exact form is left open.
    EXPECT_EQ(session.commands[0].substr(0, session.commands[0].find(" on ")), "window.(77)");
    EXPECT_NE(session.commands[0].find("other.prc"), std::string::npos);
    // An object member's call: only getElementById acts, and the answer is
    // false either way.
    EXPECT_FALSE(followLinkTarget(session, *target(7, "clip", 0, 23, 132)));
    EXPECT_EQ(session.mediaNames, (std::vector<std::string>{"clip"}));
    EXPECT_FALSE(followLinkTarget(session, *target(6, "", -5, 26, 61)));
    EXPECT_FALSE(followLinkTarget(session, *target(5, "", 0, 25, 48)));
    // Object 26 accepts back in the member table, yet a link naming that object must not lead to
    // any recorded call.
    EXPECT_TRUE(session.calls.empty());
    // These targets carry position 1, so a kind wrongly taken for a book position would add a
    // second entry beside 420 and fail the size check after the loop.
    for (int32_t kind : {LinkTarget::kNone, LinkTarget::kUrl, 8, 9, 10, 11, 12, 13})
        EXPECT_FALSE(followLinkTarget(session, *target(kind, "x", 1, 0, 0))) << kind;
    EXPECT_EQ(session.positions.size(), 1u);
}

} // namespace
