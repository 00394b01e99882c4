#include "bookengine/script/XmlMatcher.h"

#include <new>

void TextBinding::receive(const WideString& text) {
    if (m_target)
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
    return children.back().get();
}

XmlElement* XmlElement::findChild(const WideString& wanted) const {
    for (const auto& c : children)
        if (c->name.length() == wanted.length() && c->name.compare(wanted) == 0)
            return c.get();
    return nullptr;
}

bool XmlElement::collectTextInto(WideString* target) {
    std::unique_ptr<TextBinding> binding(new (std::nothrow) TextBinding(target));
    if (!binding)
        return false;
    textBinding = std::move(binding);
    return true;
}

XmlWriter::XmlWriter() = default;

bool XmlWriter::begin() {
    m_current = &m_root;
    m_unmatched = 0;
    m_root.text.clear();
    return true;
}

bool XmlWriter::end(bool failed) {
    (void)failed;
    m_current = &m_root;
    m_unmatched = 0;
    return true;
}

bool XmlWriter::startElement(const WideString& name, const std::vector<WideString>& attributes) {
    (void)attributes;
    if (m_unmatched == 0) {
        if (XmlElement* rule = m_current->findChild(name)) {
            m_current = rule;
            rule->text.clear();
            return true;
        }
    }
    ++m_unmatched;
    return true;
}

bool XmlWriter::endElement(const WideString& name) {
    (void)name;
    if (m_unmatched > 0) {
        --m_unmatched;
        return true;
    }
    if (m_current == &m_root)
        return false; // an end without a start: the parser should never send it
    XmlElement* closing = m_current;
    m_current = closing->parent;
    if (TextBinding* binding = closing->textCallback())
        binding->receive(closing->text);
    closing->text.clear();
    return true;
}

bool XmlWriter::characters(const WideString& text) {
    // Every open rule that wants its text gathers the text of its whole content.
    for (XmlElement* rule = m_current; rule && rule != &m_root; rule = rule->parent) {
        if (!rule->textCallback())
            continue;
        if (static_cast<uint64_t>(rule->text.length()) + text.length() > kMaxGatheredText)
            return false;
        if (!rule->text.append(text))
            return false;
    }
    return true;
}
