/*
 * Tests the reader's style rules from text to lookup: reading tags, decoding entities, building
 * and matching the rule tree, and loading it from XML text or from binary XML nodes. XmlTagReader
 * splits the text into tags, the loaders check the element types and store the attributes in a
 * tree of MatchRule conditions, and match() merges the styles along the branches that fit.
 */
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLDocument.h"
#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/QuietLog.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace BylReader;

namespace {

using Quiet = BerylFixtures::QuietLog;

std::vector<XmlTag> readAll(const std::string& text) {
    std::istringstream in(text);
    XmlTagReader reader(in);
    std::vector<XmlTag> tags;
    for (;;) {
        XmlTag t = reader.readTag();
        // An end tag without a name stands for the end of input. A tag cut off by the end, such as
        // one with an open quote, is reported the same way and leaves no entry.
        if (t.isEnd && t.name.empty())
            break;
        tags.push_back(t);
    }
    return tags;
}

MatchRule fromXml(const std::string& text) {
    MatchRule root;
    std::istringstream in(text);
    loadXmlStylesheet(in, root);
    return root;
}

} // namespace

// Text before a tag is skipped, and a closing angle bracket inside quotes does not end the tag.
// When an attribute is repeated the last value wins, and an attribute without a value is stored as
// an empty string.
TEST(BylXml, TagReader) {
    struct Case {
        const char* text;
        const char* name;
        bool empty, end;
        AttributeMap attrs;
    } cases[] = {
        {"<a/>", "a", true, false, {}},
        {"<a />", "a", true, false, {}},
        {"<rule attr=\"x\" value=\"y\"/>", "rule", true, false, {{"attr", "x"}, {"value", "y"}}},
        {"</style>", "style", false, true, {}},
        {"junk before <b k=\"1 > 2\">", "b", false, false, {{"k", "1 > 2"}}},
        {"<c k=\"&lt;&gt;\" k=\"later\" flag>", "c", false, false, {{"k", "later"}, {"flag", ""}}},
        {"<d k=\"unclosed>", "", false, true, {}}, // ends inside quotes: no tag
    };
    for (const Case& c : cases) {
        std::vector<XmlTag> tags = readAll(c.text);
        if (!*c.name) {
            EXPECT_TRUE(tags.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(tags.size(), 1u) << c.text;
        EXPECT_EQ(tags[0].name, c.name) << c.text;
        EXPECT_EQ(tags[0].isEmpty, c.empty) << c.text;
        EXPECT_EQ(tags[0].isEnd, c.end) << c.text;
        EXPECT_EQ(tags[0].attrs, c.attrs) << c.text;
    }
    std::istringstream in("<?xml version=\"1.0\"?><a>");
    XmlTagReader reader(in);
    // The constructor has already consumed the declaration, so the first readTag() returns the
    // element after it.
    EXPECT_EQ(reader.m_declaration, "<?xml version=\"1.0\"?>");
    EXPECT_EQ(reader.readTag().name, "a");
    EXPECT_EQ(readAll("<k \"a\"=\"b\">")[0].attrs.size(), 1u);
}

// Hexadecimal references become UTF-8, while decimal ones become a single byte, the low eight
// bits: 233 gives E9, and 321 is 256 + 65, so it gives the letter A. The named entities lt, gt,
// amp and quot are decoded, but apos stays as written.
TEST(BylXml, DecodeEntities) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"&lt;&gt;&amp;&quot;", "<>&\""},
        {"&apos;", "&apos;"},
        {"&#65;&#x41;&#x0041;", "AAA"},
        {"&#xE9;", "\xC3\xA9"},
        {"&#233;", "\xE9"},
        {"&#321;", std::string(1, char(321 & 0xFF))},
        {"&#x20AC;&#x1F600;", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"&#x110000;x", "x"},                                // beyond the last code point
        {"&#99999999999999999999;", std::string(1, '\xFF')}, // saturated
        {"&#12a", "&#12a"},                                  // broken off by a letter
        {"&#xZ", "&#xZ"},
        {"a&b c", "a&b c"},
        {"&lt", ""},        // still open at the end
        {"&&lt;", "&&lt;"}, // the second "&" is copied
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeXmlEntities(c.first), c.second) << c.first;
}

