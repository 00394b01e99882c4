#pragma once

#include <cstdint>

namespace TarvelDevice {
namespace Common {

// The status code and headers of one response. Names are kept lower-cased, one value per
// name (the last one added wins), in the order of their earliest arrival.
class WebResponseHeaders {
public:
    WebResponseHeaders();
    WebResponseHeaders(const WebResponseHeaders& other);
    WebResponseHeaders& operator=(const WebResponseHeaders& other);
    ~WebResponseHeaders();

    void setStatusCode(uint32_t statusCode);
    uint32_t getStatusCode() const;
    void addHeader(const char* name, const char* value);
    uint32_t getNumHeaders() const;
    const char* getHeaderName(uint32_t index) const;
    const char* getHeaderValue(uint32_t index) const;
    // Looked up without regard to case; null when absent.
    const char* getHeaderByName(const char* name) const;

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Common
} // namespace TarvelDevice
