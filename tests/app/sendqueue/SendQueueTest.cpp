#include <memory>
#include <vector>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/AppGlobals.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/Document.h"
#include "app/services/NetworkManager.h"
#include "app/services/SecureStorage.h"
#include "app/services/SendQueue.h"
#include "app/services/WebserviceCaller.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

using PWG::Document;
using PWG::SendQueue;
using PwgTest::MessageCapture;

[[maybe_unused]] const bool s_sandbox =
    (PwgTest::installProgramSandbox("test_app_sendqueue"), true);

const char kDevice[] = "PWRD0000000000000001"; // takes everything

std::string text(const QStringList& list) {
    return list.join(QLatin1String(" | ")).toStdString();
}

// The send queue driven as a window drives it, with no window: real documents sent to the
// stand-in, a check that refuses empty files, and a preparation that gives each its device.
class SendQueueTest : public PwgTest::StandInTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resetStandIn());
        s_standIn->control({{"cmd", "set"}, {"upload_expiry_ms", 300000}});
        AppGlobals::setLauncher(LauncherDragNDrop);
        s_standIn->applyOverrideUrls();
        caller.setTlsSettings(s_standIn->tlsSettings());
        caller.setDeviceCredentials(&credentials);
        const QJsonObject device = s_standIn->registerDevice();
        ASSERT_TRUE(device.value("ok").toBool());
        PWG::SecureStorage storage;
        ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::DeviceToken),
                                     device["token"].toString()));
        ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::SigningKey),
                                     device["private_key"].toString()));
        ASSERT_TRUE(folder.isValid());

        queue.setDocumentCheck([this](Document* document) {
            const bool accepted = document->getFileSize() > 0;
            if (!accepted) {
                events << QStringLiteral("refused ") + document->getTitle();
            }
            return accepted;
        });
        queue.setPreparation([this](Document* document) {
            document->setTargetDevices({QLatin1String(kDevice)});
            events << QStringLiteral("prepared ") + document->getTitle();
        });
        QObject::connect(&queue, &SendQueue::failed,
                         [this](Document::DocumentStatus status, const QString& error) {
                             events << QStringLiteral("failed %1 %2").arg(int(status)).arg(error);
                         });
        QObject::connect(&queue, &SendQueue::finished,
                         [this] { events << QStringLiteral("finished"); });
        // Whose progress it is: the document at the queue's place when it is reported.
        QObject::connect(&queue, &SendQueue::progress,
                         [this](Document::DocumentStatus status, qint64, qint64) {
                             Document* current = queue.currentDocument();
                             progress << QStringLiteral("%1 %2")
                                             .arg(current ? current->getTitle() : QString())
                                             .arg(int(status));
                         });
    }

    void TearDown() override {
        queue.setDocuments({});
        // Let late answers of this test arrive here rather than in the next.
        PwgTest::spinEventLoop(50);
    }

    // A document of the name, with bytes unless it is to be empty, owned by the test.
    Document* add(const char* name, bool empty = false) {
        const QString path = folder.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(empty ? QByteArray() : QByteArray(3000, 'x'));
        file.close();
        auto document = std::make_unique<Document>();
        document->setFilePath(path);
        document->setTitle(QLatin1String(name));
        document->setInputFormat(QStringLiteral("pdf"));
        document->setOutputFormat(1);
        document->setDeliveryMechanism(QStringLiteral("WIFI"));
        document->setCallTimeout(5000);
        owned.push_back(std::move(document));
        return owned.back().get();
    }

    bool settled() const {
        return !events.filter(QStringLiteral("failed")).isEmpty() ||
               events.contains(QStringLiteral("finished"));
    }
    // Starts from the queue's place and waits until the send has ended.
    void sendAndWait() {
        ASSERT_TRUE(queue.findSendable(true));
        queue.sendCurrent();
        EXPECT_TRUE(queue.isSending());
        ASSERT_TRUE(PwgTest::waitUntil([this] { return settled(); }, 20000)) << text(events);
    }

    static int count(const char* path) {
        return int(s_standIn->requests(QLatin1String(path)).size());
    }

    QTemporaryDir folder;
    PWG::NetworkManager network;
    PWG::WebserviceCaller caller{&network};
    PWG::DeviceCredentials credentials{&caller};
    std::vector<std::unique_ptr<Document>> owned;
    SendQueue queue{&caller};
    QStringList events;
    QStringList progress;
};