// Rules form a tree in which each level adds one condition. Matching starts at the root and goes
// down where conditions hold, with deeper styles replacing shallower ones: page with type x takes
// a from the deep rule and b from the rule for the tag alone.
TEST(BylStylesheet, MatchRuleTree) {
    MatchRule root;
    root.style["base"] = "1";
    MatchRule& deep = root.findOrCreate({{"type", "x"}, {"_tag", "page"}});
    deep.style["a"] = "deep";
    MatchRule& tagOnly = root.findOrCreate({{"_tag", "page"}});
    tagOnly.style["a"] = "shallow";
    tagOnly.style["b"] = "shallow";
    // Keys are added in ascending order: "_tag" first, then "type".
    ASSERT_EQ(root.children.size(), 1u);
    // Compares addresses: the tree must keep its nodes in place when rules are added, because the
    // references from findOrCreate() are still in use.
    EXPECT_EQ(&root.children.begin()->second, &tagOnly);
    EXPECT_EQ(&tagOnly.children.begin()->second, &deep);
    EXPECT_EQ(&root.findOrCreate({{"_tag", "page"}, {"type", "x"}}), &deep);
    EXPECT_EQ(&root.findOrCreate({}), &root);

    EXPECT_EQ(root.match({}), (AttributeMap{{"base", "1"}}));
    EXPECT_EQ(root.match({{"_tag", "page"}, {"type", "x"}}),
              (AttributeMap{{"base", "1"}, {"a", "deep"}, {"b", "shallow"}}));
    // A rule applies only below a parent that matched.
    EXPECT_EQ(root.match({{"type", "x"}}), (AttributeMap{{"base", "1"}}));
    MatchRule& blank = root.findOrCreate({{"class", ""}});
    blank.style["c"] = "any";
    EXPECT_EQ(root.match({}).count("c"), 1u); // an empty condition never blocks

    MatchRule other;
    other.findOrCreate({{"_tag", "page"}}).style["b"] = "other";
    other.findOrCreate({{"_tag", "region"}}).style["d"] = "new";
    // Merges by condition: the rule for page already exists and has its b replaced, while the one
    // for region is new.
    root.assimilate(other);
    EXPECT_EQ(root.match({{"_tag", "page"}})["b"], "other");
    EXPECT_EQ(root.match({{"_tag", "region"}})["d"], "new");
    MatchRule copy = root;
    copy.findOrCreate({{"_tag", "page"}}).style["b"] = "copy";
    EXPECT_EQ(root.match({{"_tag", "page"}})["b"], "other"); // copies are deep

    AttributeMap many;
    // The bound is inclusive, so the map ends up with one condition more than allowed.
    for (int i = 0; i <= int(MatchRule::kMaxConditions); ++i)
        many["k" + std::to_string(i)] = "v";
    EXPECT_THROW(root.findOrCreate(many), BylReader::Exception);
}

TEST(BylStylesheet, DefaultRules) {
    // One object is shared by all callers, so a change made here would be seen by later tests;
    // this one just looks styles up.
    MatchRule& sheet = defaultStylesheet();
    EXPECT_EQ(&defaultStylesheet(), &sheet);
    EXPECT_EQ(sheet.match({}), (AttributeMap{{"min-scale", "100"},
                                             {"baseline-expand", "25"},
                                             {"tracking", "30"},
                                             {"zoomable", "true"}}));
    // The condition has to be exactly false for new-page to apply. With true or an empty value
    // that rule does not match, so the key is absent and is tested with count().
    AttributeMap copyright =
        sheet.match({{"_tag", "page"}, {"type", "copyrt"}, {"_after_same_type", "false"}});
    EXPECT_EQ(copyright["display"], "block");
    EXPECT_EQ(copyright["layout"], "reflow");
    EXPECT_EQ(copyright["new-page"], "true");
    for (const char* after : {"true", ""})
        EXPECT_EQ(sheet.match({{"_tag", "page"}, {"type", "copyrt"}, {"_after_same_type", after}})
                      .count("new-page"),
                  0u);
    // Two "style" elements with one set of conditions make one rule.
    AttributeMap heading = sheet.match({{"type", "chapterheading"}});
    EXPECT_EQ(heading["new-page"], "true");
    EXPECT_EQ(heading["zoomable"], "false");
    EXPECT_EQ(sheet.match({{"type", "suppress"}})["display"], "none");
    EXPECT_EQ(sheet.match({{"_tag", "page"}, {"type", "spine"}})["display"], "none");
    EXPECT_EQ(sheet.match({{"type", "sidebar"}})["icon-image"], "insert");
    EXPECT_EQ(sheet.match({{"type", "footnote"}})["display"], "popup");
    EXPECT_EQ(sheet.match({{"type", "insert"}})["background"], "220 220 220");
    // The 27 elements in order: 26 distinct condition sets.
    std::vector<std::string> order;
    // Labels an element by its type, or by its tag condition if it has no type. The label is not
    // the full set of conditions, so equal labels need not mean the same rule.
    for (const XmlTag& t : readAll(defaultStylesheetText()))
        if (t.name == "style" && !t.isEnd)
            order.push_back(t.attrs.count("type")   ? t.attrs.at("type")
                            : t.attrs.count("_tag") ? t.attrs.at("_tag")
                                                    : "");
    ASSERT_EQ(order.size(), 27u);
    EXPECT_EQ(order[8], "suppress");
    EXPECT_EQ(order[18], "suppress");
    EXPECT_EQ(order[26], "sidebar");
}

