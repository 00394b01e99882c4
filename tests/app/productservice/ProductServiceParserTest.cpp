/*
 * Runs the three product-service response parsers on hand-written answers and checks the parse
 * error, the response object and the logged messages. One helper plays the part of the web-service
 * call and drives a parser through headers, body chunks and end, so the order of calls is the same
 * in every test. The rules shared by the parsers are tested through one table crossed with a list
 * of parser kinds, while the shapes of each answer have tables of their own. Each answer gets a
 * newly built parser.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/services/GetDevicesResponseParser.h"
#include "app/services/GetUploadUrlResponseParser.h"
#include "app/services/PaperwingResponseParser.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "tests/support/ProgramSandbox.h"

namespace {

using PWG::GetDevicesResponseParser;
using PWG::GetUploadUrlResponseParser;
using PWG::PaperwingResponseParser;
using TarvelDevice::Common::ParseError;
using TarvelDevice::Common::WebResponseHeaders;
using TarvelDevice::Common::WebResponseParser;

constexpr const char* kJson = "application/json";

// Feeds one answer the way the web-service call does: headers, body chunks while the parser
// wants them, end.
ParseError feed(WebResponseParser& parser, uint32_t status, const char* contentType,
                const std::string& body, size_t chunk = 7) {
    WebResponseHeaders headers;
    headers.setStatusCode(status);
    if (contentType != nullptr) {
        headers.addHeader("Content-Type", contentType);
    }
    parser.beginParse(headers);
    // The parser is asked again before each piece, so it can stop the body part-way. With the
    // default of 7, the 16 bytes of kDelivered arrive as 7, 7 and 2, since substr clips the last
    // piece; an empty body sends no piece at all.
    for (size_t at = 0; at < body.size() && parser.shouldParseBody(); at += chunk) {
        const std::string piece = body.substr(at, chunk);
        parser.parseBodyChunk(piece.data(), static_cast<uint32_t>(piece.size()));
    }
    // A parser that has turned the body down is not told of the end, so its error has to be set by
    // then.
    if (parser.shouldParseBody()) {
        parser.endParse();
    }
    return parser.getParseError();
}

const char kDevices[] =
    R"({"ownedDevices":[)"
    R"({"deviceCapabilities":{"PDF_CONTENT_ENABLED":true,"WAN_ENABLED":true,"WIFI_CAPABLE":false},)"
    R"("deviceName":"Zeta Reader","deviceSerialNumber":"PWRD01"},)"
    R"({"deviceCapabilities":{"PDF_CONTENT_ENABLED":false,"WAN_ENABLED":false,"WIFI_CAPABLE":true},)"
    R"("deviceName":"alpha \u00e9","deviceSerialNumber":"PWRD02"}],"statusCode":0})";
const char kUpload[] =
    R"({"expiryTime":300000,"pwgToken":"PWGUT1","statusCode":0,"uploadUrl":"https://h/s?sig=1"})";
const char kDelivered[] = R"({"statusCode":0})";

// The status and content-type rules are shared: every parser gets the same table.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<WebResponseParser>()> make;
    // The response is not reached through the base type, so each entry casts to its own parser.
    // static_cast checks nothing at run time: the type named there must be the one that make
    // builds.
    std::function<bool(const WebResponseParser&)> hasResponse;
    const char* validBody;
};

const Kind kKinds[] = {
    {"devices", [] { return std::make_unique<GetDevicesResponseParser>(); },
     [](const WebResponseParser& p) {
         return static_cast<const GetDevicesResponseParser&>(p).getResponse() != nullptr;
     },
     kDevices},
    {"upload address", [] { return std::make_unique<GetUploadUrlResponseParser>(); },
     [](const WebResponseParser& p) {
         return static_cast<const GetUploadUrlResponseParser&>(p).getResponse() != nullptr;
     },
     kUpload},
    {"delivery", [] { return std::make_unique<PaperwingResponseParser>(); },
     [](const WebResponseParser& p) {
         return static_cast<const PaperwingResponseParser&>(p).getResponse() != nullptr;
     },
     kDelivered},
};

TEST(ProductServiceParserTest, StatusAndContentTypeTable) {
    struct Case {
        uint32_t status;
        const char* contentType;
        std::string body; // empty: the parser's valid body
        int error;
    };
    // A 403 answer is still read: the JSON bodies, even an array, give 2, while plain text or
    // another content type gives 3. 404 and 302 give 2 though the body is valid. In a 200 answer a
    // comment, trailing text or a repeated member is refused, and so is a statusCode outside the
    // 32-bit int range: 3000000000 is above the largest value, 2147483647, and -2147483649 is one
    // below the smallest. The last row is balanced but nested 5000 deep, which is refused too.
    const Case cases[] = {
        {200, kJson, "", 0},
        {201, kJson, "", 0},
        // 400 and 500 answers are parsed like successes (the call then fails on Qt's error).
        {400, kJson, "", 0},
        {500, kJson, "", 0},
        {403, kJson, R"({"Message":"Authentication failed: bad signature"})", 2},
        {403, kJson, R"({"statusCode":1})", 2},
        {403, kJson, "[1]", 2},
        {403, kJson, "Forbidden", 3},
        {403, "text/html", R"({"Message":"x"})", 3},
        {404, kJson, "", 2},
        {302, kJson, "", 2},
        {200, "application/json; charset=utf-8", "", 3},
        {200, "Application/JSON", "", 3},
        {200, nullptr, "", 3},
        {200, kJson, "", 0},
        {200, kJson, "not json", 3},
        {200, kJson, "", 0},
        {200, kJson, "\"a string\"", 3},
        {200, kJson, "[]", 3},
        {200, kJson, R"({"statusCode":0} trailing)", 3},
        {200, kJson, R"(/* comment */ {"statusCode":0})", 3},
        {200, kJson, R"({"statusCode":0,"statusCode":0})", 3},
        {200, kJson, R"({})", 3},
        {200, kJson, R"({"statusCode":"0"})", 3},
        {200, kJson, R"({"statusCode":[0]})", 3},
        {200, kJson, R"({"statusCode":3000000000})", 3},
        {200, kJson, R"({"statusCode":-2147483649})", 3},
        {200, kJson, R"({"statusCode":1e300})", 3},
        {200, kJson, std::string(5000, '[') + std::string(5000, ']'), 3},
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            // Each kind puts in its own valid body here, so one row with an empty text serves
            // three parsers whose good answers differ.
            const std::string body = c.body.empty() ? kind.validBody : c.body;
            auto parser = kind.make();
            const int error = feed(*parser, c.status, c.contentType, body);
            EXPECT_EQ(error, c.error)
                << kind.name << " " << c.status << " " << (c.contentType ? c.contentType : "(none)")
                << " " << body.substr(0, 60);
            // The response object exists exactly when there was no parse error, which holds for
            // 400 and 500 as well.
            EXPECT_EQ(kind.hasResponse(*parser), c.error == 0) << kind.name << " " << body;
        }
    }
}

