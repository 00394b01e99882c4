/*
 * Routes element events through a tree of rules and hands gathered text, attribute values and
 * re-serialised markup to the bindings attached there. A cursor moves down the tree when a start
 * tag matches a child rule and back to the parent at the end tag. Below an element without a rule
 * the cursor stands still while a stack of names tracks the nesting. Open rules with a capture
 * binding are also listed apart, and each of them is given the tags and text that pass. Events are
 * accepted only between begin and end.
 */
#include "bookengine/script/XmlMatcher.h"

#include "bookengine/base/TextPaths.h"

#include <algorithm>
#include <new>

namespace {

bool sameName(const WideString& a, const WideString& b) {
    // Lengths must agree first, because std::equal is given no end for b.
    return a.length() == b.length() &&
           (a.length() == 0 || std::equal(a.data(), a.data() + a.length(), b.data()));
}

bool isXmlSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isBlank(const WideString& text) {
    for (uint32_t i = 0; i < text.length(); ++i)
        if (!isXmlSpace(text.data()[i]))
            return false;
    return true;
}

void run(const std::unique_ptr<XmlEventCallback>& callback) {
    if (callback)
        callback->run();
}

// Texts up to this many units are copied into a buffer that is kept for the
// next element; longer ones are shared or released.
constexpr uint32_t kKeptUnits = 1024;

// Empties text, keeping a small buffer for the next element's text.
void empty(WideString& text) {
    if (text.length() > kKeptUnits)
        text.clear();
    else
        text.setEmpty();
}

// Whether text is an exclusive, owned buffer that the copy fits in.
bool copyFits(const WideString& text, uint32_t units) {
    const WideStringBuffer* buffer = text.buffer();
    // Writing in place needs a sole owner, and room is counted from where the text starts: with
    // capacity 64 and a start 16 units in, 48 units fit.
    return buffer && buffer->ownsData && buffer->refCount == 1 &&
           buffer->capacity - static_cast<uint32_t>(text.data() - buffer->data) >= units;
}

} // namespace

void TextBinding::receive(const WideString& text) {
    // Emptying a target that is also the source would lose the text before it is copied.
    if (!m_target || m_target == &text)
        return;
    if (text.length() != 0 && text.length() <= kKeptUnits && copyFits(*m_target, text.length())) {
        m_target->setEmpty();
        if (m_target->append(text))
            return;
    }
    m_target->assign(text);
}

XmlElement::~XmlElement() = default;

