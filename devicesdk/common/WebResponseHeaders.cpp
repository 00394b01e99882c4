/*
 * Stores a response's status code and headers, using a map for lookup by name and a list for
 * access by index. Both hold the same lower-cased names: addHeader extends them together, and the
 * getters rely on that.
 */
#include "devicesdk/common/WebResponseHeaders.h"

#include <map>
#include <string>
#include <vector>

#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Common {

class WebResponseHeaders::Impl {
public:
    // Headers whose status is never set therefore count as a success when a WebResponseParser
    // reads them.
    uint32_t statusCode = 200;
    std::map<std::string, std::string> values;
    std::vector<std::string> names;
};

WebResponseHeaders::WebResponseHeaders() : m_impl(new Impl) {}

WebResponseHeaders::WebResponseHeaders(const WebResponseHeaders& other)
    : m_impl(new Impl(*other.m_impl)) {}

WebResponseHeaders& WebResponseHeaders::operator=(const WebResponseHeaders& other) {
    if (this != &other) {
        // Copy first, delete second: if copying throws, the old headers survive.
        Impl* copy = new Impl(*other.m_impl);
        delete m_impl;
        m_impl = copy;
    }
    return *this;
}

WebResponseHeaders::~WebResponseHeaders() {
    delete m_impl;
}

void WebResponseHeaders::setStatusCode(uint32_t statusCode) {
    m_impl->statusCode = statusCode;
}

uint32_t WebResponseHeaders::getStatusCode() const {
    return m_impl->statusCode;
}

void WebResponseHeaders::addHeader(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        Log::error(
            "WebResponseHeaders: addHeader: Header cannot be added. Name or value was null.");
        return;
    }
    const std::string key = StringHelpers::tolower(name);
    auto found = m_impl->values.find(key);
    // Adding "ETag" with a, "Date" with x and then "etag" with b leaves two names: etag stays at
    // index 0, now with the value b. Only a new name goes into the list, or it would be counted
    // twice.
    if (found == m_impl->values.end()) {
        m_impl->values.emplace(key, value);
        m_impl->names.push_back(key);
    } else {
        found->second = value;
    }
}

uint32_t WebResponseHeaders::getNumHeaders() const {
    return static_cast<uint32_t>(m_impl->names.size());
}

const char* WebResponseHeaders::getHeaderName(uint32_t index) const {
    if (index >= m_impl->names.size()) {
        Log::error("WebResponseHeaders: getHeaderName: index out of range");
        return nullptr;
    }
    return m_impl->names[index].c_str();
}

const char* WebResponseHeaders::getHeaderValue(uint32_t index) const {
    if (index >= m_impl->names.size()) {
        Log::error("WebResponseHeaders: getHeaderValue: index out of range");
        return nullptr;
    }
    // at finds the key because each listed name is also in the map.
    return m_impl->values.at(m_impl->names[index]).c_str();
}

const char* WebResponseHeaders::getHeaderByName(const char* name) const {
    // createString comes first because building a std::string straight from a null pointer is
    // undefined.
    const auto found =
        m_impl->values.find(StringHelpers::tolower(StringHelpers::createString(name)));
    return found == m_impl->values.end() ? nullptr : found->second.c_str();
}

} // namespace Common
} // namespace TarvelDevice