TEST(ProductServiceParserTest, AuthenticationFailureMessageIsLogged) {
    PwgTest::MessageCapture messages;
    PaperwingResponseParser withMessage;
    feed(withMessage, 403, kJson, R"({"Message":"bad signature"})");
    EXPECT_TRUE(messages.contains(
        QtCriticalMsg, QStringLiteral("Authentication failed with message = bad signature")))
        << messages.dump().toStdString();
    PaperwingResponseParser withoutMessage;
    // A Message that is not a string counts as none, so the second wording is logged.
    feed(withoutMessage, 403, kJson, R"({"Message":7})");
    EXPECT_TRUE(messages.contains(QtCriticalMsg,
                                  QStringLiteral("Authentication failed, no message provided.")));
    GetDevicesResponseParser wrongType;
    // The body is a good device list, so only the content type can be at fault.
    feed(wrongType, 200, "text/plain", kDevices);
    EXPECT_TRUE(messages.contains(
        QtCriticalMsg, QStringLiteral("Unexpected response content type of \"text/plain\"")));
}

TEST(ProductServiceParserTest, DeviceListInAnswerOrderWithCapabilities) {
    for (size_t chunk : {size_t(1), size_t(1000)}) {
        GetDevicesResponseParser parser;
        ASSERT_EQ(feed(parser, 200, kJson, kDevices, chunk), 0);
        ASSERT_NE(parser.getResponse(), nullptr);
        const QVector<OwnedDevice> devices = parser.getResponse()->getOwnedDevices();
        ASSERT_EQ(devices.size(), 2);
        EXPECT_EQ(devices[0].deviceName, QStringLiteral("Zeta Reader"));
        EXPECT_EQ(devices[0].deviceSerialNumber, QStringLiteral("PWRD01"));
        EXPECT_TRUE(devices[0].isPdfCapable);
        EXPECT_TRUE(devices[0].isWanCapable);
        EXPECT_FALSE(devices[0].isWifiCapable);
        EXPECT_EQ(devices[1].deviceName, QString::fromUtf8("alpha \xc3\xa9"));
        EXPECT_FALSE(devices[1].isPdfCapable);
        EXPECT_TRUE(devices[1].isWifiCapable);
        // The answer carries no selection, so a device starts out unselected.
        EXPECT_FALSE(devices[1].isSelected);
        EXPECT_EQ(parser.getResponse()->getStatusCode(), 0);
    }
}

