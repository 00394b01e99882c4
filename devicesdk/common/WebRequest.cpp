/*
 * Holds the parts of an HTTP request and keeps the full URL and the path with query ready as
 * finished texts. The setters store URL parts in encoded form and then call rebuildTexts, so the
 * getters only hand out pointers into the stored strings. A whole URL goes through tryToParseUrl
 * instead, which splits it into locals and commits them together at the end. Headers, body, verb
 * and the authentication flag are not part of the URL, so changing them leaves the two texts
 * alone.
 */
#include "devicesdk/common/WebRequest.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"
#include "devicesdk/common/URLHelpers.h"

namespace TarvelDevice {
namespace Common {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The text must not be null; setHeader tests for that before it calls.
bool holdsLineBreak(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n') {
            return true;
        }
    }
    return false;
}

} // namespace

// Path, query names and query values are already percent-encoded when they are stored here, so
// rebuildTexts joins them without encoding again. The pair lists keep the order of arrival, which
// is what the index getters count by.
class WebRequest::Impl {
public:
    std::string protocol = "http";
    std::string host;
    // Kept as text: empty means no port was given, and the URL then carries no ":" either.
    std::string port;
    std::string path;
    Pairs queryParameters;
    HttpVerb verb = GET;
    Pairs headers;
    std::string body;
    bool authenticationRequired = false;
    // The texts of getPathAndQueryString and getUrl, rebuilt by every change of the parts
    // they are made of: the getters only read, so that readers on several threads never
    // write into a request.
    std::string pathAndQuery;
    std::string url;

    bool tryToParseUrl(const char* url);
    void rebuildTexts();
};

// Must run after every change of protocol, host, port, path or query, or getUrl and
// getPathAndQueryString return old texts. With path "/p" and parameters a=1 and b=2 it builds
// "/p?a=1&b=2", then puts protocol, host and port in front. pathAndQuery has to come first because
// url ends with it.
void WebRequest::Impl::rebuildTexts() {
    pathAndQuery = path;
    for (size_t i = 0; i < queryParameters.size(); ++i) {
        pathAndQuery += i == 0 ? '?' : '&';
        pathAndQuery += queryParameters[i].first;
        pathAndQuery += '=';
        pathAndQuery += queryParameters[i].second;
    }
    url = protocol;
    url += "://";
    url += host;
    if (!port.empty()) {
        url += ':';
        url += port;
    }
    url += pathAndQuery;
}

bool WebRequest::Impl::tryToParseUrl(const char* text) {
    static const char* const kName = "TarvelDevice::Common::WebRequest::Impl::tryToParseUrl";
    if (StringHelpers::isNullOrEmpty(text)) {
        Log::info("%s: returning false because a null or empty url was given", kName);
        return false;
    }
    std::string rest(text);
    std::string newProtocol;
    // compare shortens the range to the text's length, so a text under seven characters simply
    // fails to match.
    if (rest.compare(0, 7, "http://") == 0) {
        newProtocol = "http";
        rest.erase(0, 7);
    } else if (rest.compare(0, 8, "https://") == 0) {
        newProtocol = "https";
        rest.erase(0, 8);
    } else {
        Log::warn("%s: failed because the given URL lacks a valid protocol.", kName);
        return false;
    }

    size_t end = rest.find_first_of(":/?");
    std::string newHost = rest.substr(0, end);
    rest.erase(0, end == std::string::npos ? rest.size() : end);

    std::string newPort;
    if (!rest.empty() && rest[0] == ':') {
        rest.erase(0, 1);
        end = rest.find_first_of("/?");
        newPort = rest.substr(0, end);
        rest.erase(0, end == std::string::npos ? rest.size() : end);
    }

    std::string newPath;
    if (!rest.empty() && rest[0] == '/') {
        end = rest.find('?');
        newPath = rest.substr(0, end);
        rest.erase(0, end == std::string::npos ? rest.size() : end);
    }

    Pairs newParameters;
    if (!rest.empty() && rest[0] == '?') {
        rest.erase(0, 1);
        size_t pos = 0;
        // Each round begins just after an "&". In "a=1&" the next position equals the size, so a
        // single trailing "&" is accepted, while "a=1&&b=2" is refused because its second round
        // finds an "&" before any "=".
        while (pos < rest.size()) {
            const size_t equals = rest.find('=', pos);
            const size_t amp = rest.find('&', pos);
            // The name ends at the earliest "="; one that lies beyond the next "&" belongs to a
            // later parameter, so this one has none.
            if (equals == std::string::npos || equals == pos ||
                (amp != std::string::npos && amp < equals)) {
                Log::warn("%s: failed because it was given a malformed URL: %s", kName, text);
                return false;
            }
            // Only the earliest "=" separates: "a=1=2" gives the name "a" and the value "1=2", and
            // "a=" gives an empty value.
            std::string name = rest.substr(pos, equals - pos);
            const size_t valueEnd = amp == std::string::npos ? rest.size() : amp;
            std::string value = rest.substr(equals + 1, valueEnd - equals - 1);
            newParameters.emplace_back(std::move(name), std::move(value));
            pos = amp == std::string::npos ? rest.size() : amp + 1;
        }
    }

    // Nothing in the object has changed before this point, so each failed return above leaves the
    // request as it was. The parsed parameters replace the old ones rather than joining them.
    protocol = std::move(newProtocol);
    host = std::move(newHost);
    port = std::move(newPort);
    path = std::move(newPath);
    queryParameters = std::move(newParameters);
    rebuildTexts();
    return true;
}

