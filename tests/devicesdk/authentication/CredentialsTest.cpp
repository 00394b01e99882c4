/*
 * Checks how device requests are built and how the replies to them are parsed, including
 * authentication failures that arrive in headers or in XML bodies. Replies are simulated in
 * memory: a helper turns a status, optional headers and a body into the begin, chunk and end calls
 * that a parser expects, and the tests then read the parser's results. The handler tests wrap an
 * inner parser, so they compare the handler's verdict with what reached the inner one. Requests
 * are examined through the URL, headers and log text they produce.
 */
#include <gtest/gtest.h>

#include <string>

#include "devicesdk/authentication/AuthenticatedResponseHandler.h"
#include "devicesdk/authentication/DeregisterDeviceRequest.h"
#include "devicesdk/authentication/DeregisterDeviceResponseParser.h"
#include "devicesdk/authentication/RegisterDeviceResponseParser.h"
#include "devicesdk/authentication/UpdateDeviceCredentialsRequest.h"
#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "tests/devicesdk/authentication/TestSupport.h"

using namespace TarvelDevice::Authentication;
using TarvelDevice::Common::DefaultServiceHosts;
using TarvelDevice::Common::ParseErrorHttpStatus;
using TarvelDevice::Common::ParseErrorMalformedResponse;
using TarvelDevice::Common::ParseErrorNone;
using TarvelDevice::Common::WebRequest;
using TarvelDevice::Common::WebResponseHeaders;
using TarvelDevice::Common::WebResponseParser;

namespace {

const char* const kAbsent = nullptr;

// Drives a parser through one whole reply in the required order: headers, body chunks, end. A null
// header argument leaves that header out, whereas "" sends it with an empty value, and the
// credential tests rely on that difference.
void feed(WebResponseParser& parser, unsigned status, const char* contentType,
          const std::string& body, const char* errorHeader = nullptr,
          const char* warnHeader = nullptr) {
    WebResponseHeaders headers;
    headers.setStatusCode(status);
    if (contentType != nullptr) {
        headers.addHeader("Content-Type", contentType);
    }
    if (errorHeader != nullptr) {
        headers.addHeader("X-QEL-Error", errorHeader);
    }
    if (warnHeader != nullptr) {
        // The mixed case matters: the warning cases pass when the header name is matched without
        // regard to case, as HTTP requires.
        headers.addHeader("x-qel-WARN", warnHeader);
    }
    parser.beginParse(headers);
    // Five-byte pieces cut through tags, so "<response>" arrives as "<resp" and "onse>" and a
    // parser has to keep state between calls. The parser is asked again before each piece, so one
    // that declines the body gets none of it, and an empty body produces no chunk call.
    for (size_t at = 0; at < body.size() && parser.shouldParseBody(); at += 5) {
        std::string chunk = body.substr(at, 5);
        // The bytes live just for this iteration, so a parser must copy or consume them before
        // returning.
        parser.parseBodyChunk(chunk.data(), static_cast<uint32_t>(chunk.size()));
    }
    parser.endParse();
}

// An inner parser that records what reached it.
class RecordingParser : public WebResponseParser {
public:
    RecordingParser() : WebResponseParser("RecordingParser") {}
    std::string body;
    // Stays false unless the base class forwards the end of the reply, which lets a test tell an
    // empty body from a reply that was withheld.
    bool ended = false;

protected:
    void internalParseBodyChunk(const char* bytes, uint32_t length) override {
        body.append(bytes, length);
    }
    void internalEndParse() override { ended = true; }
};

const std::string kMasterServiceError =
    "<Errors><Error><Code>DEVICE_MASTER_SERVICE_ERROR</Code></Error></Errors>";

} // namespace