TEST(ProductServiceParserTest, DeviceListShapes) {
    const std::string caps =
        R"("deviceCapabilities":{"PDF_CONTENT_ENABLED":true,"WAN_ENABLED":false,"WIFI_CAPABLE":true})";
    struct Case {
        std::string body;
        int error;
        int devices;
        int statusCode;
    };
    // With statusCode 0 the list must be there, as an array or null, and an extra member beside it
    // is refused, while an extra member inside a device is let through. With 7 the list is not
    // looked at, so even a malformed device gives no error. Numbers lose their fraction (0.9
    // becomes 0, 102.5 becomes 102), true counts as 1, and null as 0, so the device in that row is
    // still read.
    const Case cases[] = {
        {R"({"ownedDevices":null,"statusCode":0})", 0, 0, 0},
        {R"({"ownedDevices":[],"statusCode":102})", 0, 0, 102},
        // Any other status is the service's own error: no devices, no parse error.
        {R"({"ownedDevices":[{"x":1}],"statusCode":7})", 0, 0, 7},
        {R"({"statusCode":7})", 0, 0, 7},
        {R"({"statusCode":0})", 3, 0, 0},
        {R"({"ownedDevices":[],"extra":1,"statusCode":0})", 3, 0, 0},
        {R"({"ownedDevices":{},"statusCode":0})", 3, 0, 0},
        {R"({"ownedDevices":[1],"statusCode":0})", 3, 0, 0},
        {R"({"ownedDevices":[{"deviceName":"a","deviceSerialNumber":"s"}],"statusCode":0})", 3, 0,
         0},
        {R"({"ownedDevices":[{"deviceName":1,"deviceSerialNumber":"s",)" + caps +
             R"(}],"statusCode":0})",
         3, 0, 0},
        {R"({"ownedDevices":[{"deviceName":"a","deviceSerialNumber":"s","deviceCapabilities":)"
         R"({"PDF_CONTENT_ENABLED":true,"WAN_ENABLED":1,"WIFI_CAPABLE":true}}],"statusCode":0})",
         3, 0, 0},
        {R"({"ownedDevices":[{"deviceName":"a","deviceSerialNumber":"s","deviceCapabilities":)"
         R"({"PDF_CONTENT_ENABLED":true}}],"statusCode":0})",
         3, 0, 0},
        {R"({"ownedDevices":[{"deviceName":"a","deviceSerialNumber":"s","deviceCapabilities":[]}],)"
         R"("statusCode":0})",
         3, 0, 0},
        // Status codes of every JSON kind the service may write.
        {R"({"ownedDevices":[{"deviceName":"a","deviceSerialNumber":"s",)" + caps +
             R"(,"more":1}],"statusCode":null})",
         0, 1, 0},
        {R"({"ownedDevices":[],"statusCode":0.9})", 0, 0, 0},
        {R"({"ownedDevices":[],"statusCode":102.5})", 0, 0, 102},
        {R"({"ownedDevices":[],"statusCode":true})", 0, 0, 1},
        {R"({"ownedDevices":[],"statusCode":false})", 0, 0, 0},
    };
    for (const Case& c : cases) {
        GetDevicesResponseParser parser;
        EXPECT_EQ(feed(parser, 200, kJson, c.body), c.error) << c.body;
        // After a parse error there is no response to ask; the counts in those rows are not
        // compared.
        if (c.error == 0) {
            ASSERT_NE(parser.getResponse(), nullptr) << c.body;
            EXPECT_EQ(parser.getResponse()->getOwnedDevices().size(), c.devices) << c.body;
            EXPECT_EQ(parser.getResponse()->getStatusCode(), c.statusCode) << c.body;
        }
    }
}

