/*
 * Connects an Expat parser to a tree builder: chunks go into the parser, its events build the
 * tree, and the result is taken from the builder at the end.
 */
#include "devicesdk/common/XMLParser.h"

#include "devicesdk/common/ExpatParser.h"
#include "devicesdk/common/XMLTreeBuilder.h"

namespace TarvelDevice {
namespace Common {

class XMLParser::Impl {
public:
    explicit Impl(XMLNodeHandler* handler) : builder(handler), parser(&builder) {}
    // Must stay declared before parser, which receives its address: it is then constructed first
    // and destroyed last.
    XMLTreeBuilder builder;
    Expat::ExpatParser parser;
};

XMLParser::XMLParser() : m_impl(new Impl(nullptr)) {}

XMLParser::XMLParser(XMLNodeHandler* handler) : m_impl(new Impl(handler)) {}

XMLParser::~XMLParser() {
    delete m_impl;
}

bool XMLParser::parseChunk(const char* bytes, uint32_t length) {
    return m_impl->parser.parseChunk(bytes, length);
}

XMLNode* XMLParser::parseEndOfDocument() {
    if (!m_impl->parser.parseEndOfDocument()) {
        return nullptr;
    }
    return m_impl->builder.getDocument();
}

} // namespace Common
} // namespace TarvelDevice