// The documents one after another, a refused one passed by; a failure stops the queue at its
// document, and the next start resumes that document from the state it had reached.
TEST_F(SendQueueTest, SendsOneAfterAnotherAndResumesAFailedDocument) {
    const QVector<Document*> documents = {add("one.pdf"), add("empty.pdf", true), add("three.pdf")};
    queue.setDocuments(documents);

    // The first delivery goes through, the next (the third document's) fails once.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/Paperwing"}, {"delay_ms", 1}}));
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/Paperwing"}, {"status", 500}}));
    ASSERT_NO_FATAL_FAILURE(sendAndWait());
    EXPECT_EQ(events, QStringList({"prepared one.pdf", "refused empty.pdf", "prepared three.pdf",
                                   "failed 4 Network error occurred."}))
        << text(events);
    EXPECT_FALSE(queue.isSending());
    EXPECT_EQ(queue.currentIndex(), 2);
    EXPECT_EQ(documents[0]->getStatus(), Document::DocumentSent);
    // Each document's progress is relayed while it is the current one, and only then.
    EXPECT_TRUE(progress.contains(QStringLiteral("one.pdf 4"))) << text(progress);
    EXPECT_TRUE(progress.contains(QStringLiteral("three.pdf 4"))) << text(progress);
    EXPECT_TRUE(progress.filter(QStringLiteral("empty.pdf")).isEmpty()) << text(progress);

    events.clear();
    s_standIn->control({{"cmd", "clear_faults"}});
    s_standIn->control({{"cmd", "clear_records"}});
    ASSERT_NO_FATAL_FAILURE(sendAndWait());
    EXPECT_EQ(events, QStringList({"prepared three.pdf", "finished"})) << text(events);
    EXPECT_EQ(count("/GetUploadUrl"), 0);
    EXPECT_EQ(count("/Paperwing"), 1);
    EXPECT_EQ(documents[2]->getStatus(), Document::DocumentSent);
    EXPECT_FALSE(queue.findSendable(true)) << "nothing is left";
}

// Without skipping, a refused document stops the search where it stands; past the end there
// is nothing to send, and sending there fails with the internal error.
TEST_F(SendQueueTest, TheSearchStopsAtARefusalUnlessToldToPassIt) {
    queue.setDocuments({add("empty.pdf", true), add("two.pdf")});
    EXPECT_FALSE(queue.findSendable(false));
    EXPECT_EQ(queue.currentIndex(), 0);
    EXPECT_TRUE(queue.findSendable(true));
    EXPECT_EQ(queue.currentIndex(), 1);
    EXPECT_EQ(queue.currentDocument()->getTitle(), QStringLiteral("two.pdf"));

    queue.setDocuments({add("empty-too.pdf", true)});
    EXPECT_FALSE(queue.findSendable(true));
    EXPECT_EQ(queue.currentDocument(), nullptr);
    MessageCapture messages;
    events.clear();
    queue.sendCurrent();
    EXPECT_EQ(events, QStringList({"failed 1 An internal error occurred."})) << text(events);
    EXPECT_TRUE(messages.contains(QtCriticalMsg, QStringLiteral("Null document!")));
    EXPECT_FALSE(queue.isSending());
    EXPECT_EQ(count("/GetUploadUrl"), 0);
}

// A cancel stops the document on its way and keeps its place, and the queue says nothing more
// of it; a document already sent is passed by instead. New documents given while one is on its
// way cancel it, and a document that goes leaves the queue.
TEST_F(SendQueueTest, CancelKeepsThePlaceOfTheDocumentOnItsWay) {
    Document* sent = add("sent.pdf");
    queue.setDocuments({sent});
    ASSERT_NO_FATAL_FAILURE(sendAndWait());
    ASSERT_EQ(sent->getStatus(), Document::DocumentSent);

    Document* slow = add("slow.pdf");
    queue.setDocuments({sent, slow});
    queue.cancel();
    EXPECT_EQ(queue.currentIndex(), 1);
    EXPECT_EQ(sent->getStatus(), Document::DocumentSent);

    events.clear();
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetUploadUrl"}, {"delay_ms", 1000}}));
    ASSERT_TRUE(queue.findSendable(false));
    queue.sendCurrent();
    queue.cancel();
    EXPECT_FALSE(queue.isSending());
    EXPECT_EQ(queue.currentIndex(), 1);
    EXPECT_EQ(slow->getStatus(), Document::DocumentGettingUploadUrl);

    // Started again, it resumes; then the window gives other documents while it is on its way.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetUploadUrl"}, {"delay_ms", 1000}}));
    ASSERT_TRUE(queue.findSendable(false));
    queue.sendCurrent();
    Document* next = add("next.pdf");
    queue.setDocuments({next});
    EXPECT_FALSE(queue.isSending());
    EXPECT_EQ(queue.currentIndex(), 0);
    EXPECT_EQ(queue.currentDocument(), next);
    // Past the delayed answers: neither cancelled send reported anything.
    PwgTest::spinEventLoop(1500);
    EXPECT_EQ(events, QStringList({"prepared slow.pdf", "prepared slow.pdf"})) << text(events);
    EXPECT_EQ(slow->getStatus(), Document::DocumentGettingUploadUrl);
    EXPECT_EQ(count("/Paperwing"), 1);

    owned.pop_back();
    EXPECT_EQ(queue.currentDocument(), nullptr);
    EXPECT_TRUE(queue.documents().isEmpty());
}

} // namespace
