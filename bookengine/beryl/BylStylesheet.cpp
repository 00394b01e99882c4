/*
 * Builds trees of style rules and answers which style attributes apply to an element. Rules come
 * from XML text, which XmlTagReader hands out one tag at a time, or from a book's BinXML nodes;
 * both loaders turn a style's attributes into conditions and reach its place in the tree through
 * findOrCreate() on the root. match() later walks such a tree from the root down and merges the
 * styles it meets. An XmlTag shares its reader's place in the stream, so a child must be read to
 * its end before its parent is asked for more. The built-in rules go into one process-wide tree.
 */
#include "bookengine/beryl/BylStylesheet.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLExceptions.h"

#include <cctype>
#include <cstdint>
#include <set>
#include <sstream>
#include <vector>

namespace BylReader {

namespace {

std::string describeConditions(const AttributeMap& conditions) {
    std::string text;
    for (const auto& c : conditions)
        text += c.first + ":" + c.second + " ";
    return text;
}

struct EntityTable {
    std::map<std::string, char> byName;
    std::map<char, std::string> byCharacter;
};

const EntityTable& entityTable() {
    static const EntityTable table = [] {
        EntityTable t;
        const std::pair<const char*, char> entries[] = {
            {"quot", '"'}, {"lt", '<'}, {"gt", '>'}, {"amp", '&'}};
        for (const auto& e : entries) {
            t.byName[e.first] = e.second;
            t.byCharacter[e.second] = e.first;
        }
        return t;
    }();
    return table;
}

// Writes one to four bytes, the first carrying the length mark and the top bits, the rest six bits
// apiece. For 0xE9 the second branch gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, uint32_t v) {
    if (v < 0x80) {
        out += static_cast<char>(v);
    } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
    // Above the last code point nothing is written.
}

// Works in 64 bits and stops at UINT32_MAX, so a reference with too many digits cannot wrap round
// to a small, valid-looking number. Once at the limit it stays there, except that a base-10 or
// base-16 step on it exceeds the limit again; appendUtf8() writes nothing for such a value.
uint32_t saturatingStep(uint32_t number, uint32_t base, uint32_t digit) {
    const uint64_t v = uint64_t{number} * base + digit;
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// A function-local static is built on first use, so other static initialisers may call in here
// without depending on their order.
MatchRule& defaultTree() {
    static MatchRule tree;
    return tree;
}

void loadStylesheetNodeOnce(MatchRule& root, const BinXML::NodeRef& node,
                            std::set<int32_t>& loaded) {
    // A node listed under two stylesheet nodes is loaded once: loading it
    // again would set the same rules. The document reader refuses the links
    // that loop or nest deeper than 256.
    if (!loaded.insert(node.index()).second)
        return;
    const std::string& name = node.name();
    if (name == "stylesheet") {
        for (const BinXML::NodeRef& child : node.children())
            loadStylesheetNodeOnce(root, child, loaded);
    } else if (name == "style") {
        loadStyleNode(root, node);
    } else {
        throw InvalidTypeException(name);
    }
}

} // namespace

// Starts at the root and adds one missing pair per step, in key order. The same set of conditions
// therefore takes the same path and ends at the same node, whatever loader asks. For {_tag=page,
// type=spine} the path is root, (_tag, page), (type, spine); a middle node made on the way has an
// empty style and changes nothing in match().
MatchRule& MatchRule::findOrCreate(const AttributeMap& wanted) {
    if (wanted.size() > kMaxConditions)
        throw Exception("Too many style conditions");
    MatchRule* rule = this;
    while (rule->conditions != wanted) {
        auto missing = wanted.begin();
        while (missing != wanted.end() && rule->conditions.count(missing->first))
            ++missing;
        // Not reachable from a root, whose paths only add wanted pairs.
        if (missing == wanted.end())
            break;
        // The child key holds both name and value, so type=header and type=footer are two branches
        // of one parent.
        const auto key = std::make_pair(missing->first, missing->second);
        auto child = rule->children.find(key);
        if (child == rule->children.end()) {
            log(LogKind::Debug, "New MatchRule ", key.first, " => ", key.second);
            MatchRule made;
            // A child repeats its parent's conditions and adds one. match() relies on this: when a
            // rule fails, its whole subtree fails too.
            made.conditions = rule->conditions;
            made.conditions.insert(key);
            child = rule->children.emplace(key, std::move(made)).first;
        }
        // Map nodes stay in place when others are inserted, so this pointer and the reference
        // returned outlast later additions to the tree.
        rule = &child->second;
    }
    return *rule;
}

// A condition with an empty value is skipped, so it holds even for an element that lacks the
// attribute.
bool MatchRule::matches(const AttributeMap& attributes) const {
    for (const auto& c : conditions) {
        if (c.second.empty())
            continue;
        auto it = attributes.find(c.first);
        if (it == attributes.end() || it->second != c.second)
            return false;
    }
    return true;
}

AttributeMap MatchRule::match(const AttributeMap& attributes) const {
    AttributeMap result;
    // Breadth first: the rules in the order they are reached.
    std::vector<const MatchRule*> queue{this};
    // The queue grows inside the loop, so it is walked by index, and p is copied out before a push
    // can move the storage.
    for (size_t next = 0; next < queue.size(); ++next) {
        const MatchRule* p = queue[next];
        if (logEnabled(LogKind::Debug))
            log(LogKind::Debug, "adding ", describeConditions(p->conditions));
        for (const auto& s : p->style)
            result[s.first] = s.second;
        // Siblings join in key order, which settles ties at one depth. With the built-in rules,
        // _tag=page and type=suppress reach the root, then (_tag, page) with display "block", then
        // (type, suppress) with "none", then the rule holding both; display ends as "none", while
        // layout "reflow" from the page rule remains.
        for (const auto& child : p->children)
            if (child.second.matches(attributes))
                queue.push_back(&child.second);
    }
    return result;
}

void MatchRule::assimilate(const MatchRule& other) {
    // Children add one condition each, so the depth is bounded by
    // kMaxConditions.
    if (logEnabled(LogKind::Debug))
        log(LogKind::Debug, "assimilating rule ", describeConditions(other.conditions));
    // Conditions are complete sets, so both this look-up and the recursion below run on this
    // object, which must be a root, and not on the target found for the parent.
    MatchRule& target = findOrCreate(other.conditions);
    for (const auto& s : other.style)
        target.style[s.first] = s.second;
    for (const auto& child : other.children)
        assimilate(child.second);
}

// Runs over the text once with a small state machine. References with an unknown name come out as
// they were written: "&nbsp;" stays "&nbsp;", while "&lt;" becomes "<".
std::string decodeXmlEntities(const std::string& text) {
    if (text.find('&') == std::string::npos)
        return text;
    enum class State { Plain, Reference, Decimal, Hex } state = State::Plain;
    const EntityTable& table = entityTable();
    std::string out;
    // The reference as written after "&".
    std::string buffer;
    uint32_t number = 0;
    auto end = [&] {
        state = State::Plain;
        buffer.clear();
        number = 0;
    };
    // Gives back the "&" and what was collected, then the character that broke the reference; "a &
    // b" passes through here at the second space and is unchanged.
    auto copyAsWritten = [&](char c) {
        out += '&';
        out += buffer;
        out += c;
        end();
    };
    for (char c : text) {
        switch (state) {
        case State::Plain:
            if (c == '&') {
                state = State::Reference;
                buffer.clear();
                number = 0;
            } else {
                out += c;
            }
            break;
        case State::Reference:
            // The "#" counts just directly after "&"; it is kept in the buffer so that a reference
            // that fails later can be restored in full.
            if (c == '#' && buffer.empty()) {
                buffer += c;
                state = State::Decimal;
            } else if (std::isalnum(static_cast<unsigned char>(c))) {
                buffer += c;
            } else if (c == ';' && table.byName.count(buffer)) {
                out += table.byName.at(buffer);
                end();
            } else {
                copyAsWritten(c);
            }
            break;
        case State::Decimal:
            // An "x" before a non-zero digit switches to base 16. In "&#x41;" the digits give 4,
            // then 4 * 16 + 1 = 65, and the ";" writes "A".
            if (c == 'x' && number == 0) {
                buffer += c;
                state = State::Hex;
            } else if (c >= '0' && c <= '9') {
                number = saturatingStep(number, 10, static_cast<uint32_t>(c - '0'));
                buffer += c;
            } else if (c == ';') {
                out += static_cast<char>(number & 0xFF);
                end();
            } else {
                copyAsWritten(c);
            }
            break;
        case State::Hex:
            if (hexValue(c) >= 0) {
                number = saturatingStep(number, 16, static_cast<uint32_t>(hexValue(c)));
                buffer += c;
            } else if (c == ';') {
                appendUtf8(out, number);
                end();
            } else {
                copyAsWritten(c);
            }
            break;
        }
    }
    return out;
}

// The constructor already reads from the stream. A first tag that is not the declaration is put
// back as the peeked tag, so the first readTag() call returns it. Tags keep a pointer to this
// reader, which is why it cannot be copied and must outlive them.
XmlTagReader::XmlTagReader(std::istream& stream) : m_stream(&stream) {
    XmlTag first = readTag();
    if (first.name == "?xml")
        m_declaration = "<" + first.raw + ">";
    else
        m_peeked = std::make_unique<XmlTag>(std::move(first));
}

// Returns the peeked tag when there is one; otherwise skips text up to the next "<" and reads to
// the closing ">". Character data between tags is dropped, as the style dialect keeps its values
// in attributes.
XmlTag XmlTagReader::readTag() {
    if (m_peeked) {
        XmlTag tag = std::move(*m_peeked);
        m_peeked.reset();
        return tag;
    }
    std::string text;
    bool complete = false;
    if (m_stream->good()) {
        bool started = false;
        bool quoted = false;
        int c;
        while ((c = m_stream->get()) != std::char_traits<char>::eof()) {
            if (!started) {
                if (c == '<') {
                    started = true;
                    text += static_cast<char>(c);
                }
                continue;
            }
            text += static_cast<char>(c);
            // A ">" inside double quotes belongs to an attribute value and must not end the tag.
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '>' && !quoted) {
                complete = true;
                break;
            }
        }
    }
    // Input that ends before or inside a tag is parsed as "/", which gives an end tag with an
    // empty name. An open element sees that as a foreign end, so truncated text raises
    // TagMismatchException in hasChildren() instead of looping.
    if (!complete)
        return parse("/");
    return parse(text.substr(1, text.size() - 2));
}

