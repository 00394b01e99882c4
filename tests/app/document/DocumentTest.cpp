#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include "app/services/AppGlobals.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/Document.h"
#include "app/services/MetricEvent.h"
#include "app/services/NetworkManager.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCaller.h"
#include "platform/base/PrintJobFile.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the global namespace
// beside QString; inside the anonymous namespace below it would not be found for that type.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using PWG::Document;
using PwgTest::MessageCapture;
using PwgTest::ServicesStandIn;
using PwgTest::storedMetrics;

// A namespace-scope initialiser runs before main, so the sandbox is in place before a test or
// fixture touches settings or storage. The comma expression drops the call's result and yields
// true merely to give the constant a value.
[[maybe_unused]] const bool s_sandbox = (PwgTest::installProgramSandbox("test_app_document"), true);

const char kDevice[] = "PWRD0000000000000001"; // takes everything

// The texts are compared word for word with what documentSendError carries, so a changed wording
// in the program has to be changed here too.
const QString kNetwork = QStringLiteral("Network error occurred.");
const QString kAuthentication = QStringLiteral("An authentication failure occurred.");
const QString kTimeout = QStringLiteral("Time out while waiting for the service response.");
const QString kInternal = QStringLiteral("An internal error occurred.");
const QString kService = QStringLiteral("Service returned error.");

// Gives std::string because failure messages are streamed with <<; the separator keeps
// neighbouring events apart.
std::string text(const QStringList& list) {
    return list.join(QLatin1String(" | ")).toStdString();
}

// What a document reported, in order: "progress s p", "error s text", "sent".
struct Recorder {
    QStringList events;
    // The lambdas keep this recorder's address and the connections last as long as the document,
    // so the recorder must stay at the same address and outlive the document or its last signal.
    void attach(Document* document) {
        QObject::connect(document, &Document::documentSent,
                         [this] { events << QStringLiteral("sent"); });
        QObject::connect(document, &Document::documentSendError,
                         [this](Document::DocumentStatus status, const QString& error) {
                             // The status is written as its number, so a failure while uploading
                             // reads "error 3 Network error occurred.".
                             events << QStringLiteral("error %1 %2").arg(int(status)).arg(error);
                         });
        QObject::connect(document, &Document::documentSendProgress,
                         [this](Document::DocumentStatus status, qint64 progress, qint64 total) {
                             // Progress is reported as a percentage over the whole send, not in
                             // bytes, so the total stays 100 whatever the size of the file.
                             EXPECT_EQ(total, 100);
                             events
                                 << QStringLiteral("progress %1 %2").arg(int(status)).arg(progress);
                         });
    }
    // Either outcome ends a send. The filter matches a substring, which is enough because progress
    // events do not contain "error ".
    bool ended() const {
        return events.contains(QStringLiteral("sent")) ||
               !events.filter(QStringLiteral("error ")).isEmpty();
    }
    // With no events it gives an empty string, so a comparison fails with a readable message
    // instead of reading past an empty list.
    QString last() const { return events.isEmpty() ? QString() : events.last(); }
};

