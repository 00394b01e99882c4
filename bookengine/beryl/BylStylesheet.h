#pragma once
// Style rules for reflow: a tree of rules, each with conditions on an
// element's attributes and the style attributes it sets; the built-in
// default rules in a small XML dialect with its tag reader, and the loader of
// a book's BinXML stylesheet node.

#include "bookengine/beryl/BinXMLDocument.h"

#include <cstddef>
#include <exception>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace BylReader {

using AttributeMap = std::map<std::string, std::string>;

class MatchRule {
public:
    // More conditions than this on one rule are refused, so a rule tree
    // stays shallow.
    static constexpr size_t kMaxConditions = 64;

    // The rule whose conditions equal the given ones, made on the way when
    // missing; called on a root.
    MatchRule& findOrCreate(const AttributeMap& wanted);
    // The style attributes of every rule that applies, nearer the root
    // first, so deeper (and later) rules win.
    AttributeMap match(const AttributeMap& attributes) const;
    // Every condition with a value is met.
    bool matches(const AttributeMap& attributes) const;
    // Adds another tree's rules, its styles replacing equal attributes.
    void assimilate(const MatchRule& other);

    AttributeMap conditions;
    AttributeMap style;
    std::map<std::pair<std::string, std::string>, MatchRule> children;
};

// An end tag that does not close the open element.
class TagMismatchException : public std::exception {};

class XmlTagReader;

class XmlTag {
public:
    XmlTag() = default;

    // Whether more child tags follow; consumes the closing end tag (false)
    // and raises TagMismatchException when another element's end comes.
    bool hasChildren();
    XmlTag nextChild();
    // Consumes the tag's content, nested elements included.
    void skip();

    XmlTagReader* reader = nullptr;
    std::string name;
    std::string raw;
    AttributeMap attrs;
    bool isEmpty = false;
    bool isEnd = false;
};

class XmlTagReader {
public:
    // Reads the first tag; a leading "?xml" tag is kept as the declaration.
    explicit XmlTagReader(std::istream& stream);
    XmlTagReader(const XmlTagReader&) = delete;
    XmlTagReader& operator=(const XmlTagReader&) = delete;

    // At the end of the input: an end tag with an empty name.
    XmlTag readTag();
    bool peekIsEnd();

    std::string m_declaration;

private:
    XmlTag parse(const std::string& text);

    std::istream* m_stream;
    std::unique_ptr<XmlTag> m_peeked;
};

// Character references: the four names and numeric ones.
std::string decodeXmlEntities(const std::string& text);

// A book's stylesheet node ("stylesheet" holding "style" nodes holding "rule"
// nodes). Other names raise InvalidTypeException.
void loadStylesheetNode(MatchRule& root, const BinXML::NodeRef& node);
void loadStyleNode(MatchRule& root, const BinXML::NodeRef& node);

// The XML form, added to the process-wide default tree.
void loadXmlStylesheet(std::istream& stream);
void loadXmlStyle(XmlTag& tag);
// The same into another tree.
void loadXmlStylesheet(std::istream& stream, MatchRule& root);
void loadXmlStyle(XmlTag& tag, MatchRule& root);

// The default tree, read from the built-in text on first use.
MatchRule& defaultStylesheet();
// The built-in text.
const char* defaultStylesheetText();

} // namespace BylReader