TEST(UpdateDeviceCredentialsRequestTest, BuildsSignedGetWithOptionalReason) {
    const std::string host =
        DefaultServiceHosts::getHost(DefaultServiceHosts::kRegistrationHostKey);
    UpdateDeviceCredentialsRequest plain;
    const WebRequest* web = plain.getWebRequest();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(std::string(web->getUrl()), "https://" + host + "/VrdsProxy/getDeviceCredentials");
    EXPECT_EQ(web->getNumQueryParameters(), 0);
    EXPECT_EQ(web->getVerb(), TarvelDevice::Common::GET);
    EXPECT_TRUE(web->getAuthenticationRequired());
    EXPECT_STREQ(web->getHeaderByName("Content-Type"), "text/xml");

    AuthTest::CapturingLog log;
    UpdateDeviceCredentialsRequest withReason;
    // An empty reason is refused and leaves the request usable, as the accepted reason on the next
    // line shows.
    EXPECT_FALSE(withReason.setReason(""));
    ASSERT_TRUE(withReason.setReason("stale credentials"));
    // Changing the URL after the reason is set must not lose the reason: it still appears as the
    // query string.
    ASSERT_TRUE(withReason.setURL("https://127.0.0.1:8443/VrdsProxy/getDeviceCredentials"));
    web = withReason.getWebRequest();
    ASSERT_NE(web, nullptr);
    EXPECT_STREQ(
        web->getUrl(),
        "https://127.0.0.1:8443/VrdsProxy/getDeviceCredentials?reason=stale%20credentials");
    // The log holds the reason as given, with a plain space, while the URL carries it as %20.
    EXPECT_TRUE(log.contains("constructed a web request with:\nReason: stale credentials"));
}

TEST(UpdateDeviceCredentialsRequestTest, InvalidUrlInvalidatesTheRequest) {
    AuthTest::CapturingLog log;
    UpdateDeviceCredentialsRequest request;
    // A rejected URL also discards the default one, so the request has no address to fall back on
    // and yields null.
    EXPECT_FALSE(request.setURL("ftp://host/x"));
    EXPECT_FALSE(request.isValid());
    EXPECT_EQ(request.getWebRequest(), nullptr);
    EXPECT_TRUE(log.contains("setURL: url is invalid. Cannot be set. Invalidating default URL"));
    EXPECT_TRUE(log.contains("returning false because a valid url has not been set."));
    // The earlier null result is not remembered: a valid URL makes the same object usable again.
    ASSERT_TRUE(request.setURL("https://h.test/p"));
    EXPECT_NE(request.getWebRequest(), nullptr);
}

TEST(DeregisterDeviceTest, RequestCarriesContentDeletedFlag) {
    // Each value needs a fresh request, because the web request is kept after it is first built.
    for (bool deleted : {false, true}) {
        AuthTest::CapturingLog log;
        DeregisterDeviceRequest request;
        request.setDidDeleteContent(deleted);
        const WebRequest* web = request.getWebRequest();
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(std::string(web->getUrl()),
                  "https://" +
                      DefaultServiceHosts::getHost(DefaultServiceHosts::kRegistrationHostKey) +
                      "/VrdsProxy/disownMerlo?contentDeleted=" + (deleted ? "true" : "false"));
        EXPECT_TRUE(web->getAuthenticationRequired());
        EXPECT_STREQ(web->getHeaderByName("Content-Type"), "text/xml");
        EXPECT_TRUE(log.contains(std::string("Content Deleted: ") + (deleted ? "Yes" : "No")));
        // Flipping the flag afterwards still returns the same object, so the flag has to be set
        // before the first getWebRequest call. Just the pointer is compared here, not the URL.
        request.setDidDeleteContent(!deleted);
        EXPECT_EQ(request.getWebRequest(), web);
    }
}

