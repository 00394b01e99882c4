// Feeds arbitrary bytes as a deregistration answer, through the authenticated response
// handler and to the parser directly, split into chunks at a position taken from the input.
#include <cstddef>
#include <cstdint>

#include "devicesdk/authentication/AuthenticatedResponseHandler.h"
#include "devicesdk/authentication/DeregisterDeviceResponseParser.h"
#include "devicesdk/common/WebResponseHeaders.h"

namespace {

void feed(TarvelDevice::Common::WebResponseParser& parser, const uint8_t* data, size_t size,
          size_t split) {
    const char* bytes = reinterpret_cast<const char*>(data);
    if (parser.shouldParseBody() && split > 0) {
        parser.parseBodyChunk(bytes, static_cast<uint32_t>(split));
    }
    if (parser.shouldParseBody() && split < size) {
        parser.parseBodyChunk(bytes + split, static_cast<uint32_t>(size - split));
    }
    parser.endParse();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t split = size == 0 ? 0 : data[0] % size;
    TarvelDevice::Common::WebResponseHeaders headers;
    headers.addHeader("Content-Type", "text/xml");
    {
        headers.setStatusCode(size > 0 && (data[size - 1] & 1) ? 500 : 200);
        TarvelDevice::Authentication::DeregisterDeviceResponseParser inner;
        TarvelDevice::Authentication::AuthenticatedResponseHandler handler(&inner);
        handler.beginParse(headers);
        feed(handler, data, size, split);
        handler.authenticationSucceeded();
        handler.getCredentialStatus();
    }
    headers.setStatusCode(200);
    TarvelDevice::Authentication::DeregisterDeviceResponseParser parser;
    parser.beginParse(headers);
    feed(parser, data, size, split);
    const TarvelDevice::Authentication::DeregisterDeviceResponse* response =
        parser.getParsedResponse();
    if (response != nullptr && response->getError() != nullptr) {
        response->getError()->getType();
    }
    return 0;
}
