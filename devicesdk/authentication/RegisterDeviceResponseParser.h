#pragma once

#include "devicesdk/authentication/RegisterDeviceResponse.h"
#include "devicesdk/common/WebResponseParser.h"

namespace TarvelDevice {
namespace Common {
class XMLNode;
class XMLParser;
} // namespace Common

namespace Authentication {

// Reads the answer of a registration or of a credentials refresh. After a
// well-formed document with a 2xx status there is always a response: the
// device's credentials, or an error (unrecognised when the document is
// neither the success shape nor a known error).
class RegisterDeviceResponseParser : public Common::WebResponseParser {
public:
    RegisterDeviceResponseParser();
    ~RegisterDeviceResponseParser() override;

    // Owned by the parser; null before endParse and after a failed parse.
    const RegisterDeviceResponse* getParsedResponse() const;

protected:
    void internalParseBodyChunk(const char* bytes, uint32_t length) override;
    void internalEndParse() override;

private:
    static RegisterDeviceResponse* readSuccess(const Common::XMLNode* document);
    static RegisterDeviceResponse* readError(const Common::XMLNode* document);

    Common::XMLParser* m_xmlParser;
    RegisterDeviceResponse* m_response;
};

} // namespace Authentication
} // namespace TarvelDevice
