/*
 * Wraps another response parser and watches the same response for an authentication error sent in
 * the body. The headers decide whether the body could be such an error. If so, each chunk goes to
 * an XML parser as well as to the inner parser, and the two keep separate error states. At the end
 * the XML document is examined, and the outcome decides which of the two errors is reported as the
 * parse error of the whole response. Separately from the body, the credential status is worked out
 * from two response headers.
 */
#include "devicesdk/authentication/AuthenticatedResponseHandler.h"

#include <cstring>
#include <memory>
#include <string>

#include "devicesdk/common/Log.h"
#include "devicesdk/common/VRDSErrorParser.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLParser.h"
#include "devicesdk/common/XMLParserHelpers.h"

namespace TarvelDevice {
namespace Authentication {

using Common::ParseError;
using Common::ParseErrorMalformedResponse;
using Common::ParseErrorNone;
using Common::XMLParserHelpers;

namespace {

const char kErrorHeader[] = "X-QEL-Error";
const char kWarningHeader[] = "X-QEL-Warn";

bool isAuthenticationErrorDocument(const Common::XMLNode* document) {
    // Two shapes count as an authentication error. A VRDS error of type VrdsMessage is enough;
    // with any other type, or none, the Errors, Error, Code path is tried and its text must match
    // exactly. The parsed error is owned here and freed on return.
    std::unique_ptr<Common::VRDSError> vrds(Common::VRDSErrorParser::parseError(document));
    if (vrds && vrds->getErrorType() == Common::VrdsMessage) {
        return true;
    }
    const Common::XMLNode* code = XMLParserHelpers::findExactlyOneChild(
        XMLParserHelpers::findExactlyOneChild(
            XMLParserHelpers::findExactlyOneChild(document, "Errors"), "Error"),
        "Code");
    const char* text = XMLParserHelpers::getTextContent(code);
    return text != nullptr && std::strcmp(text, "DEVICE_MASTER_SERVICE_ERROR") == 0;
}

} // namespace

// The XML parser is created and owned here, while the inner parser is only borrowed and must
// outlive this object. Success starts as true, so authenticationSucceeded() means something only
// once parsing has ended.
AuthenticatedResponseHandler::AuthenticatedResponseHandler(Common::WebResponseParser* innerParser)
    : Common::WebResponseParser("AuthenticatedResponseHandler"), m_innerParser(innerParser),
      m_xmlParser(new Common::XMLParser), m_mayBeAuthenticationError(false),
      m_innerParseError(ParseErrorNone), m_errorDocumentParseError(ParseErrorNone),
      m_authenticationSucceeded(true) {}

AuthenticatedResponseHandler::~AuthenticatedResponseHandler() {
    delete m_xmlParser;
}

bool AuthenticatedResponseHandler::innerWantsBody() const {
    return m_innerParser != nullptr && m_innerParser->shouldParseBody();
}

bool AuthenticatedResponseHandler::shouldParseBody() const {
    // The body is needed even when the inner parser does not want it, since the error document is
    // in it. The flag is set from the headers in internalBeginParse().
    return innerWantsBody() || m_mayBeAuthenticationError;
}

bool AuthenticatedResponseHandler::authenticationSucceeded() const {
    return m_authenticationSucceeded;
}

const char* AuthenticatedResponseHandler::getCredentialErrorText() const {
    const Common::WebResponseHeaders* headers = getHeaders();
    return headers == nullptr ? nullptr : headers->getHeaderByName(kErrorHeader);
}

const char* AuthenticatedResponseHandler::getCredentialWarningText() const {
    const Common::WebResponseHeaders* headers = getHeaders();
    return headers == nullptr ? nullptr : headers->getHeaderByName(kWarningHeader);
}

CredentialStatus AuthenticatedResponseHandler::getCredentialStatus() const {
    const char* errorText = getCredentialErrorText();
    const char* warningText = getCredentialWarningText();
    // A missing header and an empty one are treated alike from here on.
    std::string error = errorText == nullptr ? "" : errorText;
    std::string warning = warningText == nullptr ? "" : warningText;
    // The order decides where the conditions overlap.
    if (error == "invalid_credentials" || error == "expired_credentials") {
        return CredentialStatusInvalid;
    }
    // Tested before the general error case, so a stale warning wins over an unrecognised error
    // text, but not over invalid or expired credentials.
    if (warning == "stale_credentials") {
        return CredentialStatusStale;
    }
    if (!error.empty()) {
        return CredentialStatusOtherError;
    }
    if (!warning.empty()) {
        return CredentialStatusOtherWarning;
    }
    return CredentialStatusNone;
}

bool AuthenticatedResponseHandler::internalBeginParse(const Common::WebResponseHeaders& headers) {
    if (m_innerParser != nullptr) {
        m_innerParser->beginParse(headers);
    }
    uint32_t status = headers.getStatusCode();
    const char* contentType = headers.getHeaderByName("content-type");
    bool xmlOrUnknown =
        contentType == nullptr || *contentType == '\0' || std::strcmp(contentType, "text/xml") == 0;
    // Status 500 qualifies whatever its content type. Status 200 qualifies only when the type is
    // absent, empty or exactly "text/xml", and any other status, such as 404, never does.
    m_mayBeAuthenticationError = status == 500 || (status == 200 && xmlOrUnknown);
    if (m_mayBeAuthenticationError) {
        Common::Log::info("AuthenticatedResponseHandler: beginParse: Response could be an "
                          "authentication error. Will try to parse as an authentication error. "
                          "Status Code: %d Content-Type: %s",
                          static_cast<int>(status), contentType == nullptr ? "" : contentType);
    }
    return true;
}

void AuthenticatedResponseHandler::internalParseBodyChunk(const char* bytes, uint32_t length) {
    // The first failure is kept and stops further chunks to the XML parser. An ordinary body may
    // well fail here without harm, because this error is reported only if an authentication error
    // is found.
    if (m_mayBeAuthenticationError && m_errorDocumentParseError == ParseErrorNone &&
        !m_xmlParser->parseChunk(bytes, length)) {
        m_errorDocumentParseError = ParseErrorMalformedResponse;
    }
    // Independent of the XML parser: a failure on one side does not stop the other from receiving
    // chunks.
    if (m_innerParseError == ParseErrorNone && innerWantsBody()) {
        m_innerParseError = m_innerParser->parseBodyChunk(bytes, length);
    }
}

void AuthenticatedResponseHandler::internalEndParse() {
    m_authenticationSucceeded = true;
    if (m_mayBeAuthenticationError) {
        const Common::XMLNode* document = m_xmlParser->parseEndOfDocument();
        if (document != nullptr && isAuthenticationErrorDocument(document)) {
            m_authenticationSucceeded = false;
            Common::Log::info("AuthenticatedResponseHandler: endParse: Server returned an "
                              "authentication error. You can ignore any malformed response "
                              "errors from the inner parser.");
        }
    }
    // The inner parser is finished only if no chunk failed, so its first error is not overwritten.
    if (m_innerParseError == ParseErrorNone && innerWantsBody()) {
        m_innerParseError = m_innerParser->endParse();
    }
    // After an authentication error the inner parser's complaints about an unexpected body are
    // dropped. If the error document itself parsed well, the result is ParseErrorNone, so callers
    // must also ask authenticationSucceeded().
    setParseError(m_authenticationSucceeded ? m_innerParseError : m_errorDocumentParseError);
}

} // namespace Authentication
} // namespace TarvelDevice
