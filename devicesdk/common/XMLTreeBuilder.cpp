/*
 * Turns parse events into a tree, with m_current as the innermost open node that receives new
 * children. Text is gathered in m_pendingText and becomes a node when the next tag or the
 * document's end arrives. Each node goes to the handler when complete, and a false result from the
 * handler fails the event.
 */
#include "devicesdk/common/XMLTreeBuilder.h"

#include "devicesdk/common/XMLNode.h"

namespace TarvelDevice {
namespace Common {

XMLTreeBuilder::XMLTreeBuilder(XMLNodeHandler* handler)
    : m_ownsHandler(handler == nullptr),
      m_handler(handler != nullptr ? handler : new DefaultXMLNodeHandler), m_document(nullptr),
      m_current(nullptr), m_depth(0) {}

XMLTreeBuilder::~XMLTreeBuilder() {
    delete m_document;
    if (m_ownsHandler) {
        delete m_handler;
    }
}

XMLNode* XMLTreeBuilder::getDocument() const {
    return m_document;
}

bool XMLTreeBuilder::startDocument() {
    if (m_document != nullptr) {
        return false;
    }
    m_document = XMLNode::createDocumentNode();
    m_current = m_document;
    m_depth = 0;
    return true;
}

bool XMLTreeBuilder::startElement(const std::string& name, const Expat::Attributes* attributes) {
    // Elements at depths 1 to 256 are accepted and the 257th level is refused. m_current is null
    // before startDocument and after endDocument.
    if (m_current == nullptr || m_depth >= kMaxDepth) {
        return false;
    }
    // Text before this tag must become a child first, or it would land inside the new element.
    if (!flushText()) {
        return false;
    }
    XMLNode* element = XMLNode::createElementNode(name.c_str(), attributes);
    if (!m_current->addChild(element)) {
        delete element;
        return false;
    }
    m_current = element;
    ++m_depth;
    return true;
}

bool XMLTreeBuilder::characters(const std::string& text) {
    // Pieces are joined, so "ab" followed by "cd" gives one text node "abcd", as getTextContent
    // needs.
    m_pendingText += text;
    return true;
}

bool XMLTreeBuilder::endElement(const std::string& name) {
    if (m_current == nullptr || m_current == m_document || m_current->getName() != name) {
        return false;
    }
    if (!flushText()) {
        return false;
    }
    XMLNode* element = m_current;
    // Called while the element is still linked to its ancestors, so the handler can ask for its
    // path.
    if (!m_handler->nodeCompleted(element)) {
        return false;
    }
    m_current = element->getParent();
    --m_depth;
    return true;
}

bool XMLTreeBuilder::endDocument() {
    if (m_current == nullptr || m_current != m_document) {
        return false;
    }
    if (!flushText()) {
        return false;
    }
    if (!m_handler->nodeCompleted(m_document)) {
        return false;
    }
    m_current = nullptr;
    return true;
}

// Callers check m_current for null first, since pending text is attached to it.
bool XMLTreeBuilder::flushText() {
    if (m_pendingText.empty()) {
        return true;
    }
    XMLNode* text = XMLNode::createTextNode(m_pendingText.c_str());
    m_pendingText.clear();
    if (!m_current->addChild(text)) {
        delete text;
        return false;
    }
    return m_handler->nodeCompleted(text);
}

} // namespace Common
} // namespace TarvelDevice