// Takes the text between the angle brackets. The first word settles the kind: "/style" is an end
// tag named "style", "empty/" an empty one named "empty", and "rule" an element whose closing
// slash may still follow its attributes.
XmlTag XmlTagReader::parse(const std::string& text) {
    XmlTag tag;
    tag.reader = this;
    tag.raw = text;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && isAsciiSpace(static_cast<unsigned char>(text[i])))
        ++i;
    const size_t wordStart = i;
    while (i < n && !isAsciiSpace(static_cast<unsigned char>(text[i])))
        ++i;
    const std::string word = text.substr(wordStart, i - wordStart);
    if (!word.empty() && word[0] == '/') {
        tag.isEnd = true;
        tag.name = word.substr(1);
    } else if (word.find('/') != std::string::npos) {
        tag.isEmpty = true;
        tag.name = word.substr(0, word.find('/'));
    } else {
        tag.name = word;
    }
    while (i < n) {
        while (i < n && isAsciiSpace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= n)
            break;
        // A slash after the attributes, as in <rule attr="display" value="inline"/>, marks the
        // element as empty; no end tag will be looked for.
        if (text[i] == '/') {
            tag.isEmpty = true;
            if (++i >= n)
                break;
        }
        const size_t nameStart = i;
        while (i < n && !isAsciiSpace(static_cast<unsigned char>(text[i])) && text[i] != '=')
            ++i;
        const std::string name = text.substr(nameStart, i - nameStart);
        std::string value;
        if (i < n && text[i] == '=') {
            // The value starts at the next double quote, and the position then moves past the
            // closing one, so spaces, slashes and "=" inside a value are not taken for syntax.
            const size_t open = text.find('"', i + 1);
            if (open == std::string::npos) {
                i = n;
            } else {
                const size_t close = text.find('"', open + 1);
                const size_t stop = close == std::string::npos ? n : close;
                value = text.substr(open + 1, stop - open - 1);
                i = close == std::string::npos ? n : close + 1;
            }
        }
        // A name without "=" gets an empty value, and of two attributes with one name the later
        // wins. Entities are decoded here, after splitting, so a decoded quote cannot end a value.
        if (!name.empty())
            tag.attrs[name] = decodeXmlEntities(value);
    }
    return tag;
}

