#pragma once

#include "devicesdk/common/WebResponseParser.h"

namespace TarvelDevice {
namespace Common {
class XMLParser;
} // namespace Common

namespace Authentication {

enum CredentialStatus {
    CredentialStatusNone = 0,
    CredentialStatusStale = 1,
    CredentialStatusInvalid = 2,
    CredentialStatusOtherWarning = 3,
    CredentialStatusOtherError = 4,
};

// Wraps the parser of a signed call: forwards the response to it, reads the
// credential headers ("X-QEL-Error", "X-QEL-Warn"), and recognises the
// services' authentication-failure documents. A body is examined only for
// status 500, or 200 with a content type that is missing, empty or exactly
// "text/xml".
class AuthenticatedResponseHandler : public Common::WebResponseParser {
public:
    // The inner parser is not owned and may be null.
    explicit AuthenticatedResponseHandler(Common::WebResponseParser* innerParser);
    ~AuthenticatedResponseHandler() override;

    bool shouldParseBody() const override;

    // False only when endParse recognised an authentication-failure document.
    bool authenticationSucceeded() const;
    // Valid after beginParse.
    CredentialStatus getCredentialStatus() const;
    // The header values, or null when absent. Valid after beginParse.
    const char* getCredentialErrorText() const;
    const char* getCredentialWarningText() const;

protected:
    bool internalBeginParse(const Common::WebResponseHeaders& headers) override;
    void internalParseBodyChunk(const char* bytes, uint32_t length) override;
    void internalEndParse() override;

private:
    bool innerWantsBody() const;

    Common::WebResponseParser* m_innerParser;
    Common::XMLParser* m_xmlParser;
    bool m_mayBeAuthenticationError;
    Common::ParseError m_innerParseError;
    Common::ParseError m_errorDocumentParseError;
    bool m_authenticationSucceeded;
};

} // namespace Authentication
} // namespace TarvelDevice