class DocumentTest : public PwgTest::StandInTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resetStandIn());
        // Five minutes is far longer than a test waits, so an address runs out only where a test
        // shortens this value.
        s_standIn->control({{"cmd", "set"}, {"upload_expiry_ms", 300000}});
        PWG::MetricEvent::clearMetrics();
        // With this launcher a sent file is kept on disk; the deletion test switches to the
        // printer launcher for the cases that need it.
        AppGlobals::setLauncher(LauncherDragNDrop);
        s_standIn->applyOverrideUrls();
        caller.setTlsSettings(s_standIn->tlsSettings());
        // The credentials take the caller in their constructor, so the link back to them can be
        // made only once both exist.
        caller.setDeviceCredentials(&credentials);
        const QJsonObject device = s_standIn->registerDevice();
        ASSERT_TRUE(device.value("ok").toBool());
        // The token and the private key come out of the registration answer, so the device has to
        // be registered before they can be stored.
        PWG::SecureStorage storage;
        ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::DeviceToken),
                                     device["token"].toString()));
        ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::SigningKey),
                                     device["private_key"].toString()));
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override {
        // The document goes while the recorder is still alive. Members are destroyed in reverse
        // order of declaration, so without this the recorder would go first and a late signal
        // would write into a dead object.
        document.reset();
        // Let late answers of this test arrive here rather than in the next.
        PwgTest::spinEventLoop(50);
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result. WriteOnly truncates,
    // so cases that reuse a name start from fresh content, and the file is closed and flushed by
    // the time the caller has the path.
    QString writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Gives the same bytes on each run. The i / 7 term breaks the 256-byte period that i * 131
    // alone would have: byte 0 is 0, but byte 256 is (33536 + 36) & 0xff = 36. A lost or swapped
    // block therefore shows in the checksum.
    static QByteArray content(int size) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i) {
            bytes[i] = char((i * 131 + i / 7) & 0xff);
        }
        return bytes;
    }

    // Replaces the previous document, so its state does not carry over to the next case. The
    // fixture keeps ownership; the returned pointer is valid until the next call or TearDown.
    // Settings that a test wants to differ, such as the time-out or input format, must be set
    // after this call.
    Document* makeDocument(const QString& path,
                           const QStringList& devices = {QLatin1String(kDevice)}) {
        document = std::make_unique<Document>();
        document->setFilePath(path);
        // The colon and the slash are there on purpose: the document turns both into underscores,
        // which the end-to-end test checks locally and in the delivery.
        document->setTitle(QStringLiteral("A title: part/one"));
        document->setAuthor(QStringLiteral("Ann Author"));
        document->setInputFormat(QStringLiteral("pdf"));
        document->setOutputFormat(1);
        document->setDeliveryMechanism(QStringLiteral("WIFI"));
        document->setTargetDevices(devices);
        // The stand-in answers at once unless told otherwise: a hanging call ends soon.
        document->setCallTimeout(5000);
        // Assigned in place after the old document is gone, so the address that attach() hands to
        // the new connections is that of the fixture's member.
        recorder = Recorder();
        recorder.attach(document.get());
        return document.get();
    }

    // Sends (or resumes) and waits for the end, then a little longer so a further signal would
    // show.
    void send() {
        // Without this a resumed send would find the error of the previous one, and the wait below
        // would end at once.
        recorder.events.clear();
        document->sendDocument(QPointer<PWG::WebserviceCaller>(&caller));
        // Ten seconds leaves room for the 5000 ms call time-out to expire and be reported. A
        // failed wait is recorded and the test goes on, so its later checks still print the
        // events.
        EXPECT_TRUE(PwgTest::waitUntil([this] { return recorder.ended(); }, 10000))
            << text(recorder.events);
        PwgTest::spinEventLoop(150);
    }

    // Counts since the last clear_records, not since the last send; a test that sends twice
    // without clearing sees the sum of both.
    static int count(const char* path) {
        return int(s_standIn->requests(QLatin1String(path)).size());
    }
    static QJsonArray deliveries() {
        return s_standIn->control({{"cmd", "deliveries"}})["deliveries"].toArray();
    }

    QTemporaryDir folder;
    // The order matters: the caller is built on the network manager and the credentials on the
    // caller, and destruction runs the other way round.
    PWG::NetworkManager network;
    PWG::WebserviceCaller caller{&network};
    PWG::DeviceCredentials credentials{&caller};
    std::unique_ptr<Document> document;
    Recorder recorder;
};

int storageRequests(ServicesStandIn* standIn) {
    int n = 0;
    for (const QJsonValue& record : standIn->requests()) {
        n += record["path"].toString().startsWith(QLatin1String("/storage/")) ? 1 : 0;
    }
    return n;
}

