/*
 * Runs script pages through ScriptHostObject and checks the pieces of output they produce, the
 * status they end with and the points at which they pause. Scripts are either put together op by
 * op with the Assembler or compiled from page text by CompiledPage. Page::run then binds a
 * session, starts the host and pulls until the page has finished. Sessions belong to the Page and
 * not to the host, so values last from one run to the next at the same address. The closing tests
 * work on the session table and the named text list without running a page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/PageScriptScanner.h"
#include "bookengine/script/ScriptHostObject.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"
#include "tests/bookengine/script/ScriptAssembler.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

using scripttest::Assembler;
using scripttest::textOf;
using scripttest::utf8;
using scripttest::wide;

namespace {

// Supplies the one text the error reports need. Reports expected below, such as "Not yet
// implemented in global text at 3", have the shape of this template, with the place in %2 and the
// line in %3.
class Texts : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        // For any other id the answer is false and out is left untouched.
        if (id != 5030)
            return false;
        out = wide("%1 in %2 at %3");
        return true;
    }
};

// Response.Write of a text.
void write(Assembler& a, const char* text) {
    a.name("Response").member("Write").string(text).call(1).result();
}
void flush(Assembler& a) {
    a.name("Response").member("Flush").call(0).result();
}
// for (i = 0; i < n; i++) body
template <class Body> void repeat(Assembler& a, int n, Body body) {
    a.name("i").integer(0).op(30).result();
    // Marks the condition, not the initialisation, so that the jump back tests i again without
    // resetting it.
    const uint32_t top = a.here();
    a.name("i").integer(n).op(61);
    // The exit address is not known until the body has been emitted, so the jump is left open here
    // and patched at the end.
    const uint32_t out = a.jump(kOpJumpIfFalse);
    body(a);
    a.name("i").op(68).result();
    a.jump(kOpJump, top);
    a.patch(out, a.here());
}

// Holds what outlives a single run. The store is declared first and so destroyed last, after the
// session table that was given a pointer to it.
struct Page {
    ScriptValueStore store;
    Texts texts;
    ScriptFrameState sessions;
    std::vector<std::string> pieces;

    Page() { sessions.init(&store, &texts); }

    // Runs the unit as the page at the address; the pieces of each pull.
    std::vector<uint32_t> run(Assembler& code, const char* address, int32_t* status = nullptr) {
        auto* host = new ScriptHostObject(&store, &texts);
        ScriptValue session;
        EXPECT_EQ(sessions.sessionFor(wide(address), session), kScriptOk);
        EXPECT_EQ(host->bindPage(session, wide(address), nullptr), kScriptOk);
        // Released only after bindPage has been given the session, as this is the run's own hold
        // on the value.
        store.release(session);
        host->setScriptCode(code.unit());
        std::vector<uint32_t> batches;
        int32_t last = host->startRun();
        uint32_t seen = 0;
        // Called after startRun and after each pull. It turns the host's running total into a
        // difference: totals of 1, 12, 23 and 30 become 1, 11, 11 and 7.
        auto take = [&]() {
            const uint32_t count = host->producedPieces().count();
            if (count > seen)
                batches.push_back(count - seen);
            seen = count;
        };
        take();
        // The limit on pulls makes a page that never finishes fail its test and not hang it.
        for (int pulls = 0; host->running() && pulls < 10000; ++pulls) {
            bool finished = false;
            host->produceMore(&last, &finished);
            take();
        }
        // The pieces are copied out before the host that holds them is deleted, and they replace
        // those of the previous run.
        pieces.clear();
        for (uint32_t i = 0; i < host->producedPieces().count(); ++i)
            pieces.push_back(utf8(host->producedPieces().at(i)));
        // This is the status of the last call made, so an error met in a later pull replaces the
        // success that startRun gave.
        if (status)
            *status = last;
        delete host;
        return batches;
    }
};

// The flush pauses the page at 1 piece. After that a pull ends once 11 more have come, at 12 and
// 23, and the last 7 of the 30 arrive when the page ends.
TEST(ScriptHostObject, AFlushStartsPausesEveryElevenPieces) {
    Assembler a;
    write(a, "first");
    flush(a);
    repeat(a, 29, [](Assembler& b) { write(b, "x"); });
    Page page;
    EXPECT_EQ(page.run(a, "oeb:page"), (std::vector<uint32_t>{1, 11, 11, 7}));
    // Without a flush the page runs to its end at once.
    Assembler b;
    repeat(b, 1000, [](Assembler& c) { write(c, "y"); });
    EXPECT_EQ(page.run(b, "oeb:page"), (std::vector<uint32_t>{1000}));
}

TEST(ScriptHostObject, WritesInAFunctionOrAnEvalPauseAsAtTheTopLevel) {
    for (const bool viaEval : {false, true}) {
        Assembler a;
        // Jumps over the function's body, so that the top level does not run into it before put is
        // called.
        const uint32_t skip = a.jump(kOpJump);
        const int32_t f = a.begin("put", {});
        write(a, "x");
        a.end(f);
        a.patch(skip, a.here());
        write(a, "first");
        flush(a);
        // Each piece is now written one call deeper, so a pause falls inside the function or the
        // eval and the next pull has to carry on from there. The batches must match those of the
        // plain loop.
        repeat(a, 29, [&](Assembler& b) {
            if (viaEval)
                b.name("eval").string("put()").call(1).result();
            else
                b.name("put").call(0).result();
        });
        Page page;
        EXPECT_EQ(page.run(a, "oeb:page"), (std::vector<uint32_t>{1, 11, 11, 7})) << viaEval;
    }
}

// The 100 flushes come while there are no pieces at all. The page must still reach its end with
// both texts and a good status.
TEST(ScriptHostObject, FlushesBeforeTheFirstWriteDoNotStopThePage) {
    Assembler a;
    repeat(a, 100, [](Assembler& b) { flush(b); });
    write(a, "text");
    write(a, "more");
    Page page;
    int32_t status = -1;
    page.run(a, "oeb:page", &status);
    EXPECT_EQ(status, kScriptOk);
    EXPECT_EQ(page.pieces, (std::vector<std::string>{"text", "more"}));
}

TEST(ScriptHostObject, EndKeepsTheOutputAndAnErrorEndsItWithAnEscapedReport) {
    Assembler ended;
    write(ended, "kept");
    ended.name("Response").member("End").call(0).result();
    // Must not appear in the output: End stops the script here, yet the status is still kScriptOk.
    write(ended, "never");
    Page page;
    int32_t status = -1;
    page.run(ended, "oeb:page", &status);
    EXPECT_EQ(status, kScriptOk);
    EXPECT_EQ(page.pieces, (std::vector<std::string>{"kept"}));
    Assembler failing;
    write(failing, "before");
    failing.line(3).name("x").integer(1).op(32).result(); // x += 1
    // The report adds four pieces after the output already made. The address comes last with its
    // <, >, & and quote escaped, since it goes into HTML.
    page.run(failing, "oeb:page?a=<b>&c=\"", &status);
    EXPECT_EQ(status, kScriptNotImplemented);
    EXPECT_EQ(page.pieces, (std::vector<std::string>{
                               "before", "><html><body></table>",
                               "Error: Not yet implemented in global text at 3",
                               "<br/><b>Script</b>: ", "oeb:page?a=&lt;b&gt;&amp;c=&quot;"}));
}

TEST(ScriptHostObject, AFailureAfterAPauseComesWithThePullThatMeetsIt) {
    Assembler a;
    write(a, "before");
    flush(a);
    write(a, "after");
    a.line(2).name("x").integer(1).op(32).result(); // x += 1
    ScriptValueStore store;
    Texts texts;
    ScriptFrameState sessions;
    sessions.init(&store, &texts);
    // The host is driven by hand here, because Page::run gives only the final status and would
    // hide which call reported the error.
    ScriptHostObject host(&store, &texts);
    ScriptValue session;
    sessions.sessionFor(wide("oeb:p"), session);
    host.bindPage(session, wide("oeb:p"), nullptr);
    store.release(session);
    host.setScriptCode(a.unit());
    EXPECT_EQ(host.startRun(), kScriptOk);
    EXPECT_TRUE(host.running());
    int32_t status = -1;
    bool finished = false;
    host.produceMore(&status, &finished);
    EXPECT_EQ(status, kScriptNotImplemented);
    EXPECT_TRUE(finished);
    // Two written texts and four pieces of report, so the error line is at index 3.
    ASSERT_EQ(host.producedPieces().count(), 6u);
    EXPECT_EQ(utf8(host.producedPieces().at(1)), "after");
    EXPECT_EQ(utf8(host.producedPieces().at(3)), "Error: Not yet implemented in global text at 2");
}

TEST(ScriptHostObject, APagesTimersEndWithTheResourceStatus) {
    // The host's own context binds the global object: no timer is made.
    const struct {
        uint32_t arguments;
        int32_t status;
    } cases[] = {{2, kScriptNoResources}, {1, kScriptBadParameterCount}};
    for (const auto& c : cases) {
        Assembler a;
        a.name("setTimeout").string("x()");
        if (c.arguments == 2)
            a.integer(100);
        a.call(c.arguments).result();
        Page page;
        int32_t status = -1;
        page.run(a, "oeb:page", &status);
        EXPECT_EQ(status, c.status) << c.arguments;
    }
}

TEST(ScriptHostObject, RequestReadsTheQuery) {
    // A named value is decoded, so b gives "x y". With no name the whole query comes back as it
    // stands, still holding %20.
    const struct {
        const char* argument;
        const char* expected;
    } cases[] = {{"b", "x y"}, {"a", "1"}, {nullptr, "a=1&b=x%20y"}, {"z", "undefined"}};
    for (const auto& c : cases) {
        Assembler a;
        // The page writes the type of the value followed by the value itself, which is why the
        // call is emitted twice. The type tells a missing value from a string that happens to read
        // "undefined".
        a.name("Response").member("Write").name("Request").member("QueryString");
        if (c.argument)
            a.string(c.argument).call(1);
        else
            a.call(0);
        a.op(69).name("Request").member("QueryString");
        if (c.argument)
            a.string(c.argument).call(1);
        else
            a.call(0);
        a.op(48).call(1).result();
        Page page;
        page.run(a, "oeb:page?a=1&b=x%20y");
        ASSERT_EQ(page.pieces.size(), 1u);
        const std::string expected =
            std::string(c.expected == std::string("undefined") ? "undefined" : "string") +
            c.expected;
        EXPECT_EQ(page.pieces[0], expected) << (c.argument ? c.argument : "(none)");
    }
}

TEST(ScriptHostObject, SessionValuesLastAcrossRunsOfOneAddress) {
    Assembler set;
    // Stores through Session.Contents("n"), whereas the second script reads through Session("n").
    // Both must reach the same value.
    set.name("Session").member("Contents").string("n").call(1).integer(5).op(30).result();
    Assembler get;
    get.name("Response").member("Write").name("Session").string("n").call(1).call(1).result();
    get.name("Response").member("Write").name("Session").string("other").call(1).call(1).result();
    Page page;
    page.run(set, "oeb:page?q=1");
    page.run(get, "oeb:page?q=1");
    EXPECT_EQ(page.pieces, (std::vector<std::string>{"5", "undefined"}));
    // The query is part of the address, so q=2 gets an empty session of its own. Three runs
    // therefore leave two sessions.
    page.run(get, "oeb:page?q=2");
    EXPECT_EQ(page.pieces, (std::vector<std::string>{"undefined", "undefined"}));
    EXPECT_EQ(page.sessions.sessionCount(), 2u);
}

// A page compiled by the preprocessor, as a unit held by an assembler.
struct CompiledPage {
    Assembler unit;
    ScriptStatus status = kScriptOk;
    ScriptErrorInfo error;
    explicit CompiledPage(const std::u16string& page) {
        auto source = markuptest::chunkSourceOf(page, 6);
        status = compileScriptRange(ScriptTextRange(), source.get(), *unit.unit(), error);
    }
};

TEST(ScriptHostObject, PagesWriteTheirLiteralsAndExpressionsInOrder) {
    // Literals and <%= %> expressions each give a piece, while the <% %> block gives none. The
    // quote and backslash must come through unchanged.
    CompiledPage compiled(u"A<%@Language=Javascript%>B<% x = 1; %>[<%= x + 1 %>]\"\\C");
    ASSERT_EQ(compiled.status, kScriptOk);
    Page page;
    page.run(compiled.unit, "oeb:page");
    EXPECT_EQ(page.pieces, (std::vector<std::string>{"A", "B", "[", "2", "]\"\\C"}));
    // Line numbers of the generated script are the page's.
    CompiledPage failing(u"<%@Language=Javascript%>one\ntwo\n<% y += 1 %>");
    ASSERT_EQ(failing.status, kScriptOk);
    page.run(failing.unit, "oeb:p");
    ASSERT_EQ(page.pieces.size(), 6u); // the empty literal before the directive, then "one two"
    EXPECT_EQ(page.pieces[3], "Error: Not yet implemented in global text at 3");
    // Text may stand before the directive, as the "A" above shows, but a script block may not. The
    // directive is also case-sensitive, and a page without one is refused. Such pages give
    // kScriptNoMemory, whereas a syntax error gives kScriptCannotParse.
    const char16_t* refused[] = {u"<%x=1%><%@Language=Javascript%>", u"no script",
                                 u"<%@language=javascript%>"};
    for (const char16_t* text : refused)
        EXPECT_EQ(CompiledPage(text).status, kScriptNoMemory);
    CompiledPage broken(u"<%@Language=Javascript%><% x = ( %>");
    EXPECT_EQ(broken.status, kScriptCannotParse);
}

// Page variables and functions whose names are also the names of host
// members (add, Write) are the page's own wherever the host does not
// answer them itself, each time they are named.
TEST(ScriptHostObject, PageVariablesMayHaveTheNamesOfHostMembers) {
    // The sum s runs through 0, 1, 3, 6 and 10, so add is looked up afresh on each pass, and Write
    // ends as 10 + 3 = 13.
    CompiledPage compiled(u"<%@Language=Javascript%><% function add(a, b) { return a + b; } "
                          u"s = 0; i = 0; while (i < 5) { s = add(s, i); i++; } "
                          u"Write = s; Write = Write + add(1, 2); %><%= s %>,<%= Write %>");
    ASSERT_EQ(compiled.status, kScriptOk);
    Page page;
    page.run(compiled.unit, "oeb:page");
    // The three empty pieces are the empty literals before the directive, after it and after the
    // script block.
    EXPECT_EQ(page.pieces, (std::vector<std::string>{"", "", "", "10", ",", "13"}));
}

TEST(ScriptHostObject, ANewHostAnswersItsDefaults) {
    ScriptValueStore store;
    Texts texts;
    ScriptHostObject host(&store, &texts);
    EXPECT_EQ(host.platformObject(), &texts);
    EXPECT_EQ(host.currentLocation(), nullptr);
    WideString name = wide("left");
    EXPECT_FALSE(host.startTargetName(name));
    // The name is cleared even though the answer is false, so a caller's old value does not
    // survive.
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(host.producedPieces().count(), 0u);
    Assembler a;
    a.integer(1).result();
    host.setScriptCode(a.unit());
    const int32_t references = a.unit()->references();
    // Setting the unit the host already has must leave its count as it was, and setting null must
    // give up exactly one reference.
    host.setScriptCode(a.unit());
    EXPECT_EQ(a.unit()->references(), references);
    host.setScriptCode(nullptr);
    EXPECT_EQ(a.unit()->references(), references - 1);
}

TEST(ScriptHostObject, ThePauseCheckCountsPiecesAfterTheFirstPause) {
    ScriptValueStore store;
    ScriptHostObject host(&store, nullptr);
    EXPECT_FALSE(ScriptHostObject::pauseCheck(&host));
    // Pieces alone do not cause a pause; the page must have flushed first.
    for (int i = 0; i < 3; ++i)
        host.appendPageOutput(wide("p"));
    EXPECT_FALSE(ScriptHostObject::pauseCheck(&host)); // no flush yet
    Assembler a;
    flush(a);
    ScriptValue session;
    ScriptFrameState sessions;
    sessions.init(&store, nullptr);
    sessions.sessionFor(wide("oeb:x"), session);
    host.bindPage(session, wide("oeb:x"), nullptr);
    store.release(session);
    host.setScriptCode(a.unit());
    host.startRun(); // the flush, then the pause at 3 pieces
    EXPECT_FALSE(ScriptHostObject::pauseCheck(&host));
    // Counting starts from the 3 pieces present at the pause: 13 is still within the limit, and
    // the 14th piece, the eleventh new one, makes the check true.
    for (int i = 0; i < 10; ++i)
        host.appendPageOutput(wide("p"));
    EXPECT_FALSE(ScriptHostObject::pauseCheck(&host));
    host.appendPageOutput(wide("p"));
    EXPECT_TRUE(ScriptHostObject::pauseCheck(&host));
}

TEST(ScriptFrameState, KeepsAtMostItsLimitOfAddresses) {
    ScriptValueStore store;
    ScriptFrameState sessions;
    sessions.init(&store, nullptr);
    ScriptValue first;
    ASSERT_EQ(sessions.sessionFor(wide("oeb:0"), first), kScriptOk);
    ScriptValue again;
    sessions.sessionFor(wide("oeb:0"), again);
    // Asking twice for one address gives the same object, not a copy.
    EXPECT_EQ(store.objectOf(first), store.objectOf(again));
    // With oeb:0 already present, this adds one address more than the table may hold, so the
    // oldest is dropped and the count stays at the limit.
    for (uint32_t i = 1; i <= ScriptFrameState::kMaxSessions; ++i) {
        ScriptValue v;
        sessions.sessionFor(wide("oeb:" + std::to_string(i)), v);
        store.release(v);
    }
    EXPECT_EQ(sessions.sessionCount(), ScriptFrameState::kMaxSessions);
    sessions.sessionFor(wide("oeb:0"), again); // dropped: a new one
    // The first value is released only after this comparison, so its object is still held while
    // the two are compared.
    EXPECT_NE(store.objectOf(first), store.objectOf(again));
    store.release(first);
    store.release(again);
}

TEST(ScriptFrameState, ReleasesItsNamedUnitsWithIt) {
    RefPtr<ScriptCode> unit(new ScriptCode);
    {
        ScriptFrameState table;
        NamedScriptCode* named = table.namedCodes().appendSlot();
        ASSERT_NE(named, nullptr);
        named->name = wide("handler");
        named->code = unit;
        EXPECT_EQ(unit->references(), 2);
    }
    EXPECT_EQ(unit->references(), 1);
}

// The result is true when a name is added or a value that was not empty is replaced. Only filling
// an empty value gives false.
TEST(NamedTextList, SetAndRemove) {
    NamedTextList list;
    EXPECT_TRUE(setNamedText(list, wide("a"), wide("")));
    EXPECT_FALSE(setNamedText(list, wide("a"), wide("1"))); // filled an empty value
    EXPECT_TRUE(setNamedText(list, wide("a"), wide("2")));
    EXPECT_TRUE(setNamedText(list, wide("b"), wide("3")));
    EXPECT_EQ(utf8(list.values.at(0)), "2");
    // The list holds a and b, so index 2 is just past the end and nothing is removed. Removing
    // index 0 then moves b into its place.
    EXPECT_FALSE(removeNamedText(list, 2));
    EXPECT_TRUE(removeNamedText(list, 0));
    EXPECT_EQ(utf8(list.names.at(0)), "b");
}

// A sub-object of the host (Response, Request...) kept in a variable, a
// member or a parameter still denotes it: its members are the host's.
TEST(ScriptHostObject, ASubObjectKeptInAValueIsStillTheHosts) {
    const struct {
        const char16_t* page;
        const char* output;
    } cases[] = {
        {u"<% R = Response; R.Write(\"b\"); %>", "b"},
        {u"<% h = new Object(); h.r = Response; h.r.Write(\"g\"); %>", "g"},
        {u"<% function f(o) { o.Write(\"f\") } f(Response); %>", "f"},
        {u"<% function f(o) { var w = o; w.Write(o.Buffer) } f(Response); %>", "true"},
        {u"<% R = Response; x = R.Buffer; %><%= x %>", "true"},
        {u"<% R = Response; %>d<% R.Write(\"x\"); %>", "dx"},
        {u"<% q = Request; %><%= q.QueryString(\"a\") + q(\"a\") %>", "11"},
        {u"<%= typeof Response %>,<% R = Response; %><%= typeof R %>", "object,object"},
        {u"<% S = Session; S.Contents(\"n\") = 4; %><%= Session(\"n\") %>", "4"},
        // What Response itself answers to a member it does not have.
        {u"<% n = Response; n.Nothing(); %>", "><html><body></table>"
                                              "Error: Bad parameter count in global text at 1"
                                              "<br/><b>Script</b>: oeb:page?a=1"},
    };
    // Each row gets a new Page, so the session value set by one row cannot reach another, although
    // they all use one address.
    for (const auto& c : cases) {
        CompiledPage compiled(u"<%@Language=Javascript%>" + std::u16string(c.page));
        ASSERT_EQ(compiled.status, kScriptOk);
        Page page;
        page.run(compiled.unit, "oeb:page?a=1");
        std::string output;
        // The pieces are joined before comparing, so the empty literals between blocks do not
        // matter here.
        for (const std::string& piece : page.pieces)
            output += piece;
        EXPECT_EQ(output, c.output) << utf8(WideString(c.page));
    }
}

} // namespace
