#pragma once

#include <memory>
#include <string>

#include "devicesdk/common/WebRequest.h"

namespace Json {
class Value;
} // namespace Json

namespace PWG {
namespace ProductService {

// The product service's built-in host; the ".overrideUrl" settings replace whole addresses.
extern const char DefaultHost[];

// The body text of a request: compact, members in ascending byte order of their names,
// strings as raw UTF-8 with the standard escapes for quotes, backslashes and control
// characters, and one line feed at the end.
std::string writeBody(const Json::Value& body);

// The common form of every product-service request: https on port 443, POST, the JSON
// "Accept" and "Content-Type" headers, signed, with the given body to which the
// "ClientInfo" member is added.
std::unique_ptr<TarvelDevice::Common::WebRequest> makeRequest(const char* path, Json::Value body);

} // namespace ProductService
} // namespace PWG
