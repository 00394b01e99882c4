/*
 * Checks the web request that an UploadMetricsRequest builds from a key, a software version and a
 * set of metric events. The setters and addEvent fill the upload, then getWebRequest turns it into
 * a POST whose body is a fixed header block followed by the event lines. The first successful
 * getWebRequest fixes the result, so everything must be set before it. A serial number set with
 * setAnonymousSerialNumber switches the upload to another path without authentication and makes a
 * device type mandatory.
 */
#include "devicesdk/metrics/UploadMetricsRequest.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/SoftwareVersion.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/metrics/MetricEvent.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

using TarvelDevice::Common::DefaultServiceHosts;
using TarvelDevice::Common::LogLevelError;
using TarvelDevice::Common::LogLevelInfo;
using TarvelDevice::Common::LogLevelWarn;
using TarvelDevice::Common::SoftwareVersion;
using TarvelDevice::Common::WebRequest;
using TarvelDevice::Common::Testing::CapturingLogOutput;
using TarvelDevice::Metrics::MetricEvent;
using TarvelDevice::Metrics::UploadMetricsRequest;

namespace {

// Points host.muv at a local address for each test, so the expected URLs don't depend on the
// built-in host. The defaults are shared static state, so TearDown resets them to keep the
// override out of later tests. Nothing is sent; the tests only read the built request.
class UploadMetricsRequestTest : public ::testing::Test {
protected:
    void SetUp() override { DefaultServiceHosts::setDefault("host.muv", "127.0.0.1:8443"); }
    void TearDown() override { DefaultServiceHosts::resetDefaults(); }

    // An event whose line is 40 bytes with a one-digit value and 50 with an eleven-digit one.
    static void fill(MetricEvent& event, const char* latency) {
        struct tm time;
        std::memset(&time, 0, sizeof time);
        time.tm_year = 126;
        time.tm_mon = 2;
        time.tm_mday = 7;
        time.tm_hour = 9;
        time.tm_min = 5;
        time.tm_sec = 4;
        ASSERT_TRUE(event.setTime(time));
        ASSERT_TRUE(event.setDomain("Paperwing"));
        ASSERT_TRUE(event.setComponent("Web"));
        ASSERT_TRUE(event.setName("Get"));
        // The value's length alone decides the size of the line: L=1 gives 40 bytes, and ten more
        // digits give 50.
        ASSERT_TRUE(event.addExtendedData("L", latency));
    }

    static std::string body(const WebRequest* request) {
        // Takes the length from the request and not from a terminating zero, so the comparison
        // covers the whole body.
        return std::string(request->getBody(), request->getBodyLength());
    }
};

// The header block expected for the two events of the first test. Content-Length counts the event
// lines alone, 40 + 50 = 90, and leaves out this block; the blank line at the end separates it
// from the events.
const char kHeaderBlockFor90[] = "\n"
                                 "Files: messages.0\n"
                                 "------------------\n"
                                 "NELB/1.0 1\n"
                                 "\n"
                                 "Content-Length: 90\n"
                                 "Content-Name: Content\n"
                                 "Content-Encoding: text\n"
                                 "\n";

} // namespace

TEST_F(UploadMetricsRequestTest, BuildsTheSignedUploadByteForByte) {
    CapturingLogOutput log;
    MetricEvent first;
    MetricEvent second;
    fill(first, "1");
    fill(second, "12345678901");
    // Pins the two line lengths that the 90 in the header block rests on, so a change in the line
    // format fails here first and not in the long body comparison.
    ASSERT_EQ(40u, std::strlen(first.getEventLine()));
    ASSERT_EQ(50u, std::strlen(second.getEventLine()));

    UploadMetricsRequest upload;
    ASSERT_TRUE(upload.setKey("k1"));
    upload.setSoftwareVersion(SoftwareVersion("237"));
    ASSERT_TRUE(upload.addEvent(first));
    ASSERT_TRUE(upload.addEvent(second));
    WebRequest* request = upload.getWebRequest();
    ASSERT_NE(nullptr, request);

    EXPECT_STREQ("POST", request->getVerbAsString());
    EXPECT_STREQ("https://127.0.0.1:8443/DeviceEventProxy/MessageLogServlet?key=k1",
                 request->getUrl());
    EXPECT_TRUE(request->getAuthenticationRequired());
    // Stops the test if the count differs, so the index lookups below stay within the three
    // headers. They also fix the header order.
    ASSERT_EQ(3, request->getNumHeaders());
    EXPECT_STREQ("Content-Type", request->getHeaderName(0));
    EXPECT_STREQ("LumoraDeviceLogs-1.0", request->getHeaderValue(0));
    EXPECT_STREQ("expect", request->getHeaderName(1));
    EXPECT_STREQ("", request->getHeaderValue(1));
    EXPECT_STREQ("X-DeviceFirmwareVersion", request->getHeaderName(2));
    EXPECT_STREQ("237", request->getHeaderValue(2));

    // The event lines follow the block directly, in the order they were added, each ending with
    // its own newline.
    EXPECT_EQ(std::string(kHeaderBlockFor90) + "260307:090504 Paperwing: I Web:Get:L=1:\n" +
                  "260307:090504 Paperwing: I Web:Get:L=12345678901:\n",
              body(request));
    EXPECT_TRUE(log.has(LogLevelInfo, "UploadMetricsRequest: constructed a web request."));
}

