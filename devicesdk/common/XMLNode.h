#pragma once

#include <map>
#include <string>
#include <vector>

#include "devicesdk/common/ExpatContentHandler.h"

namespace TarvelDevice {
namespace Common {

// One node of a parsed document: the document ("#document"), an element, or a text node
// ("#text"). A node owns its children; deleting it deletes the whole subtree.
class XMLNode {
public:
    // The caller owns the new node until it is added to a parent.
    static XMLNode* createDocumentNode();
    static XMLNode* createElementNode(const char* name, const Expat::Attributes* attributes);
    static XMLNode* createTextNode(const char* text);

    ~XMLNode();
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    // Takes ownership. Refused for a null node, below a text node, and for a node that
    // already has a parent or is this node or one of its ancestors.
    bool addChild(XMLNode* child);

    const std::string& getName() const;
    const std::string& getText() const;
    bool isText() const;
    XMLNode* getParent() const;
    const std::map<std::string, std::string>& getAttributes() const;
    // The empty text when absent.
    const std::string& getAttributeByName(const char* name) const;
    const std::vector<XMLNode*>& getChildren() const;
    unsigned int getNumChildren() const;
    // Null for an index out of range.
    XMLNode* getChild(unsigned int index) const;

private:
    XMLNode();
    class Impl;
    Impl* m_impl;
};

} // namespace Common
} // namespace TarvelDevice
