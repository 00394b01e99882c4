#include <memory>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/DeviceCredentials.h"
#include "app/services/GetDevicesRequest.h"
#include "app/services/GetDevicesResponseParser.h"
#include "app/services/GetUploadUrlRequest.h"
#include "app/services/GetUploadUrlResponseParser.h"
#include "app/services/MetricEvent.h"
#include "app/services/NetworkManager.h"
#include "app/services/NetworkModule.h"
#include "app/services/PaperwingRequest.h"
#include "app/services/PaperwingResponseParser.h"
#include "app/services/ProxySettings.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

using PWG::WebserviceCall;
using PWG::WebserviceErrorType;
using PwgTest::MessageCapture;
using PwgTest::ServicesStandIn;
using PwgTest::storedMetrics;
using TarvelDevice::Common::WebRequest;

// The comma expression runs the sandbox set-up while this file's static objects are initialised,
// so it is in place before main() runs a test. The value itself is of no interest, hence the
// attribute.
[[maybe_unused]] const bool s_sandbox =
    (PwgTest::installProgramSandbox("test_app_webservice"), true);

// Everything a call reported.
struct Outcome {
    // Lists rather than flags, so that a signal sent twice shows as a second entry instead of
    // overwriting the first.
    QList<WebserviceErrorType> errors;
    QList<int> completions;
    QList<QPair<qint64, qint64>> uploads;
    QByteArray data;
    // Adds up both ways of ending: 0 means still running or silently aborted, 1 is a proper end,
    // and 2 means that the call reported its end twice or in both ways.
    int ends() const { return int(errors.size() + completions.size()); }
};

// The outcome is captured as a bare pointer, so it must outlive the call; the tests declare it
// first, and reverse destruction does the rest. The call is its own context object, which drops
// the connections when it is deleted. Connect before starting the call, because doUpload() can
// report an error before it returns.
void watch(WebserviceCall* call, Outcome* outcome) {
    QObject::connect(call, &WebserviceCall::serviceError, call,
                     [outcome](WebserviceErrorType error) { outcome->errors.append(error); });
    QObject::connect(call, &WebserviceCall::responseComplete, call,
                     [outcome](int msecs) { outcome->completions.append(msecs); });
    QObject::connect(call, &WebserviceCall::uploadProgress, call,
                     [outcome](qint64 sent, qint64 total) {
                         outcome->uploads.append({sent, total});
                     });
    // The signal may come several times for one body, so the pieces are joined in the order they
    // arrive.
    QObject::connect(call, &WebserviceCall::dataReceived, call,
                     [outcome](const QByteArray& data) { outcome->data += data; });
}

// Waits for the call's end, then a little longer so that a second signal would show.
void waitForEnd(const Outcome& outcome, int timeoutMs = 20000) {
    // A time-out here is recorded as a failure but does not stop the test, since this is only a
    // helper. Callers therefore check the list sizes themselves before they use first().
    EXPECT_TRUE(PwgTest::waitUntil([&] { return outcome.ends() > 0; }, timeoutMs));
    PwgTest::spinEventLoop(150);
}

// Google Test prints a std::string readably, which it cannot be relied on to do for a QStringList,
// so failure messages go through this.
std::string text(const QStringList& list) {
    return list.join(QLatin1String(" | ")).toStdString();
}

class WebserviceCallTest : public PwgTest::StandInTest {
protected:
    void SetUp() override {
        // A fatal failure inside a helper returns from that helper alone; the macro makes SetUp()
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(resetStandIn());
        // Several tests compare the whole list of stored metrics, so one left by an earlier test
        // would make them fail.
        PWG::MetricEvent::clearMetrics();
        caller.setTlsSettings(s_standIn->tlsSettings());
        caller.setDeviceCredentials(&credentials);
        const QJsonObject device = s_standIn->registerDevice();
        ASSERT_TRUE(device.value("ok").toBool());
        storeCredentials(device.value("token").toString(), device.value("private_key").toString());
    }

    // Replaces both halves of the device's identity. A test can call it again to pair a token and
    // a key that do not belong together.
    void storeCredentials(const QString& token, const QString& key) {
        PWG::SecureStorage storage;
        ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::DeviceToken), token));
        ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::SigningKey), key));
    }

    // The owned-device request, sent to the stand-in.
    WebRequest
    devicesRequest(const QString& pathAndQuery = QStringLiteral("/GetListOfOwnedDevices")) {
        // The request object dies with this function, so a copy is returned. It keeps what the
        // product puts into the request and changes the address alone, which lets the signing and
        // the body be tested as they are really sent.
        PWG::GetDevicesRequest request;
        WebRequest copy(*request.getWebRequest());
        EXPECT_TRUE(copy.setUrl(s_standIn->url(pathAndQuery).toUtf8().constData()));
        return copy;
    }

    // Builds a call with the expired-certificate tolerance and a metric name, already watched but
    // not started, so a test can still change its time-out. The caller owns the call, while parser
    // and outcome stay the test's own and must be declared before it. The parser may be null.
    std::unique_ptr<WebserviceCall> productCall(const WebRequest& request,
                                                TarvelDevice::Common::WebResponseParser* parser,
                                                Outcome* outcome) {
        std::unique_ptr<WebserviceCall> call(caller.createCall(request, parser));
        call->setIgnoreExpiredCertificate();
        call->setMetricName(QStringLiteral("PWGGetListOfOwnedDevicesError"));
        watch(call.get(), outcome);
        return call;
    }

    // The order matters: the caller is built on the network manager and the credentials on the
    // caller, so each must exist before the next. Destruction runs the other way, after the test
    // body's own calls are gone.
    PWG::NetworkManager network;
    PWG::WebserviceCaller caller{&network};
    PWG::DeviceCredentials credentials{&caller};
};

