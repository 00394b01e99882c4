/*
 * Builds the three product-service requests and compares their paths, headers and bodies with what
 * the service is to receive, byte for byte where the JSON form matters. An invalid request hands
 * out null in place of a web request, so the validation tests look both at isValid and at that
 * pointer. Bodies are read back as text through one helper and matched against the client details
 * of the running process.
 */
#include <QString>
#include <gtest/gtest.h>

#include "app/services/AppGlobals.h"
#include "app/services/ClientInfo.h"
#include "app/services/GetDevicesRequest.h"
#include "app/services/GetUploadUrlRequest.h"
#include "app/services/PaperwingRequest.h"
#include "devicesdk/common/WebRequest.h"
#include "tests/support/ProgramSandbox.h"

namespace {

using PWG::GetDevicesRequest;
using PWG::GetUploadUrlRequest;
using PWG::PaperwingRequest;
using TarvelDevice::Common::WebRequest;

// The length comes with the bytes and is used for the copy, so nothing here depends on a closing
// zero.
std::string body(const WebRequest* request) {
    return std::string(reinterpret_cast<const char*>(request->getBodyBytes()),
                       request->getBodyLength());
}

// The "ClientInfo" member as the program must write it for this run.
std::string clientInfo() {
    // The values are pasted in without JSON escaping, so the match holds as long as none contains
    // a quote, backslash or control character. Members stand in alphabetical order, as in the
    // whole body.
    return "\"ClientInfo\":{\"appName\":\"" + ClientInfo::getAppName().toStdString() +
           "\",\"appVersion\":\"" + ClientInfo::getAppVersion().toStdString() + "\",\"os\":\"" +
           ClientInfo::getOs().toStdString() + "\",\"osArchitecture\":\"" +
           ClientInfo::getOsArchitecture().toStdString() + "\"}";
}

// Gives a request that passes isValid as it stands, so that a test changing one value afterwards
// knows that value decided the outcome.
PaperwingRequest* validDelivery(PaperwingRequest* request) {
    request->setToken(QStringLiteral("PWGUT0001"));
    request->addTargetDevice(QStringLiteral("PWRD0000000000000001"));
    request->setTitle(QStringLiteral("Title"));
    request->setAuthor(QStringLiteral("Author"));
    request->setInputFormat(QStringLiteral("pdf"));
    request->setOutputFormat(QStringLiteral("PDF"));
    request->setCrc32(1);
    request->setDeliveryMechanism(QStringLiteral("WIFI"));
    return request;
}

class ProductServiceRequestTest : public ::testing::Test {
protected:
    // The launcher is kept outside the requests and shows up in appName, so it is fixed before
    // each test reads ClientInfo.
    void SetUp() override { AppGlobals::setLauncher(LauncherDragNDrop); }
};

TEST_F(ProductServiceRequestTest, CommonFormIsASignedJsonPostOverHttps) {
    GetDevicesRequest request;
    WebRequest* web = request.getWebRequest();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(request.getWebRequest(), web) << "built once, then handed out again";
    EXPECT_STREQ(web->getProtocol(), "https");
    EXPECT_STREQ(web->getPort(), "443");
    EXPECT_STREQ(web->getPath(), "/GetListOfOwnedDevices");
    EXPECT_EQ(web->getVerb(), TarvelDevice::Common::POST);
    EXPECT_TRUE(web->getAuthenticationRequired());
    ASSERT_EQ(web->getNumHeaders(), 2);
    EXPECT_STREQ(web->getHeaderName(0), "Accept");
    EXPECT_STREQ(web->getHeaderValue(0), "application/json");
    EXPECT_STREQ(web->getHeaderName(1), "Content-Type");
    EXPECT_STREQ(web->getHeaderValue(1), "application/json");
    // This request has no members of its own, leaving the client details alone; the newline at the
    // end belongs to the body.
    EXPECT_EQ(body(web), "{" + clientInfo() + "}\n");
    EXPECT_NE(clientInfo().find("\"appName\":\"DragNDrop\""), std::string::npos);
}

TEST_F(ProductServiceRequestTest, UploadAddressBodyAndSizeLimits) {
    GetUploadUrlRequest largest;
    // The limit itself is allowed: 50 * 1024 * 1024 is the 52428800 expected in the body.
    largest.setFileSize(GetUploadUrlRequest::MaxFileSize);
    ASSERT_NE(largest.getWebRequest(), nullptr);
    EXPECT_STREQ(largest.getWebRequest()->getPath(), "/GetUploadUrl");
    EXPECT_EQ(body(largest.getWebRequest()), "{" + clientInfo() + ",\"fileSize\":52428800}\n");

    // The four sizes are zero, a negative one, the first above the limit, and 2^40, which does not
    // fit 32 bits.
    for (qint64 size :
         {qint64(0), qint64(-1), GetUploadUrlRequest::MaxFileSize + 1, qint64(1) << 40}) {
        // A new capture for each size, so a message logged for the size before cannot satisfy the
        // checks.
        PwgTest::MessageCapture messages;
        GetUploadUrlRequest request;
        request.setFileSize(size);
        EXPECT_FALSE(request.isValid()) << size;
        EXPECT_EQ(request.getWebRequest(), nullptr) << size;
        EXPECT_TRUE(messages.contains(QtCriticalMsg, QStringLiteral("is not within permissible")));
        EXPECT_TRUE(messages.contains(
            QtCriticalMsg,
            QStringLiteral("Cannot construct a WebRequest because parameters are incorrect.")));
    }
}

TEST_F(ProductServiceRequestTest, DeliveryBodyIsCompactSortedUtf8WithEscapes) {
    PaperwingRequest request;
    request.setToken(QStringLiteral("PWGUT-token"));
    request.addTargetDevice(QStringLiteral("PWRD0000000000000003"));
    // The devices go in as 3 then 1 and come out the same way: object members are sorted, array
    // entries are not.
    request.addTargetDevice(QStringLiteral("PWRD0000000000000001"));
    // Non-ASCII text goes out as raw UTF-8; quotes, backslashes and control characters are
    // escaped.
    request.setTitle(
        QString::fromUtf8("Caf\xc3\xa9 \"quoted\" \\ line\nbreak\ttab\x01 \xf0\x9f\x93\x96"));
    request.setAuthor(QString::fromUtf8("\xe5\xb0\x8f\xe8\xaa\xac / Author"));
    request.setInputFormat(QStringLiteral("PDF"));
    request.setOutputFormat(QStringLiteral("VELA"));
    // The largest 32-bit value has to appear as 4294967295; passing through a signed int would
    // turn it into -1.
    request.setCrc32(0xFFFFFFFFu);
    request.setArchive(false);
    request.setDeliveryMechanism(QStringLiteral("WAN"));
    ASSERT_NE(request.getWebRequest(), nullptr);
    EXPECT_STREQ(request.getWebRequest()->getPath(), "/Paperwing");
    const std::string expected =
        "{" + clientInfo() +
        ",\"DocumentMetadata\":{\"author\":\"\xe5\xb0\x8f\xe8\xaa\xac / Author\","
        "\"crc32\":4294967295,\"inputFormat\":\"PDF\","
        "\"title\":\"Caf\xc3\xa9 \\\"quoted\\\" \\\\ line\\nbreak\\ttab\\u0001 \xf0\x9f\x93\x96\"},"
        "\"archive\":false,\"deliveryMechanism\":\"WAN\",\"outputFormat\":\"VELA\","
        "\"pwgToken\":\"PWGUT-token\","
        "\"targetDevices\":[\"PWRD0000000000000003\",\"PWRD0000000000000001\"]}\n";
    EXPECT_EQ(body(request.getWebRequest()), expected);
}

TEST_F(ProductServiceRequestTest, ArchiveOnlyDeliveryLeavesOutTheDevices) {
    PaperwingRequest request;
    request.setToken(QStringLiteral("t"));
    request.setInputFormat(QStringLiteral("txt"));
    request.setOutputFormat(QStringLiteral("PDF"));
    request.setDeliveryMechanism(QStringLiteral("WIFI"));
    EXPECT_FALSE(request.isValid()) << "no device and no archive";
    request.setArchive(true);
    ASSERT_TRUE(request.isValid());
    const std::string text = body(request.getWebRequest());
    EXPECT_EQ(text.find("targetDevices"), std::string::npos);
    EXPECT_NE(text.find("\"archive\":true"), std::string::npos);
    // Title, author and checksum were never set; that does not make the request invalid, and they
    // go out as empty texts and 0.
    EXPECT_NE(text.find("\"DocumentMetadata\":{\"author\":\"\",\"crc32\":0,\"inputFormat\":\"txt\","
                        "\"title\":\"\"}"),
              std::string::npos);
}

TEST_F(ProductServiceRequestTest, LongTitlesAndAuthorsAreCutOnACharacterBoundary) {
    PwgTest::MessageCapture messages;
    PaperwingRequest request;
    validDelivery(&request);
    request.setTitle(QString(250, QLatin1Char('t')));
    // 199 letters, then a character outside the basic plane whose pair straddles the cut.
    const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e");
    // QString counts UTF-16 units and this character takes two, at positions 199 and 200. A plain
    // cut to 200 units would keep the first half only, so the text ends after 199 letters.
    request.setAuthor(QString(199, QLatin1Char('a')) + clef + QStringLiteral("tail"));
    EXPECT_TRUE(messages.contains(QtDebugMsg, QStringLiteral("Truncating title length to")));
    EXPECT_TRUE(messages.contains(QtDebugMsg, QStringLiteral("Truncating author to")));
    ASSERT_NE(request.getWebRequest(), nullptr);
    const std::string text = body(request.getWebRequest());
    EXPECT_NE(text.find("\"title\":\"" + std::string(200, 't') + "\""), std::string::npos);
    EXPECT_NE(text.find("\"author\":\"" + std::string(199, 'a') + "\""), std::string::npos)
        << "the pair is dropped whole, never half of it";

    PaperwingRequest exact;
    validDelivery(&exact);
    // 198 letters and the two units of the pair make exactly 200.
    exact.setAuthor(QString(198, QLatin1Char('a')) + clef);
    ASSERT_NE(exact.getWebRequest(), nullptr);
    EXPECT_NE(body(exact.getWebRequest()).find(std::string(198, 'a') + "\xf0\x9d\x84\x9e\""),
              std::string::npos)
        << "a pair that fits stays";
}

TEST_F(ProductServiceRequestTest, DeliveryValidation) {
    struct Case {
        const char* what;
        std::function<void(PaperwingRequest&)> change;
        bool valid;
    };
    // Input formats match in either case, output formats and mechanisms only in capitals. A token
    // over 200 characters is refused, not shortened as a title would be.
    const Case cases[] = {
        {"the valid base", [](PaperwingRequest&) {}, true},
        {"input format in capitals", [](PaperwingRequest& r) { r.setInputFormat("DOCX"); }, true},
        {"print job input", [](PaperwingRequest& r) { r.setInputFormat("gzipps"); }, true},
        {"unknown input format", [](PaperwingRequest& r) { r.setInputFormat("xls"); }, false},
        {"input format with a blank", [](PaperwingRequest& r) { r.setInputFormat("pdf "); }, false},
        {"output format in lower case", [](PaperwingRequest& r) { r.setOutputFormat("pdf"); },
         false},
        {"output format VELA", [](PaperwingRequest& r) { r.setOutputFormat("VELA"); }, true},
        {"mechanism in lower case", [](PaperwingRequest& r) { r.setDeliveryMechanism("wifi"); },
         false},
        {"mechanism WAN", [](PaperwingRequest& r) { r.setDeliveryMechanism("WAN"); }, true},
        {"empty token", [](PaperwingRequest& r) { r.setToken(QString()); }, false},
        {"token of 200", [](PaperwingRequest& r) { r.setToken(QString(200, 'x')); }, true},
        {"token of 201", [](PaperwingRequest& r) { r.setToken(QString(201, 'x')); }, false},
    };
    for (const Case& c : cases) {
        PaperwingRequest request;
        validDelivery(&request);
        c.change(request);
        EXPECT_EQ(request.isValid(), c.valid) << c.what;
        EXPECT_EQ(request.getWebRequest() != nullptr, c.valid) << c.what;
    }
}

} // namespace