TEST(DeregisterDeviceTest, ParserReadsErrorOrSuccess) {
    DeregisterDeviceResponseParser failed;
    // An error document under status 200 is a successful parse: the response exists and carries
    // the error, with no parse error involved.
    feed(failed, 200, "text/xml", "<error><message>not yours</message></error>");
    ASSERT_NE(failed.getParsedResponse(), nullptr);
    ASSERT_NE(failed.getParsedResponse()->getError(), nullptr);
    EXPECT_EQ(failed.getParsedResponse()->getError()->getType(), DeregisterFailed);

    DeregisterDeviceResponseParser ok;
    feed(ok, 200, "text/xml", "<response>done</response>");
    ASSERT_NE(ok.getParsedResponse(), nullptr);
    EXPECT_EQ(ok.getParsedResponse()->getError(), nullptr);

    DeregisterDeviceResponseParser refused;
    // The status alone decides here. Although the body is a well-formed error document, no
    // response is produced from it.
    feed(refused, 500, "text/xml", "<error><message>x</message></error>");
    EXPECT_EQ(refused.getParseError(), ParseErrorHttpStatus);
    EXPECT_EQ(refused.getParsedResponse(), nullptr);

    DeregisterDeviceResponseParser malformed;
    // These ten bytes are valid XML as far as they go, so the missing closing tag can be detected
    // only once the end of the reply is signalled.
    feed(malformed, 200, "text/xml", "<response>");
    EXPECT_EQ(malformed.getParseError(), ParseErrorMalformedResponse);
    EXPECT_EQ(malformed.getParsedResponse(), nullptr);
}

TEST(DeregisterDeviceTest, ResponseCopiesAndClearsItsError) {
    DeregisterDeviceResponse response;
    DeregisterDeviceError error(DeregisterFailed);
    response.setError(&error);
    ASSERT_NE(response.getError(), nullptr);
    EXPECT_NE(response.getError(), &error);
    // Passes the response its own stored error. A setter that freed the old error before copying
    // the new one would read freed memory here.
    response.setError(response.getError());
    ASSERT_NE(response.getError(), nullptr);
    EXPECT_EQ(response.getError()->getType(), DeregisterFailed);
    response.setError(nullptr);
    EXPECT_EQ(response.getError(), nullptr);
}

// Where the conditions overlap, the order decides: invalid, stale, another
// error, another warning.
TEST(AuthenticatedResponseHandlerTest, CredentialStatusFromHeaders) {
    struct Case {
        const char* error;
        const char* warn;
        CredentialStatus status;
    } cases[] = {
        {kAbsent, kAbsent, CredentialStatusNone},
        {"", "", CredentialStatusNone},
        {"invalid_credentials", kAbsent, CredentialStatusInvalid},
        {"expired_credentials", "stale_credentials", CredentialStatusInvalid},
        {kAbsent, "stale_credentials", CredentialStatusStale},
        {"foo", "stale_credentials", CredentialStatusStale},
        {"foo", kAbsent, CredentialStatusOtherError},
        {"foo", "bar", CredentialStatusOtherError},
        {kAbsent, "bar", CredentialStatusOtherWarning},
        {kAbsent, "Stale_Credentials", CredentialStatusOtherWarning},
        {"INVALID_CREDENTIALS", kAbsent, CredentialStatusOtherError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error ? c.error : "(absent)") + " / " +
                     (c.warn ? c.warn : "(absent)"));
        // The handler must work with no inner parser, judging the reply from its headers alone.
        AuthenticatedResponseHandler handler(nullptr);
        feed(handler, 200, "application/json", "{}", c.error, c.warn);
        EXPECT_EQ(handler.getCredentialStatus(), c.status);
        // The text getters report presence, not meaning: an empty header gives status None but
        // still a non-null text.
        EXPECT_EQ(handler.getCredentialErrorText() == nullptr, c.error == nullptr);
        EXPECT_EQ(handler.getCredentialWarningText() == nullptr, c.warn == nullptr);
        // Even invalid credentials in the header leave this true, since it reflects the body
        // check, and a JSON body is not examined.
        EXPECT_TRUE(handler.authenticationSucceeded());
    }
}