TEST_F(WebserviceCallTest, SignedProductCallIsVerifiedAndParsed) {
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    auto call = productCall(devicesRequest(), &parser, &outcome);
    call->call();
    waitForEnd(outcome);
    // Fatal, because first() below must not be called on an empty list.
    ASSERT_EQ(outcome.completions.size(), 1);
    EXPECT_TRUE(outcome.errors.isEmpty());
    EXPECT_GE(outcome.completions.first(), 0);
    ASSERT_NE(parser.getResponse(), nullptr);
    const QVector<OwnedDevice> devices = parser.getResponse()->getOwnedDevices();
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].deviceName, QStringLiteral("Zeta Reader"));
    EXPECT_EQ(devices[1].deviceSerialNumber, QStringLiteral("PWRD0000000000000002"));
    // The header is looked up in the call's own request, not in the one passed in, because signing
    // adds it after the call has been created.
    EXPECT_NE(call->getRequest().getHeaderByName("X-QEL-Request-Digest"), nullptr);

    const QJsonArray requests = s_standIn->requests(QStringLiteral("/GetListOfOwnedDevices"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject record = requests.first().toObject();
    EXPECT_TRUE(record["auth"].toObject()["ok"].toBool())
        << record["auth"].toObject()["reason"].toString().toStdString();
    EXPECT_EQ(record["auth"].toObject()["mode"].toString(), QStringLiteral("legacy"));
    EXPECT_TRUE(record["notes"].toObject()["canonical_body"].toBool());
    EXPECT_TRUE(storedMetrics().isEmpty()) << text(storedMetrics());
}

TEST_F(WebserviceCallTest, WireTargetIsExactlyWhatWasSigned) {
    // Qt writes these escapes in its own normal form; the signature must cover what it sends.
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    // The query mixes escapes that are not needed with one that is: %7e and %41 stand for ~ and A,
    // which can be written plainly, while %2f is a slash inside a value and must stay escaped.
    auto call =
        productCall(devicesRequest(QStringLiteral("/GetListOfOwnedDevices?a=%7e%41&b=c%2fd")),
                    &parser, &outcome);
    call->call();
    waitForEnd(outcome);
    EXPECT_EQ(outcome.completions.size(), 1);
    const QJsonArray requests = s_standIn->requests(QStringLiteral("/GetListOfOwnedDevices"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject record = requests.first().toObject();
    EXPECT_TRUE(record["auth"].toObject()["ok"].toBool())
        << record["target"].toString().toStdString() << " "
        << record["auth"].toObject()["reason"].toString().toStdString();
    // Compares the target as it came over the wire with the one held by the call after sending.
    // Checking the signature alone would not show that the request object still describes what was
    // sent.
    EXPECT_EQ(record["target"].toString().toStdString(),
              call->getRequest().getPathAndQueryString());
}

// Runs a table of faulty answers through the same call and expects for each exactly one error
// signal, no completion and one stored metric.
TEST_F(WebserviceCallTest, FailingAnswersEndInTheirErrorAndMetric) {
    struct Case {
        const char* what;
        QJsonObject fault;
        WebserviceErrorType error;
        // The part after the metric name. The third row, for instance, must leave the single entry
        // "PWGGetListOfOwnedDevicesError NetworkError=401". The number tells apart failures that
        // share an error type: 404 gives 203 and a dropped connection gives 2, both under
        // NetworkError.
        QString metric;
    };
    const Case cases[] = {
        {"403 with a JSON message",
         {{"endpoint", "/GetListOfOwnedDevices"}, {"auth_failure", true}},
         PWG::AuthenticationError,
         "AuthenticationError=1"},
        // Not JSON: parse error 3, so a service error rather than an authentication error.
        {"403 without a body",
         {{"endpoint", "/GetListOfOwnedDevices"},
          {"status", 403},
          {"body", ""},
          {"content_type", ""}},
         PWG::ServiceError,
         "ServiceError=3"},
        {"500 with the service's error body",
         {{"endpoint", "/GetListOfOwnedDevices"}, {"status", 500}},
         PWG::NetworkError,
         "NetworkError=401"},
        // The wrapped parser's refusal of the status does not show through the handler.
        {"404",
         {{"endpoint", "/GetListOfOwnedDevices"}, {"status", 404}},
         PWG::NetworkError,
         "NetworkError=203"},
        {"malformed JSON with 200",
         {{"endpoint", "/GetListOfOwnedDevices"}, {"malformed", true}},
         PWG::ServiceError,
         "ServiceError=3"},
        {"reply cut short",
         {{"endpoint", "/GetListOfOwnedDevices"}, {"cut", true}},
         PWG::ServiceError,
         "ServiceError=3"},
        // Every time: Qt sends a request again when a kept-alive connection drops.
        {"connection dropped",
         {{"endpoint", "/GetListOfOwnedDevices"}, {"drop", true}, {"times", -1}},
         PWG::NetworkError,
         "NetworkError=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The metrics are compared as a whole list, so those of the previous row have to go first.
        PWG::MetricEvent::clearMetrics();
        // Leaves each row with its own fault alone; one still queued from an earlier row would
        // answer in its place.
        s_standIn->control({{"cmd", "clear_faults"}});
        ASSERT_TRUE(s_standIn->fault(c.fault));
        PWG::GetDevicesResponseParser parser;
        Outcome outcome;
        auto call = productCall(devicesRequest(), &parser, &outcome);
        call->call();
        waitForEnd(outcome);
        // Stops the whole test, not just this row, because first() below needs an entry.
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.completions.isEmpty());
        EXPECT_EQ(outcome.errors.first(), c.error);
        EXPECT_EQ(storedMetrics(),
                  QStringList{QStringLiteral("PWGGetListOfOwnedDevicesError ") + c.metric})
            << text(storedMetrics());
    }
}

TEST_F(WebserviceCallTest, RealAuthenticationFailureOfABadToken) {
    storeCredentials(QStringLiteral("PWGDT-unknown"),
                     s_standIn->registerDevice()["private_key"].toString());
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    auto call = productCall(devicesRequest(), &parser, &outcome);
    call->call();
    waitForEnd(outcome);
    ASSERT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::AuthenticationError});
}

TEST_F(WebserviceCallTest, TimeOutEndsTheCallOnce) {
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetListOfOwnedDevices"}, {"delay_ms", 1500}}));
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    auto call = productCall(devicesRequest(), &parser, &outcome);
    // Well below the 1500 ms delay of the answer, so the time-out comes first.
    call->setTimeout(300);
    call->call();
    waitForEnd(outcome);
    EXPECT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::TimeoutError});
    // Together with the 150 ms in waitForEnd() this watches until roughly 750 ms after the start,
    // still before the delayed answer. A second time-out, or an error caused by stopping the
    // reply, would show as a second end.
    PwgTest::spinEventLoop(300);
    EXPECT_EQ(outcome.ends(), 1);
    EXPECT_EQ(storedMetrics(),
              QStringList{QStringLiteral("PWGGetListOfOwnedDevicesError TimeoutError=1")});

    // A time-out of 0 fires on the next turn of the event loop.
    Outcome immediate;
    // Uses a separate Outcome, so that a late signal of the first call cannot be mistaken for one
    // of this call.
    auto second = productCall(devicesRequest(), &parser, &immediate);
    second->setTimeout(0);
    second->call();
    waitForEnd(immediate);
    EXPECT_EQ(immediate.errors, QList<WebserviceErrorType>{PWG::TimeoutError});

    // The slow answer is still recorded later; leave nothing behind for the next test. On a
    // loaded machine the first request may not reach the services within its 300 ms, and then
    // no request takes the delay: clear what is still queued, and wait for the delayed reply
    // only when a request took it.
    const bool delayTaken = s_standIn->control({{"cmd", "faults"}})["faults"].toArray().isEmpty();
    s_standIn->control({{"cmd", "clear_faults"}});
    if (!delayTaken) {
        return;
    }
    EXPECT_TRUE(PwgTest::waitUntil([] {
        for (const QJsonValue& record :
             s_standIn->requests(QStringLiteral("/GetListOfOwnedDevices"))) {
            // A record names the fault that was applied to it and holds null when there was none,
            // so this picks out the delayed request among those recorded for the endpoint.
            if (!record.toObject()["fault"].isNull()) {
                return true;
            }
        }
        return false;
    }));
}

