#include <gtest/gtest.h>

#include <string>

#include "devicesdk/authentication/PKCS12Container.h"
#include "devicesdk/authentication/RegisterDeviceRequest.h"
#include "devicesdk/authentication/RegisterDeviceResponseParser.h"
#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "tests/devicesdk/authentication/TestSupport.h"

using namespace TarvelDevice::Authentication;
using TarvelDevice::Common::DefaultServiceHosts;
using TarvelDevice::Common::ParseErrorHttpStatus;
using TarvelDevice::Common::ParseErrorMalformedResponse;
using TarvelDevice::Common::ParseErrorNone;
using TarvelDevice::Common::SoftwareVersion;
using TarvelDevice::Common::SoftwareVersions;
using TarvelDevice::Common::WebRequest;
using TarvelDevice::Common::WebResponseHeaders;

namespace {

const std::string kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Feeds a whole response in small chunks, as a network reply arrives.
void feed(TarvelDevice::Common::WebResponseParser& parser, const std::string& body,
          unsigned status = 200) {
    WebResponseHeaders headers;
    headers.setStatusCode(status);
    headers.addHeader("Content-Type", "text/xml");
    parser.beginParse(headers);
    for (size_t at = 0; at < body.size() && parser.shouldParseBody(); at += 7) {
        std::string chunk = body.substr(at, 7);
        parser.parseBodyChunk(chunk.data(), static_cast<uint32_t>(chunk.size()));
    }
    parser.endParse();
}

std::string bodyOf(const WebRequest* request) {
    return std::string(request->getBody(), request->getBodyLength());
}

} // namespace

TEST(RegisterDeviceRequestTest, BuildsTheThreeVariantsByteForByte) {
    const std::string host =
        DefaultServiceHosts::getHost(DefaultServiceHosts::kRegistrationHostKey);
    {
        RegisterDeviceRequest request;
        ASSERT_TRUE(request.setLogin("user@example.com"));
        ASSERT_TRUE(request.setPassword("p&ss<word>"));
        ASSERT_TRUE(request.setDeviceType("A2CW"));
        ASSERT_TRUE(request.setDeviceSerialNumber("SERIAL01"));
        const WebRequest* web = request.getWebRequest();
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(std::string(web->getUrl()), "https://" + host + "/VrdsProxy/registerDevice");
        EXPECT_EQ(web->getVerb(), TarvelDevice::Common::POST);
        EXPECT_FALSE(web->getAuthenticationRequired());
        EXPECT_STREQ(web->getHeaderByName("Content-Type"), "text/xml");
        EXPECT_STREQ(web->getHeaderByName("Expect"), "");
        EXPECT_EQ(bodyOf(web), kProlog + "<request><parameters><deviceType>A2CW</deviceType>"
                                         "<deviceSerialNumber>SERIAL01</deviceSerialNumber>"
                                         "<email>user@example.com</email>"
                                         "<password>p&amp;ss&lt;word&gt;</password>"
                                         "</parameters></request>");
    }
    {
        RegisterDeviceRequest request;
        ASSERT_TRUE(request.setCustomerAccountToken("acct-token"));
        ASSERT_TRUE(request.setDeviceType("A2CW"));
        ASSERT_TRUE(request.setDeviceSerialNumber("SERIAL01"));
        ASSERT_TRUE(request.setDesiredDeviceName("Office \"PC\""));
        ASSERT_TRUE(request.setSecret("s3cret"));
        request.setVersionNumber(SoftwareVersion("237"));
        SoftwareVersions versions;
        versions.addVersion("app", "1.0.1");
        versions.addVersion("os", "6.1");
        request.setSoftwareVersions(versions);
        const WebRequest* web = request.getWebRequest();
        ASSERT_NE(web, nullptr);
        EXPECT_STREQ(web->getPath(), "/VrdsProxy/registerDeviceWithToken");
        EXPECT_FALSE(web->getAuthenticationRequired());
        EXPECT_EQ(bodyOf(web), kProlog + "<request><parameters><deviceType>A2CW</deviceType>"
                                         "<deviceSerialNumber>SERIAL01</deviceSerialNumber>"
                                         "<deviceName>Office &quot;PC&quot;</deviceName>"
                                         "<authToken>acct-token</authToken><secret>s3cret</secret>"
                                         "<softwareVersion>237</softwareVersion></parameters>"
                                         "<softwareVersions>"
                                         "<softwareVersion name=\"app\" value=\"1.0.1\"/>"
                                         "<softwareVersion name=\"os\" value=\"6.1\"/>"
                                         "</softwareVersions></request>");
    }
    {
        RegisterDeviceRequest request;
        request.setUseExchangeToken(true);
        ASSERT_TRUE(request.setDeviceType("A2CW"));
        ASSERT_TRUE(request.setDeviceSerialNumber("SERIAL01"));
        request.setSoftwareVersions(SoftwareVersions());
        const WebRequest* web = request.getWebRequest();
        ASSERT_NE(web, nullptr);
        EXPECT_STREQ(web->getPath(), "/VrdsProxy/registerAssociatedDevice");
        EXPECT_TRUE(web->getAuthenticationRequired());
        EXPECT_EQ(bodyOf(web), kProlog + "<request><parameters><deviceType>A2CW</deviceType>"
                                         "<deviceSerialNumber>SERIAL01</deviceSerialNumber>"
                                         "</parameters></request>");
    }
}