TEST(BylStylesheet, XmlLoaderErrors) {
    Quiet quiet(4);
    // Unknown tags are accepted inside ignore and inside rule, as their content is skipped. A rule
    // without a value stores an empty string.
    EXPECT_EQ(fromXml("<stylesheet><ignore><a><b/></a></ignore><style type=\"t\"><rule attr=\"x\" "
                      "value=\"1\"><note/></rule><rule attr=\"y\"/></style></stylesheet>")
                  .match({{"type", "t"}}),
              (AttributeMap{{"x", "1"}, {"y", ""}}));
    struct Case {
        const char* text;
        const char* message;
    } errors[] = {
        {"<sheet></sheet>", "Invalid type: sheet"},
        {"<stylesheet><bogus/></stylesheet>", "Invalid type: bogus"},
        {"<stylesheet><style><other/></style></stylesheet>", "Invalid type: other"},
    };
    for (const Case& c : errors) {
        try {
            fromXml(c.text);
            ADD_FAILURE() << c.text;
        } catch (const InvalidTypeException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    Quiet errorLines(4);
    testing::internal::CaptureStderr();
    EXPECT_THROW(fromXml("<stylesheet><style></rule></stylesheet>"), TagMismatchException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Mismatched: <style>...</rule>\n");
    testing::internal::CaptureStderr();
    // The open style is compared with the nameless end tag that marks the end of input, hence the
    // empty name in the message.
    EXPECT_THROW(fromXml("<stylesheet><style>"), TagMismatchException); // open at the end
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Mismatched: <style>...</>\n");

    // Rules added before a failure stay.
    MatchRule root;
    // Uses its own root instead of fromXml(), whose tree is lost when the loader throws.
    std::istringstream in(
        "<stylesheet><style type=\"a\"><rule attr=\"k\" value=\"v\"/></style><oops/>");
    EXPECT_THROW(loadXmlStylesheet(in, root), InvalidTypeException);
    EXPECT_EQ(root.match({{"type", "a"}})["k"], "v");

    // Deep nesting inside an ignored element is skipped without recursion.
    std::string deep = "<stylesheet><ignore>";
    // One call per level would mean 200000 nested calls here, which could exhaust the stack.
    for (int i = 0; i < 200000; ++i)
        deep += "<x>";
    for (int i = 0; i < 200000; ++i)
        deep += "</x>";
    deep += "</ignore></stylesheet>";
    EXPECT_TRUE(fromXml(deep).children.empty());
}

TEST(BylStylesheet, BinXmlNodes) {
    BinXML::Dictionary dictionary;
    BinXML::Document doc(&dictionary);
    // Names and values are stored in the nodes as dictionary indexes, so the document has to share
    // the dictionary that numbered them.
    auto name = [&](const std::string& t) { return dictionary.indexOf(t); };
    BerylFixtures::BinXMLWriter w;
    using Node = BerylFixtures::BinXMLWriter::Node;
    // 0 stylesheet -> 1 style (type note) -> 2 rule; 3 stylesheet (nested,
    // listed twice) -> 1; 4 a bad child of a style.
    std::vector<Node> nodes = {
        {name("stylesheet"), {}, {1, 3, 3}},
        {name("style"), {{name("type"), name("note")}}, {2}},
        {name("rule"), {{name("attr"), name("display")}, {name("value"), name("none")}}, {}},
        {name("stylesheet"), {}, {1}},
        {name("style"), {}, {5}},
        {name("bogus"), {}, {}},
    };
    w.document(nodes, 0);
    BinXML::MemoryStream stream(std::vector<uint8_t>(w.bytes.begin(), w.bytes.end()));
    BinXML::Reader reader(stream);
    doc.read(reader);
    MatchRule root;
    // Node 1 can be reached directly and through node 3, which is listed twice. Loading it again
    // would set the same value, so the match is the same however often it is visited.
    loadStylesheetNode(root, doc.node(0));
    EXPECT_EQ(root.match({{"type", "note"}}), (AttributeMap{{"display", "none"}}));
    try {
        // A style node is accepted in place of a stylesheet, so the complaint is about its child.
        loadStylesheetNode(root, doc.node(4));
        ADD_FAILURE();
    } catch (const InvalidTypeException& e) {
        EXPECT_STREQ(e.what(), "Invalid type: bogus");
    }
    // The node type is checked on entry: a rule is refused as a stylesheet, and a stylesheet is
    // refused as a style.
    EXPECT_THROW(loadStylesheetNode(root, doc.node(2)), InvalidTypeException);
    EXPECT_THROW(loadStyleNode(root, doc.node(0)), InvalidTypeException);
}
