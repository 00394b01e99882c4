#pragma once

#include <string>

namespace TarvelDevice {
namespace Common {

class XMLNode;

class XMLParserHelpers {
public:
    // The one direct child of that exact name; null when there is none or several.
    static XMLNode* findExactlyOneChild(const XMLNode* node, const char* name);
    // The text of the node's only child when that child is a text node, otherwise null.
    static const char* getTextContent(const XMLNode* node);
    // The names from the document down to the node joined by "/", such as
    // "#document/response/items/item".
    static std::string getNodePath(const XMLNode* node);
};

} // namespace Common
} // namespace TarvelDevice