TEST(RegisterDeviceRequestTest, LoginAndAccountTokenExcludeEachOther) {
    AuthTest::CapturingLog log;
    RegisterDeviceRequest withLogin;
    ASSERT_TRUE(withLogin.setLogin("user@example.com"));
    EXPECT_FALSE(withLogin.setCustomerAccountToken("acct-token"));
    EXPECT_TRUE(log.contains("setCustomerAccountToken: cannot specify both an auth token and a "
                             "login/password. Cannot be set."));

    RegisterDeviceRequest withToken;
    ASSERT_TRUE(withToken.setCustomerAccountToken("acct-token"));
    EXPECT_FALSE(withToken.setLogin("user@example.com"));
    EXPECT_FALSE(withToken.setPassword("pw"));
    EXPECT_TRUE(log.contains("TarvelDevice::Authentication::RegisterDeviceRequest::setLogin: "
                             "cannot specify both a login and an auth token. Cannot be set."));
    EXPECT_TRUE(log.contains("cannot specify both a password and an auth token."));
}

TEST(RegisterDeviceRequestTest, RefusesBadFieldsAndIncompleteRequests) {
    AuthTest::CapturingLog log;
    RegisterDeviceRequest request;
    EXPECT_TRUE(request.setDesiredDeviceName(std::string(51, 'n').c_str()));
    EXPECT_FALSE(request.setDesiredDeviceName(std::string(52, 'n').c_str()));
    EXPECT_FALSE(request.setLogin(""));
    EXPECT_FALSE(request.setPassword(nullptr));
    EXPECT_FALSE(request.setDeviceType("A2-CW"));
    EXPECT_FALSE(request.setDeviceSerialNumber(std::string(52, '1').c_str()));
    EXPECT_FALSE(request.setSecret(""));
    EXPECT_EQ(request.getWebRequest(), nullptr);
    EXPECT_TRUE(log.contains("isValid: returning false because a valid login has not been set."));
    EXPECT_TRUE(log.contains("Cannot construct a WebRequest because the RegisterDeviceRequest "
                             "is invalid."));

    ASSERT_TRUE(request.setLogin("user@example.com"));
    ASSERT_TRUE(request.setPassword("pw"));
    ASSERT_TRUE(request.setDeviceType("A2CW"));
    EXPECT_EQ(request.getWebRequest(), nullptr);
    EXPECT_TRUE(log.contains("returning false because a valid serial number has not been set."));
}

