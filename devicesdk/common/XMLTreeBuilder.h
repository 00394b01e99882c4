#pragma once

#include <string>

#include "devicesdk/common/ExpatContentHandler.h"
#include "devicesdk/common/XMLNodeHandler.h"

namespace TarvelDevice {
namespace Common {

class XMLNode;

// Builds the document tree from parse events and reports each completed node. A document
// nested deeper than kMaxDepth elements is refused as malformed.
class XMLTreeBuilder : public Expat::ContentHandler {
public:
    static constexpr unsigned int kMaxDepth = 256;

    // Null makes and owns a handler that accepts every node; otherwise not owned.
    explicit XMLTreeBuilder(XMLNodeHandler* handler);
    ~XMLTreeBuilder() override;
    XMLTreeBuilder(const XMLTreeBuilder&) = delete;
    XMLTreeBuilder& operator=(const XMLTreeBuilder&) = delete;

    bool startDocument() override;
    bool startElement(const std::string& name, const Expat::Attributes* attributes) override;
    bool characters(const std::string& text) override;
    bool endElement(const std::string& name) override;
    bool endDocument() override;

    // The document node (owned by the builder), or null before the root element.
    XMLNode* getDocument() const;

private:
    bool flushText();

    bool m_ownsHandler;
    XMLNodeHandler* m_handler;
    XMLNode* m_document;
    XMLNode* m_current;
    std::string m_pendingText;
    unsigned int m_depth;
};

} // namespace Common
} // namespace TarvelDevice