TEST_F(DocumentTest, SendsEndToEndWithTheChecksumOfTheFile) {
    // 307217 bytes: large enough to go out in several pieces, and the odd 17 keeps the size off a
    // round block boundary.
    const QByteArray bytes = content(300 * 1024 + 17);
    makeDocument(writeFile(folder.filePath(QStringLiteral("report.pdf")), bytes));
    EXPECT_EQ(document->getTitle(), QStringLiteral("A title_ part_one"));
    EXPECT_EQ(document->getFileSize(), bytes.size());
    send();
    ASSERT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
    EXPECT_EQ(document->getStatus(), Document::DocumentSent);

    // The steps in order; progress only grows.
    const QStringList progress = recorder.events.filter(QStringLiteral("progress"));
    // Three step entries plus at least one report from the delivery step; how many upload reports
    // come in between depends on timing, so the exact number is left open.
    ASSERT_GE(progress.size(), 4) << text(recorder.events);
    // The first number is the state and the second the percentage: each of the first three steps
    // announces itself with a fixed share, leaving 20 to 100 for the upload.
    EXPECT_EQ(progress.mid(0, 3), QStringList({"progress 1 0", "progress 2 10", "progress 3 20"}));
    EXPECT_EQ(progress.last(), QStringLiteral("progress 4 100"));
    // Starts below 0 so that the first report, 0, passes. Equal values may follow each other; only
    // a step back fails.
    qint64 previous = -1;
    for (const QString& event : progress) {
        // Section 2 is the third field, so "progress 3 20" gives 20.
        const qint64 value = event.section(QLatin1Char(' '), 2).toLongLong();
        EXPECT_GE(value, previous) << text(progress);
        previous = value;
    }

    const QJsonArray delivered = deliveries();
    ASSERT_EQ(delivered.size(), 1);
    const QJsonObject record = delivered.first().toObject();
    const quint32 crc =
        crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    // JSON numbers are doubles, which hold every 32-bit value exactly, whereas toInt() would fall
    // back to 0 for a checksum above 2147483647.
    EXPECT_EQ(quint32(record["crc32"].toDouble()), crc);
    EXPECT_EQ(record["size"].toInt(), bytes.size());
    EXPECT_EQ(record["device"].toString(), QLatin1String(kDevice));
    EXPECT_EQ(record["title"].toString(), QStringLiteral("A title_ part_one"));
    EXPECT_EQ(record["author"].toString(), QStringLiteral("Ann Author"));
    EXPECT_EQ(record["outputFormat"].toString(), QStringLiteral("PDF"));
    EXPECT_EQ(record["deliveryMechanism"].toString(), QStringLiteral("WIFI"));
    EXPECT_TRUE(storedMetrics().contains(
        QStringLiteral("DocumentSendSuccess DocumentSize=%1").arg(bytes.size())))
        << text(storedMetrics());

    // A sent document is not sent again.
    MessageCapture messages;
    // There is no end signal to wait for in this part, so the event loop runs for a fixed time and
    // the absence of events, requests and deliveries is the result.
    recorder.events.clear();
    document->sendDocument(QPointer<PWG::WebserviceCaller>(&caller));
    PwgTest::spinEventLoop(300);
    EXPECT_TRUE(recorder.events.isEmpty()) << text(recorder.events);
    EXPECT_TRUE(messages.contains(QtWarningMsg, QStringLiteral("Document was already sent!")));
    EXPECT_EQ(count("/GetUploadUrl"), 1);
    EXPECT_EQ(deliveries().size(), 1);
}

