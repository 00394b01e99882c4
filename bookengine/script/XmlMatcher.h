#pragma once
// The handler side of the small XML reader: a tree of element rules, each
// naming an element by its path from the document root, and the handler
// that routes the parser's events through that tree. Elements without a rule
// are accepted and ignored; a rule with a text binding receives the text
// gathered while its element was open.

#include "bookengine/base/WideString.h"

#include <cstdint>
#include <memory>
#include <vector>

// Receives the text of a matched element: assigns it to the caller's string.
// Destroying the binding never touches the bound string.
class TextBinding {
public:
    explicit TextBinding(WideString* target) : m_target(target) {}
    virtual ~TextBinding() = default;
    TextBinding(const TextBinding&) = delete;
    TextBinding& operator=(const TextBinding&) = delete;

    virtual void receive(const WideString& text);

    WideString* target() const { return m_target; }

private:
    WideString* m_target;
};

// One rule of the tree.
class XmlElement {
public:
    XmlElement() = default;
    virtual ~XmlElement();
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;

    // A new child rule appended to this one (null when memory runs out); the
    // caller names it through `name`.
    XmlElement* addChild();
    // The first child rule with exactly this name, or null.
    XmlElement* findChild(const WideString& name) const;
    // Installs a binding that assigns the element's text to target, replacing
    // (and destroying) the previous one. false when memory runs out.
    bool collectTextInto(WideString* target);

    uint32_t childCount() const { return static_cast<uint32_t>(children.size()); }
    XmlElement* child(uint32_t i) const { return children[i].get(); }
    TextBinding* textCallback() const { return textBinding.get(); }

    WideString name;
    // The text gathered while the element is open.
    WideString text;
    XmlElement* parent = nullptr;

private:
    std::vector<std::unique_ptr<XmlElement>> children;
    std::unique_ptr<TextBinding> textBinding;
};

// The document handler the UTF-8 sink reports to. A false answer to an
// event stops the parse.
class XmlWriter {
public:
    // The most text gathered for one element (16-bit units); more ends the parse.
    static constexpr uint32_t kMaxGatheredText = 1u << 20;

    XmlWriter();
    virtual ~XmlWriter() = default;
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    virtual bool begin();
    virtual bool end(bool failed);
    // attributes: the element name followed by name and value pairs.
    virtual bool startElement(const WideString& name, const std::vector<WideString>& attributes);
    virtual bool endElement(const WideString& name);
    virtual bool characters(const WideString& text);

    // The rule without name or parent under which the document element's
    // rule is added.
    XmlElement& root() { return m_root; }

private:
    XmlElement m_root;
    XmlElement* m_current = &m_root;
    // Open elements below m_current that match no rule.
    uint32_t m_unmatched = 0;
};
