#pragma once

#include <cstdint>

namespace TarvelDevice {
namespace Common {

enum HttpVerb : int {
    GET = 0,
    POST = 1,
    PUT = 2,
};

enum WebProtocol : int {
    http = 0,
    https = 1,
};

// One HTTP request, independent of any transport. Texts returned by the getters point into
// the request and stay valid until it is changed or destroyed. The getters write nothing, so
// threads may read one request at once; a change needs the request to itself.
class WebRequest {
public:
    WebRequest();
    WebRequest(const WebRequest& other);
    WebRequest& operator=(const WebRequest& other);
    ~WebRequest();

    void setProtocol(WebProtocol protocol);
    void setHost(const char* host);
    // -1 means the protocol's default port.
    void setPort(int port);
    // Percent-encodes the path ("/" kept) and makes it begin with "/".
    void setPath(const char* path);
    void setVerb(HttpVerb verb);
    void setBody(const char* body);
    void setBody(const void* bytes, uint32_t length);
    void setAuthenticationRequired(bool required);
    // Name and value are stored percent-encoded; the name must not be empty.
    void addQueryParameter(const char* name, const char* value);
    // Replaces the header of exactly this name, appends it, or with a null value removes it.
    // A name or value holding a line break is refused. Returns false when refused.
    bool setHeader(const char* name, const char* value);
    // Takes a whole URL apart (taken as already percent-encoded); false leaves the
    // request unchanged.
    bool setUrl(const char* url);

    const char* getProtocol() const;
    const char* getHost() const;
    const char* getPort() const;
    const char* getPath() const;
    int getNumQueryParameters() const;
    const char* getQueryParameterName(int index) const;
    const char* getQueryParameterValue(int index) const;

    HttpVerb getVerb() const;
    const char* getVerbAsString() const;
    const char* getBody() const;
    const uint8_t* getBodyBytes() const;
    uint32_t getBodyLength() const;
    bool getAuthenticationRequired() const;
    int getNumHeaders() const;
    const char* getHeaderName(int index) const;
    const char* getHeaderValue(int index) const;
    // The earliest header whose name matches without regard to case.
    const char* getHeaderByName(const char* name) const;
    const char* getPathAndQueryString() const;
    const char* getUrl() const;

    static bool isValidUrl(const char* url);

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Common
} // namespace TarvelDevice