// Reads one tag ahead and keeps it; the next readTag() hands out that same tag, so peeking loses
// nothing.
bool XmlTagReader::peekIsEnd() {
    if (!m_peeked)
        m_peeked = std::make_unique<XmlTag>(readTag());
    return m_peeked->isEnd;
}

// Looks at the next tag without taking it when it is a start tag. Calling it again before reading
// the child is harmless, since the answer comes from the peeked tag.
bool XmlTag::hasChildren() {
    if (isEmpty || isEnd || !reader)
        return false;
    if (!reader->peekIsEnd())
        return true;
    XmlTag end = reader->readTag();
    // The own end tag is consumed and remembered in isEnd. Later calls then return false at once
    // and leave the parent's end tag in the stream.
    if (end.name == name) {
        isEnd = true;
        return false;
    }
    log(LogKind::Error, "Mismatched: <", name, ">...</", end.name, ">");
    throw TagMismatchException();
}

// When no child is left the result is an end tag without a name, so a caller may loop on
// hasChildren() or test isEnd.
XmlTag XmlTag::nextChild() {
    if (hasChildren())
        return reader->readTag();
    XmlTag end;
    end.reader = reader;
    end.isEnd = true;
    return end;
}

void XmlTag::skip() {
    // Nested elements are kept on a list of their own, so deep input cannot
    // exhaust the call stack.
    std::vector<XmlTag> open;
    for (;;) {
        XmlTag& current = open.empty() ? *this : open.back();
        if (current.hasChildren()) {
            // The child is read before the push, because growing the list can move its elements
            // and leave current dangling.
            XmlTag child = current.reader->readTag();
            open.push_back(std::move(child));
        } else if (open.empty()) {
            return;
        } else {
            // hasChildren() has consumed this element's end tag, or it was empty; reading goes on
            // in the element that holds it.
            open.pop_back();
        }
    }
}