WebRequest::WebRequest() : m_impl(new Impl) {
    m_impl->rebuildTexts();
}

WebRequest::WebRequest(const WebRequest& other) : m_impl(new Impl(*other.m_impl)) {}

WebRequest& WebRequest::operator=(const WebRequest& other) {
    if (this != &other) {
        // The copy is made before the old state is deleted, so an exception while copying leaves
        // this request intact. The self-assignment test also keeps pointers handed out by the
        // getters valid.
        Impl* copy = new Impl(*other.m_impl);
        delete m_impl;
        m_impl = copy;
    }
    return *this;
}

WebRequest::~WebRequest() {
    // The destructor has to stand in this file because the header only declares Impl, and delete
    // needs the complete type.
    delete m_impl;
}

void WebRequest::setProtocol(WebProtocol protocol) {
    switch (protocol) {
    case http:
        m_impl->protocol = "http";
        break;
    case https:
        m_impl->protocol = "https";
        break;
    // The enum is based on int, so a cast can bring in other values. Such a value changes neither
    // the protocol nor the texts.
    default:
        Log::error("%s: could not set the protocol because it does not recongize the given "
                   "protocol.",
                   "TarvelDevice::Common::WebRequest::setProtocol");
        return;
    }
    m_impl->rebuildTexts();
}

void WebRequest::setHost(const char* host) {
    m_impl->host = StringHelpers::createString(host);
    m_impl->rebuildTexts();
}

void WebRequest::setPort(int port) {
    // Clearing the text for -1 makes rebuildTexts leave out both the colon and the number; 8080
    // becomes ":8080".
    m_impl->port = port == -1 ? std::string() : std::to_string(port);
    m_impl->rebuildTexts();
}

void WebRequest::setPath(const char* path) {
    // Expects plain text: "a b/c" becomes "/a%20b/c", but an already encoded "%20" would become
    // "%2520". A "?" is escaped as well and cannot start a query. An empty path stays empty and
    // gets no slash.
    std::string encoded = URLHelpers::encode(StringHelpers::createString(path), "/");
    if (!encoded.empty() && encoded[0] != '/') {
        encoded.insert(encoded.begin(), '/');
    }
    m_impl->path = std::move(encoded);
    m_impl->rebuildTexts();
}

void WebRequest::setVerb(HttpVerb verb) {
    m_impl->verb = verb;
}

void WebRequest::setBody(const char* body) {
    const std::string text = StringHelpers::createString(body);
    // The body length is reported as 32 bits: a longer body would be reported short.
    if (text.size() > UINT32_MAX) {
        Log::error("%s: could not set the body because it is longer than 4294967295 bytes.",
                   "TarvelDevice::Common::WebRequest::setBody");
        return;
    }
    m_impl->body = text;
}

void WebRequest::setBody(const void* bytes, uint32_t length) {
    // Null leaves the earlier body in place; to empty it, pass a valid pointer with length 0.
    if (bytes == nullptr) {
        return;
    }
    m_impl->body.assign(static_cast<const char*>(bytes), length);
}

void WebRequest::setAuthenticationRequired(bool required) {
    m_impl->authenticationRequired = required;
}

void WebRequest::addQueryParameter(const char* name, const char* value) {
    if (StringHelpers::isNullOrEmpty(name) || value == nullptr) {
        Log::error("%s: could not add query parameter because the supplied arguments are invalid "
                   "(null or empty name or null value).",
                   "TarvelDevice::Common::WebRequest::addQueryParameter");
        return;
    }
    // Encoding turns "&" and "=" inside a name or value into "%26" and "%3D", so they cannot be
    // taken for separators in the joined query. Adding the same name again appends a second
    // parameter.
    m_impl->queryParameters.emplace_back(URLHelpers::encode(name, "/"),
                                         URLHelpers::encode(value, "/"));
    m_impl->rebuildTexts();
}

bool WebRequest::setHeader(const char* name, const char* value) {
    static const char* const kName = "TarvelDevice::Common::WebRequest::setHeader";
    if (StringHelpers::isNullOrEmpty(name)) {
        Log::warn("%s: failed because the given header name was null or empty.", kName);
        return false;
    }
    // A line break would let an outside value start headers of its own.
    if (holdsLineBreak(name) || (value != nullptr && holdsLineBreak(value))) {
        Log::warn("%s: failed because the given header name or value holds a line break.", kName);
        return false;
    }
    Pairs& headers = m_impl->headers;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // This match is case-sensitive, unlike getHeaderByName: "Accept" and "accept" can both be
        // stored, and the lookup then returns the earlier one.
        if (it->first == name) {
            if (value != nullptr) {
                it->second = value;
            } else {
                // erase invalidates the iterator, so the loop must not go on; the return below
                // sees to that.
                headers.erase(it);
            }
            return true;
        }
    }
    // Removing a header that is not there adds nothing and still counts as success.
    if (value != nullptr) {
        headers.emplace_back(name, value);
    }
    return true;
}

