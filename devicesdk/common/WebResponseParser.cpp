/*
 * Drives the parsing of one response in steps and leaves the content to derived classes. The
 * public calls first pass through checkState, which follows the order of calls and logs a wrong
 * one without stopping it. They then run the matching internal hook, which reports trouble through
 * setParseError. Once an error is recorded, parseBodyChunk and endParse return it without calling
 * their hooks.
 */
#include "devicesdk/common/WebResponseParser.h"

#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Common {

WebResponseParser::WebResponseParser(const char* parserName)
    : m_headers(nullptr), m_parserName(StringHelpers::createString(parserName)), m_state(StateNone),
      m_endedBeforeBody(false), m_parseError(ParseErrorNone) {}

WebResponseParser::~WebResponseParser() {
    delete m_headers;
}

bool WebResponseParser::shouldParseBody() const {
    // Only a status error rules the body out. After a malformed chunk this stays true, and
    // parseBodyChunk itself turns further chunks away.
    return m_parseError != ParseErrorHttpStatus;
}

bool WebResponseParser::internalBeginParse(const WebResponseHeaders&) {
    // Not taking over is the default, so beginParse records a status outside 200 to 299 as
    // ParseErrorHttpStatus.
    return false;
}

// Moves m_state towards the target or logs why the call is out of order. It returns nothing, so
// the caller carries on either way.
void WebResponseParser::checkState(WebResponseParserState target) {
    const char* name = m_parserName.c_str();
    switch (m_state) {
    case StateNone:
        if (target == StateBegun) {
            m_state = StateBegun;
        } else if (target == StateBody) {
            Log::error("%s: parseBodyChunk called before beginParse", name);
        } else {
            Log::error("%s: endParse called before beginParse", name);
        }
        break;
    case StateBegun:
        if (target == StateBegun) {
            Log::error("%s: beginParse has been called more than once.", name);
        } else if (target == StateBody) {
            if (!shouldParseBody()) {
                Log::error("%s: shouldParseBody is false. parseBodyChunk should not be called",
                           name);
            } else {
                m_state = StateBody;
            }
        } else if (shouldParseBody()) {
            // Remembered for endParse, which mentions the missing body only if the response then
            // proves malformed; an empty body can be legitimate.
            m_endedBeforeBody = true;
        } else {
            // With the body ruled out by the status, going straight from begun to ended is the
            // regular path.
            m_state = StateEnded;
        }
        break;
    case StateBody:
        if (target == StateBegun) {
            Log::error("%s: beginParse has been called more than once.", name);
        } else {
            // The target is StateBody for a further chunk, which changes nothing, or StateEnded.
            m_state = target;
        }
        break;
    case StateEnded:
        if (target == StateBegun) {
            Log::error("%s: beginParse has been called more than once.", name);
        } else if (target == StateBody) {
            Log::error("%s: parseBodyChunk called after endParse", name);
        }
        break;
    }
}

void WebResponseParser::beginParse(const WebResponseHeaders& headers) {
    checkState(StateBegun);
    WebResponseHeaders* copy = new WebResponseHeaders(headers);
    delete m_headers;
    // The copy is in place before the hook runs, so a derived class can already use getHeaders
    // there.
    m_headers = copy;
    // Called for successful statuses too, which lets a derived class check the headers; the
    // returned value matters only for the others.
    const bool handled = internalBeginParse(headers);
    const uint32_t status = m_headers->getStatusCode();
    // 204 returns here, while 304 is logged and, unless the hook took it over, becomes an error.
    if (status >= 200 && status <= 299) {
        return;
    }
    Log::info("%s: HTTP Error: %d", m_parserName.c_str(), static_cast<int>(status));
    if (!handled) {
        // Replaces an error the hook may have set itself, as the last call wins.
        setParseError(ParseErrorHttpStatus);
    }
}

ParseError WebResponseParser::parseBodyChunk(const char* bytes, uint32_t length) {
    checkState(StateBody);
    if (m_parseError != ParseErrorNone) {
        Log::error("%s: parseBodyChunk: called after another method returned a parse error.",
                   m_parserName.c_str());
        return m_parseError;
    }
    // The hook returns nothing; its outcome is read from m_parseError, which was ParseErrorNone
    // just before.
    internalParseBodyChunk(bytes, length);
    if (m_parseError == ParseErrorMalformedResponse) {
        Log::info("%s: parseBodyChunk: Malformed response. confirm all received data is being "
                  "properly passed to the parser, device capabilities are set properly, and no "
                  "server-side behavior changes have occurred.",
                  m_parserName.c_str());
    }
    return m_parseError;
}

ParseError WebResponseParser::endParse() {
    checkState(StateEnded);
    if (m_parseError != ParseErrorNone) {
        Log::error("%s: endParse: called after another method returned a parse error.",
                   m_parserName.c_str());
        return m_parseError;
    }
    // Runs only if no error came up earlier, so a derived class can finish its result here without
    // checking for one.
    internalEndParse();
    if (m_parseError == ParseErrorMalformedResponse) {
        if (m_endedBeforeBody) {
            Log::warn("%s: endParse called before parseBodyChunk. Confirm that this is by design.",
                      m_parserName.c_str());
        }
        Log::error("%s: endParse: Malformed response. Confirm all received data is being properly "
                   "passed to the parser, device capabilities are set properly, and no "
                   "server-side behavior changes have occurred.",
                   m_parserName.c_str());
    }
    return m_parseError;
}

ParseError WebResponseParser::getParseError() const {
    return m_parseError;
}

bool WebResponseParser::setParseError(ParseError error) {
    // The first error is stored silently; only a call that replaces an earlier one is logged, with
    // both values.
    if (m_parseError != ParseErrorNone) {
        Log::info("%s: setParseError has been called more than once.  Was %d, Now %d.",
                  m_parserName.c_str(), static_cast<int>(m_parseError), static_cast<int>(error));
    }
    m_parseError = error;
    return true;
}

const char* WebResponseParser::getParserName() const {
    return m_parserName.c_str();
}

const WebResponseHeaders* WebResponseParser::getHeaders() const {
    return m_headers;
}

WebResponseParser::WebResponseParserState WebResponseParser::getState() const {
    return m_state;
}

} // namespace Common
} // namespace TarvelDevice
