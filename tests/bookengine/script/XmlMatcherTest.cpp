/*
 * Checks that XML fed as UTF-8 bytes, cut at arbitrary places, is matched against a tree of
 * element rules and that bad input ends with the right error code. Bytes go into a Utf8TextSink,
 * which parses them and calls startElement, characters and endElement on an XmlWriter; the writer
 * follows the rules under root() and hands text and attributes to bound strings or callbacks. The
 * helpers build the rules first, then call begin, write for the pieces and end. Writing stops at
 * the first failure, but end is still called. The last test drives the writer directly, without a
 * sink.
 */
#include "bookengine/script/XmlMatcher.h"
#include "bookengine/script/Utf8TextSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

// A matcher for root/child with the child's text bound.
struct Matcher {
    XmlWriter writer;
    // The rule built in the constructor keeps the address of this member, so a Matcher must stay
    // where it was built: a copy's rules would not fill the copy's own value.
    WideString value;
    Matcher(const char16_t* root, const char16_t* child) {
        XmlElement* r = writer.root().addChild();
        r->name = WideString(root);
        XmlElement* c = r->addChild();
        c->name = WideString(child);
        c->collectTextInto(&value);
    }
    // Feeds the text in pieces of the given size; the result of end.
    bool parse(const std::string& text, size_t piece, int32_t* error = nullptr) {
        Utf8TextSink sink(&writer);
        // begin, write and end are called through the base class, as a caller that knows just a
        // TextSink would; error is asked of the concrete sink.
        TextSink& asSink = sink;
        bool ok = asSink.begin();
        // The last piece is shortened to what is left: 10 bytes in pieces of 4 go in as 4, 4 and
        // 2. A piece size of 0 would never advance. An empty text makes no write at all, so its
        // outcome comes from begin and end alone.
        for (size_t at = 0; ok && at < text.size(); at += piece) {
            const size_t n = std::min(piece, text.size() - at);
            ok = asSink.write(reinterpret_cast<const uint8_t*>(text.data() + at),
                              static_cast<uint32_t>(n));
        }
        // end runs even after a refused write, and the error is read after it, so a code set by
        // write has to survive end for the error tables below to match.
        const bool ended = asSink.end();
        if (error)
            *error = sink.error();
        return ok && ended;
    }
};

TEST(XmlMatcher, RoutesTheBoundPathInAnyPieces) {
    // Attributes, a comment, a declaration, CDATA, references, an unbound
    // sibling with the same name at another depth, and multi-byte text; the
    // text of the child's own child element is not the child's.
    const std::string doc =
        "<?xml version=\"1.0\"?><!-- c --><root a=\"1\" b='x&amp;y'>"
        "<other><child>no</child></other>"
        "<child "
        "k=\"v\">A&#66;&#x43;&lt;&gt;&quot;&apos;<i>i</i><![CDATA[<z>]]]>\xc3\xa9\xf0\x9f\x98\x80"
        "</child ></root>\n";
    // The text is 14 units long: ABC, the four characters from the named references, the four of
    // the CDATA section, one for U+00E9 and a surrogate pair for U+1F600. The CDATA section ends
    // in "]]]>", whose first bracket is still content. The "i" of the inner element is missing
    // because it belongs to that element.
    const std::u16string want = u"ABC<>\"'<z>]\u00e9\U0001F600";
    // The full size is a single write; size 1 splits every tag, reference and multi-byte sequence,
    // so the four bytes of U+1F600 arrive in four writes. The result must not depend on the cut.
    for (size_t piece : {doc.size(), size_t(1), size_t(2), size_t(3), size_t(7)}) {
        Matcher m(u"root", u"child");
        int32_t error = -1;
        ASSERT_TRUE(m.parse(doc, piece, &error)) << "piece " << piece << " error " << error;
        EXPECT_EQ(m.value.length(), want.size()) << piece;
        EXPECT_EQ(std::u16string(m.value.data(), m.value.length()), want) << piece;
    }
}

// Empty attribute values and empty texts, however the bytes are cut.
TEST(XmlMatcher, EmptyValuesParseInAnyPieces) {
    const struct {
        const char* doc;
        const char* text;
    } cases[] = {
        {"<root x=\"\"/>", ""},
        {"<root x=\"\"><child>t</child></root>", "t"},
        {"<root><child y='' z=\"1\">u</child></root>", "u"},
        {"<root><child></child></root>", ""},
    };
    for (const auto& c : cases) {
        // 100 is longer than any of these documents, so it means one write. With 1, the two quotes
        // of an empty value come in separate writes.
        for (size_t piece : {size_t(100), size_t(1), size_t(4)}) {
            Matcher m(u"root", u"child");
            int32_t error = -1;
            EXPECT_TRUE(m.parse(c.doc, piece, &error))
                << c.doc << " piece " << piece << " error " << error;
            // An absent child and a child with no text look the same here: both leave the value
            // empty.
            EXPECT_EQ(utf8(m.value), c.text) << c.doc << " piece " << piece;
        }
    }
}