XmlElement* XmlElement::addChild() {
    std::unique_ptr<XmlElement> child(new (std::nothrow) XmlElement);
    if (!child)
        return nullptr;
    child->parent = this;
    try {
        children.push_back(std::move(child));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Each rule is its own heap object, so this pointer stays valid when the vector grows.
    return children.back().get();
}

XmlElement* XmlElement::findChild(const WideString& wanted) const {
    for (const auto& c : children)
        if (sameName(c->name, wanted))
            return c.get();
    return nullptr;
}

bool XmlElement::collectTextInto(WideString* target) {
    return setTextCallback(new (std::nothrow) TextBinding(target));
}

bool XmlElement::setTextCallback(TextBinding* callback) {
    if (!callback)
        return false;
    textBinding.reset(callback);
    return true;
}

bool XmlElement::addAttributeCallback(const WideString& attribute, TextBinding* callback) {
    // Ownership is taken before anything can fail, so each false return destroys the callback.
    std::unique_ptr<TextBinding> owned(callback);
    if (!owned)
        return false;
    try {
        attributeNames.push_back(attribute);
        try {
            attributeCallbacks.push_back(std::move(owned));
        } catch (const std::bad_alloc&) {
            // Names and callbacks are paired by index; a name left without its callback would
            // shift later pairs.
            attributeNames.pop_back();
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool XmlElement::collectAttributeInto(const WideString& attribute, WideString* target) {
    return addAttributeCallback(attribute, new (std::nothrow) TextBinding(target));
}

TextBinding* XmlElement::attributeCallback(const WideString& attribute) const {
    for (size_t i = 0; i < attributeNames.size(); ++i)
        if (sameName(attributeNames[i], attribute))
            return attributeCallbacks[i].get();
    return nullptr;
}

bool XmlElement::setCaptureCallback(TextBinding* callback) {
    if (!callback)
        return false;
    capture.reset(callback);
    return true;
}

bool XmlElement::captureOuterXmlInto(WideString* target) {
    return setCaptureCallback(new (std::nothrow) TextBinding(target));
}

XmlWriter::XmlWriter() = default;

bool XmlWriter::appendCaptured(const WideString& text) {
    for (XmlElement* rule : m_capture) {
        // The sum is taken in 64 bits so that it can't wrap below the cap. On failure, rules
        // earlier in the list may already hold the text.
        if (static_cast<uint64_t>(rule->outerXml.length()) + text.length() > kMaxGatheredText ||
            !rule->outerXml.append(text))
            return false;
    }
    return true;
}

bool XmlWriter::begin() {
    m_current = &m_root;
    m_unmatchedDepth = 0;
    m_capture.clear();
    m_root.text.clear();
    return true;
}

bool XmlWriter::end(bool failed) {
    const bool ok = !failed && m_current == &m_root && m_unmatchedDepth == 0 && m_capture.empty();
    m_current = nullptr;
    m_unmatchedDepth = 0;
    m_capture.clear();
    return ok;
}

bool XmlWriter::startElement(const WideString& name, const std::vector<WideString>& attributes) {
    if (!m_current)
        return false;
    // Inside an unmatched element no rule is looked up: with rules a and a/b, the b in <a><x><b>
    // matches nothing and makes the depth 2.
    XmlElement* rule = m_unmatchedDepth == 0 ? m_current->findChild(name) : nullptr;
    if (rule) {
        m_current = rule;
        empty(rule->text);
        run(rule->startCallback);
        // Entry 0 is the element name, so pairs start at 1: {a, id, 7} gives one round, with id as
        // name and 7 as value.
        for (size_t i = 1; i + 1 < attributes.size(); i += 2)
            if (TextBinding* callback = rule->attributeCallback(attributes[i]))
                callback->receive(attributes[i + 1]);
        run(rule->attributesDoneCallback);
        if (rule->capture) {
            rule->outerXml.clear();
            try {
                // Listed before the start tag is serialised below, so that the rule's outer XML
                // includes its own start tag.
                m_capture.push_back(rule);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
    } else {
        try {
            // Entries above the depth are left from closed elements and reused; the list grows
            // only when none is free.
            if (m_unmatchedDepth == m_unmatched.size())
                m_unmatched.emplace_back();
        } catch (const std::bad_alloc&) {
            return false;
        }
        WideString& open = m_unmatched[m_unmatchedDepth];
        empty(open);
        if (!open.append(name))
            return false;
        ++m_unmatchedDepth;
    }
    if (m_capture.empty())
        return true;
    WideString tag(u"<");
    bool ok = tag.append(xmlEscaped(name));
    for (size_t i = 1; ok && i + 1 < attributes.size(); i += 2) {
        ok = tag.append(u" ", 1) && tag.append(xmlEscaped(attributes[i])) &&
             tag.append(u"=\"", 2) && tag.append(xmlEscaped(attributes[i + 1])) &&
             tag.append(u"\"", 1);
    }
    return ok && tag.append(u">", 1) && appendCaptured(tag);
}

bool XmlWriter::endElement(const WideString& name) {
    if (!m_current)
        return false;
    const bool unmatched = m_unmatchedDepth != 0;
    // The end tag must name the innermost open element, which is the last unmatched name if there
    // is one, otherwise the current rule.
    if (unmatched ? !sameName(m_unmatched[m_unmatchedDepth - 1], name)
                  : m_current == &m_root || !sameName(m_current->name, name))
        return false; // not the open element's end
    // Done while the closing rule is still listed, so that its outer XML includes its own end tag.
    if (!m_capture.empty()) {
        WideString tag(u"</");
        if (!tag.append(xmlEscaped(name)) || !tag.append(u">", 1) || !appendCaptured(tag))
            return false;
    }
    if (unmatched) {
        --m_unmatchedDepth;
        return true;
    }
    XmlElement* closing = m_current;
    if (closing->capture) {
        for (size_t i = 0; i < m_capture.size(); ++i) {
            if (m_capture[i] == closing) {
                // Order in the list doesn't matter, as every entry is given the same text.
                m_capture[i] = m_capture.back(); // the last entry takes its place
                m_capture.pop_back();
                break;
            }
        }
        // The outer XML is delivered first, then the text, and the end callback runs last, when
        // both have been received.
        closing->capture->receive(closing->outerXml);
        closing->outerXml.clear();
    }
    if (TextBinding* binding = closing->textCallback())
        binding->receive(closing->text);
    empty(closing->text);
    run(closing->endCallback);
    m_current = closing->parent;
    return true;
}

bool XmlWriter::characters(const WideString& text) {
    if (!m_current)
        return false;
    if (m_current == &m_root && m_unmatchedDepth == 0)
        return isBlank(text); // outside the document element
    // Comes before the rule test below, because captured XML also includes text inside elements
    // that have no rule.
    if (!m_capture.empty() && !appendCaptured(xmlEscaped(text)))
        return false;
    // Text inside an element without a rule belongs to no rule.
    if (m_unmatchedDepth != 0 || !m_current->textCallback())
        return true;
    // A rule's text may reach exactly 1048576 units: with 1048570 gathered, 6 more are accepted
    // and 7 are refused.
    if (static_cast<uint64_t>(m_current->text.length()) + text.length() > kMaxGatheredText)
        return false;
    return m_current->text.append(text);
}