TEST(ProductServiceParserTest, UploadAddressShapes) {
    struct Case {
        std::string body;
        int error;
        int expiry;
    };
    // The expiry must fit a non-negative int, so 2147483648, one above the largest, is refused
    // along with -1, null and a string, while true counts as 1. Token and address must be strings
    // under their exact names. Unlike the device list, this answer may carry members it does not
    // need, such as "other".
    const Case cases[] = {
        {kUpload, 0, 300000},
        {R"({"expiryTime":true,"pwgToken":"t","statusCode":0,"uploadUrl":"u","other":[1]})", 0, 1},
        {R"({"expiryTime":0,"pwgToken":"t","statusCode":0,"uploadUrl":"u"})", 0, 0},
        {R"({"expiryTime":"300000","pwgToken":"t","statusCode":0,"uploadUrl":"u"})", 3, 0},
        {R"({"expiryTime":-1,"pwgToken":"t","statusCode":0,"uploadUrl":"u"})", 3, 0},
        {R"({"expiryTime":2147483648,"pwgToken":"t","statusCode":0,"uploadUrl":"u"})", 3, 0},
        {R"({"expiryTime":null,"pwgToken":"t","statusCode":0,"uploadUrl":"u"})", 3, 0},
        {R"({"expiryTime":1,"pwgToken":1,"statusCode":0,"uploadUrl":"u"})", 3, 0},
        {R"({"expiryTime":1,"pwgToken":"t","statusCode":0,"uploadUrl":null})", 3, 0},
        {R"({"expiryTime":1,"pwgToken":"t","statusCode":0})", 3, 0},
        {R"({"expiryTime":1,"token":"t","statusCode":0,"uploadUrl":"u"})", 3, 0},
    };
    for (const Case& c : cases) {
        GetUploadUrlResponseParser parser;
        EXPECT_EQ(feed(parser, 200, kJson, c.body), c.error) << c.body;
        if (c.error == 0) {
            ASSERT_NE(parser.getResponse(), nullptr);
            EXPECT_EQ(parser.getResponse()->getExpiryTime(), c.expiry) << c.body;
        }
    }

    GetUploadUrlResponseParser parser;
    ASSERT_EQ(feed(parser, 200, kJson, kUpload), 0);
    EXPECT_EQ(parser.getResponse()->getToken(), QStringLiteral("PWGUT1"));
    EXPECT_EQ(parser.getResponse()->getUploadUrl(), QStringLiteral("https://h/s?sig=1"));

    // The service's own refusal is no parse error: empty address and token, expiry 0.
    GetUploadUrlResponseParser refused;
    PwgTest::MessageCapture messages;
    // HTTP status 400 is parsed like a 200, and the code 7 comes from the body. The token and
    // address missing here would be a parse error with statusCode 0.
    ASSERT_EQ(feed(refused, 400, kJson, R"({"Message":"too big","statusCode":7})"), 0);
    ASSERT_NE(refused.getResponse(), nullptr);
    EXPECT_EQ(refused.getResponse()->getStatusCode(), 7);
    EXPECT_TRUE(refused.getResponse()->getUploadUrl().isEmpty());
    EXPECT_TRUE(refused.getResponse()->getToken().isEmpty());
    EXPECT_EQ(refused.getResponse()->getExpiryTime(), 0);
    EXPECT_TRUE(messages.contains(QtCriticalMsg, QStringLiteral("Service returned error code 7")));
}

TEST(ProductServiceParserTest, DeliverySucceedsExactlyOnStatusZero) {
    const struct {
        const char* body;
        bool success;
        int statusCode;
    } cases[] = {
        {R"({"statusCode":0})", true, 0},
        {R"({"statusCode":0,"ignored":{"a":[1,2]}})", true, 0},
        {R"({"Message":"CRC-32 differs","statusCode":4})", false, 4},
        {R"({"statusCode":-1})", false, -1},
    };
    for (const auto& c : cases) {
        PaperwingResponseParser parser;
        // Refusals parse without error too, because the answer itself is well formed; getSuccess
        // tells them apart from a delivery. The assertion also guards the getResponse calls below,
        // which have a result only when parsing worked.
        ASSERT_EQ(feed(parser, 200, kJson, c.body), 0) << c.body;
        EXPECT_EQ(parser.getResponse()->getSuccess(), c.success) << c.body;
        EXPECT_EQ(parser.getResponse()->getStatusCode(), c.statusCode) << c.body;
    }
}

} // namespace
