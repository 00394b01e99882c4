#pragma once

#include <cstdint>

namespace TarvelDevice {
namespace Common {

class XMLNode;
class XMLNodeHandler;

// Parses one document fed in chunks into a tree. The tree belongs to the parser and is
// deleted with it: read it before deleting the parser, and never delete it yourself.
class XMLParser {
public:
    XMLParser();
    // The handler is not owned and must outlive the parser.
    explicit XMLParser(XMLNodeHandler* handler);
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    bool parseChunk(const char* bytes, uint32_t length);
    // The document node when the document was complete and every handler accepted it,
    // otherwise null.
    XMLNode* parseEndOfDocument();

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Common
} // namespace TarvelDevice
