/*
 * Read-only lookups on a parsed tree: a unique child by name, the text of a simple element, and a
 * node's path.
 */
#include "devicesdk/common/XMLParserHelpers.h"

#include <vector>

#include "devicesdk/common/XMLNode.h"

namespace TarvelDevice {
namespace Common {

XMLNode* XMLParserHelpers::findExactlyOneChild(const XMLNode* node, const char* name) {
    if (node == nullptr || name == nullptr) {
        return nullptr;
    }
    XMLNode* found = nullptr;
    for (XMLNode* child : node->getChildren()) {
        if (child->getName() == name) {
            // A second match makes the name ambiguous, so neither node is returned.
            if (found != nullptr) {
                return nullptr;
            }
            found = child;
        }
    }
    return found;
}

const char* XMLParserHelpers::getTextContent(const XMLNode* node) {
    if (node == nullptr || node->getNumChildren() != 1) {
        return nullptr;
    }
    const XMLNode* child = node->getChild(0);
    // The pointer refers to the child's own string and is valid only while that node lives.
    return child->isText() ? child->getText().c_str() : nullptr;
}

std::string XMLParserHelpers::getNodePath(const XMLNode* node) {
    // Collected from the node up to the root, then joined in reverse; a null node gives an empty
    // path.
    std::vector<const std::string*> names;
    for (; node != nullptr; node = node->getParent()) {
        names.push_back(&node->getName());
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) {
            path += '/';
        }
        path += **it;
    }
    return path;
}

} // namespace Common
} // namespace TarvelDevice
