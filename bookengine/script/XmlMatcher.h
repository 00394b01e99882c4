#pragma once
// The handler side of the small XML reader: a tree of element rules, each
// naming an element by its path from the document root, and the handler
// that routes the parser's events through that tree. Elements without a rule
// are accepted and ignored (no rule is made for them). A rule's callbacks
// receive its element's start, the values of attributes by exact name, the
// end of its attributes, the text directly inside it (not that of its child
// elements), its re-serialised outer XML, and its end.

#include "bookengine/base/WideString.h"

#include <cstdint>
#include <memory>
#include <vector>

// Receives the text of a matched element: assigns it to the caller's string
// (a short text is copied into the string's own buffer when it has one, so
// that neither side allocates for the next element). Destroying the binding
// never touches the bound string.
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

// Receives nothing: a rule's start, attributes-done and end callbacks.
class XmlEventCallback {
public:
    XmlEventCallback() = default;
    virtual ~XmlEventCallback() = default;
    XmlEventCallback(const XmlEventCallback&) = delete;
    XmlEventCallback& operator=(const XmlEventCallback&) = delete;

    virtual void run() = 0;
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
    // Installs a text callback (owned), replacing the one before; false (and
    // nothing installed) for none.
    bool setTextCallback(TextBinding* callback);

    // The callback (owned) of the value of an attribute by exact name; the
    // first one registered under a name is the one that receives it. false
    // when memory runs out (the callback is destroyed).
    bool addAttributeCallback(const WideString& attribute, TextBinding* callback);
    // An attribute callback that assigns the value to target.
    bool collectAttributeInto(const WideString& attribute, WideString* target);
    // The callback (owned) of the element's outer XML, replacing the one
    // before; with capture the rule's open element is serialised again.
    bool setCaptureCallback(TextBinding* callback);
    bool captureOuterXmlInto(WideString* target);
    // Callbacks (owned) run at the element's start, after its attributes and
    // at its end; each replaces the one before.
    void setStartCallback(XmlEventCallback* callback) { startCallback.reset(callback); }
    void setAttributesDoneCallback(XmlEventCallback* callback) {
        attributesDoneCallback.reset(callback);
    }
    void setEndCallback(XmlEventCallback* callback) { endCallback.reset(callback); }

    uint32_t childCount() const { return static_cast<uint32_t>(children.size()); }
    XmlElement* child(uint32_t i) const { return children[i].get(); }
    TextBinding* textCallback() const { return textBinding.get(); }
    TextBinding* captureCallback() const { return capture.get(); }
    // The first callback registered under the attribute name, or null.
    TextBinding* attributeCallback(const WideString& attribute) const;

    WideString name;
    // The text gathered while the element is open.
    WideString text;
    // The outer XML gathered while the element is open (with a capture
    // callback).
    WideString outerXml;
    XmlElement* parent = nullptr;

private:
    friend class XmlWriter;

    std::vector<std::unique_ptr<XmlElement>> children;
    std::unique_ptr<TextBinding> textBinding;
    std::unique_ptr<TextBinding> capture;
    std::vector<WideString> attributeNames;
    std::vector<std::unique_ptr<TextBinding>> attributeCallbacks;
    std::unique_ptr<XmlEventCallback> startCallback;
    std::unique_ptr<XmlEventCallback> attributesDoneCallback;
    std::unique_ptr<XmlEventCallback> endCallback;
};

// The document handler the UTF-8 sink reports to. A false answer to an
// event stops the parse: an end tag that is not the open element's, text
// other than white space outside the document element, and an end with an
// element still open are refused.
class XmlWriter {
public:
    // The most text or outer XML gathered for one element (16-bit units);
    // more ends the parse.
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
    // Appends to the outer XML of every rule on the capture stack; false
    // when one would pass the cap.
    bool appendCaptured(const WideString& text);

    XmlElement m_root;
    XmlElement* m_current = nullptr; // the root from begin; null before and after
    // The names of the open elements below m_current that match no rule:
    // the first m_unmatchedDepth entries, copies that keep their buffers.
    std::vector<WideString> m_unmatched;
    size_t m_unmatchedDepth = 0;
    // The open rules that have a capture callback.
    std::vector<XmlElement*> m_capture;
};
