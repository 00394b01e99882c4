#pragma once

#include "devicesdk/authentication/DeregisterDeviceResponse.h"
#include "devicesdk/common/WebResponseParser.h"

namespace TarvelDevice {
namespace Common {
class XMLParser;
} // namespace Common

namespace Authentication {

// Reads the answer of a deregistration: a registration-service "error"
// element of any kind is a failure, any other well-formed document success.
class DeregisterDeviceResponseParser : public Common::WebResponseParser {
public:
    DeregisterDeviceResponseParser();
    ~DeregisterDeviceResponseParser() override;

    // Owned by the parser; null before endParse and after a failed parse.
    const DeregisterDeviceResponse* getParsedResponse() const;

protected:
    void internalParseBodyChunk(const char* bytes, uint32_t length) override;
    void internalEndParse() override;

private:
    Common::XMLParser* m_xmlParser;
    DeregisterDeviceResponse* m_response;
};

} // namespace Authentication
} // namespace TarvelDevice