TEST(XmlMatcher, AbsentElementLeavesTheTextEmpty) {
    Matcher m(u"root", u"child");
    ASSERT_TRUE(m.parse("<root><kid>x</kid></root>", 100));
    EXPECT_EQ(m.value.length(), 0u);
    Matcher other(u"root", u"child");
    // Matching starts at the document element. "top" has no rule, so the child inside it is not
    // taken although its name fits, and the parse still succeeds.
    ASSERT_TRUE(other.parse("<top><child>x</child></top>", 100));
    EXPECT_EQ(other.value.length(), 0u);
}

TEST(XmlMatcher, MalformedInputFailsWithItsError) {
    // kXmlErrorRefused is what the sink reports when a handler of the writer returns false, as the
    // Refusing writer further down shows. The texts are C strings and cannot hold a zero byte, so
    // character zero is tried as a reference.
    struct Case {
        const char* text;
        int32_t error;
    } cases[] = {
        {"", kXmlErrorUnfinished},
        {"<root>", kXmlErrorUnfinished},
        {"<root><child>x</root>", kXmlErrorRefused}, // mismatched end tag
        {"text<root/>", kXmlErrorRefused},           // text outside the element
        {"<root/>&amp;", kXmlErrorRefused},
        {"<root/>x", kXmlErrorRefused},
        {"<root a=1/>", kXmlErrorToken},            // unquoted value
        {"<root a=\"1\"b=\"2\"/>", kXmlErrorToken}, // no space between attributes
        {"<root a=\"1\" a=\"2\"/>", kXmlErrorName}, // the same attribute twice
        {"<root a b=\"1\"/>", kXmlErrorName},
        {"<root =\"1\"/>", kXmlErrorEquals},
        {"<root \"1\"/>", kXmlErrorQuote},
        {"<root>&bogus;</root>", kXmlErrorEntity},
        {"<root>&#xD800;</root>", kXmlErrorEntity}, // not a character
        {"<root>&#x110000;</root>", kXmlErrorEntity},
        {"<root>&#x10000;</root>", kXmlErrorEntity}, // more than one 16-bit unit
        {"<root>&#0;</root>", kXmlErrorEntity},
        {"<root>&amp</root>", kXmlErrorEntity}, // no ";" before the tag
        {"<root>&ampx;</root>", kXmlErrorEntity},
        {"<root>&#;</root>", kXmlErrorEntity},
        {"<root>&#x;</root>", kXmlErrorEntity},
        {"<root>\x01</root>", kXmlErrorToken},        // control character
        {"<root>\xc3</root>", kXmlErrorUtf8},         // cut sequence
        {"<root>\xc0\xaf</root>", kXmlErrorUtf8},     // overlong
        {"<root>\xed\xa0\x80</root>", kXmlErrorUtf8}, // encoded surrogate
        {"<root>\xff</root>", kXmlErrorUtf8},
        {"<root/>\xc3", kXmlErrorUtf8}, // left over at the end
        {"<root><!- a --></root>", kXmlErrorToken},
        {"<root><!-- a -- b --></root>", kXmlErrorToken},
        {"<root><![CDATA[x</root>", kXmlErrorUnfinished},
        {"<root><child>x</child", kXmlErrorUnfinished},
        {"</root>", kXmlErrorRefused},
        {"<root><a></b></a></root>", kXmlErrorRefused}, // in an element without a rule
    };
    for (const Case& c : cases) {
        Matcher m(u"root", u"child");
        int32_t error = 0;
        EXPECT_FALSE(m.parse(c.text, 100, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(XmlMatcher, NestingDeeperThan1024EndsTheParse) {
    // Puts all start tags before all end tags: nested(2) is "<a><a></a></a>".
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<a>";
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
    // The rules cover just the two outermost levels, so the limit also counts elements that no
    // rule names. The 1025 start tags of the deeper text take 3075 bytes and so lie within the
    // first write of 4096.
    Matcher ok(u"a", u"a");
    EXPECT_TRUE(ok.parse(nested(1024), 4096));
    Matcher deep(u"a", u"a");
    int32_t error = 0;
    EXPECT_FALSE(deep.parse(nested(1025), 4096, &error));
    EXPECT_EQ(error, kXmlErrorTooDeep);
}

TEST(XmlMatcher, GatheredTextIsCapped) {
    // Exactly kMaxGatheredText units are accepted; the "y" added below is the one too many.
    const std::string fits(XmlWriter::kMaxGatheredText, 'x');
    Matcher m(u"r", u"c");
    ASSERT_TRUE(m.parse("<r><c>" + fits + "</c></r>", 1 << 16));
    EXPECT_EQ(m.value.length(), XmlWriter::kMaxGatheredText);
    Matcher over(u"r", u"c");
    int32_t error = 0;
    EXPECT_FALSE(over.parse("<r><c>" + fits + "y</c></r>", 1 << 16, &error));
    EXPECT_EQ(error, kXmlErrorRefused);
    // Unbound text is not gathered, so it has no cap.
    Matcher unbound(u"r", u"c");
    EXPECT_TRUE(unbound.parse("<r><d>" + fits + "y</d></r>", 1 << 16));
    // Names and values have their own bound.
    Matcher name(u"r", u"c");
    EXPECT_FALSE(
        name.parse("<r a=\"" + std::string(kXmlMaxToken + 1, 'v') + "\"/>", 1 << 16, &error));
    EXPECT_EQ(error, kXmlErrorTooLong);
}

TEST(XmlMatcher, BindingReplacesAndRefusedEventsStop) {
    XmlWriter writer;
    XmlElement* r = writer.root().addChild();
    r->name = WideString(u"r");
    WideString first, second;
    ASSERT_TRUE(r->collectTextInto(&first));
    // A second binding takes the place of the first, so after the parse "first" is still empty and
    // "second" holds the text.
    ASSERT_TRUE(r->collectTextInto(&second));
    EXPECT_EQ(r->textCallback()->target(), &second);
    EXPECT_EQ(writer.root().findChild(WideString(u"r")), r);
    // A name has to match as a whole; sharing a beginning is not enough.
    EXPECT_EQ(writer.root().findChild(WideString(u"rr")), nullptr);
    Utf8TextSink sink(&writer);
    ASSERT_TRUE(sink.begin());
    const std::string doc = "<r>t</r>";
    ASSERT_TRUE(sink.write(reinterpret_cast<const uint8_t*>(doc.data()), uint32_t(doc.size())));
    ASSERT_TRUE(sink.end());
    EXPECT_EQ(first.length(), 0u);
    EXPECT_EQ(utf8(second), "t");
    // A writer that refuses an element ends the parse with error 9.
    struct Refusing : XmlWriter {
        // The vector starts with the element's own name, followed by name and value pairs:
        // attribute i, counted from 0, has its name at 1 + 2i and its value at 2 + 2i. The tag
        // below therefore gives three entries.
        bool startElement(const WideString&, const std::vector<WideString>& attributes) override {
            seen = attributes;
            return false;
        }
        std::vector<WideString> seen;
    } refusing;
    Utf8TextSink stopped(&refusing);
    ASSERT_TRUE(stopped.begin());
    const std::string tag = "<e x=\"1 &lt;\t2\"/>";
    EXPECT_FALSE(stopped.write(reinterpret_cast<const uint8_t*>(tag.data()), uint32_t(tag.size())));
    EXPECT_EQ(stopped.error(), kXmlErrorRefused);
    ASSERT_EQ(refusing.seen.size(), 3u);
    EXPECT_EQ(utf8(refusing.seen[0]), "e");
    EXPECT_EQ(utf8(refusing.seen[1]), "x");
    EXPECT_EQ(utf8(refusing.seen[2]), "1 < 2"); // white space in values becomes blanks
    // A failure lasts: after the refused element, further bytes and end fail too.
    EXPECT_FALSE(stopped.write(reinterpret_cast<const uint8_t*>("<"), 1));
    EXPECT_FALSE(stopped.end());
}

// Each rule the reader follows now, with what it used to do in a comment.
TEST(XmlMatcher, DeclarationsEntitiesAndSecondElements) {
    struct Case {
        const char* text;
        const char16_t* value;
    } cases[] = {
        {"<root><child>&AMP;&Lt;&#X41;&#65;&#x41;</child></root>", u"&<AAA"}, // any case
        {"<!DOCTYPE root [x]><root><child>a</child></root>", u"a"},           // was refused
        {"<root><!ELEMENT x><child>a</child></root>", u"a"},
        {"<root><![IGNORE x]><child>a</child></root>", u"a"},
        {"<root/><root><child>b</child></root>", u"b"}, // a second document element
        {"\n<root><child>c</child></root>\n\t", u"c"},
    };
    for (const Case& c : cases) {
        Matcher m(u"root", u"child");
        int32_t error = -1;
        EXPECT_TRUE(m.parse(c.text, 100, &error)) << c.text << " error " << error;
        // Each case expects some text, so an empty value means that the match was missed. The
        // fallback for a null data() turns this into an ordinary mismatch in the test's output.
        EXPECT_EQ(std::u16string(m.value.data() ? m.value.data() : u"", m.value.length()),
                  std::u16string(c.value))
            << c.text;
    }
}

// A rule tree with every kind of callback, and what each saw.
struct Recorder {
    std::vector<std::string> events;
    struct Event : XmlEventCallback {
        Event(Recorder* r, std::string what) : recorder(r), text(std::move(what)) {}
        void run() override { recorder->events.push_back(text); }
        Recorder* recorder;
        std::string text;
    };
    // receive is overridden to record the value instead of storing it, so the binding needs no
    // target and passes null. The value is turned into a separate string during the call.
    struct Text : TextBinding {
        Text(Recorder* r, std::string what)
            : TextBinding(nullptr), recorder(r), text(std::move(what)) {}
        void receive(const WideString& value) override {
            recorder->events.push_back(text + "=" + utf8(value));
        }
        Recorder* recorder;
        std::string text;
    };
    XmlWriter writer;
    Recorder() {
        XmlElement* book = writer.root().addChild();
        book->name = WideString(u"book");
        book->setStartCallback(new Event(this, "book start"));
        book->addAttributeCallback(WideString(u"id"), new Text(this, "book id"));
        // No "second id" appears in the expected events: the first callback for an attribute name
        // stays, unlike a text binding, where the later one wins. "ID" counts as a different name.
        book->addAttributeCallback(WideString(u"id"), new Text(this, "second id"));
        book->addAttributeCallback(WideString(u"ID"), new Text(this, "book ID"));
        book->setAttributesDoneCallback(new Event(this, "book attributes"));
        book->setEndCallback(new Event(this, "book end"));
        XmlElement* title = book->addChild();
        title->name = WideString(u"title");
        title->setCaptureCallback(new Text(this, "title xml"));
        title->setTextCallback(new Text(this, "title text"));
        XmlElement* em = title->addChild();
        em->name = WideString(u"em");
        em->setCaptureCallback(new Text(this, "em xml"));
    }
    // Runs one document and returns outcome and events as one string, such as "ok | book start |
    // book end", so a single comparison covers both. The events are cleared first because the same
    // Recorder and its writer serve many parses.
    std::string parse(const std::string& text, size_t piece) {
        events.clear();
        Utf8TextSink sink(&writer);
        bool ok = sink.begin();
        for (size_t at = 0; ok && at < text.size(); at += piece)
            ok = sink.write(reinterpret_cast<const uint8_t*>(text.data() + at),
                            static_cast<uint32_t>(std::min(piece, text.size() - at)));
        // end stands first in the condition so that it is called even when a write has failed.
        ok = sink.end() && ok;
        std::string all = ok ? "ok" : "failed " + std::to_string(sink.error());
        for (const std::string& e : events)
            all += " | " + e;
        return all;
    }
};

TEST(XmlMatcher, CallbacksSeeStartsAttributesTextOuterXmlAndEnds) {
    const std::string doc = "<?xml version='1.0'?><book ID='B' id=\"a&amp;b\" x='y'>"
                            "<title lang='en'>One <em a='&quot;'>&lt;two&gt;</em><u>3</u>"
                            "<![CDATA[&]]>\xc3\xa9</title></book>";
    // Attributes are reported in document order, not in the order their callbacks were added. At
    // an end tag the captured XML comes before the text, and an inner capture before the outer
    // one. Captures are written anew: values get double quotes, and the CDATA "&" becomes "&amp;".
    // The title's text leaves out what its em and u elements contain.
    const std::string want = "ok | book start | book ID=B | book id=a&b | book attributes"
                             " | em xml=<em a=\"&quot;\">&lt;two&gt;</em>"
                             " | title xml=<title lang=\"en\">One <em "
                             "a=\"&quot;\">&lt;two&gt;</em><u>3</u>&amp;\xc3\xa9</title>"
                             " | title text=One &\xc3\xa9 | book end";
    Recorder r;
    // A piece size of n puts the first cut after byte n, so the first cut falls at each place in
    // the document in turn.
    for (size_t piece = 1; piece <= doc.size(); ++piece)
        ASSERT_EQ(r.parse(doc, piece), want) << "in pieces of " << piece;
    // A document of elements no rule names is accepted and reports nothing.
    EXPECT_EQ(r.parse("<a><b c='d'>t<book id='x'/></b><e/></a>", 5), "ok");
}

// The reader uses its buffers again from tag to tag, and a binding copies
// into its target's: what a handler or a caller keeps of a text stays as it
// was given.
TEST(XmlMatcher, KeptTextsStayAsGiven) {
    // Keeps the strings passed to the handlers and then forwards to XmlWriter, so the rules still
    // work. The strings are compared after the whole parse, when a buffer overwritten in place
    // would show up as a changed earlier entry.
    struct Keeping : XmlWriter {
        std::vector<WideString> kept;
        bool startElement(const WideString& name,
                          const std::vector<WideString>& attributes) override {
            kept.insert(kept.end(), attributes.begin(), attributes.end());
            return XmlWriter::startElement(name, attributes);
        }
        bool endElement(const WideString& name) override {
            kept.push_back(name);
            return XmlWriter::endElement(name);
        }
        bool characters(const WideString& text) override {
            kept.push_back(text);
            return XmlWriter::characters(text);
        }
    };
    // The literal is split after the bytes of U+00E9 because a hex escape takes in all hex digits
    // that follow, and the "c" of "cond" is one.
    const std::string doc = "<a x='one' y=\"tw&amp;o\">first<b z='three'/>s\xc3\xa9"
                            "cond<c>third</c><c>4</c></a>";
    // Names appear at both start and end, so "b" frames its attribute. A run of text is one entry
    // even when its bytes come one at a time, but a tag divides it: "first" and the text after "b"
    // are separate.
    const char* want[] = {"a",
                          "x",
                          "one",
                          "y",
                          "tw&o",
                          "first",
                          "b",
                          "z",
                          "three",
                          "b",
                          "s\xc3\xa9"
                          "cond",
                          "c",
                          "third",
                          "c",
                          "c",
                          "4",
                          "c",
                          "a"};
    for (size_t piece : {doc.size(), size_t(1), size_t(3)}) {
        Keeping writer;
        XmlElement* a = writer.root().addChild();
        a->name = WideString(u"a");
        XmlElement* c = a->addChild();
        c->name = WideString(u"c");
        WideString value;
        WideString earlier;
        struct Keep : XmlEventCallback {
            Keep(WideString* v, WideString* e) : value(v), earlier(e) {}
            void run() override {
                // The end callback runs after the text binding, so at the first "c" the value is
                // already "third". The test for empty keeps the second "c" from replacing it, and
                // storing "4" in value must leave the earlier string alone.
                if (earlier->isEmpty())
                    *earlier = *value; // a share of the first element's text
            }
            WideString* value;
            WideString* earlier;
        };
        c->collectTextInto(&value);
        c->setEndCallback(new Keep(&value, &earlier));
        Utf8TextSink sink(&writer);
        bool ok = sink.begin();
        for (size_t at = 0; ok && at < doc.size(); at += piece)
            ok = sink.write(reinterpret_cast<const uint8_t*>(doc.data() + at),
                            static_cast<uint32_t>(std::min(piece, doc.size() - at)));
        ASSERT_TRUE(sink.end() && ok) << piece;
        std::vector<std::string> seen;
        for (const WideString& text : writer.kept)
            seen.push_back(utf8(text));
        EXPECT_EQ(seen, std::vector<std::string>(std::begin(want), std::end(want))) << piece;
        EXPECT_EQ(utf8(earlier), "third") << piece;
        EXPECT_EQ(utf8(value), "4") << piece;
    }
}

TEST(XmlMatcher, TheWriterRefusesAnUnfinishedDocument) {
    XmlWriter writer;
    EXPECT_FALSE(writer.startElement(WideString(u"a"), {WideString(u"a")})); // before begin
    ASSERT_TRUE(writer.begin());
    ASSERT_TRUE(writer.startElement(WideString(u"a"), {WideString(u"a")}));
    EXPECT_FALSE(writer.end(false)); // "a" is still open
    // begin starts over and forgets the "a" left open above.
    ASSERT_TRUE(writer.begin());
    // No element is open here, so it is the argument true that makes end fail.
    EXPECT_FALSE(writer.end(true));
    ASSERT_TRUE(writer.begin());
    // Outside the document element white space passes and anything else is refused, which is why a
    // document may have line breaks around it.
    EXPECT_TRUE(writer.characters(WideString(u" \t\r\n")));
    EXPECT_FALSE(writer.characters(WideString(u" x ")));
    // The writer does not hold on to the refusal just above: end still succeeds. It is the sink
    // that stays failed.
    EXPECT_TRUE(writer.end(false));
}

} // namespace