TEST_F(WebserviceCallTest, StaleCredentialsAskForOneRefreshAndStillComplete) {
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetListOfOwnedDevices"}, {"stale", true}}));
    // Capturing starts before the call, since both messages are expected while it runs.
    MessageCapture messages;
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    auto call = productCall(devicesRequest(), &parser, &outcome);
    call->call();
    waitForEnd(outcome);
    EXPECT_EQ(outcome.completions.size(), 1);
    ASSERT_NE(parser.getResponse(), nullptr);
    // Counted rather than just searched for: a second message would mean that one stale answer
    // asked for two refreshes. The call itself still completes with a parsed answer.
    EXPECT_EQ(messages.count(QtWarningMsg, QStringLiteral("SHOULD UPDATE user's credentials")), 1);
    EXPECT_EQ(messages.count(QtDebugMsg, QStringLiteral("Credentials refresh requested")), 1);
}

TEST_F(WebserviceCallTest, RedirectionIsNotFollowed) {
    ASSERT_TRUE(s_standIn->fault(
        {{"endpoint", "/GetListOfOwnedDevices"},
         {"status", 302},
         {"body", ""},
         {"headers", QJsonObject{{"Location", s_standIn->url("/GetUploadUrl")}}}}));
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    auto call = productCall(devicesRequest(), &parser, &outcome);
    call->call();
    waitForEnd(outcome);
    // It completes, but with no parsed answer: its creator reports that as a service error.
    EXPECT_EQ(outcome.completions.size(), 1);
    // A test for completion alone would miss this, so code that uses a parser has to look at
    // getResponse() as well.
    EXPECT_EQ(parser.getResponse(), nullptr);
    EXPECT_TRUE(s_standIn->requests(QStringLiteral("/GetUploadUrl")).isEmpty());

    // Without a parser a redirection is no success either.
    ASSERT_TRUE(s_standIn->fault(
        {{"endpoint", "/GetListOfOwnedDevices"},
         {"status", 302},
         {"body", ""},
         {"headers", QJsonObject{{"Location", s_standIn->url("/GetUploadUrl")}}}}));
    Outcome bare;
    // The fault was queued a second time because the first call used it up. With a null parser
    // nothing else can notice the missing answer, so the call itself must report the 302 as an
    // error.
    auto unparsed = productCall(devicesRequest(), nullptr, &bare);
    unparsed->call();
    waitForEnd(bare);
    EXPECT_EQ(bare.errors, QList<WebserviceErrorType>{PWG::NetworkError});
    EXPECT_TRUE(s_standIn->requests(QStringLiteral("/GetUploadUrl")).isEmpty());
}

TEST_F(WebserviceCallTest, RequestsThatCannotBeSentEndWithAClientError) {
    struct Case {
        const char* what;
        // Applied to the finished request before the call is created from it; rows that spoil
        // something else leave the request as it is.
        std::function<void(WebRequest&)> change;
        bool withoutCredentials;
        bool withoutToken;
    };
    const Case cases[] = {
        {"signed request over plain http",
         [](WebRequest& r) { r.setProtocol(TarvelDevice::Common::http); }, false, false},
        {"no device credentials", [](WebRequest&) {}, true, false},
        {"no stored token", [](WebRequest&) {}, false, true},
        {"a verb call() does not send", [](WebRequest& r) { r.setVerb(TarvelDevice::Common::PUT); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The check at the end of the loop expects no records at all, so those of earlier traffic
        // are removed first.
        s_standIn->control({{"cmd", "clear_records"}});
        if (c.withoutToken) {
            PWG::SecureStorage storage;
            storage.remove(QLatin1String(PWG::SecureNames::DeviceToken));
        }
        WebRequest request = devicesRequest();
        c.change(request);
        // A caller for this row alone, so that credentials can be left out without touching the
        // fixture's caller.
        PWG::WebserviceCaller bare(&network);
        bare.setTlsSettings(s_standIn->tlsSettings());
        if (!c.withoutCredentials) {
            bare.setDeviceCredentials(&credentials);
        }
        PWG::GetDevicesResponseParser parser;
        Outcome outcome;
        std::unique_ptr<WebserviceCall> call(bare.createCall(request, &parser));
        watch(call.get(), &outcome);
        call->call();
        waitForEnd(outcome);
        EXPECT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::ClientError});
        EXPECT_TRUE(s_standIn->requests().isEmpty()) << "nothing was sent";
    }
}

