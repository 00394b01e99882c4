/*
 * Adds to the shared parser only the recording of the status code, and withholds the result after
 * a parse error.
 */
#include "app/services/PaperwingResponseParser.h"

#include <json/json.h>

namespace PWG {

PaperwingResponseParser::PaperwingResponseParser()
    : ProductServiceResponseParser("PaperwingResponseParser"),
      m_response(std::make_unique<PaperwingResponse>()) {}

PaperwingResponseParser::~PaperwingResponseParser() = default;

const PaperwingResponse* PaperwingResponseParser::getResponse() const {
    return getParseError() == TarvelDevice::Common::ParseErrorNone ? m_response.get() : nullptr;
}

// Other members of the answer are ignored, so extra ones do not fail the parse.
void PaperwingResponseParser::parseResponseObject(Json::Value&, int32_t statusCode) {
    m_response->setStatusCode(statusCode);
}

} // namespace PWG
