#pragma once

#include <cstdint>

#include "devicesdk/common/WebResponseParser.h"
#include "devicesdk/todo/RemoveTodoItemResponse.h"

namespace TarvelDevice {
namespace Todo {

// Reads the answer to an acknowledgement: success only for the status "SUCCESS".
class RemoveTodoItemResponseParser : public Common::WebResponseParser {
public:
    RemoveTodoItemResponseParser();
    ~RemoveTodoItemResponseParser() override;

    // Owned by the parser; null before endParse or after a failed parse.
    const RemoveTodoItemResponse* getParsedResponse() const;

protected:
    void internalParseBodyChunk(const char* bytes, uint32_t length) override;
    void internalEndParse() override;

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Todo
} // namespace TarvelDevice