// The set of loaded nodes lives for one call, so node indexes of different documents are never
// compared.
void loadStylesheetNode(MatchRule& root, const BinXML::NodeRef& node) {
    std::set<int32_t> loaded;
    loadStylesheetNodeOnce(root, node, loaded);
}

// The node's attributes become the conditions, and its "rule" children the style. Styles with
// equal conditions share one MatchRule, where a later value replaces an earlier one.
void loadStyleNode(MatchRule& root, const BinXML::NodeRef& node) {
    if (node.name() != "style")
        throw InvalidTypeException(node.name());
    AttributeMap conditions;
    for (const BinXML::AttributeRef& a : node.attributes())
        conditions[a.keyText()] = a.valueText();
    MatchRule& rule = root.findOrCreate(conditions);
    BinXML::Dictionary& dictionary = *node.document()->dictionary();
    // The two key numbers belong to this document's dictionary and are looked up once, ahead of
    // the loop over the rules.
    const int32_t attrKey = dictionary.indexOf("attr");
    const int32_t valueKey = dictionary.indexOf("value");
    for (const BinXML::NodeRef& child : node.children()) {
        if (child.name() != "rule")
            throw InvalidTypeException(child.name());
        rule.style[child.attribute(attrKey)] = child.attribute(valueKey);
    }
}

// Must leave the stream just after the element's end, since the caller goes on to ask the parent
// for its next child. Both accepted names do so: "style" by reading until hasChildren() is false,
// "ignore" by skipping.
void loadXmlStyle(XmlTag& tag, MatchRule& root) {
    if (tag.name == "style") {
        MatchRule& rule = root.findOrCreate(tag.attrs);
        while (tag.hasChildren()) {
            XmlTag child = tag.nextChild();
            if (child.name != "rule")
                throw InvalidTypeException(child.name);
            auto attr = child.attrs.find("attr");
            auto value = child.attrs.find("value");
            // A tag without "attr" is stored under the empty name, and one without "value" sets an
            // empty string.
            rule.style[attr == child.attrs.end() ? std::string() : attr->second] =
                value == child.attrs.end() ? std::string() : value->second;
            // Needed for the form <rule ...></rule>: without it the next hasChildren() call on the
            // style would meet the end of "rule" and raise TagMismatchException. For <rule .../>
            // it does nothing.
            child.skip();
        }
    } else if (tag.name == "ignore") {
        tag.skip();
    } else {
        throw InvalidTypeException(tag.name);
    }
}