bool WebRequest::setUrl(const char* url) {
    if (!m_impl->tryToParseUrl(url)) {
        Log::error("%s: url was malformed. Cannot be set.",
                   "TarvelDevice::Common::WebRequest::setUrl");
        return false;
    }
    return true;
}

const char* WebRequest::getProtocol() const {
    return m_impl->protocol.c_str();
}

const char* WebRequest::getHost() const {
    return m_impl->host.c_str();
}

const char* WebRequest::getPort() const {
    return m_impl->port.c_str();
}

const char* WebRequest::getPath() const {
    return m_impl->path.c_str();
}

int WebRequest::getNumQueryParameters() const {
    return static_cast<int>(m_impl->queryParameters.size());
}

const char* WebRequest::getQueryParameterName(int index) const {
    // The negative test must come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (index < 0 || index >= getNumQueryParameters()) {
        Log::error("%s: index is out of range",
                   "TarvelDevice::Common::WebRequest::getQueryParameterName");
        return nullptr;
    }
    return m_impl->queryParameters[static_cast<size_t>(index)].first.c_str();
}

const char* WebRequest::getQueryParameterValue(int index) const {
    if (index < 0 || index >= getNumQueryParameters()) {
        Log::error("%s: index is out of range",
                   "TarvelDevice::Common::WebRequest::getQueryParameterValue");
        return nullptr;
    }
    return m_impl->queryParameters[static_cast<size_t>(index)].second.c_str();
}

HttpVerb WebRequest::getVerb() const {
    return m_impl->verb;
}

const char* WebRequest::getVerbAsString() const {
    switch (m_impl->verb) {
    case GET:
        return "GET";
    case POST:
        return "POST";
    case PUT:
        return "PUT";
    }
    // Reached when setVerb was given a value outside the enum by a cast, since it stores what it
    // gets unchecked.
    Log::error("%s: returned null because it does not recongize the given HTTP verb.",
               "TarvelDevice::Common::WebRequest::getVerbAsString");
    return nullptr;
}

const char* WebRequest::getBody() const {
    return m_impl->body.c_str();
}

// The body may hold zero bytes, at which a C-string reader of getBody would stop. For binary data
// use this pointer together with getBodyLength.
const uint8_t* WebRequest::getBodyBytes() const {
    return reinterpret_cast<const uint8_t*>(m_impl->body.data());
}

uint32_t WebRequest::getBodyLength() const {
    // The cast loses nothing: one setBody refuses longer texts and the other takes a 32-bit
    // length.
    return static_cast<uint32_t>(m_impl->body.size());
}

bool WebRequest::getAuthenticationRequired() const {
    return m_impl->authenticationRequired;
}

int WebRequest::getNumHeaders() const {
    return static_cast<int>(m_impl->headers.size());
}

const char* WebRequest::getHeaderName(int index) const {
    if (index < 0 || index >= getNumHeaders()) {
        Log::error("%s: index is out of range", "TarvelDevice::Common::WebRequest::getHeaderName");
        return nullptr;
    }
    return m_impl->headers[static_cast<size_t>(index)].first.c_str();
}

const char* WebRequest::getHeaderValue(int index) const {
    if (index < 0 || index >= getNumHeaders()) {
        Log::error("%s: index is out of range", "TarvelDevice::Common::WebRequest::getHeaderValue");
        return nullptr;
    }
    return m_impl->headers[static_cast<size_t>(index)].second.c_str();
}

const char* WebRequest::getHeaderByName(const char* name) const {
    if (name == nullptr) {
        Log::error("%s: returned null because the lookup name was null.",
                   "TarvelDevice::Common::WebRequest::getHeaderByName");
        return nullptr;
    }
    // Both sides are lower-cased for the comparison only; the stored name keeps its spelling.
    const std::string wanted = StringHelpers::tolower(name);
    for (const auto& header : m_impl->headers) {
        if (StringHelpers::tolower(header.first) == wanted) {
            return header.second.c_str();
        }
    }
    return nullptr;
}

const char* WebRequest::getPathAndQueryString() const {
    return m_impl->pathAndQuery.c_str();
}

const char* WebRequest::getUrl() const {
    return m_impl->url.c_str();
}

bool WebRequest::isValidUrl(const char* url) {
    // Parses into a temporary Impl, so the check applies the same rules as setUrl without touching
    // a request.
    Impl scratch;
    return scratch.tryToParseUrl(url);
}

} // namespace Common
} // namespace TarvelDevice