TEST(RegisterDeviceRequestTest, BuildsOnceAndLogsUserDataSeparately) {
    AuthTest::CapturingLog log;
    RegisterDeviceRequest request;
    request.setLogin("user@example.com");
    request.setPassword("hunter2-password");
    request.setSecret("very-secret");
    request.setDeviceType("A2CW");
    request.setDeviceSerialNumber("SERIAL01");
    request.setDesiredDeviceName("Office");
    const WebRequest* first = request.getWebRequest();
    ASSERT_NE(first, nullptr);
    request.setDeviceSerialNumber("OTHER02");
    EXPECT_EQ(request.getWebRequest(), first);
    EXPECT_EQ(bodyOf(first).find("OTHER02"), std::string::npos);

    bool sawUserLine = false;
    for (const auto& line : log.m_lines) {
        EXPECT_EQ(line.text.find("hunter2-password"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("very-secret"), std::string::npos) << line.text;
        if (line.text.find("Login: user@example.com") != std::string::npos) {
            sawUserLine = true;
            EXPECT_EQ(line.type, TarvelDevice::Common::LogTypeUserData);
            EXPECT_EQ(line.text, "Serial Number: SERIAL01\nDevice Name: Office\nLogin: "
                                 "user@example.com");
        } else {
            EXPECT_EQ(line.type, TarvelDevice::Common::LogTypeGeneral) << line.text;
        }
    }
    EXPECT_TRUE(sawUserLine);
    EXPECT_TRUE(log.contains("RegisterDeviceRequest::getWebRequest: constructed a web request "
                             "with:\nDevice Type: A2CW"));
}

TEST(RegisterDeviceResponseParserTest, ReadsSuccessWithCookies) {
    RegisterDeviceResponseParser parser;
    feed(parser, "<?xml version=\"1.0\"?><response><qel_token>tok-1</qel_token>"
                 "<device_private_key>KEYTEXT</device_private_key><name>Ann</name>"
                 "<user_device_name>Ann's PC</user_device_name>"
                 "<cookies><cookie><url>https://a.test/</url><value>v1</value></cookie>\n"
                 "<any><url>https://b.test/</url></any></cookies></response>");
    ASSERT_EQ(parser.getParseError(), ParseErrorNone);
    const RegisterDeviceResponse* response = parser.getParsedResponse();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->getError(), nullptr);
    EXPECT_STREQ(response->getQelToken(), "tok-1");
    EXPECT_STREQ(response->getPrivateKey(), "KEYTEXT");
    EXPECT_STREQ(response->getCertificate(), "");
    EXPECT_STREQ(response->getUserName(), "Ann");
    EXPECT_STREQ(response->getDeviceName(), "Ann's PC");
    ASSERT_EQ(response->getNumCookies(), 2u);
    EXPECT_STREQ(response->getCookie(0)->getUrl(), "https://a.test/");
    EXPECT_STREQ(response->getCookie(0)->getValue(), "v1");
    EXPECT_STREQ(response->getCookie(1)->getUrl(), "https://b.test/");
    EXPECT_FALSE(response->getCookie(1)->isValid());

    AuthTest::CapturingLog log;
    EXPECT_EQ(response->getCookie(2), nullptr);
    EXPECT_TRUE(log.contains("RegisterDeviceResponse: getCookie: index out of range."));
}

TEST(RegisterDeviceResponseParserTest, DuplicatedChildIsAbsent) {
    RegisterDeviceResponseParser parser;
    feed(parser, "<response><qel_token>tok</qel_token><name>A</name><name>B</name>"
                 "<user_device_name>PC</user_device_name></response>");
    const RegisterDeviceResponse* response = parser.getParsedResponse();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->getError(), nullptr);
    EXPECT_STREQ(response->getUserName(), "");
    EXPECT_STREQ(response->getDeviceName(), "PC");
}