TEST_F(UploadMetricsRequestTest, TheRequestIsBuiltOnce) {
    UploadMetricsRequest upload;
    MetricEvent event;
    fill(event, "1");
    // Builds the request while the upload has neither key nor events. The calls after it still
    // return true, but the second getWebRequest hands back the same object: no key in the path and
    // Content-Length 0.
    WebRequest* request = upload.getWebRequest();
    ASSERT_NE(nullptr, request);
    ASSERT_TRUE(upload.addEvent(event));
    ASSERT_TRUE(upload.setKey("late"));
    EXPECT_EQ(request, upload.getWebRequest());
    EXPECT_STREQ("/DeviceEventProxy/MessageLogServlet", request->getPathAndQueryString());
    EXPECT_NE(std::string::npos, body(request).find("Content-Length: 0\n"));
}

TEST_F(UploadMetricsRequestTest, WithoutEventsTheBodyIsTheHeaderBlock) {
    UploadMetricsRequest upload;
    ASSERT_TRUE(upload.setKey(""));
    WebRequest* request = upload.getWebRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_EQ("\nFiles: messages.0\n------------------\nNELB/1.0 1\n\nContent-Length: 0\n"
              "Content-Name: Content\nContent-Encoding: text\n\n",
              body(request));
    EXPECT_STREQ("/DeviceEventProxy/MessageLogServlet", request->getPathAndQueryString());
    // With no software version set the header is left out altogether, and looking it up by name
    // gives null.
    EXPECT_EQ(nullptr, request->getHeaderByName("X-DeviceFirmwareVersion"));
}

TEST_F(UploadMetricsRequestTest, InvalidInputIsRefusedAndLeavesTheEarlierValue) {
    CapturingLogOutput log;
    UploadMetricsRequest upload;
    // Each good value is followed or preceded by a bad one, and the request built at the end shows
    // which survived: key k1, version 12 and one event of 40 bytes.
    ASSERT_TRUE(upload.setKey("k1"));
    EXPECT_FALSE(upload.setKey(nullptr));
    EXPECT_TRUE(log.has(LogLevelInfo,
                        "UploadMetricsRequest: isValidKey: returning false because key is null."));
    EXPECT_TRUE(
        log.has(LogLevelError, "UploadMetricsRequest: setKey: Key is invalid. Cannot be set."));

    upload.setSoftwareVersion(SoftwareVersion("12"));
    // The test doesn't look at a result from setSoftwareVersion; the refusal shows in the error
    // line and in the header that still says 12.
    upload.setSoftwareVersion(SoftwareVersion());
    EXPECT_TRUE(log.has(LogLevelError, "TarvelDevice::Metrics::UploadMetricsRequest::"
                                       "setSoftwareVersion: software version is invalid. Cannot "
                                       "be set."));

    // An event without its required fields has no line to upload, so addEvent turns it down and it
    // adds nothing to Content-Length.
    MetricEvent incomplete;
    EXPECT_FALSE(upload.addEvent(incomplete));
    EXPECT_TRUE(log.has(LogLevelError,
                        "UploadMetricsRequest: addEvent: event is invalid. Could not be added"));
    MetricEvent event;
    fill(event, "1");
    EXPECT_TRUE(upload.addEvent(event));

    WebRequest* request = upload.getWebRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_STREQ("/DeviceEventProxy/MessageLogServlet?key=k1", request->getPathAndQueryString());
    EXPECT_STREQ("12", request->getHeaderByName("X-DeviceFirmwareVersion"));
    EXPECT_NE(std::string::npos, body(request).find("Content-Length: 40\n"));
}

TEST_F(UploadMetricsRequestTest, AnonymousUploadIsUnsignedAndNeedsADeviceType) {
    CapturingLogOutput log;
    UploadMetricsRequest upload;
    ASSERT_TRUE(upload.setAnonymousSerialNumber("SERIAL01"));
    EXPECT_FALSE(upload.isValid());
    // A failed build isn't remembered: once the device type is set below, the same upload gives a
    // request.
    EXPECT_EQ(nullptr, upload.getWebRequest());
    EXPECT_TRUE(log.has(LogLevelWarn, "UploadMetricsRequest: isValid: returning false because if "
                                      "a valid anonymous serial number is set then a valid device "
                                      "type must be set."));
    EXPECT_TRUE(log.has(LogLevelError,
                        "UploadMetricsRequest: getWebRequest: Cannot construct a WebRequest "
                        "because the UploadMetricsRequest is invalid. (See previous warnings from "
                        "UploadMetricsRequest::isValid for details.)"));

    EXPECT_FALSE(upload.setDeviceType("bad type"));
    ASSERT_TRUE(upload.setDeviceType("A1B2"));
    WebRequest* request = upload.getWebRequest();
    ASSERT_NE(nullptr, request);
    // The anonymous upload goes to MUVLogServlet instead of MessageLogServlet, and the serial
    // number and device type travel as headers, not in the query.
    EXPECT_STREQ("/DeviceEventProxy/MUVLogServlet", request->getPathAndQueryString());
    EXPECT_FALSE(request->getAuthenticationRequired());
    EXPECT_STREQ("SERIAL01", request->getHeaderByName("X-Anonymous-Tag"));
    EXPECT_STREQ("A1B2", request->getHeaderByName("X-DeviceType"));
}

TEST_F(UploadMetricsRequestTest, HostComesFromTheConfigurationAtBuildTime) {
    // Drops the fixture's override before the upload exists, so the request must take the built-in
    // host. Comparing with getHost keeps the test valid whatever that host is.
    DefaultServiceHosts::resetDefaults();
    UploadMetricsRequest upload;
    WebRequest* request = upload.getWebRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(DefaultServiceHosts::getHost("host.muv"), request->getHost());
    EXPECT_FALSE(std::string(request->getHost()).empty());
}