// Rules enter the tree as they are read, so when an exception ends the loading, the styles before
// that point stay in root.
void loadXmlStylesheet(std::istream& stream, MatchRule& root) {
    XmlTagReader reader(stream);
    XmlTag sheet = reader.readTag();
    if (sheet.name != "stylesheet")
        throw InvalidTypeException(sheet.name);
    while (sheet.hasChildren()) {
        XmlTag child = sheet.nextChild();
        loadXmlStyle(child, root);
    }
}

void loadXmlStyle(XmlTag& tag) {
    loadXmlStyle(tag, defaultTree());
}

// Adds to the same tree as defaultStylesheet(). What is loaded here before the first call of that
// function gives way to the built-in text where both set one attribute under equal conditions;
// what is loaded afterwards wins.
void loadXmlStylesheet(std::istream& stream) {
    loadXmlStylesheet(stream, defaultTree());
}

// The style without attributes has no conditions and lands on the root, so its values are the
// defaults for every element. Styles may repeat their conditions: the two for "chapterheading"
// merge into one rule with both new-page and zoomable.
const char* defaultStylesheetText() {
    return R"(<?xml version="1.0"?>
<stylesheet>
 <style><rule attr="min-scale" value="100"/><rule attr="baseline-expand" value="25"/><rule attr="tracking" value="30"/><rule attr="zoomable" value="true"/></style>
 <style _tag="link"><rule attr="display" value="inline"/></style>
 <style _tag="page"><rule attr="display" value="block"/><rule attr="layout" value="reflow"/></style>
 <style _tag="page" _after_type="copyrt" _after_same_type="false"><rule attr="new-page" value="true"/></style>
 <style _tag="page" type="copyrt" _after_same_type="false"><rule attr="new-page" value="true"/></style>
 <style _tag="empty"><rule attr="new-page" value="true"/></style>
 <style _tag="region"><rule attr="display" value="block"/></style>
 <style type="vertical"><rule attr="display" value="block"/></style>
 <style type="suppress"><rule attr="display" value="none"/></style>
 <style type="chapterheading"><rule attr="new-page" value="true"/></style>
 <style _tag="page" type="fflap"><rule attr="display" value="none"/></style>
 <style _tag="page" type="bflap"><rule attr="display" value="none"/></style>
 <style _tag="page" type="fface"><rule attr="display" value="none"/></style>
 <style _tag="page" type="bface"><rule attr="display" value="none"/></style>
 <style _tag="word"><rule attr="display" value="inline"/></style>
 <style type="packed"><rule attr="///pack" value="condense"/></style>
 <style type="header"><rule attr="display" value="none"/></style>
 <style type="footer"><rule attr="display" value="none"/></style>
 <style _tag="page" type="suppress"><rule attr="display" value="none"/></style>
 <style _tag="page" type="spine"><rule attr="display" value="none"/></style>
 <style type="footnote"><rule attr="display" value="popup"/></style>
 <style _tag="extratokens"><rule attr="display" value="if-relative"/></style>
 <style _tag="word_semantic" type="LOCATION_INFORMATION"><rule attr="display" value="none"/></style>
 <style _tag="_span"><rule attr="display" value="inline"/></style>
 <style type="chapterheading"><rule attr="zoomable" value="false"/></style>
 <style type="insert"><rule attr="background" value="220 220 220"/></style>
 <style type="sidebar"><rule attr="display" value="iconify"/><rule attr="icon-image" value="insert"/></style>
</stylesheet>
)";
}

MatchRule& defaultStylesheet() {
    // Loaded once, by the first thread to ask.
    static const bool loaded = [] {
        std::istringstream text(defaultStylesheetText());
        loadXmlStylesheet(text, defaultTree());
        return true;
    }();
    (void)loaded;
    return defaultTree();
}

} // namespace BylReader