TEST(RegisterDeviceResponseParserTest, KeyContainerWithoutTokenGivesPemKeyAndCertificate) {
    std::string container = AuthTest::readFixture("container.rc2.p12.b64");
    PKCS12Container expected = readPKCS12Container(container.c_str());
    ASSERT_NE(expected.getPrivateKey(), nullptr);

    RegisterDeviceResponseParser parser;
    feed(parser, "<response><device_private_key>" + container +
                     "</device_private_key><name>Ann</name></response>");
    const RegisterDeviceResponse* response = parser.getParsedResponse();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->getError(), nullptr);
    EXPECT_STREQ(response->getQelToken(), "");
    EXPECT_STREQ(response->getPrivateKey(), expected.getPrivateKey());
    EXPECT_STREQ(response->getCertificate(), expected.getCertificate());

    // A container that does not open, and nothing else: not a success.
    RegisterDeviceResponseParser broken;
    feed(broken, "<response><device_private_key>" +
                     AuthTest::readFixture("container.wrongpassword.p12.b64") +
                     "</device_private_key></response>");
    ASSERT_NE(broken.getParsedResponse(), nullptr);
    ASSERT_NE(broken.getParsedResponse()->getError(), nullptr);
    EXPECT_EQ(broken.getParsedResponse()->getError()->getType(), RegisterUnrecognized);
}

TEST(RegisterDeviceResponseParserTest, ErrorDocumentsGiveTheirType) {
    struct Case {
        const char* body;
        RegisterDeviceErrorType type;
        const char* logText;
    } cases[] = {
        {"<error><customer_not_found/></error>", RegisterCustomerNotFound, "Customer Not Found"},
        {"<error><device_already_registered/></error>", RegisterDeviceAlreadyRegistered,
         "Device Already Registered"},
        {"<error><duplicate_account_name/></error>", RegisterDuplicateDeviceName,
         "Duplicate Device Name"},
        {"<error><message>no</message></error>", RegisterUnrecognized, "Unrecognized"},
        {"<error><customer_not_found/><customer_not_found/></error>", RegisterUnrecognized,
         "Unrecognized"},
        {"<LumoraWebServicesError><DeviceAlreadyRegistered/></LumoraWebServicesError>",
         RegisterDeviceAlreadyRegistered, "Device Already Registered"},
        {"<LumoraWebServicesError><DuplicateDeviceName/></LumoraWebServicesError>",
         RegisterDuplicateDeviceName, "Duplicate Device Name"},
        {"<LumoraWebServicesError><InvalidOrder/></LumoraWebServicesError>", RegisterUnrecognized,
         "Unrecognized"},
        {"<response><cookies/></response>", RegisterUnrecognized, "Unrecognized"},
        {"<something/>", RegisterUnrecognized, "Unrecognized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        AuthTest::CapturingLog log;
        RegisterDeviceResponseParser parser;
        feed(parser, c.body);
        ASSERT_EQ(parser.getParseError(), ParseErrorNone);
        const RegisterDeviceResponse* response = parser.getParsedResponse();
        ASSERT_NE(response, nullptr);
        ASSERT_NE(response->getError(), nullptr);
        EXPECT_EQ(response->getError()->getType(), c.type);
        EXPECT_STREQ(response->getQelToken(), "");
        EXPECT_STREQ(response->getPrivateKey(), "");
        EXPECT_TRUE(log.contains(std::string("RegisterDeviceResponseParser: response received a ") +
                                 c.logText + " error."));
    }
}

TEST(RegisterDeviceResponseParserTest, FailedStatusOrMalformedBodyGiveNoResponse) {
    RegisterDeviceResponseParser refused;
    feed(refused, "<response><qel_token>t</qel_token></response>", 404);
    EXPECT_EQ(refused.getParseError(), ParseErrorHttpStatus);
    EXPECT_EQ(refused.getParsedResponse(), nullptr);

    for (const char* body : {"<response><qel_token>t</response>", "", "<a></a><b/>"}) {
        RegisterDeviceResponseParser parser;
        feed(parser, body);
        EXPECT_EQ(parser.getParseError(), ParseErrorMalformedResponse) << body;
        EXPECT_EQ(parser.getParsedResponse(), nullptr);
    }
}
