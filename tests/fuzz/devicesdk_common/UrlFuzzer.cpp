// URL parsing and composing, and percent encoding, on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devicesdk/common/Log.h"
#include "devicesdk/common/URLHelpers.h"
#include "devicesdk/common/WebRequest.h"

using namespace TarvelDevice::Common;

namespace {
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Format every log line (the built-in sink drops them) so long lines take the heap path.
    Log::setLogLevel(LogLevelDebug);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool hasNul = std::memchr(data, 0, size) != nullptr;

    WebRequest request;
    const bool parsed = request.setUrl(text.c_str());
    check(parsed == WebRequest::isValidUrl(text.c_str()));
    if (parsed) {
        // What getUrl composes parses again to the same URL.
        const std::string composed = request.getUrl();
        WebRequest again;
        check(again.setUrl(composed.c_str()));
        check(composed == again.getUrl());
        check(std::string(request.getPathAndQueryString()) == again.getPathAndQueryString());
    }

    WebRequest built;
    built.setHost(text.c_str());
    built.setPath(text.c_str());
    built.addQueryParameter(text.c_str(), text.c_str());
    built.setHeader(text.c_str(), text.c_str());
    built.getUrl();
    built.getHeaderByName(text.c_str());

    const std::string encoded = URLHelpers::encode(text, "/");
    if (!hasNul) {
        check(URLHelpers::decode(encoded) == text);
    }
    URLHelpers::decode(text);
    return 0;
}
