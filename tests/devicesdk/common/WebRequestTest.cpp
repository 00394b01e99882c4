/*
 * Checks how a request is filled, either by parsing a whole URL or through separate setters, and
 * how it composes the URL text again from the stored parts. Parsing either replaces the URL parts
 * or, on failure, leaves the earlier ones alone, while verb, headers, body and the authentication
 * flag are kept. Refusals are told apart by their log lines, so those tests install a capturing
 * sink. The last test relies on getters that only read, with changes made after the reading
 * threads have ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devicesdk/common/WebRequest.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

using namespace TarvelDevice::Common;
using TarvelDevice::Common::Testing::CapturingLogOutput;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Reads by position because a name may occur more than once; the comparison therefore also covers
// order and duplicates.
Params parameters(const WebRequest& request) {
    Params result;
    for (int i = 0; i < request.getNumQueryParameters(); ++i) {
        result.emplace_back(request.getQueryParameterName(i), request.getQueryParameterValue(i));
    }
    return result;
}

} // namespace

TEST(WebRequest, Defaults) {
    WebRequest request;
    EXPECT_STREQ(request.getProtocol(), "http");
    EXPECT_EQ(request.getVerb(), GET);
    EXPECT_STREQ(request.getVerbAsString(), "GET");
    EXPECT_EQ(request.getBodyLength(), 0u);
    EXPECT_FALSE(request.getAuthenticationRequired());
    EXPECT_EQ(request.getNumHeaders(), 0);
    // Empty parts bring no separator: without host, port, path or query only the protocol and its
    // slashes remain.
    EXPECT_STREQ(request.getUrl(), "http://");
}

TEST(WebRequest, ParsesUrls) {
    struct Case {
        const char* url;
        const char* protocol;
        const char* host;
        const char* port;
        const char* path;
        Params params;
        const char* composed; // what getUrl gives back
    };
    // The first case splits into host "h", port "8443", path "/a/b" and the parameters x and y.
    // The query is separated first, so the colon in "12:30" starts no port and the slash in
    // "x=a/b" starts no path. A parameter is split at its first equals sign, and "a" may repeat. A
    // hash sign is ordinary text in path and value. An empty port, an empty query and a final
    // ampersand are accepted, but their separators are gone from the composed URL.
    const Case cases[] = {
        {"https://h:8443/a/b?x=1&y=",
         "https",
         "h",
         "8443",
         "/a/b",
         {{"x", "1"}, {"y", ""}},
         "https://h:8443/a/b?x=1&y="},
        {"http://h/p?t=12:30", "http", "h", "", "/p", {{"t", "12:30"}}, nullptr},
        {"https://h?x=a/b", "https", "h", "", "", {{"x", "a/b"}}, nullptr},
        {"https://h/?a=&b=2", "https", "h", "", "/", {{"a", ""}, {"b", "2"}}, nullptr},
        {"https://h", "https", "h", "", "", {}, nullptr},
        {"https://h:/p", "https", "h", "", "/p", {}, "https://h/p"},
        {"https://h/p?", "https", "h", "", "/p", {}, "https://h/p"},
        {"https://h/p?a=1&", "https", "h", "", "/p", {{"a", "1"}}, "https://h/p?a=1"},
        {"https://h/p?a=1=2&a=3", "https", "h", "", "/p", {{"a", "1=2"}, {"a", "3"}}, nullptr},
        {"https:///p", "https", "", "", "/p", {}, nullptr},
        {"https://h/a%20b#frag?q=1#x", "https", "h", "", "/a%20b#frag", {{"q", "1#x"}}, nullptr},
        {"http://127.0.0.1:1/x", "http", "127.0.0.1", "1", "/x", {}, nullptr},
    };
    for (const Case& c : cases) {
        WebRequest request;
        ASSERT_TRUE(request.setUrl(c.url)) << c.url;
        EXPECT_TRUE(WebRequest::isValidUrl(c.url)) << c.url;
        EXPECT_STREQ(request.getProtocol(), c.protocol) << c.url;
        EXPECT_STREQ(request.getHost(), c.host) << c.url;
        EXPECT_STREQ(request.getPort(), c.port) << c.url;
        EXPECT_STREQ(request.getPath(), c.path) << c.url;
        EXPECT_EQ(parameters(request), c.params) << c.url;
        // A null in the table means that the URL comes back exactly as it was given.
        EXPECT_STREQ(request.getUrl(), c.composed != nullptr ? c.composed : c.url);
    }
    WebRequest hostOnly;
    hostOnly.setUrl("https://h");
    // No slash is supplied for a URL that ends after its host.
    EXPECT_STREQ(hostOnly.getPathAndQueryString(), "");
}

TEST(WebRequest, RefusesMalformedUrlsAndKeepsTheEarlierOne) {
    struct Case {
        const char* url;
        const char* line;
    };
    const Case cases[] = {
        {"HTTPS://h/p", "lacks a valid protocol."},
        {"ftp://h/p", "lacks a valid protocol."},
        {"h/p", "lacks a valid protocol."},
        {"https:/h", "lacks a valid protocol."},
        {"https://h/p?novalue", "given a malformed URL: https://h/p?novalue"},
        {"https://h/p?=v", "given a malformed URL"},
        {"https://h/p?a=1&&b=2", "given a malformed URL"},
        {"https://h/p?a&b=2", "given a malformed URL"},
        {"", "a null or empty url was given"},
        {nullptr, "a null or empty url was given"},
    };
    for (const Case& c : cases) {
        CapturingLogOutput sink;
        WebRequest request;
        ASSERT_TRUE(request.setUrl("https://before:1/old?k=v"));
        sink.m_lines.clear();
        EXPECT_FALSE(request.setUrl(c.url)) << (c.url ? c.url : "null");
        EXPECT_TRUE(sink.contains(c.line)) << (c.url ? c.url : "null");
        EXPECT_TRUE(sink.contains("url was malformed. Cannot be set."));
        EXPECT_TRUE(sink.contains("TarvelDevice::Common::WebRequest::Impl::tryToParseUrl: "));
        // The earlier port, path and query all survive, so nothing may be stored until the whole
        // URL has been parsed.
        EXPECT_STREQ(request.getUrl(), "https://before:1/old?k=v");

        sink.m_lines.clear();
        // The static check logs the same reason as setUrl but not the closing line about the URL
        // not being set, which belongs to the setter alone.
        EXPECT_FALSE(WebRequest::isValidUrl(c.url));
        EXPECT_TRUE(sink.contains(c.line));
        EXPECT_FALSE(sink.contains("url was malformed"));
    }
}

TEST(WebRequest, SetUrlKeepsVerbHeadersBodyAndFlag) {
    WebRequest request;
    request.setVerb(POST);
    request.setHeader("A", "1");
    request.setBody("body");
    request.setAuthenticationRequired(true);
    // Query parameters are part of the URL, so this one is gone after setUrl, while everything set
    // above it stays.
    request.addQueryParameter("old", "1");
    ASSERT_TRUE(request.setUrl("https://h/p?new=2"));
    EXPECT_EQ(request.getVerb(), POST);
    EXPECT_STREQ(request.getHeaderByName("a"), "1");
    EXPECT_STREQ(request.getBody(), "body");
    EXPECT_TRUE(request.getAuthenticationRequired());
    EXPECT_STREQ(request.getPathAndQueryString(), "/p?new=2");
}

TEST(WebRequest, ComposesFromParts) {
    CapturingLogOutput sink;
    WebRequest request;
    request.setProtocol(https);
    request.setHost("h");
    request.setPort(8443);
    // The setter adds the missing leading slash and escapes the space, but keeps the slash between
    // the two segments.
    request.setPath("docs/a b");
    EXPECT_STREQ(request.getPath(), "/docs/a%20b");
    // Names and values are escaped when composed, so the ampersand inside the value becomes %26
    // and cannot be taken for a separator. Slashes stay readable, and a repeated name adds a
    // second parameter.
    request.addQueryParameter("q", "a&b c");
    request.addQueryParameter("q", "");
    request.addQueryParameter("p/\xC3\xA9", "x/y");
    EXPECT_STREQ(request.getPathAndQueryString(), "/docs/a%20b?q=a%26b%20c&q=&p/%C3%A9=x/y");
    EXPECT_STREQ(request.getUrl(), "https://h:8443/docs/a%20b?q=a%26b%20c&q=&p/%C3%A9=x/y");
    // -1 removes the port together with its colon, and a null path removes the path. The query
    // stays and then follows the host directly.
    request.setPort(-1);
    request.setPath(nullptr);
    EXPECT_STREQ(request.getUrl(), "https://h?q=a%26b%20c&q=&p/%C3%A9=x/y");

    request.addQueryParameter("", "v");
    request.addQueryParameter("n", nullptr);
    EXPECT_EQ(sink.count("could not add query parameter because the supplied arguments are "
                         "invalid"),
              2);
    // The two refused calls added nothing; the three valid parameters are still there.
    EXPECT_EQ(request.getNumQueryParameters(), 3);

    // An unknown protocol leaves the earlier one in force.
    request.setProtocol(static_cast<WebProtocol>(7));
    EXPECT_STREQ(request.getProtocol(), "https");
    EXPECT_TRUE(sink.contains("could not set the protocol because it does not recongize"));
    // An unknown verb has no text, so the getter returns null and not the name of an earlier verb.
    // Setting a known verb makes it usable again.
    request.setVerb(static_cast<HttpVerb>(9));
    EXPECT_EQ(request.getVerbAsString(), nullptr);
    EXPECT_TRUE(sink.contains("does not recongize the given HTTP verb."));
    request.setVerb(PUT);
    EXPECT_STREQ(request.getVerbAsString(), "PUT");
}

TEST(WebRequest, Headers) {
    CapturingLogOutput sink;
    WebRequest request;
    EXPECT_TRUE(request.setHeader("Content-Type", "text/xml"));
    EXPECT_TRUE(request.setHeader("X", "1"));
    // Setting a header again under exactly the same name replaces its value in place, so it keeps
    // index 0 and the count stays 2.
    EXPECT_TRUE(request.setHeader("Content-Type", "application/xml"));
    ASSERT_EQ(request.getNumHeaders(), 2);
    EXPECT_STREQ(request.getHeaderName(0), "Content-Type");
    EXPECT_STREQ(request.getHeaderValue(0), "application/xml");
    // A name that differs only in case is stored as a separate header, whereas lookup by name
    // ignores case and returns the first match, here the older "application/xml".
    EXPECT_TRUE(request.setHeader("content-type", "second"));
    EXPECT_EQ(request.getNumHeaders(), 3);
    EXPECT_STREQ(request.getHeaderByName("CONTENT-TYPE"), "application/xml");
    EXPECT_EQ(request.getHeaderByName("missing"), nullptr);
    EXPECT_EQ(request.getHeaderByName(nullptr), nullptr);
    EXPECT_TRUE(sink.contains("returned null because the lookup name was null."));

    // A null value removes the header with exactly this spelling. The lower-case one remains, and
    // the lookup now finds "second".
    EXPECT_TRUE(request.setHeader("Content-Type", nullptr));
    EXPECT_EQ(request.getNumHeaders(), 2);
    EXPECT_STREQ(request.getHeaderByName("Content-Type"), "second");
    // Removing a header that is absent succeeds and changes nothing.
    EXPECT_TRUE(request.setHeader("absent", nullptr));
    EXPECT_EQ(request.getNumHeaders(), 2);
    // Empty text is a real value and is stored; only null means removal.
    EXPECT_TRUE(request.setHeader("Empty", ""));
    EXPECT_STREQ(request.getHeaderByName("empty"), "");

    EXPECT_FALSE(request.setHeader("", "v"));
    EXPECT_FALSE(request.setHeader(nullptr, "v"));
    EXPECT_TRUE(sink.contains("failed because the given header name was null or empty."));

    // The two indexes just outside the range, one below the first header and one past the last.
    // Each getter logs once, which makes the 2 lines counted.
    for (int index : {-1, request.getNumHeaders()}) {
        sink.m_lines.clear();
        EXPECT_EQ(request.getHeaderName(index), nullptr);
        EXPECT_EQ(request.getHeaderValue(index), nullptr);
        EXPECT_EQ(sink.count("index is out of range"), 2);
    }
}

TEST(WebRequest, RefusesHeadersWithLineBreaks) {
    CapturingLogOutput sink;
    WebRequest request;
    ASSERT_TRUE(request.setHeader("X-Token", "good"));
    // In HTTP a line break ends a header, so such a value could add a header of its own. A
    // carriage return or a line feed is enough for refusal, wherever it stands.
    const char* values[] = {"a\nb", "a\r\nInjected: 1", "\r", "tail\n"};
    for (const char* value : values) {
        EXPECT_FALSE(request.setHeader("X-Token", value));
        EXPECT_FALSE(request.setHeader("X-New", value));
    }
    EXPECT_FALSE(request.setHeader("X\r\nInjected", "v"));
    // The name is checked before a null value is taken as a removal, so this fails although
    // removing an absent header normally succeeds.
    EXPECT_FALSE(request.setHeader("X\n", nullptr));
    EXPECT_EQ(sink.levelOf("holds a line break"), LogLevelWarn);
    // No refused call added a header or touched the value that was already stored.
    ASSERT_EQ(request.getNumHeaders(), 1);
    EXPECT_STREQ(request.getHeaderValue(0), "good");
}

TEST(WebRequest, BodyBytes) {
    WebRequest request;
    const unsigned char bytes[] = {'a', 0, 'b', 0xFF};
    // The length decides how much is stored, so the zero byte does not cut the body short.
    request.setBody(bytes, 4);
    ASSERT_EQ(request.getBodyLength(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.getBodyBytes()), 4),
              std::string("a\0b\xFF", 4));
    // Null bytes with a length are ignored and the earlier four bytes stay, whereas null text
    // further down empties the body. The casts choose between the two overloads.
    request.setBody(static_cast<const void*>(nullptr), 3);
    EXPECT_EQ(request.getBodyLength(), 4u);
    request.setBody("text");
    EXPECT_STREQ(request.getBody(), "text");
    request.setBody(static_cast<const char*>(nullptr));
    EXPECT_EQ(request.getBodyLength(), 0u);
}

TEST(WebRequest, CopiesAreIndependent) {
    WebRequest original;
    original.setUrl("https://h/p?a=1");
    original.setHeader("H", "v");
    WebRequest copy(original);
    copy.setHost("other");
    copy.setHeader("H", "w");
    EXPECT_STREQ(original.getUrl(), "https://h/p?a=1");
    EXPECT_STREQ(original.getHeaderByName("H"), "v");
    WebRequest assigned;
    assigned = original;
    const WebRequest& self = assigned;
    // Assigning a request to itself must leave its contents whole.
    assigned = self;
    EXPECT_STREQ(assigned.getUrl(), "https://h/p?a=1");
    // Changed after the assignment, so the unchanged "/p" shows that the two requests share no
    // path.
    original.setPath("changed");
    EXPECT_STREQ(assigned.getPath(), "/p");
}

// The getters only read: several threads reading one request see whole texts, and a pointer
// handed out earlier keeps its text while others read.
TEST(WebRequest, ReadersOnSeveralThreadsSeeWholeTexts) {
    WebRequest request;
    ASSERT_TRUE(request.setUrl("https://storage.example.test:8443/a/long/path/to/a/document/"
                               "slot-0123456789?sig=abcdefghijklmnopqrstuvwxyz&expires=1234"));
    // The two strings are copies to compare against, while `earlier` below is the raw pointer,
    // whose address and text are both checked later.
    const std::string url = request.getUrl();
    const std::string pathAndQuery = request.getPathAndQueryString();
    const char* earlier = request.getUrl();
    const WebRequest& shared = request;
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Four threads make 20000 rounds each. A getter that rebuilt its text on every
                // call could let another thread see it half written, which would count as a
                // mismatch here.
                if (url != shared.getUrl() || pathAndQuery != shared.getPathAndQueryString()) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& reader : readers) {
        // The readers hold references to locals of this test, so they must end before the request
        // is changed and before the test returns.
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // The address is the same after 80000 rounds of reading, so reading did not replace the text.
    EXPECT_EQ(earlier, request.getUrl());
    EXPECT_EQ(std::string(earlier), url);

    // A change rebuilds the texts at once.
    request.addQueryParameter("n", "1 2");
    // The URL already has a query, so the new parameter is joined with an ampersand and its space
    // is escaped.
    EXPECT_STREQ(request.getUrl(), (url + "&n=1%202").c_str());
    // Dropping the port changes the full URL but not the path and query, which contain no port.
    request.setPort(-1);
    EXPECT_STREQ(request.getPathAndQueryString(), (pathAndQuery + "&n=1%202").c_str());
    EXPECT_EQ(std::string(request.getUrl()).find(":8443"), std::string::npos);
}
