/*
 * Keeps a document tree in which each node owns its children through raw pointers and has a plain
 * back link to its parent. The factories make detached nodes, and addChild joins them, setting
 * both directions at once. Its checks keep the structure a tree, which the destructor relies on to
 * delete each node once.
 */
#include "devicesdk/common/XMLNode.h"

namespace TarvelDevice {
namespace Common {

namespace {
// Returned by reference for a null or absent attribute name, so it has to outlive the call.
// Callers can't tell an absent attribute from an empty one this way.
const std::string s_emptyText;
}

class XMLNode::Impl {
public:
    // Not owned. addChild sets it, and a non-null value is what refuses a second parent.
    XMLNode* parent = nullptr;
    std::vector<XMLNode*> children;
    std::string name;
    std::string text;
    bool isText = false;
    std::map<std::string, std::string> attributes;
};

XMLNode::XMLNode() : m_impl(new Impl) {}

XMLNode::~XMLNode() {
    // Deletes the subtree without recursion, so a deep document cannot exhaust the stack:
    // each node's children are taken over before the node itself is deleted.
    std::vector<XMLNode*> pending;
    pending.swap(m_impl->children);
    while (!pending.empty()) {
        XMLNode* node = pending.back();
        pending.pop_back();
        std::vector<XMLNode*>& grandChildren = node->m_impl->children;
        pending.insert(pending.end(), grandChildren.begin(), grandChildren.end());
        // Emptied before the delete, so that the node's own destructor finds no children and
        // doesn't delete them a second time.
        grandChildren.clear();
        delete node;
    }
    delete m_impl;
}

XMLNode* XMLNode::createDocumentNode() {
    XMLNode* node = new XMLNode;
    node->m_impl->name = "#document";
    return node;
}

XMLNode* XMLNode::createElementNode(const char* name, const Expat::Attributes* attributes) {
    XMLNode* node = new XMLNode;
    node->m_impl->name = name != nullptr ? name : "";
    if (attributes != nullptr) {
        for (unsigned int i = 0; i < attributes->getCount(); ++i) {
            // A repeated name keeps its last value.
            node->m_impl->attributes[attributes->getName(i)] = attributes->getValue(i);
        }
    }
    return node;
}

XMLNode* XMLNode::createTextNode(const char* text) {
    XMLNode* node = new XMLNode;
    node->m_impl->name = "#text";
    node->m_impl->text = text != nullptr ? text : "";
    node->m_impl->isText = true;
    return node;
}

bool XMLNode::addChild(XMLNode* child) {
    // On false nothing has changed and the caller still owns the child and must delete it.
    if (child == nullptr || m_impl->isText || child->m_impl->parent != nullptr) {
        return false;
    }
    // Prevents cycles. With root > a > b, adding root below b passes the parent check, as root has
    // none, but the walk up from b reaches root and refuses it.
    for (const XMLNode* ancestor = this; ancestor != nullptr; ancestor = ancestor->m_impl->parent) {
        if (ancestor == child) {
            return false;
        }
    }
    child->m_impl->parent = this;
    m_impl->children.push_back(child);
    return true;
}

const std::string& XMLNode::getName() const {
    return m_impl->name;
}

const std::string& XMLNode::getText() const {
    return m_impl->text;
}

bool XMLNode::isText() const {
    return m_impl->isText;
}

XMLNode* XMLNode::getParent() const {
    return m_impl->parent;
}

const std::map<std::string, std::string>& XMLNode::getAttributes() const {
    return m_impl->attributes;
}

const std::string& XMLNode::getAttributeByName(const char* name) const {
    if (name == nullptr) {
        return s_emptyText;
    }
    const auto found = m_impl->attributes.find(name);
    return found != m_impl->attributes.end() ? found->second : s_emptyText;
}

const std::vector<XMLNode*>& XMLNode::getChildren() const {
    return m_impl->children;
}

unsigned int XMLNode::getNumChildren() const {
    return static_cast<unsigned int>(m_impl->children.size());
}

XMLNode* XMLNode::getChild(unsigned int index) const {
    return index < m_impl->children.size() ? m_impl->children[index] : nullptr;
}

} // namespace Common
} // namespace TarvelDevice
