#pragma once

#include <cstdint>
#include <string>

#include "devicesdk/common/WebResponseHeaders.h"

namespace TarvelDevice {
namespace Common {

enum ParseError {
    ParseErrorNone = 0,
    // The status reports a failure; the body is not a success document.
    ParseErrorHttpStatus = 2,
    // Wrong content type, unreadable document or missing elements.
    ParseErrorMalformedResponse = 3,
};

// Base of the streaming response parsers. Call beginParse once, then parseBodyChunk while
// shouldParseBody is true, then endParse once; then read getParseError and the result.
// Calls out of order are logged and do not stop the parse.
class WebResponseParser {
public:
    enum WebResponseParserState {
        StateNone = 0,
        StateBegun = 1,
        StateBody = 2,
        StateEnded = 3,
    };

    explicit WebResponseParser(const char* parserName);
    virtual ~WebResponseParser();
    WebResponseParser(const WebResponseParser&) = delete;
    WebResponseParser& operator=(const WebResponseParser&) = delete;

    // True unless the status already ruled the body out.
    virtual bool shouldParseBody() const;

    void beginParse(const WebResponseHeaders& headers);
    ParseError parseBodyChunk(const char* bytes, uint32_t length);
    ParseError endParse();
    ParseError getParseError() const;

protected:
    // Return true to take over a status outside 200 to 299 (the body keeps flowing).
    virtual bool internalBeginParse(const WebResponseHeaders& headers);
    virtual void internalParseBodyChunk(const char* bytes, uint32_t length) = 0;
    virtual void internalEndParse() = 0;

    // The last call wins, ParseErrorNone included.
    bool setParseError(ParseError error);
    const char* getParserName() const;
    // The copy taken by beginParse; null before it.
    const WebResponseHeaders* getHeaders() const;
    WebResponseParserState getState() const;

private:
    void checkState(WebResponseParserState target);

    WebResponseHeaders* m_headers;
    std::string m_parserName;
    WebResponseParserState m_state;
    bool m_endedBeforeBody;
    ParseError m_parseError;
};

} // namespace Common
} // namespace TarvelDevice