TEST(AuthenticatedResponseHandlerTest, RecognisesAuthenticationFailureDocuments) {
    // Under status 200 the content type must be exactly "text/xml", empty or absent for the body
    // to be examined, so an added charset is enough to skip it. Under 500 a text/html body is
    // examined too. An error that has just a message counts as an authentication failure, while a
    // known registration error or another code does not.
    struct Case {
        const char* name;
        unsigned status;
        const char* contentType;
        std::string body;
        // True means that no authentication failure was recognised, not that the request worked:
        // the 403 row expects true.
        bool succeeded;
    } cases[] = {
        {"200 text/xml master-service error", 200, "text/xml", kMasterServiceError, false},
        {"200 without content type", 200, kAbsent, kMasterServiceError, false},
        {"200 empty content type", 200, "", kMasterServiceError, false},
        {"500 message-only error", 500, "text/html", "<error><message>denied</message></error>",
         false},
        {"200 json is never examined", 200, "application/json", kMasterServiceError, true},
        {"200 xml with charset is never examined", 200, "text/xml; charset=UTF-8",
         kMasterServiceError, true},
        {"403 is never examined", 403, "text/xml", kMasterServiceError, true},
        {"500 known registration error", 500, "text/xml", "<error><customer_not_found/></error>",
         true},
        {"500 other code", 500, "text/xml", "<Errors><Error><Code>OTHER</Code></Error></Errors>",
         true},
        {"500 malformed", 500, "text/xml", "<Errors><Error>", true},
        {"200 success document", 200, "text/xml", "<response><qel_token>t</qel_token></response>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthTest::CapturingLog log;
        // Declared before the handler, which holds its address, so that it is destroyed after it.
        RecordingParser inner;
        AuthenticatedResponseHandler handler(&inner);
        feed(handler, c.status, c.contentType, c.body);
        EXPECT_EQ(handler.authenticationSucceeded(), c.succeeded);
        // A failing status stays the inner parser's concern.
        EXPECT_EQ(handler.getParseError(), ParseErrorNone);
        EXPECT_EQ(log.contains("Server returned an authentication error."), !c.succeeded);
        // The inner parser sees the body whenever it wants it, whatever the
        // handler made of it.
        bool innerTakesBody = c.status >= 200 && c.status < 300;
        EXPECT_EQ(inner.body, innerTakesBody ? c.body : std::string());
        EXPECT_EQ(inner.ended, innerTakesBody);
    }
}

TEST(AuthenticatedResponseHandlerTest, PassesInnerErrorsThroughWhileAuthenticated) {
    RegisterDeviceResponseParser inner;
    AuthenticatedResponseHandler handler(&inner);
    // The closing response tag is missing and nothing marks an authentication error, so the inner
    // parser's malformed result becomes the handler's own.
    feed(handler, 200, "text/xml", "<response><qel_token>t</qel_token>");
    EXPECT_TRUE(handler.authenticationSucceeded());
    EXPECT_EQ(inner.getParseError(), ParseErrorMalformedResponse);
    EXPECT_EQ(handler.getParseError(), ParseErrorMalformedResponse);

    // A failed authentication overrides what the inner parser made of it.
    RegisterDeviceResponseParser innerOfFailure;
    AuthenticatedResponseHandler failing(&innerOfFailure);
    // The stale warning and the error body are judged separately: the reply fails authentication
    // and the credential status is still Stale. The inner parser reads the same document as a
    // response with an error.
    feed(failing, 200, "text/xml", kMasterServiceError, nullptr, "stale_credentials");
    EXPECT_FALSE(failing.authenticationSucceeded());
    EXPECT_EQ(failing.getParseError(), ParseErrorNone);
    EXPECT_EQ(failing.getCredentialStatus(), CredentialStatusStale);
    ASSERT_NE(innerOfFailure.getParsedResponse(), nullptr);
    EXPECT_NE(innerOfFailure.getParsedResponse()->getError(), nullptr);
}
