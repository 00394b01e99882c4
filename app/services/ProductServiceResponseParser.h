#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicesdk/common/WebResponseParser.h"

namespace Json {
class Value;
} // namespace Json

namespace PWG {

// What the three product-service parsers share: the status and content-type rules, the body
// collected whole, the strict JSON read, the 403 rule and the "statusCode" member. A subclass
// reads the rest of the answer object.
class ProductServiceResponseParser : public TarvelDevice::Common::WebResponseParser {
public:
    ~ProductServiceResponseParser() override;

    // The HTTP status of the answer; 0 before beginParse.
    uint32_t getHttpStatusCode() const;

protected:
    explicit ProductServiceResponseParser(const char* parserName);

    bool internalBeginParse(const TarvelDevice::Common::WebResponseHeaders& headers) override;
    void internalParseBodyChunk(const char* bytes, uint32_t length) override;
    void internalEndParse() override;

    // The answer object with "statusCode" already taken out, and its value. Members that are
    // read are taken out too, so what remains can be counted.
    virtual void parseResponseObject(Json::Value& object, int32_t statusCode) = 0;

    // "<parser name>:  " followed by the text, logged as critical.
    void logCritical(const char* text) const;
    void setMalformed(const char* text);

    // A member that holds a 32-bit number the way the service writes one: an integer, a real
    // (truncated), a boolean (1 or 0) or null (0). False for any other value or out of range.
    static bool readInt32(const Json::Value& value, int32_t* result);

private:
    std::string m_body;
    bool m_ended = false;
    uint32_t m_httpStatusCode = 0;
};

} // namespace PWG
