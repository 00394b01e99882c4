/*
 * Feeds body chunks to an XML parser as they arrive and, at the end, turns the finished document
 * into a DeregisterDeviceResponse. A chunk or document that does not parse sets a parse error, and
 * getParsedResponse then withholds any response held.
 */
#include "devicesdk/authentication/DeregisterDeviceResponseParser.h"

#include <memory>

#include "devicesdk/common/VRDSErrorParser.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLParser.h"

namespace TarvelDevice {
namespace Authentication {

DeregisterDeviceResponseParser::DeregisterDeviceResponseParser()
    : Common::WebResponseParser("DeregisterDeviceResponseParser"),
      m_xmlParser(new Common::XMLParser), m_response(nullptr) {}

DeregisterDeviceResponseParser::~DeregisterDeviceResponseParser() {
    delete m_response;
    delete m_xmlParser;
}

const DeregisterDeviceResponse* DeregisterDeviceResponseParser::getParsedResponse() const {
    return getParseError() == Common::ParseErrorNone ? m_response : nullptr;
}

void DeregisterDeviceResponseParser::internalParseBodyChunk(const char* bytes, uint32_t length) {
    if (!m_xmlParser->parseChunk(bytes, length)) {
        setParseError(Common::ParseErrorMalformedResponse);
    }
}

void DeregisterDeviceResponseParser::internalEndParse() {
    Common::XMLNode* document = m_xmlParser->parseEndOfDocument();
    if (document == nullptr) {
        setParseError(Common::ParseErrorMalformedResponse);
        return;
    }
    DeregisterDeviceResponse* response = new DeregisterDeviceResponse;
    std::unique_ptr<Common::VRDSError> error(Common::VRDSErrorParser::parseError(document));
    // The kind of service error is not kept: whatever parseError finds becomes DeregisterFailed.
    // setError copies, so the local object may end with this block.
    if (error) {
        DeregisterDeviceError failed(DeregisterFailed);
        response->setError(&failed);
    }
    // Replaces the result of an earlier parse, if there was one.
    delete m_response;
    m_response = response;
}

} // namespace Authentication
} // namespace TarvelDevice