// Without the network module a signed call ends as one without a network manager, each time,
// and the missing module is reported once for every manager that uses it.
TEST_F(WebserviceCallTest, WithoutTheNetworkModuleACallEndsWithAClientError) {
    QTemporaryDir dir;
    // The folder exists but nothing is ever put into it, so loading the library from this path
    // must fail.
    const QString missing = dir.filePath(QStringLiteral("libpwgnetwork.so"));
    // One module serves both turns of the loop, while the manager is new in each. That is why the
    // loading failure is expected once below and the missing access manager twice.
    PWG::NetworkModule module({missing.toStdString()});
    MessageCapture messages;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PWG::MetricEvent::clearMetrics();
        PWG::NetworkManager without(module);
        // A setting made on a manager without its module must do no harm; a crash here would end
        // the test.
        without.setProxy(PWG::ProxySettings());
        PWG::WebserviceCaller bare(&without);
        bare.setDeviceCredentials(&credentials);
        PWG::GetDevicesResponseParser parser;
        Outcome outcome;
        auto call = std::unique_ptr<WebserviceCall>(bare.createCall(devicesRequest(), &parser));
        call->setMetricName(QStringLiteral("PWGGetListOfOwnedDevicesError"));
        watch(call.get(), &outcome);
        call->call();
        waitForEnd(outcome);
        EXPECT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::ClientError});
        EXPECT_EQ(storedMetrics(),
                  QStringList{QStringLiteral("PWGGetListOfOwnedDevicesError ClientError=1")});
    }
    EXPECT_EQ(messages.count(QtCriticalMsg, QStringLiteral("No network access manager for")), 2)
        << messages.dump().toStdString();
    EXPECT_EQ(messages.count(QtWarningMsg, QStringLiteral("Cannot load the network module:")), 1)
        << messages.dump().toStdString();
    // The message must name the file that was tried, so that a broken installation can be found
    // from the log.
    EXPECT_EQ(messages.count(QtWarningMsg, missing + QStringLiteral(": cannot open")), 1);
    EXPECT_TRUE(s_standIn->requests().isEmpty());
}

TEST_F(WebserviceCallTest, AbortOrDeleteWhileSigningSendsNothing) {
    MessageCapture messages;
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    // abort() follows call() without a turn of the event loop between them, so the signing has had
    // no chance to hand its result back yet.
    auto aborted = productCall(devicesRequest(), &parser, &outcome);
    aborted->call();
    aborted->abort();
    {
        // Deleted at once: the signing task still has the request it writes into.
        Outcome ignored;
        auto deleted = productCall(devicesRequest(), &parser, &ignored);
        deleted->call();
    }
    // Long enough for a signed request to be sent and recorded, had the abort or the deletion
    // failed to stop it.
    PwgTest::spinEventLoop(1500);
    EXPECT_EQ(outcome.ends(), 0) << "an aborted call ends silently";
    EXPECT_TRUE(s_standIn->requests().isEmpty())
        << QJsonDocument(s_standIn->requests()).toJson().toStdString();
    // The aborted call was already active while it was signing, so the warning for idle calls must
    // not appear. The part below shows the opposite case: a call that was never started does log
    // it.
    EXPECT_FALSE(
        messages.contains(QtWarningMsg, QStringLiteral("Abort called on an inactive request")));

    MessageCapture inactive;
    Outcome none;
    auto unstarted = productCall(devicesRequest(), &parser, &none);
    unstarted->abort();
    EXPECT_TRUE(
        inactive.contains(QtWarningMsg, QStringLiteral("Abort called on an inactive request")));
}

TEST_F(WebserviceCallTest, ConnectionRefusedIsANetworkErrorAtOnce) {
    // Listening lets the system choose a free port. Once the server is closed nothing accepts
    // connections there, so the connection is refused instead of timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before close(), because a server that is not listening reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    WebRequest request = devicesRequest();
    ASSERT_TRUE(request.setUrl(QStringLiteral("https://127.0.0.1:%1/GetListOfOwnedDevices")
                                   .arg(port)
                                   .toUtf8()
                                   .constData()));
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    auto call = productCall(request, &parser, &outcome);
    call->call();
    waitForEnd(outcome);
    EXPECT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::NetworkError});
    EXPECT_EQ(storedMetrics(),
              QStringList{QStringLiteral("PWGGetListOfOwnedDevicesError NetworkError=1")});
}

// The upload address of a real GetUploadUrl exchange for a document of the given size.
QString uploadAddress(PWG::WebserviceCaller& caller, ServicesStandIn& standIn, qint64 size) {
    PWG::GetUploadUrlRequest request;
    // The size must be set before the request is copied; the copy would not follow a later change.
    request.setFileSize(size);
    WebRequest copy(*request.getWebRequest());
    EXPECT_TRUE(copy.setUrl(standIn.url("/GetUploadUrl").toUtf8().constData()));
    PWG::GetUploadUrlResponseParser parser;
    Outcome outcome;
    std::unique_ptr<WebserviceCall> call(caller.createCall(copy, &parser));
    call->setIgnoreExpiredCertificate();
    watch(call.get(), &outcome);
    call->call();
    waitForEnd(outcome);
    EXPECT_EQ(outcome.completions.size(), 1);
    // An empty string means that no answer was parsed. The check above is non-fatal because Google
    // Test's fatal macros work only in functions that return void, so callers test the result
    // themselves.
    return parser.getResponse() ? parser.getResponse()->getUploadUrl() : QString();
}

