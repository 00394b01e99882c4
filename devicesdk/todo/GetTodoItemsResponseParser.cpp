#include "devicesdk/todo/GetTodoItemsResponseParser.h"

#include <memory>
#include <string>

#include "devicesdk/common/Log.h"
#include "devicesdk/common/NullCollection.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLNodeHandler.h"
#include "devicesdk/common/XMLParser.h"
#include "devicesdk/common/XMLParserHelpers.h"

using TarvelDevice::Common::ICollection;
using TarvelDevice::Common::Log;
using TarvelDevice::Common::NullCollection;
using TarvelDevice::Common::XMLNode;
using TarvelDevice::Common::XMLParser;
using TarvelDevice::Common::XMLParserHelpers;

namespace TarvelDevice {
namespace Todo {

class GetTodoItemsResponseParser::Impl : public Common::XMLNodeHandler {
public:
    // A null target is replaced by the shared NullCollection instance, so nodeCompleted can add
    // items without a null test.
    explicit Impl(ICollection<TodoItem>* target)
        : collection(target != nullptr ? target : &NullCollection<TodoItem>::instance()),
          parser(this) {}

    // Picks nodes by their full path, so an "item" element elsewhere in the document is ignored.
    // Unmatched nodes return true as well and do not count as errors.
    bool nodeCompleted(XMLNode* node) override {
        const std::string path = XMLParserHelpers::getNodePath(node);
        if (path == "#document/response/next_pull_time/#text") {
            nextPullTime = node->getText();
        } else if (path == "#document/response/items/item") {
            collection->add(TodoItem(node));
        } else if (path == "#document/error") {
            error = node;
        }
        return true;
    }

    ICollection<TodoItem>* collection;
    XMLParser parser;
    std::string nextPullTime;
    const XMLNode* error = nullptr; // owned by the parser's tree
    std::unique_ptr<GetTodoItemsResponse> response;
};

GetTodoItemsResponseParser::GetTodoItemsResponseParser(ICollection<TodoItem>* collection)
    : WebResponseParser("GetTodoItemsResponseParser"), m_impl(new Impl(collection)) {}

GetTodoItemsResponseParser::~GetTodoItemsResponseParser() {
    delete m_impl;
}

const GetTodoItemsResponse* GetTodoItemsResponseParser::getParsedResponse() const {
    return m_impl->response.get();
}

void GetTodoItemsResponseParser::internalParseBodyChunk(const char* bytes, uint32_t length) {
    if (!m_impl->parser.parseChunk(bytes, length)) {
        setParseError(Common::ParseErrorMalformedResponse);
    }
}

void GetTodoItemsResponseParser::internalEndParse() {
    // Must come before the error test, because a document that does not end properly gives no
    // response at all.
    if (m_impl->parser.parseEndOfDocument() == nullptr) {
        setParseError(Common::ParseErrorMalformedResponse);
        return;
    }
    // An error node outranks a pull time. Items already added to the collection are not taken
    // back.
    if (m_impl->error != nullptr) {
        Log::info("%s: endParse: received an error response from the server.", getParserName());
        // The response constructor is private and open to this class as a friend, which
        // std::make_unique could not use.
        m_impl->response.reset(
            new GetTodoItemsResponse("", new GetTodoItemsError(GetTodoItemsServiceError)));
    } else {
        m_impl->response.reset(new GetTodoItemsResponse(m_impl->nextPullTime.c_str(), nullptr));
    }
}

} // namespace Todo
} // namespace TarvelDevice
