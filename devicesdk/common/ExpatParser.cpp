/*
 * Feeds document bytes to Expat and turns its C callbacks into ContentHandler calls. The Impl
 * object is registered as Expat's user data, so the static callbacks reach the handler and the
 * flags through that pointer. A handler that returns false sets the failed flag and stops Expat,
 * and the flag then blocks all later input. Callers pass chunks in document order to parseChunk
 * and finish with parseEndOfDocument, which alone triggers endDocument.
 */
#include "devicesdk/common/ExpatParser.h"

#include <expat.h>

namespace TarvelDevice {
namespace Common {
namespace Expat {

namespace {
// Has static storage because getName and getValue return references, even for an index out of
// range.
const std::string s_emptyText;
// Expat takes an int length: larger chunks go in parts.
constexpr uint32_t kMaxExpatChunk = 1u << 30;
} // namespace

void Attributes::add(const std::string& name, const std::string& value) {
    m_pairs.emplace_back(name, value);
}

unsigned int Attributes::getCount() const {
    return static_cast<unsigned int>(m_pairs.size());
}

const std::string& Attributes::getName(unsigned int index) const {
    return index < m_pairs.size() ? m_pairs[index].first : s_emptyText;
}

const std::string& Attributes::getValue(unsigned int index) const {
    return index < m_pairs.size() ? m_pairs[index].second : s_emptyText;
}

class ExpatParser::Impl {
public:
    XML_Parser parser = nullptr;
    DefaultContentHandler defaultHandler;
    ContentHandler* handler = &defaultHandler;
    // Set at the first start tag, which is when startDocument is delivered; a handler installed
    // after that does not get the event.
    bool started = false;
    // Never reset, so one refused event or parse error ends the use of this object.
    bool failed = false;

    void stop() {
        failed = true;
        // XML_FALSE makes the stop final, not resumable; the XML_Parse call in progress then
        // returns an error status.
        XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL onStartElement(void* userData, const XML_Char* name,
                                       const XML_Char** atts) {
        Impl* self = static_cast<Impl*>(userData);
        // Expat can still deliver some events after XML_StopParser, so the flag is checked before
        // the handler is reached.
        if (self->failed) {
            return;
        }
        if (!self->started) {
            self->started = true;
            if (!self->handler->startDocument()) {
                self->stop();
                return;
            }
        }
        Attributes attributes;
        // Expat passes one null-terminated array of alternating names and values, hence the step
        // of two.
        for (const XML_Char** p = atts; p != nullptr && p[0] != nullptr; p += 2) {
            attributes.add(p[0], p[1] != nullptr ? p[1] : "");
        }
        if (!self->handler->startElement(name, &attributes)) {
            self->stop();
        }
    }

    static void XMLCALL onCharacters(void* userData, const XML_Char* text, int length) {
        Impl* self = static_cast<Impl*>(userData);
        if (self->failed || length <= 0) {
            return;
        }
        if (!self->handler->characters(std::string(text, static_cast<size_t>(length)))) {
            self->stop();
        }
    }

    static void XMLCALL onEndElement(void* userData, const XML_Char* name) {
        Impl* self = static_cast<Impl*>(userData);
        if (self->failed) {
            return;
        }
        if (!self->handler->endElement(name)) {
            self->stop();
        }
    }

    bool feed(const char* bytes, int length, bool isFinal) {
        if (failed) {
            return false;
        }
        if (XML_Parse(parser, bytes, length, isFinal ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            failed = true;
            return false;
        }
        return !failed;
    }
};

ExpatParser::ExpatParser() : ExpatParser(nullptr) {}

ExpatParser::ExpatParser(ContentHandler* handler) : m_impl(new Impl) {
    m_impl->parser = XML_ParserCreate(nullptr);
    if (m_impl->parser == nullptr) {
        // Lets feed refuse before it would hand the null parser to XML_Parse.
        m_impl->failed = true;
    } else {
        XML_SetUserData(m_impl->parser, m_impl);
        XML_SetElementHandler(m_impl->parser, &Impl::onStartElement, &Impl::onEndElement);
        XML_SetCharacterDataHandler(m_impl->parser, &Impl::onCharacters);
    }
    setContentHandler(handler);
}

ExpatParser::~ExpatParser() {
    if (m_impl->parser != nullptr) {
        XML_ParserFree(m_impl->parser);
    }
    delete m_impl;
}

void ExpatParser::setContentHandler(ContentHandler* handler) {
    m_impl->handler = handler != nullptr ? handler : &m_impl->defaultHandler;
}

bool ExpatParser::parseChunk(const char* bytes, uint32_t length) {
    if (bytes == nullptr && length > 0) {
        return false;
    }
    // Runs at least once, so an empty chunk still reports an earlier failure. A length of 2^30 + 5
    // goes as 2^30 bytes, then 5.
    do {
        const uint32_t part = length < kMaxExpatChunk ? length : kMaxExpatChunk;
        if (!m_impl->feed(bytes, static_cast<int>(part), false)) {
            return false;
        }
        bytes += part;
        length -= part;
    } while (length > 0);
    return true;
}

bool ExpatParser::parseEndOfDocument() {
    // The final empty call makes Expat report unclosed elements or a missing root, so endDocument
    // runs only for a complete document.
    if (!m_impl->feed(nullptr, 0, true)) {
        return false;
    }
    if (!m_impl->handler->endDocument()) {
        m_impl->failed = true;
        return false;
    }
    return true;
}

} // namespace Expat
} // namespace Common
} // namespace TarvelDevice