TEST_F(WebserviceCallTest, UploadSendsTheBytesWithProgress) {
    // 3 MiB and 17 bytes, 3145745 in all: large enough to go out in several steps, and no round
    // multiple, so a lost last piece would change the hash.
    QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        // The first term repeats every 256 bytes and the second adds one every 512, so
        // neighbouring blocks differ: byte 0 is 0, while byte 512 is 3584 + 1, which as a char is
        // 1. Blocks sent twice or in the wrong order would thus be noticed.
        bytes[i] = char(i * 7 + (i >> 9));
    }
    const QString address = uploadAddress(caller, *s_standIn, bytes.size());
    ASSERT_FALSE(address.isEmpty());
    // The buffer reads from the array itself, not from a copy, so both must stay alive and
    // unchanged until the upload has ended.
    QBuffer data(&bytes);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));

    WebRequest none;
    Outcome outcome;
    // An upload takes its address from doUpload(), so the call is created from an empty request
    // and without a parser.
    std::unique_ptr<WebserviceCall> call(caller.createCall(none));
    call->setMetricName(QStringLiteral("ZorbUploadError"));
    watch(call.get(), &outcome);
    call->doUpload(address, &data);
    waitForEnd(outcome);
    ASSERT_EQ(outcome.completions.size(), 1) << text(storedMetrics());
    // Relayed as Qt reports them: rising to the whole size (Qt may add a closing (0, 0)).
    QList<QPair<qint64, qint64>> progress;
    // Keeps the steps with a known, non-zero total. A closing (0, 0) would otherwise be the last
    // entry and break both checks below.
    for (const auto& step : outcome.uploads) {
        if (step.second > 0) {
            progress.append(step);
        }
    }
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), (QPair<qint64, qint64>(bytes.size(), bytes.size())));
    for (int i = 1; i < progress.size(); ++i) {
        // Equal neighbours are allowed, since the same amount may be reported twice; only a step
        // backwards is wrong.
        EXPECT_LE(progress[i - 1].first, progress[i].first);
    }
    const QString slot = QUrl(address).path().section(QLatin1Char('/'), -1);
    bool found = false;
    for (const QJsonValue& value : s_standIn->control({{"cmd", "uploads"}})["uploads"].toArray()) {
        const QJsonObject upload = value.toObject();
        if (upload["slot"].toString() == slot) {
            found = true;
            EXPECT_TRUE(upload["received"].toBool());
            // The hash is compared in lower-case hex, the form toHex() writes.
            EXPECT_EQ(upload["sha256"].toString().toLatin1(),
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        }
    }
    EXPECT_TRUE(found) << slot.toStdString();
}

// A parser keeps the whole answer: one past the limit ends the call as a service error, one
// within it is parsed as usual.
TEST_F(WebserviceCallTest, AnAnswerPastTheBodyLimitIsAServiceError) {
    const QByteArray head = R"({"expiryTime":1000,"pad":")";
    const QByteArray tail = R"(","pwgToken":"PWGUT1","statusCode":0,"uploadUrl":"https://h/s"})";
    // The limit itself and one byte more, which pins down that the limit is inclusive.
    for (const qint64 size :
         {WebserviceCall::MaxParsedBodyBytes, WebserviceCall::MaxParsedBodyBytes + 1}) {
        SCOPED_TRACE(size);
        PWG::MetricEvent::clearMetrics();
        // Fills the pad member so that the body has exactly the wanted length. The head takes 26
        // bytes and the tail 63, so the filler is the size less 89, and the JSON stays valid. The
        // length is then the one thing that differs between the two turns.
        const QByteArray body = head + QByteArray(size - head.size() - tail.size(), 'p') + tail;
        ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetUploadUrl"},
                                      {"status", 200},
                                      {"content_type", "application/json"},
                                      {"body", QString::fromLatin1(body)}}));
        PWG::GetUploadUrlRequest request;
        // Any size will do, because the fault decides the answer.
        request.setFileSize(10);
        WebRequest copy(*request.getWebRequest());
        ASSERT_TRUE(copy.setUrl(s_standIn->url("/GetUploadUrl").toUtf8().constData()));
        PWG::GetUploadUrlResponseParser parser;
        Outcome outcome;
        std::unique_ptr<WebserviceCall> call(caller.createCall(copy, &parser));
        call->setMetricName(QStringLiteral("PWGGetUploadUrlError"));
        watch(call.get(), &outcome);
        call->call();
        waitForEnd(outcome);
        if (size <= WebserviceCall::MaxParsedBodyBytes) {
            ASSERT_EQ(outcome.completions.size(), 1) << text(storedMetrics());
            ASSERT_NE(parser.getResponse(), nullptr);
            // The token stands after the padding, so finding it shows that the body was read to
            // its end.
            EXPECT_EQ(parser.getResponse()->getToken(), QStringLiteral("PWGUT1"));
        } else {
            EXPECT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::ServiceError});
            // The same metric as for malformed JSON; the log of metrics does not tell the two
            // apart.
            EXPECT_EQ(storedMetrics(),
                      QStringList{QStringLiteral("PWGGetUploadUrlError ServiceError=3")});
        }
    }
}

