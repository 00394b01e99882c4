#pragma once

#include <cstdint>

#include "devicesdk/common/ExpatContentHandler.h"

namespace TarvelDevice {
namespace Common {
namespace Expat {

// Streams a document through Expat to a content handler. The document's own declaration
// or byte-order mark decides the encoding; names and text arrive in UTF-8. Once a chunk
// fails, every later call fails too.
class ExpatParser {
public:
    ExpatParser();
    // The handler is not owned.
    explicit ExpatParser(ContentHandler* handler);
    ~ExpatParser();
    ExpatParser(const ExpatParser&) = delete;
    ExpatParser& operator=(const ExpatParser&) = delete;

    // Null selects the built-in handler that accepts everything.
    void setContentHandler(ContentHandler* handler);
    bool parseChunk(const char* bytes, uint32_t length);
    // Ends the document; true when it was complete and endDocument accepted it.
    bool parseEndOfDocument();

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Expat
} // namespace Common
} // namespace TarvelDevice