TEST_F(DocumentTest, EveryStepFailsWithItsTextAndResumesFromItsState) {
    // The state is both the number in the error event and the status the document keeps, and that
    // status decides which requests the resumed send makes.
    struct Case {
        const char* what;
        QJsonObject fault;
        int state;
        QString text;
        // Requests of the resumed send: upload addresses, uploads, deliveries.
        int addresses, uploads, delivered;
    };
    // The HTTP status is 200, but the body carries a status code where an address is expected, so
    // the failure counts as the service's and not the network's.
    const QJsonObject statusAnswer{{"endpoint", "/GetUploadUrl"},
                                   {"status", 200},
                                   {"content_type", "application/json"},
                                   {"body", "{\"statusCode\":7}"}};
    // The last three numbers follow from the state: a document stopped at 2 repeats all three
    // requests (1, 1, 1), one stopped at 3 keeps its address (0, 1, 1), and one stopped at 4 keeps
    // its upload as well (0, 0, 1).
    const Case cases[] = {
        {"address refused",
         {{"endpoint", "/GetUploadUrl"}, {"auth_failure", true}},
         2,
         kAuthentication,
         1,
         1,
         1},
        {"address dropped",
         {{"endpoint", "/GetUploadUrl"}, {"drop", true}, {"times", -1}},
         2,
         kNetwork,
         1,
         1,
         1},
        {"address answer not JSON",
         {{"endpoint", "/GetUploadUrl"}, {"malformed", true}},
         2,
         kService,
         1,
         1,
         1},
        {"address answer with a status", statusAnswer, 2, kService, 1, 1, 1},
        {"upload refused", {{"endpoint", "/storage/*"}, {"status", 500}}, 3, kNetwork, 0, 1, 1},
        {"upload dropped",
         {{"endpoint", "/storage/*"}, {"drop", true}, {"times", -1}},
         3,
         kNetwork,
         0,
         1,
         1},
        // A failing status under the signed call's handler is a network error.
        {"delivery refused", {{"endpoint", "/Paperwing"}, {"status", 400}}, 4, kNetwork, 0, 0, 1},
        {"delivery answer with a status",
         {{"endpoint", "/Paperwing"},
          {"status", 200},
          {"content_type", "application/json"},
          {"body", "{\"statusCode\":3}"}},
         4,
         kService,
         0,
         0,
         1},
        {"delivery not authenticated",
         {{"endpoint", "/Paperwing"}, {"auth_failure", true}},
         4,
         kAuthentication,
         0,
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_standIn->control({{"cmd", "clear_faults"}});
        s_standIn->control({{"cmd", "clear_records"}});
        ASSERT_TRUE(s_standIn->fault(c.fault));
        makeDocument(writeFile(folder.filePath(QStringLiteral("doc.pdf")), content(4096)));
        send();
        EXPECT_EQ(recorder.last(), QStringLiteral("error %1 %2").arg(c.state).arg(c.text))
            << text(recorder.events);
        EXPECT_EQ(int(document->getStatus()), c.state);
        // No progress after the error, and no upload without an address.
        EXPECT_EQ(recorder.events.filter(QStringLiteral("error")).size(), 1)
            << text(recorder.events);
        // A failure at state 2 leaves no address to upload to, so neither a storage request nor
        // the announcement of the upload step may appear.
        if (c.state == 2) {
            EXPECT_EQ(storageRequests(s_standIn), 0);
            EXPECT_FALSE(recorder.events.contains(QStringLiteral("progress 3 20")))
                << text(recorder.events);
        }
        EXPECT_TRUE(deliveries().isEmpty());

        // The fault is lifted but the document is kept, so the next send starts from the failed
        // state. Clearing the records makes the counts below those of the resumed send alone.
        s_standIn->control({{"cmd", "clear_faults"}});
        s_standIn->control({{"cmd", "clear_records"}});
        send();
        EXPECT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
        EXPECT_EQ(count("/GetUploadUrl"), c.addresses);
        EXPECT_EQ(storageRequests(s_standIn), c.uploads);
        EXPECT_EQ(count("/Paperwing"), c.delivered);
        EXPECT_EQ(deliveries().size(), 1);
    }
}

// An address that has expired (the upload timed out with it) or that storage refused is not
// tried again: the next send asks once for a new one and goes on from there. One that is still
// valid is kept.
TEST_F(DocumentTest, AnExpiredOrRefusedUploadAddressIsRenewedOnTheNextSend) {
    // The address lasts 1500 ms while storage answers after 3000 ms, so the upload must give up in
    // between. The 5000 ms call time-out would be too late: by then the delayed 500 would have
    // arrived and been reported as a network error.
    s_standIn->control({{"cmd", "set"}, {"upload_expiry_ms", 1500}});
    ASSERT_TRUE(s_standIn->fault(
        {{"endpoint", "/storage/*"}, {"delay_ms", 3000}, {"process", false}, {"status", 500}}));
    makeDocument(writeFile(folder.filePath(QStringLiteral("slow.pdf")), content(2048)));
    send();
    EXPECT_EQ(recorder.last(), QStringLiteral("error 3 ") + kTimeout) << text(recorder.events);
    // Let the slow answer arrive; it is discarded.
    ASSERT_TRUE(PwgTest::waitUntil([] { return storageRequests(s_standIn) == 1; }, 8000));
    PwgTest::spinEventLoop(200);
    // The document has already reported its time-out, so the late answer must not produce a second
    // error.
    EXPECT_EQ(recorder.events.filter(QStringLiteral("error")).size(), 1) << text(recorder.events);

    // Started after the first send, so the expiry message can only come from the second.
    MessageCapture messages;
    send();
    EXPECT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
    // Records were not cleared in between, so this is one address for each send.
    EXPECT_EQ(count("/GetUploadUrl"), 2);
    EXPECT_EQ(storageRequests(s_standIn), 2);
    EXPECT_TRUE(messages.contains(QtDebugMsg, QStringLiteral("The upload address has expired")));

    // Refused while still valid by the clock: the same.
    s_standIn->control({{"cmd", "clear_records"}});
    // Back to five minutes, so that the clock cannot be the reason for the renewal that follows.
    s_standIn->control({{"cmd", "set"}, {"upload_expiry_ms", 300000}});
    // The status matters: after a 500 the earlier table expects the address to be kept, while a
    // 403 means that storage no longer accepts it and a new one is needed.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/storage/*"}, {"status", 403}}));
    makeDocument(writeFile(folder.filePath(QStringLiteral("refused.pdf")), content(4096)));
    send();
    EXPECT_EQ(recorder.last(), QStringLiteral("error 3 ") + kNetwork) << text(recorder.events);
    send();
    EXPECT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
    EXPECT_EQ(count("/GetUploadUrl"), 2) << "one new address for the second send";
    EXPECT_EQ(storageRequests(s_standIn), 2);

    // A new address that storage refuses too is asked for once per send, not again and again.
    s_standIn->control({{"cmd", "clear_records"}});
    // Two refusals cover both sends. The first uses up its own address; the second fetches one
    // replacement, is refused again and ends with an error. That makes two addresses and two
    // uploads, where a retry loop would show more.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/storage/*"}, {"status", 403}, {"times", 2}}));
    makeDocument(writeFile(folder.filePath(QStringLiteral("twice.pdf")), content(1024)));
    send();
    send();
    EXPECT_EQ(recorder.last(), QStringLiteral("error 3 ") + kNetwork) << text(recorder.events);
    EXPECT_EQ(count("/GetUploadUrl"), 2);
    EXPECT_EQ(storageRequests(s_standIn), 2);
}

// The calls' time-out is the document's setting: a delivery answered late times out.
TEST_F(DocumentTest, TheCallTimeOutIsASetting) {
    // The answer takes 2000 ms, which the 5000 ms set in makeDocument would allow; only the 500 ms
    // set below makes the call time out. It has to be set after makeDocument, which would
    // overwrite it.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/Paperwing"}, {"delay_ms", 2000}}));
    makeDocument(writeFile(folder.filePath(QStringLiteral("late.pdf")), content(1024)));
    document->setCallTimeout(500);
    send();
    EXPECT_EQ(recorder.last(), QStringLiteral("error 4 ") + kTimeout) << text(recorder.events);
}

TEST_F(DocumentTest, LocalFailuresComeBeforeAnyRequest) {
    // An archive value of 0 with an empty device list leaves the delivery without a destination.
    struct Case {
        const char* what;
        QString path;
        bool withCaller;
        int archive;
        QStringList devices;
        int state;
    };
    const QString good = writeFile(folder.filePath(QStringLiteral("good.pdf")), content(100));
    // The state tells how far the send came: a missing caller or unreadable path stops it at 1 and
    // an empty file at 2, both before a request goes out. A missing destination is noticed only at
    // 4, when the address has been fetched and the file uploaded.
    const Case cases[] = {
        {"no caller", good, false, 0, {QLatin1String(kDevice)}, 1},
        {"missing file",
         folder.filePath(QStringLiteral("missing.pdf")),
         true,
         0,
         {QLatin1String(kDevice)},
         1},
        {"folder", folder.path(), true, 0, {QLatin1String(kDevice)}, 1},
        {"empty file",
         writeFile(folder.filePath(QStringLiteral("empty.pdf")), QByteArray()),
         true,
         0,
         {QLatin1String(kDevice)},
         2},
        {"no device and no archive", good, true, 0, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_standIn->control({{"cmd", "clear_records"}});
        makeDocument(c.path, c.devices);
        document->setArchive(c.archive);
        recorder.events.clear();
        // Calls the document directly, because send() would pass the fixture's caller and one case
        // needs a null one.
        document->sendDocument(c.withCaller ? QPointer<PWG::WebserviceCaller>(&caller)
                                            : QPointer<PWG::WebserviceCaller>());
        ASSERT_TRUE(PwgTest::waitUntil([this] { return recorder.ended(); }));
        EXPECT_EQ(recorder.last(), QStringLiteral("error %1 %2").arg(c.state).arg(kInternal))
            << text(recorder.events);
        EXPECT_EQ(count("/Paperwing"), 0);
        // At state 4 the address and upload requests have been made, so only the delivery may be
        // required to be missing.
        if (c.state < 4) {
            EXPECT_TRUE(s_standIn->requests().isEmpty());
        }
    }
    // Archive only, with no device, is a delivery.
    s_standIn->control({{"cmd", "clear_records"}});
    // The empty braces are an explicit empty device list, not the default argument with the one
    // device.
    makeDocument(good, {});
    document->setArchive(1);
    send();
    EXPECT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
    ASSERT_EQ(deliveries().size(), 1);
    EXPECT_TRUE(deliveries().first()["archive"].toBool());
}

TEST_F(DocumentTest, AbortAndDeletionDuringTheUpload) {
    const QByteArray bytes = content(64 * 1024);
    for (const bool deleteIt : {false, true}) {
        SCOPED_TRACE(deleteIt ? "deleted" : "aborted");
        s_standIn->control({{"cmd", "clear_records"}});
        ASSERT_TRUE(s_standIn->fault({{"endpoint", "/storage/*"}, {"delay_ms", 1500}}));
        makeDocument(writeFile(folder.filePath(QStringLiteral("abort.pdf")), bytes));
        // Not send(), which would wait for the end, while the upload has to be interrupted
        // halfway.
        document->sendDocument(QPointer<PWG::WebserviceCaller>(&caller));
        // The whole body is written before the call goes, so the stand-in
        // reads the request and answers it late however slow the machine.
        ASSERT_TRUE(PwgTest::waitUntil(
            [this] { return recorder.events.contains(QStringLiteral("progress 3 100")); }));
        MessageCapture messages;
        if (deleteIt) {
            document.reset();
        } else {
            document->abortSendDocument();
            EXPECT_TRUE(messages.contains(
                QtWarningMsg, QStringLiteral(" User cancelled operation at state -  3")))
                << messages.dump().toStdString();
        }
        // Taken after the abort or deletion. The request is then answered late, and an unchanged
        // number of events shows that the answer caused no signal.
        const int before = int(recorder.events.size());
        ASSERT_TRUE(PwgTest::waitUntil([] { return storageRequests(s_standIn) == 1; }, 8000));
        PwgTest::spinEventLoop(300);
        EXPECT_EQ(recorder.events.size(), before) << text(recorder.events);
        if (!deleteIt) {
            // An abort leaves the state where it was, which is what lets the later send go on from
            // the upload.
            EXPECT_EQ(document->getStatus(), Document::DocumentUploading);
            // The second abort finds no call in progress; it logs that and changes nothing.
            document->abortSendDocument();
            EXPECT_TRUE(messages.contains(QtWarningMsg,
                                          QStringLiteral(" Abort called on inactive web request")));
            // Resumed, it uploads again to the same address and is delivered.
            send();
            EXPECT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
            // Counts both sends: the address obtained before the abort is used again.
            EXPECT_EQ(count("/GetUploadUrl"), 1);
        }
    }
}

// The delivery names the bytes that were uploaded: a file that grows while its upload waits for
// the storage's answer is delivered with the checksum of what was sent, and a send that uploads
// again sums the bytes of the file as it is then.
TEST_F(DocumentTest, TheDeliveryNamesTheBytesThatWereUploaded) {
    const QByteArray first = content(5000);
    const QByteArray appended(800, 'z');
    const QString path = writeFile(folder.filePath(QStringLiteral("growing.txt")), first);
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/storage/*"}, {"delay_ms", 1500}}));
    makeDocument(path);
    document->setInputFormat(QStringLiteral("txt"));
    recorder.events.clear();
    document->sendDocument(QPointer<PWG::WebserviceCaller>(&caller));
    // At 100 the whole body has been handed over while the answer is still 1500 ms away, so bytes
    // added now cannot be part of this upload.
    ASSERT_TRUE(PwgTest::waitUntil(
        [this] { return recorder.events.contains(QStringLiteral("progress 3 100")); }));
    {
        // The block closes the file, so the added bytes are on disk before the send goes on.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(appended), appended.size());
    }
    // Waits without send(), which would clear the events and start the document a second time.
    ASSERT_TRUE(PwgTest::waitUntil([this] { return recorder.ended(); }, 10000))
        << text(recorder.events);
    ASSERT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
    const auto crcOf = [](const QByteArray& bytes) {
        return quint32(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
    };
    QJsonArray delivered = deliveries();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(quint32(delivered.last()["crc32"].toDouble()), crcOf(first));
    // 5000, although the file on disk has 5800 bytes by now.
    EXPECT_EQ(delivered.last()["size"].toInt(), first.size());

    // Sent again from the start: the new upload is the grown file, and so is its checksum.
    makeDocument(path);
    document->setInputFormat(QStringLiteral("txt"));
    send();
    ASSERT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
    delivered = deliveries();
    // The records still hold the first delivery, so the new one is the last of two.
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(quint32(delivered.last()["crc32"].toDouble()), crcOf(first + appended));
}

// The texts a step logs when it is entered in a state it does not expect, and when a send
// resumes at the upload address.
TEST_F(DocumentTest, StepsLogTheirStateTexts) {
    // The texts are matched exactly as logged, including the double space and the differing space
    // before the colon; the 0 is the state of a new document.
    const struct {
        const char* slot;
        QString text;
    } cases[] = {
        {"parseGetUploadUrlResponseComplete", QStringLiteral("Invalid state transition :  0")},
        {"onUploadSuccess", QStringLiteral("Invalid state transition :  0")},
        {"parsePaperwingResponseComplete", QStringLiteral("Invalid state transition:  0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        makeDocument(folder.filePath(QStringLiteral("never.pdf")));
        MessageCapture messages;
        // The slots are found by name at run time, so the assertion catches a renamed slot or
        // changed argument that the compiler would not. Document and test share a thread, so the
        // call is direct and its warning is there on return.
        ASSERT_TRUE(QMetaObject::invokeMethod(document.get(), c.slot, Q_ARG(int, -1)));
        EXPECT_TRUE(messages.contains(QtWarningMsg, c.text)) << messages.dump().toStdString();
        EXPECT_EQ(document->getStatus(), Document::DocumentNew);
    }

    // Leaves the document at the address step with no address, the state from which the second
    // send below has to resume.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetUploadUrl"}, {"drop", true}, {"times", -1}}));
    makeDocument(writeFile(folder.filePath(QStringLiteral("doc.pdf")), content(1024)));
    send();
    ASSERT_EQ(document->getStatus(), Document::DocumentGettingUploadUrl);
    s_standIn->control({{"cmd", "clear_faults"}});
    MessageCapture messages;
    send();
    EXPECT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
    EXPECT_TRUE(messages.contains(QtDebugMsg,
                                  QStringLiteral("Last state was GetUploadURL API, resuming..")));
    EXPECT_TRUE(
        messages.contains(QtDebugMsg, QStringLiteral("Last state was Get upload url, resuming..")))
        << messages.dump().toStdString();
}

TEST_F(DocumentTest, OnlyThePortMonitorsJobFilesAreDeletedAfterSending) {
    // The temporary folder the port monitor writes to follows TMPDIR.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const QString temp = folder.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("/inner")));
    qputenv("TMPDIR", QFile::encodeName(temp));
    struct Case {
        const char* what;
        QString path;
        LauncherType launcher;
        bool deleted;
    };
    // A file is deleted when three things hold together: the printer launcher, a place directly in
    // the temporary folder, and a name of pwg, eight upper-case hex digits and .tmp.psz. The
    // failing cases break one of them at a time.
    const Case cases[] = {
        {"print job", temp + QStringLiteral("/pwg1A2B3C4D.tmp.psz"), LauncherPrinter, true},
        {"same name, dropped", temp + QStringLiteral("/pwg00000001.tmp.psz"), LauncherDragNDrop,
         false},
        {"look-alike outside the folder", temp + QStringLiteral("/inner/pwg1A2B3C4D.tmp.psz"),
         LauncherPrinter, false},
        {"look-alike beside it", folder.filePath(QStringLiteral("pwg1A2B3C4D.tmp.psz")),
         LauncherPrinter, false},
        {"other name in the folder", temp + QStringLiteral("/notes.psz"), LauncherPrinter, false},
        // Names the monitor never gives: fewer or more digits, lower case.
        {"short number", temp + QStringLiteral("/pwgA.tmp.psz"), LauncherPrinter, false},
        {"long number", temp + QStringLiteral("/pwg0123456789ABCDEF.tmp.psz"), LauncherPrinter,
         false},
        {"lower case", temp + QStringLiteral("/pwg1a2b3c4d.tmp.psz"), LauncherPrinter, false},
    };
    // Every name the monitor gives is one the program deletes.
    for (const uint32_t unique : {0u, 0x1A2B3C4Du, 0xFFFFFFFFu}) {
        const QString name = QString::fromStdString(pwg::platform::printJobFileName(unique));
        EXPECT_TRUE(Document::isPortMonitorJobFile(temp + QLatin1Char('/') + name))
            << name.toStdString();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share a file size, so without this a metric from the previous case would
        // satisfy the check below.
        PWG::MetricEvent::clearMetrics();
        AppGlobals::setLauncher(c.launcher);
        const QByteArray bytes = content(5000);
        makeDocument(writeFile(c.path, bytes));
        document->setInputFormat(QStringLiteral("gzipps"));
        send();
        EXPECT_EQ(recorder.last(), QStringLiteral("sent")) << text(recorder.events);
        EXPECT_EQ(QFile::exists(c.path), !c.deleted);
        EXPECT_TRUE(
            storedMetrics().contains(QStringLiteral("DocumentSendSuccess DocumentSize=5000")))
            << text(storedMetrics());
    }
    EXPECT_FALSE(Document::isPortMonitorJobFile(temp + QStringLiteral("/pwg.tmp.psz")));
    EXPECT_FALSE(Document::isPortMonitorJobFile(temp + QStringLiteral("/pwgXYZ.tmp.psz")));
    // The path is resolved before it is compared: inner/.. leads back to the temporary folder, so
    // this counts as lying directly in it.
    EXPECT_TRUE(
        Document::isPortMonitorJobFile(temp + QStringLiteral("/inner/../pwgABCDEF01.tmp.psz")));
    // The variable belongs to the whole process and the folder vanishes with the fixture. From the
    // point where it is set up to here no ASSERT is used, since one would return early and skip
    // this step.
    if (savedTmp.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", savedTmp);
    }
}

TEST(DocumentProgress, UploadShareOfTheProgress) {
    struct Case {
        qint64 sent, total, progress;
    };
    // The upload fills 20 to 100: 20 + 80 * sent / total, cut to a whole number. 50 of 100 gives
    // 60, and 1 of 3 gives 20 + 26 = 46. A total of 0 or less counts as no progress (20), 200 of
    // 100 stops at 100, and a negative count at 20.
    const Case cases[] = {{0, 100, 20}, {50, 100, 60}, {100, 100, 100}, {1, 3, 46},
                          {5, 0, 20},   {5, -1, 20},   {200, 100, 100}, {-5, 100, 20}};
    for (const Case& c : cases) {
        // A new document for each case, because one that has reported 100 would not go back to 46.
        Document document;
        // -1 is not a possible result, so it would show that no signal came.
        qint64 reported = -1;
        const auto connection =
            QObject::connect(&document, &Document::documentSendProgress,
                             [&reported](Document::DocumentStatus, qint64 progress, qint64) {
                                 reported = progress;
                             });
        ASSERT_TRUE(QMetaObject::invokeMethod(&document, "onUploadProgress", Q_ARG(qint64, c.sent),
                                              Q_ARG(qint64, c.total)));
        EXPECT_EQ(reported, c.progress) << c.sent << "/" << c.total;
        // The lambda refers to a local that is destroyed before the document, so the connection is
        // cut while both still exist.
        QObject::disconnect(connection);
    }
    // Later reports, with or without a total, never move the bar back.
    Document document;
    QList<qint64> reported;
    QObject::connect(
        &document, &Document::documentSendProgress,
        [&reported](Document::DocumentStatus, qint64 progress, qint64) { reported << progress; });
    // 50 of 100 gives 60. The next two would give 20 and 44 and are held at 60, and the last gives
    // 100. Each call still emits a signal, hence four values with 60 repeated.
    for (const auto& [sent, total] :
         {std::pair<qint64, qint64>{50, 100}, {0, 0}, {30, 100}, {100, 100}}) {
        QMetaObject::invokeMethod(&document, "onUploadProgress", Q_ARG(qint64, sent),
                                  Q_ARG(qint64, total));
    }
    EXPECT_EQ(reported, QList<qint64>({60, 60, 60, 100}));
}

TEST(DocumentProgress, LateResponseWithoutACallIsDiscarded) {
    Document document;
    MessageCapture messages;
    bool signalled = false;
    QObject::connect(&document, &Document::documentSendError, [&signalled] { signalled = true; });
    // 12 belongs to no call of this document, so the response is dropped before the state is
    // looked at. With -1 the same slot gets as far as the state check, as the test of the state
    // texts shows.
    ASSERT_TRUE(
        QMetaObject::invokeMethod(&document, "parseGetUploadUrlResponseComplete", Q_ARG(int, 12)));
    EXPECT_TRUE(messages.contains(
        QtWarningMsg,
        QStringLiteral("Response received for a possibly cancelled web request, discarding it")));
    // A discarded response must not look like a failed send, so there is no error signal and the
    // document stays new.
    EXPECT_FALSE(signalled);
    EXPECT_EQ(document.getStatus(), Document::DocumentNew);
}

} // namespace
