/*
 * Tests for reading and writing XML: the event parser, the tree parser built on node objects, the
 * lookup helpers and the formatter. Text goes in as chunks cut at arbitrary places, nodes are
 * reported to an optional handler as they complete, and the finished tree is available only from
 * parseEndOfDocument. The tests fix who owns a node, which inputs fail at once and which only at
 * the end, and how deep a document may nest. On the writing side, the formatter takes calls in
 * document order, and a misuse leaves it without a result for good.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicesdk/common/ExpatParser.h"
#include "devicesdk/common/XMLFormatter.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLNodeHandler.h"
#include "devicesdk/common/XMLParser.h"
#include "devicesdk/common/XMLParserHelpers.h"
#include "devicesdk/common/XMLTreeBuilder.h"

using namespace TarvelDevice::Common;

namespace {

// Records the path of every completed node; can refuse the node of one path.
class RecordingHandler : public XMLNodeHandler {
public:
    bool nodeCompleted(XMLNode* node) override {
        // The path is built from parent links, so a node must already be attached to its parent
        // when the handler is called.
        std::string entry = XMLParserHelpers::getNodePath(node);
        if (node->isText()) {
            entry += "='" + node->getText() + "'";
        }
        // Recorded before the verdict, so a refused node is still the last entry in seen.
        seen.push_back(entry);
        return XMLParserHelpers::getNodePath(node) != refusePath;
    }
    std::vector<std::string> seen;
    std::string refusePath;
};

bool feed(XMLParser& parser, const std::string& text) {
    return parser.parseChunk(text.data(), static_cast<uint32_t>(text.size()));
}

// Holds an attribute, a nested text and a text of a single space. The space must survive as a node
// of its own.
const char kSample[] = "<a x=\"1\"><b>t</b> </a>";

} // namespace

TEST(XMLParser, BuildsTheTreeFromChunksSplitInsideATag) {
    RecordingHandler handler;
    XMLParser parser(&handler);
    const std::string text = kSample;
    // The tag starts at offset 9, so split is 11. The first chunk ends in the middle of the tag,
    // after its name, and the second begins with the closing bracket.
    const size_t split = text.find("<b>") + 2;
    ASSERT_TRUE(feed(parser, text.substr(0, split)));
    ASSERT_TRUE(feed(parser, text.substr(split)));
    XMLNode* document = parser.parseEndOfDocument();
    ASSERT_NE(document, nullptr);

    EXPECT_EQ(document->getName(), "#document");
    ASSERT_EQ(document->getNumChildren(), 1u);
    XMLNode* a = document->getChild(0);
    EXPECT_EQ(a->getName(), "a");
    EXPECT_EQ(a->getAttributeByName("x"), "1");
    // A missing attribute reads as an empty string, so this call cannot tell it from an attribute
    // whose value is empty.
    EXPECT_EQ(a->getAttributeByName("missing"), "");
    EXPECT_EQ(a->getParent(), document);
    ASSERT_EQ(a->getNumChildren(), 2u);
    XMLNode* b = a->getChild(0);
    EXPECT_EQ(b->getName(), "b");
    EXPECT_TRUE(a->getChild(1)->isText());
    EXPECT_EQ(a->getChild(1)->getText(), " ");
    EXPECT_EQ(a->getChild(2), nullptr);
    EXPECT_STREQ(XMLParserHelpers::getTextContent(b), "t");
    // Text content is given for b, which has a single text child. Element a has two children, an
    // element and a text, and yields null.
    EXPECT_EQ(XMLParserHelpers::getTextContent(a), nullptr);

    // Nodes complete from the inside out: the text, then its element, and the document last.
    const std::vector<std::string> expected = {"#document/a/b/#text='t'", "#document/a/b",
                                               "#document/a/#text=' '", "#document/a", "#document"};
    EXPECT_EQ(handler.seen, expected);
}

TEST(XMLParser, FeedsByteByByte) {
    XMLParser parser;
    // The reference &#233; becomes the two UTF-8 bytes C3 A9 and joins its neighbours in one text
    // node. The comment adds no node, so r has two children, the text and e.
    const std::string text = "<?xml version=\"1.0\"?><r a='&lt;&amp;'>x&#233;y<!-- c --><e/></r>";
    for (char c : text) {
        // The address is that of a loop variable that changes on the next turn, so the parser may
        // not rely on the bytes after the call returns.
        ASSERT_TRUE(parser.parseChunk(&c, 1));
    }
    XMLNode* document = parser.parseEndOfDocument();
    ASSERT_NE(document, nullptr);
    const XMLNode* r = document->getChild(0);
    EXPECT_EQ(r->getAttributeByName("a"), "<&");
    // Text arriving in several pieces becomes one text node.
    ASSERT_EQ(r->getNumChildren(), 2u);
    EXPECT_EQ(r->getChild(0)->getText(), "x\xC3\xA9y");
}

TEST(XMLParser, ReadsOtherEncodingsAsUtf8) {
    XMLParser parser;
    // The single Latin-1 byte E9 has to come out as C3 A9, because the tree holds UTF-8 whatever
    // the input encoding was.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>";
    ASSERT_TRUE(feed(parser, latin1));
    XMLNode* document = parser.parseEndOfDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(XMLParserHelpers::getTextContent(document->getChild(0)), "\xC3\xA9");

    XMLParser utf16;
    // A UTF-16 little-endian document with its byte order mark. It contains zero bytes, so the
    // length has to come from sizeof, less the terminator: 11 - 1 = 10 bytes. Passing all 11 would
    // leave half a code unit at the end.
    const char bytes[] = "\xFF\xFE<\0r\0/\0>\0";
    ASSERT_TRUE(utf16.parseChunk(bytes, sizeof bytes - 1));
    XMLNode* utf16Document = utf16.parseEndOfDocument();
    ASSERT_NE(utf16Document, nullptr);
    EXPECT_EQ(utf16Document->getChild(0)->getName(), "r");
}

TEST(XMLParser, Failures) {
    struct Case {
        const char* text;
        // Tells when the failure shows. An unclosed element or empty input could still be
        // completed by a later chunk, so only the end call fails; the other cases are already
        // wrong within the chunk.
        bool chunkFails;
    };
    const Case cases[] = {
        {"<a><b></a>", true},
        {"<a>", false},
        {"", false},
        {"just text", true},
        {"<a/><b/>", true},
        {"<a x='1' x='2'/>", true},
        {"<?xml version=\"1.0\" encoding=\"EBCDIC-XYZ\"?><a/>", true},
    };
    for (const Case& c : cases) {
        XMLParser parser;
        EXPECT_EQ(feed(parser, c.text), !c.chunkFails) << c.text;
        EXPECT_EQ(parser.parseEndOfDocument(), nullptr) << c.text;
    }
}

// Refusing b fails the chunk that completed it. The space and the end of a lie in that same chunk
// but are never reported, and later chunks fail too.
TEST(XMLParser, HandlerRefusalStopsTheParse) {
    RecordingHandler handler;
    handler.refusePath = "#document/a/b";
    XMLParser parser(&handler);
    EXPECT_FALSE(feed(parser, kSample));
    EXPECT_FALSE(feed(parser, "<more/>"));
    EXPECT_EQ(parser.parseEndOfDocument(), nullptr);
    EXPECT_EQ(handler.seen.back(), "#document/a/b");
}

TEST(XMLParser, RefusingTheDocumentGivesNoTree) {
    RecordingHandler handler;
    handler.refusePath = "#document";
    XMLParser parser(&handler);
    // The document node completes only in parseEndOfDocument, so every chunk succeeds and the
    // refusal shows up as a null tree.
    EXPECT_TRUE(feed(parser, kSample));
    EXPECT_EQ(parser.parseEndOfDocument(), nullptr);
}

TEST(XMLParser, NestingLimit) {
    auto nested = [](unsigned int depth) {
        std::string text;
        for (unsigned int i = 0; i < depth; ++i) {
            text += "<e>";
        }
        for (unsigned int i = 0; i < depth; ++i) {
            text += "</e>";
        }
        return text;
    };
    {
        XMLParser parser;
        // The limit is inclusive: exactly kMaxDepth nested elements parse, and one more fails
        // during the chunk.
        EXPECT_TRUE(feed(parser, nested(XMLTreeBuilder::kMaxDepth)));
        EXPECT_NE(parser.parseEndOfDocument(), nullptr);
    }
    {
        XMLParser parser;
        EXPECT_FALSE(feed(parser, nested(XMLTreeBuilder::kMaxDepth + 1)));
        EXPECT_EQ(parser.parseEndOfDocument(), nullptr);
    }
    {
        // Far too deep: refused, and the partial tree is freed without exhausting the stack.
        XMLParser parser;
        // No tag is closed, yet unclosed tags alone do not fail a chunk, so the refusal has to
        // come from the depth.
        std::string opening;
        for (int i = 0; i < 100000; ++i) {
            opening += "<e>";
        }
        EXPECT_FALSE(feed(parser, opening));
    }
}

TEST(XMLNode, DeepTreeIsDeletedWithoutRecursion) {
    // Built from the leaf up, so each addChild has no ancestors to check.
    const int depth = 200000;
    XMLNode* leaf = XMLNode::createElementNode("e", nullptr);
    XMLNode* top = leaf;
    // Starts at 1 because the leaf is already the first element, which makes 200000 elements in
    // total.
    for (int i = 1; i < depth; ++i) {
        XMLNode* parent = XMLNode::createElementNode("e", nullptr);
        ASSERT_TRUE(parent->addChild(top));
        top = parent;
    }
    XMLNode* document = XMLNode::createDocumentNode();
    ASSERT_TRUE(document->addChild(top));
    // Each element adds the two characters of /e to the nine of #document, so the path has 400009
    // characters.
    EXPECT_EQ(XMLParserHelpers::getNodePath(leaf).size(),
              std::string("#document").size() + 2 * static_cast<size_t>(depth));
    // Frees the whole chain. A destructor that called itself for each child would need 200000
    // nested calls here.
    delete document;
}

TEST(XMLNode, FactoriesAndAddChild) {
    Expat::Attributes attributes;
    attributes.add("k", "1");
    attributes.add("a", "2");
    // The attribute list keeps duplicates and counts 3. The node built from it keeps one entry per
    // name with the last value, so k is 3 and the size is 2.
    attributes.add("k", "3");
    EXPECT_EQ(attributes.getCount(), 3u);
    EXPECT_EQ(attributes.getName(3), "");
    EXPECT_EQ(attributes.getValue(7), "");

    XMLNode* element = XMLNode::createElementNode("p:e", &attributes);
    EXPECT_EQ(element->getName(), "p:e");
    EXPECT_EQ(element->getAttributes().size(), 2u);
    EXPECT_EQ(element->getAttributeByName("k"), "3");
    // Here a comes first although k was added before it, so callers cannot count on source order
    // in a node.
    EXPECT_EQ(element->getAttributes().begin()->first, "a");

    XMLNode* text = XMLNode::createTextNode("t");
    EXPECT_EQ(text->getName(), "#text");
    EXPECT_TRUE(text->isText());

    XMLNode* orphan = XMLNode::createTextNode("x");
    // Refused in turn are a child of a text node, a null child, the node itself, a node that
    // already has a parent, and an ancestor. Each refusal leaves the child list as it was.
    EXPECT_FALSE(text->addChild(orphan));
    EXPECT_FALSE(element->addChild(nullptr));
    EXPECT_FALSE(element->addChild(element));
    EXPECT_TRUE(element->addChild(text));
    EXPECT_FALSE(element->addChild(text));
    EXPECT_EQ(text->getParent(), element);
    XMLNode* inner = XMLNode::createElementNode("inner", nullptr);
    EXPECT_TRUE(element->addChild(inner));
    EXPECT_FALSE(inner->addChild(element));
    EXPECT_EQ(element->getNumChildren(), 2u);
    // A refused node still belongs to the caller, so orphan is deleted separately. Accepted
    // children belong to element and go with it; deleting text or inner as well would free them
    // twice.
    delete orphan;
    delete element;
}

TEST(XMLParserHelpers, LookupsAndPaths) {
    XMLParser parser;
    const std::string text = "<response><items><item>1</item><item>2</item></items>"
                             "<next_pull_time>5</next_pull_time><one>x</one></response>";
    ASSERT_TRUE(feed(parser, text));
    XMLNode* document = parser.parseEndOfDocument();
    ASSERT_NE(document, nullptr);
    XMLNode* response = XMLParserHelpers::findExactlyOneChild(document, "response");
    ASSERT_NE(response, nullptr);
    XMLNode* items = XMLParserHelpers::findExactlyOneChild(response, "items");
    ASSERT_NE(items, nullptr);
    // Two matches give null just as no match does, so a null result does not mean that the child
    // is absent.
    EXPECT_EQ(XMLParserHelpers::findExactlyOneChild(items, "item"), nullptr);
    EXPECT_EQ(XMLParserHelpers::findExactlyOneChild(response, "absent"), nullptr);
    EXPECT_EQ(XMLParserHelpers::findExactlyOneChild(nullptr, "a"), nullptr);
    EXPECT_EQ(XMLParserHelpers::findExactlyOneChild(response, nullptr), nullptr);
    XMLNode* one = XMLParserHelpers::findExactlyOneChild(response, "one");
    // Text nodes can be looked up like elements, under the name #text.
    EXPECT_NE(XMLParserHelpers::findExactlyOneChild(one, "#text"), nullptr);

    struct Case {
        const XMLNode* node;
        const char* path;
    };
    XMLNode* pull = XMLParserHelpers::findExactlyOneChild(response, "next_pull_time");
    // Paths carry no sibling index, so both item elements have the same one. A null node gives an
    // empty path.
    const Case cases[] = {
        {document, "#document"},
        {items->getChild(0), "#document/response/items/item"},
        {pull->getChild(0), "#document/response/next_pull_time/#text"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XMLParserHelpers::getNodePath(c.node), c.path);
    }
    EXPECT_EQ(XMLParserHelpers::getTextContent(nullptr), nullptr);
    EXPECT_EQ(XMLParserHelpers::getTextContent(items), nullptr);
    EXPECT_EQ(XMLParserHelpers::getTextContent(response), nullptr);
    EXPECT_STREQ(XMLParserHelpers::getTextContent(pull), "5");
}

TEST(ExpatParser, EventsReachTheHandler) {
    struct Recorder : Expat::ContentHandler {
        std::string log;
        bool startDocument() override {
            log += "[doc]";
            return true;
        }
        bool startElement(const std::string& name, const Expat::Attributes* a) override {
            log += "<" + name;
            for (unsigned int i = 0; i < a->getCount(); ++i) {
                // The list is used without a null check, also for ns:c, which has no attributes.
                // The parser therefore has to pass an empty list there and not null.
                log += " " + a->getName(i) + "=" + a->getValue(i);
            }
            log += ">";
            return true;
        }
        bool characters(const std::string& text) override {
            log += text;
            return true;
        }
        bool endElement(const std::string& name) override {
            log += "</" + name + ">";
            return true;
        }
        bool endDocument() override {
            log += "[end]";
            return true;
        }
    } recorder;
    Expat::ExpatParser parser(&recorder);
    // The processing instruction and the DOCTYPE raise no event. The prefix stays part of the
    // element name, the empty element yields both a start and an end, and z stays ahead of a
    // because events keep source order.
    const std::string text = "<?pi x?><!DOCTYPE r><r z='1' a='2'><ns:c/>t</r>";
    ASSERT_TRUE(parser.parseChunk(text.data(), static_cast<uint32_t>(text.size())));
    ASSERT_TRUE(parser.parseEndOfDocument());
    EXPECT_EQ(recorder.log, "[doc]<r z=1 a=2><ns:c></ns:c>t</r>[end]");

    // Without a handler the parser only checks the document, and both calls still succeed.
    Expat::ExpatParser silent;
    EXPECT_TRUE(silent.parseChunk(text.data(), static_cast<uint32_t>(text.size())));
    EXPECT_TRUE(silent.parseEndOfDocument());
}

TEST(XMLFormatter, WritesEscapedDocument) {
    XMLFormatter formatter;
    formatter.startNode("request");
    formatter.startNode("p");
    formatter.addAttribute("n", "a<b");
    // Nothing was added inside p, so it is closed in the short form.
    formatter.endNode("p");
    formatter.addText("x&y");
    formatter.endNode("request");
    EXPECT_STREQ(formatter.createUtf8String(),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><request><p n=\"a&lt;b\"/>x&amp;y"
                 "</request>");
    // Asking again gives the same document.
    EXPECT_NE(formatter.createUtf8String(), nullptr);

    XMLFormatter escaping;
    escaping.startNode("_r.1-x:y");
    // The five special characters are replaced by entities, while the UTF-8 bytes of the last
    // character pass through unchanged.
    escaping.addAttribute("q", "\"'&<>\xC3\xA9");
    // Even empty text ends the start tag, so the element is written with a separate end tag and
    // not in the short form.
    escaping.addText("");
    escaping.endNode("_r.1-x:y");
    EXPECT_STREQ(escaping.createUtf8String(),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><_r.1-x:y q=\"&quot;&apos;&amp;&lt;"
                 "&gt;\xC3\xA9\"></_r.1-x:y>");
}

TEST(XMLFormatter, MisuseSpoilsTheDocument) {
    using Script = void (*)(XMLFormatter&);
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    const Script scripts[] = {
        [](XMLFormatter& f) {
            f.startNode("a");
            f.addText("t");
            // Text has already ended the start tag, so there is no place left for an attribute.
            f.addAttribute("x", "1");
            f.endNode("a");
        },
        [](XMLFormatter& f) {
            f.startNode("a");
            f.addAttribute("x", "1");
            f.addAttribute("x", "2");
            f.endNode("a");
        },
        [](XMLFormatter& f) {
            f.startNode("a");
            f.startNode("b");
            // The innermost open node is b, so an end for a does not match.
            f.endNode("a");
        },
        [](XMLFormatter& f) { f.startNode("1abc"); },
        [](XMLFormatter& f) { f.startNode(""); },
        [](XMLFormatter& f) { f.startNode(nullptr); },
        [](XMLFormatter& f) { f.startNode("a b"); },
        [](XMLFormatter& f) {
            f.startNode("a");
            f.endNode("a");
            // A document has one root element, and a was already closed.
            f.startNode("b");
            f.endNode("b");
        },
        [](XMLFormatter& f) {
            f.startNode("a");
            f.endNode("a");
            f.addText("after");
        },
        [](XMLFormatter& f) {
            f.addText("before");
            f.startNode("a");
            f.endNode("a");
        },
        [](XMLFormatter& f) {
            f.startNode("a");
            f.addAttribute("x", nullptr);
            f.endNode("a");
        },
        [](XMLFormatter& f) {
            f.startNode("a");
            // Null text is a misuse, unlike empty text, which is accepted.
            f.addText(nullptr);
            f.endNode("a");
        },
        [](XMLFormatter& f) { f.endNode("a"); },
        [](XMLFormatter& f) {
            f.startNode("a");
            f.startNode("b");
            f.endNode("b");
            // Starting child b ended the start tag of a, and closing b does not reopen it.
            f.addAttribute("late", "1");
            f.endNode("a");
        },
    };
    for (size_t i = 0; i < sizeof scripts / sizeof scripts[0]; ++i) {
        // Each script needs its own formatter, because a misuse cannot be undone.
        XMLFormatter formatter;
        scripts[i](formatter);
        EXPECT_EQ(formatter.createUtf8String(), nullptr) << "script " << i;
    }
}

TEST(XMLFormatter, EarlyCreateSpoilsForGood) {
    XMLFormatter formatter;
    formatter.startNode("a");
    // Asking while a is still open is itself a misuse. Closing the node afterwards does not help,
    // whereas a finished document can be requested repeatedly.
    EXPECT_EQ(formatter.createUtf8String(), nullptr);
    formatter.endNode("a");
    EXPECT_EQ(formatter.createUtf8String(), nullptr);
}