TEST_F(WebserviceCallTest, UploadWithoutDataOrAddressIsAClientError) {
    WebRequest none;
    Outcome noData;
    std::unique_ptr<WebserviceCall> first(caller.createCall(none));
    watch(first.get(), &noData);
    first->doUpload(s_standIn->url("/storage/x"), QPointer<QIODevice>());
    // Checked without running the event loop: the error is sent from within doUpload(). Code that
    // starts an upload must therefore have connected its signals beforehand.
    EXPECT_EQ(noData.errors, QList<WebserviceErrorType>{PWG::ClientError});

    QBuffer data;
    // An open, empty buffer, so that the address is the one thing wrong in this case and the next.
    data.open(QIODevice::ReadOnly);
    Outcome badAddress;
    std::unique_ptr<WebserviceCall> second(caller.createCall(none));
    watch(second.get(), &badAddress);
    second->doUpload(QStringLiteral("no address at all"), &data);
    EXPECT_EQ(badAddress.errors, QList<WebserviceErrorType>{PWG::ClientError});

    // The document never travels in the clear: a plain address is no upload address.
    s_standIn->control({{"cmd", "clear_records"}});
    Outcome plain;
    std::unique_ptr<WebserviceCall> third(caller.createCall(none));
    watch(third.get(), &plain);
    MessageCapture messages;
    third->doUpload(
        s_standIn->url("/storage/x").replace(QLatin1String("https:"), QLatin1String("http:")),
        &data);
    PwgTest::spinEventLoop(150);
    EXPECT_EQ(plain.errors, QList<WebserviceErrorType>{PWG::ClientError});
    EXPECT_TRUE(messages.contains(QtCriticalMsg, QStringLiteral(" is not valid, aborting upload")));
    EXPECT_TRUE(s_standIn->requests().isEmpty());
}

TEST_F(WebserviceCallTest, AbortDuringUploadIsSilent) {
    QByteArray bytes(256 * 1024, 'x');
    const QString address = uploadAddress(caller, *s_standIn, bytes.size());
    ASSERT_FALSE(address.isEmpty());
    // Queued after the address was fetched and limited to the storage path. The answer is held
    // back for 10 s, so the call cannot complete before it is aborted.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/storage/*"}, {"delay_ms", 10000}}));
    QBuffer data(&bytes);
    data.open(QIODevice::ReadOnly);
    WebRequest none;
    Outcome outcome;
    std::unique_ptr<WebserviceCall> call(caller.createCall(none));
    watch(call.get(), &outcome);
    call->doUpload(address, &data);
    // The first progress signal proves that the transfer is under way; aborting earlier would test
    // a call that has not yet connected.
    ASSERT_TRUE(PwgTest::waitUntil([&] { return !outcome.uploads.isEmpty(); }));
    call->abort();
    PwgTest::spinEventLoop(800);
    EXPECT_EQ(outcome.ends(), 0);
}

