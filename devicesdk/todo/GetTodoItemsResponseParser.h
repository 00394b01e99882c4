#pragma once

#include <cstdint>

#include "devicesdk/common/ICollection.h"
#include "devicesdk/common/WebResponseParser.h"
#include "devicesdk/todo/GetTodoItemsResponse.h"
#include "devicesdk/todo/TodoItem.h"

namespace TarvelDevice {
namespace Todo {

// Streams a to-do list answer: every complete "item" element goes to the collection at
// once, during the chunk that completes it; the end gives the next pull time or an error.
class GetTodoItemsResponseParser : public Common::WebResponseParser {
public:
    // Not owned; null drops the items.
    explicit GetTodoItemsResponseParser(Common::ICollection<TodoItem>* collection);
    ~GetTodoItemsResponseParser() override;

    // Owned by the parser; null before endParse or after a failed parse.
    const GetTodoItemsResponse* getParsedResponse() const;

protected:
    void internalParseBodyChunk(const char* bytes, uint32_t length) override;
    void internalEndParse() override;

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Todo
} // namespace TarvelDevice
