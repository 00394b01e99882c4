// Feeds arbitrary bytes, in arbitrary chunks, to the to-do list and acknowledgement
// parsers, with a collection that keeps and reads every item it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devicesdk/common/ICollection.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "devicesdk/todo/GetTodoItemsResponseParser.h"
#include "devicesdk/todo/RemoveTodoItemResponseParser.h"
#include "devicesdk/todo/TodoItem.h"

using TarvelDevice::Common::ICollection;
using TarvelDevice::Common::WebResponseHeaders;
using TarvelDevice::Common::WebResponseParser;
using TarvelDevice::Todo::GetTodoItemsResponseParser;
using TarvelDevice::Todo::RemoveTodoItemResponseParser;
using TarvelDevice::Todo::TodoItem;

namespace {

// Runs the same body through three parsers: a fetch that stores items, a fetch with a null
// collection, and a removal. For each one, feed sets the status, begins the parse, hands over the
// chunks and ends it, and responses are read only after that. The collection is declared before
// the parser that points to it, so it is destroyed later.
class KeepingCollection : public virtual ICollection<TodoItem> {
public:
    bool add(TodoItem item) override {
        // Touch every text so a dangling or unterminated one shows up under ASan.
        size_t total = std::strlen(item.getActionString()) + std::strlen(item.getTypeString()) +
                       std::strlen(item.getKey()) + std::strlen(item.getURL()) +
                       std::strlen(item.getTitle()) + std::strlen(item.getValue());
        total += item.getPriority() + static_cast<uint32_t>(item.getSequence());
        total += item.getAction() + item.getType() + item.isIncremental() + item.isFull() +
                 item.isAnonymous() + item.isMultimediaEnabled();
        m_checksum += total;
        // Storing by value also exercises the item's copying and destruction as the vector grows.
        m_items.push_back(item);
        return true;
    }
    bool remove(TodoItem) override { return false; }
    // The checksum survives a clear, so it still covers items that were dropped.
    void clear() override { m_items.clear(); }

    size_t checksum() const { return m_checksum; }

private:
    std::vector<TodoItem> m_items;
    size_t m_checksum = 0;
};

void feed(WebResponseParser& parser, const uint8_t* data, size_t size, size_t chunk,
          uint32_t status) {
    WebResponseHeaders headers;
    headers.setStatusCode(status);
    parser.beginParse(headers);
    // The parser is asked before each chunk and may stop the body early; endParse runs either way.
    // Ten bytes with a chunk of 4 go in as 4, 4 and 2. A chunk of zero would never advance.
    for (size_t offset = 0; offset < size && parser.shouldParseBody(); offset += chunk) {
        const size_t length = size - offset < chunk ? size - offset : chunk;
        parser.parseBodyChunk(reinterpret_cast<const char*>(data + offset),
                              static_cast<uint32_t>(length));
    }
    parser.endParse();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the chunk size and, rarely, a failing status.
    const size_t chunk = (data[0] & 0x3f) + 1;
    // Both top bits must be set for a failure: 0xC5 gives status 500 and 0x85 gives 200, each with
    // a chunk of 6.
    const uint32_t status = (data[0] & 0xc0) == 0xc0 ? 500 : 200;
    ++data;
    --size;

    KeepingCollection collection;
    GetTodoItemsResponseParser fetch(&collection);
    feed(fetch, data, size, chunk, status);
    if (const auto* response = fetch.getParsedResponse()) {
        // The volatile sink keeps the string and checksum reads from being optimised away.
        volatile size_t sink = std::strlen(response->getNextPullTime()) + collection.checksum();
        if (response->getError() != nullptr) {
            sink = sink + response->getError()->getType();
        }
        (void)sink;
    }

    // With no collection, the parser must get through the same items without anywhere to put them.
    GetTodoItemsResponseParser dropping(nullptr);
    feed(dropping, data, size, chunk, status);

    RemoveTodoItemResponseParser remove;
    feed(remove, data, size, chunk, status);
    if (const auto* response = remove.getParsedResponse()) {
        volatile bool failed = response->getError() != nullptr;
        (void)failed;
    }
    return 0;
}