// A refused upload is logged with the storage host and path; the signed query is not.
TEST_F(WebserviceCallTest, AFailedUploadLogsNoQuery) {
    QByteArray bytes(64 * 1024, 'q');
    const QString address = uploadAddress(caller, *s_standIn, bytes.size());
    const QUrl url(address);
    // With an empty query the checks for leaked values below would have nothing to look for and
    // could not do their work.
    ASSERT_FALSE(url.query().isEmpty()) << address.toStdString();
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/storage/*"}, {"status", 403}}));
    QBuffer data(&bytes);
    data.open(QIODevice::ReadOnly);
    WebRequest none;
    Outcome outcome;
    // Created after the address was fetched, so the messages of that exchange are not part of the
    // search.
    MessageCapture messages;
    std::unique_ptr<WebserviceCall> call(caller.createCall(none));
    call->setMetricName(QStringLiteral("ZorbUploadError"));
    watch(call.get(), &outcome);
    call->doUpload(address, &data);
    waitForEnd(outcome);
    EXPECT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::NetworkError});
    EXPECT_TRUE(messages.contains(QtCriticalMsg, url.path())) << messages.dump().toStdString();
    for (const QString& part : url.query().split(QLatin1Char('&'))) {
        // Everything after the first equals sign, so "a=b=c" gives "b=c". Each parameter needs a
        // value, because any text contains the empty string and the check below would then fail.
        const QString value = part.section(QLatin1Char('='), 1);
        EXPECT_FALSE(messages.dump().contains(value)) << messages.dump().toStdString();
    }
    EXPECT_FALSE(messages.dump().contains(QLatin1String("sig=")));
}

// The manager's backend deletes its replies when it goes; a call that outlives it must not
// touch its reply afterwards.
TEST_F(WebserviceCallTest, ACallOutlivesItsNetworkManager) {
    QByteArray bytes(128 * 1024, 'm');
    const QString address = uploadAddress(caller, *s_standIn, bytes.size());
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/storage/*"}, {"delay_ms", 5000}}));
    // A manager of its own, so that it can be deleted in the middle of the test while the
    // fixture's manager lives on. The address was fetched through the fixture's caller beforehand.
    auto shortLived = std::make_unique<PWG::NetworkManager>();
    PWG::WebserviceCaller owner(shortLived.get());
    owner.setTlsSettings(s_standIn->tlsSettings());
    QBuffer data(&bytes);
    data.open(QIODevice::ReadOnly);
    WebRequest none;
    Outcome outcome;
    std::unique_ptr<WebserviceCall> call(owner.createCall(none));
    watch(call.get(), &outcome);
    call->doUpload(address, &data);
    ASSERT_TRUE(PwgTest::waitUntil([&] { return !outcome.uploads.isEmpty(); }));
    call->abort();
    // This order is the point of the test: the manager goes first and takes its reply along, then
    // the call's destructor runs without one. Swapping the two lines would leave nothing to test.
    shortLived.reset();
    call.reset();
    PwgTest::spinEventLoop(100);
    EXPECT_EQ(outcome.ends(), 0);
}

TEST_F(WebserviceCallTest, OverrideAddressesMustBeHttps) {
    UserSettings* settings = UserSettings::instance();
    const QString key = QLatin1String(SettingsKeys::PwgGetListOfOwnedDevicesOverrideUrl);
    PWG::GetDevicesRequest request;
    WebRequest* web = request.getWebRequest();
    // A copy of the address, to show that a refused override leaves the request as it was.
    const std::string builtIn = web->getUrl();

    MessageCapture messages;
    // The made-up query value is there to be searched for in the log: the refusal has to be
    // reported without it.
    settings->setString(key, QStringLiteral("http://127.0.0.1:1/GetListOfOwnedDevices?secret=1"));
    EXPECT_FALSE(PWG::WebserviceCaller::applyUrlOverride("test", key, "Overriding with ", web));
    EXPECT_EQ(web->getUrl(), builtIn);
    EXPECT_TRUE(messages.contains(QtCriticalMsg, QStringLiteral("not https")));
    EXPECT_FALSE(messages.dump().contains(QStringLiteral("secret"))) << "no query in the log";

    settings->setString(key, s_standIn->url("/GetListOfOwnedDevices"));
    EXPECT_TRUE(PWG::WebserviceCaller::applyUrlOverride("test", key, "Overriding with ", web));
    EXPECT_EQ(QString::fromUtf8(web->getUrl()), s_standIn->url("/GetListOfOwnedDevices"));
    // The settings object is shared by the whole process, so the override would redirect requests
    // of later tests.
    settings->remove(key);
}

TEST_F(WebserviceCallTest, UpdateDownloadAloneFollowsRedirections) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("PaperwingInstaller.exe"));
    // 70003 bytes with a distinct ending, so that a shortened download cannot pass for the whole
    // file.
    QByteArray installer(70000, 'i');
    installer.append("end");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(installer);
    }
    ASSERT_TRUE(s_standIn->control({{"cmd", "add_installer"}, {"file", path}})["ok"].toBool());
    WebRequest request;
    ASSERT_TRUE(request.setUrl(
        s_standIn->url("/updates/redirect/PaperwingInstaller.exe").toUtf8().constData()));

    Outcome followed;
    std::unique_ptr<WebserviceCall> download(caller.createCall(request));
    download->setTimeout(-1);
    download->setFollowRedirects(true);
    watch(download.get(), &followed);
    download->call();
    waitForEnd(followed);
    EXPECT_EQ(followed.completions.size(), 1);
    // The received bytes must be the file and nothing else; a body sent along with the redirection
    // would show here too.
    EXPECT_EQ(followed.data, installer);

    Outcome kept;
    // The same request with the call's defaults: it must end in an error and must not deliver the
    // file.
    std::unique_ptr<WebserviceCall> plain(caller.createCall(request));
    watch(plain.get(), &kept);
    plain->call();
    waitForEnd(kept);
    EXPECT_EQ(kept.errors, QList<WebserviceErrorType>{PWG::NetworkError});
    EXPECT_NE(kept.data, installer);
}

TEST_F(WebserviceCallTest, TrustComesFromTheEnvironmentOrTheSettings) {
    // The SHA-256 of the built-in key's DER SubjectPublicKeyInfo.
    const QByteArray builtIn = PWG::WebserviceCaller::builtInServiceKeyDigest();
    // Written out as a fixed value, so that an accidental change of the built-in key is noticed.
    // It is fatal because later checks compare with this digest.
    ASSERT_EQ(builtIn.toHex(),
              QByteArray("547f094921e09a59d60a3f47c68f353b7c1b78f954ca87fa947d50bae25eef03"));
    {
        // Created before the environment or the settings are changed, as the baseline: no
        // additional certificates and the built-in key.
        PWG::WebserviceCaller plain(&network);
        EXPECT_TRUE(plain.getTlsSettings().extraCaCertificates.isEmpty());
        EXPECT_EQ(plain.getTlsSettings().pinnedServiceKeyDigest, builtIn);
    }
    qputenv(PWG::WebserviceSettingsKeys::ServicesCaFileEnvironment, s_standIn->caFile().toUtf8());
    qputenv(PWG::WebserviceSettingsKeys::PinnedServiceKeyEnvironment,
            s_standIn->pinnedKeyFile().toUtf8());
    PWG::WebserviceCaller fromEnvironment(&network);
    // Removed as soon as the caller exists and before its settings are read. The checks below thus
    // also show that the environment is evaluated when a caller is created, and the settings part
    // that follows is not influenced by it.
    qunsetenv(PWG::WebserviceSettingsKeys::ServicesCaFileEnvironment);
    qunsetenv(PWG::WebserviceSettingsKeys::PinnedServiceKeyEnvironment);
    EXPECT_EQ(fromEnvironment.getTlsSettings().extraCaCertificates, s_standIn->caCertificates());
    EXPECT_EQ(fromEnvironment.getTlsSettings().pinnedServiceKeyDigest,
              s_standIn->pinnedKeyDigest());

    // The key as a digest or as PEM text in the settings; a value that is no key keeps the
    // built-in one.
    UserSettings* settings = UserSettings::instance();
    const QString key = QLatin1String(PWG::WebserviceSettingsKeys::PinnedServiceKey);
    settings->setString(key, QString::fromLatin1(s_standIn->pinnedKeyDigest().toHex()));
    // A new caller for each value, because an existing one has already made its choice.
    EXPECT_EQ(PWG::WebserviceCaller(&network).getTlsSettings().pinnedServiceKeyDigest,
              s_standIn->pinnedKeyDigest());
    QFile pem(s_standIn->pinnedKeyFile());
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    settings->setString(key, QString::fromLatin1(pem.readAll()));
    EXPECT_EQ(PWG::WebserviceCaller(&network).getTlsSettings().pinnedServiceKeyDigest,
              s_standIn->pinnedKeyDigest());
    // An unusable value must lead back to the built-in key, not to a caller without any pinned
    // key.
    settings->setString(key, QStringLiteral("not a key"));
    EXPECT_EQ(PWG::WebserviceCaller(&network).getTlsSettings().pinnedServiceKeyDigest, builtIn);
    settings->remove(key);
}

// The expired-certificate rule of the product service, against a stand-in in each mode.
struct CertificateCase {
    const char* mode;
    bool tolerant;
    bool completes;
    // Text that must appear as a critical message; an empty string means that no message is
    // checked.
    const char* log;
};

// A stand-in in one certificate mode, and a caller whose signed calls it accepts.
class CertificateModeTest {
protected:
    void startStandIn(const char* mode) {
        ServicesStandIn::Options options;
        options.certMode = QLatin1String(mode);
        ASSERT_TRUE(standIn.start(options)) << standIn.errorString().toStdString();
        caller.setTlsSettings(standIn.tlsSettings());
        caller.setDeviceCredentials(&credentials);
        const QJsonObject device = standIn.registerDevice();
        PWG::SecureStorage storage;
        ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::DeviceToken),
                                     device["token"].toString()));
        ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::SigningKey),
                                     device["private_key"].toString()));
        PWG::MetricEvent::clearMetrics();
    }

    // The owned-device call, with the tolerance or without it.
    std::unique_ptr<WebserviceCall> devicesCall(TarvelDevice::Common::WebResponseParser* parser,
                                                bool tolerant, Outcome* outcome) {
        PWG::GetDevicesRequest request;
        WebRequest copy(*request.getWebRequest());
        EXPECT_TRUE(copy.setUrl(standIn.url("/GetListOfOwnedDevices").toUtf8().constData()));
        std::unique_ptr<WebserviceCall> call(caller.createCall(copy, parser));
        // Set either way, so that the result does not depend on the call's default.
        call->setIgnoreExpiredCertificate(tolerant);
        watch(call.get(), outcome);
        return call;
    }

    ServicesStandIn standIn;
    PWG::NetworkManager network;
    PWG::WebserviceCaller caller{&network};
    PWG::DeviceCredentials credentials{&caller};
};

// The set-up class is not a Google Test fixture itself, which lets it serve both this
// parameterised fixture and a plain one.
class ExpiredCertificateTest : public ::testing::TestWithParam<CertificateCase>,
                               protected CertificateModeTest {};

TEST_P(ExpiredCertificateTest, AnExpiryIsForgivenOnlyWithThePinnedKeyOnAValidLeaf) {
    const CertificateCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startStandIn(c.mode));
    PWG::GetDevicesResponseParser parser;
    Outcome outcome;
    MessageCapture messages;
    std::unique_ptr<WebserviceCall> call = devicesCall(&parser, c.tolerant, &outcome);
    call->call();
    waitForEnd(outcome);
    if (c.completes) {
        EXPECT_EQ(outcome.completions.size(), 1) << messages.dump().toStdString();
        EXPECT_NE(parser.getResponse(), nullptr);
        // A forgiven expiry must leave a trace, and an ordinary call must not: for "valid" both
        // sides are false, for "expired-ca" both are true.
        EXPECT_EQ(storedMetrics().join(' ').contains("IgnoredExpiredCertificateError"),
                  QLatin1String(c.mode).startsWith(QLatin1String("expired-")))
            << text(storedMetrics());
    } else {
        EXPECT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::NetworkError});
        // The TLS connection fails before any HTTP request is written, so the signed request never
        // reaches the server.
        EXPECT_TRUE(standIn.requests().isEmpty());
    }
    if (c.log[0] != '\0') {
        EXPECT_TRUE(messages.contains(QtCriticalMsg, QLatin1String(c.log)))
            << messages.dump().toStdString();
    }
}

// Pairs each kind of expiry with the conditions for forgiving it. For example, "expired-ca"
// completes with the tolerance and fails without it, and with another key it fails in spite of the
// tolerance. An expired leaf fails even when the tolerance is on.
INSTANTIATE_TEST_SUITE_P(
    Modes, ExpiredCertificateTest,
    ::testing::Values(CertificateCase{"valid", false, true, ""},
                      CertificateCase{"expired-ca", true, true, ""},
                      CertificateCase{"expired-ca", false, false, ""},
                      CertificateCase{"expired-ca-other-key", true, false,
                                      "Peer's public key does not match PWG public key!"},
                      CertificateCase{"expired-leaf", true, false,
                                      "Certificate has really expired!"},
                      CertificateCase{"expired-leaf-other-key", true, false,
                                      "Peer's public key does not match PWG public key!"},
                      // The trusted root itself has expired.
                      CertificateCase{"expired-root", true, true, ""},
                      CertificateCase{"expired-root", false, false, ""},
                      CertificateCase{"expired-root-other-key", true, false,
                                      "Peer's public key does not match PWG public key!"}));

// The tolerance is each call's own: once a tolerant call has let the expiry go, a call without
// it to the same host and port (as the to-do fetch and the storage upload are) still fails with
// the TLS error, and a tolerant call still gets through after that.
class ToleranceSequenceTest : public ::testing::Test, protected CertificateModeTest {};

TEST_F(ToleranceSequenceTest, ACallWithoutTheToleranceFailsAfterOneWithIt) {
    ASSERT_NO_FATAL_FAILURE(startStandIn("expired-ca"));
    // All three calls share one network manager, so a kept connection or a remembered exception
    // from the first would let the second through. The third shows that the failure in between
    // leaves nothing behind either.
    for (const bool tolerant : {true, false, true}) {
        PWG::GetDevicesResponseParser parser;
        Outcome outcome;
        MessageCapture messages;
        std::unique_ptr<WebserviceCall> call = devicesCall(&parser, tolerant, &outcome);
        call->call();
        waitForEnd(outcome);
        if (tolerant) {
            EXPECT_EQ(outcome.completions.size(), 1) << messages.dump().toStdString();
        } else {
            EXPECT_EQ(outcome.errors, QList<WebserviceErrorType>{PWG::NetworkError})
                << messages.dump().toStdString();
            EXPECT_TRUE(
                messages.contains(QtWarningMsg, QStringLiteral("SSL errors while calling")));
            // The strict call must not even begin to forgive the error, so no message about
            // ignoring it may appear.
            EXPECT_FALSE(messages.contains(QtWarningMsg, QStringLiteral("Ignoring")));
        }
    }
    // Three calls but two records: the strict one in the middle failed before its request was
    // sent.
    EXPECT_EQ(standIn.requests(QStringLiteral("/GetListOfOwnedDevices")).size(), 2);
}

} // namespace
