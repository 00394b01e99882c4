#pragma once

namespace TarvelDevice {
namespace Common {

class XMLNode;

// Sees each node of a document being parsed once it is complete (after all of its
// children). Returning false stops the parse.
class XMLNodeHandler {
public:
    virtual ~XMLNodeHandler() = default;
    virtual bool nodeCompleted(XMLNode* node) = 0;

protected:
    XMLNodeHandler() = default;
};

class DefaultXMLNodeHandler : public XMLNodeHandler {
public:
    DefaultXMLNodeHandler() = default;
    bool nodeCompleted(XMLNode*) override { return true; }
};

} // namespace Common
} // namespace TarvelDevice
