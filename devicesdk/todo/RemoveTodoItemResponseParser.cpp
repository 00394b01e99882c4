/*
 * Decides from the service's XML answer whether an acknowledgement was accepted. Chunks are fed to
 * the XML parser, which reports finished nodes to the Impl; there a success flag and an error node
 * are recorded. When the document ends, the two are combined into one response.
 */
#include "devicesdk/todo/RemoveTodoItemResponseParser.h"

#include <memory>
#include <string>

#include "devicesdk/common/Log.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLNodeHandler.h"
#include "devicesdk/common/XMLParser.h"
#include "devicesdk/common/XMLParserHelpers.h"

using TarvelDevice::Common::Log;
using TarvelDevice::Common::XMLNode;
using TarvelDevice::Common::XMLParser;
using TarvelDevice::Common::XMLParserHelpers;

namespace TarvelDevice {
namespace Todo {

class RemoveTodoItemResponseParser::Impl : public Common::XMLNodeHandler {
public:
    Impl() : parser(this) {}

    bool nodeCompleted(XMLNode* node) override {
        const std::string path = XMLParserHelpers::getNodePath(node);
        if (path == "#document/response/status/#text") {
            // The comparison is exact, so "success" in lower case leaves the flag false. Nothing
            // sets the flag back once it is true.
            if (node->getText() == "SUCCESS") {
                success = true;
            }
        } else if (path == "#document/error") {
            error = node;
        }
        return true;
    }

    XMLParser parser;
    bool success = false;
    const XMLNode* error = nullptr; // owned by the parser's tree
    std::unique_ptr<RemoveTodoItemResponse> response;
};

RemoveTodoItemResponseParser::RemoveTodoItemResponseParser()
    : WebResponseParser("RemoveTodoItemResponseParser"), m_impl(new Impl) {}

RemoveTodoItemResponseParser::~RemoveTodoItemResponseParser() {
    delete m_impl;
}

const RemoveTodoItemResponse* RemoveTodoItemResponseParser::getParsedResponse() const {
    return m_impl->response.get();
}

// May run many times for one answer; the parser member keeps its state between chunks, so an
// element can be split across two of them.
void RemoveTodoItemResponseParser::internalParseBodyChunk(const char* bytes, uint32_t length) {
    if (!m_impl->parser.parseChunk(bytes, length)) {
        setParseError(Common::ParseErrorMalformedResponse);
    }
}

void RemoveTodoItemResponseParser::internalEndParse() {
    // The flag and the error node are judged only after the document has ended properly; otherwise
    // the response stays null and the parse error tells the caller.
    if (m_impl->parser.parseEndOfDocument() == nullptr) {
        setParseError(Common::ParseErrorMalformedResponse);
        return;
    }
    // Failure is the default: a well-formed answer with no status, or with any status but
    // "SUCCESS", gives a service error just as an error node does.
    if (m_impl->error != nullptr || !m_impl->success) {
        Log::info("%s: endParse: received an error response from the server.", getParserName());
        m_impl->response.reset(
            new RemoveTodoItemResponse(new RemoveTodoItemError(RemoveTodoItemServiceError)));
    } else {
        m_impl->response.reset(new RemoveTodoItemResponse(nullptr));
    }
}

} // namespace Todo
} // namespace TarvelDevice
