#pragma once

#include <memory>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

class QProcess;
class QTcpSocket;
class QTemporaryDir;

namespace PWG {
struct WebserviceTlsSettings;
} // namespace PWG

namespace PwgTest {

// The local stand-in of the maker's services (tools/services) as a child process in a
// temporary state folder: started, driven through its control port, and stopped with the
// object. Tests of one executable share one key folder, so only the first start makes keys.
class ServicesStandIn {
public:
    struct Options {
        // "valid", "expired-ca", "expired-ca-other-key", "expired-leaf",
        // "expired-leaf-other-key", "expired-root" or "expired-root-other-key".
        QString certMode = QStringLiteral("valid");
        // Further command-line options, e.g. "--upload-expiry-ms", "2000".
        QStringList extraArguments;
        // Milliseconds to wait for the port file.
        int startTimeout = 60000;
    };

    ServicesStandIn();
    ~ServicesStandIn();
    ServicesStandIn(const ServicesStandIn&) = delete;
    ServicesStandIn& operator=(const ServicesStandIn&) = delete;

    // False (see errorString) when it did not come up.
    bool start(const Options& options);
    bool start() { return start(Options()); }
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    int httpsPort() const { return m_httpsPort; }
    int controlPort() const { return m_controlPort; }
    QString stateDir() const;
    // "https://127.0.0.1:PORT" and that followed by the path.
    QString baseUrl() const;
    QString url(const QString& path) const;

    // The root authority to trust (the file, and its certificates' DER bytes), and the pinned
    // product-service key.
    QString caFile() const;
    QList<QByteArray> caCertificates() const;
    QString pinnedKeyFile() const;
    QByteArray pinnedKeyDigest() const;
    // Trust of the calls: this authority and this pinned key.
    PWG::WebserviceTlsSettings tlsSettings() const;

    // Points every ".overrideUrl" user setting at the stand-in.
    void applyOverrideUrls() const;

    // One control command; the reply object ({"ok": false, "error": ...} on failure).
    QJsonObject control(const QJsonObject& command);
    // Credentials of a new registered device without a registration call: "serial", "token",
    // "private_key", "device_name", "user_name".
    QJsonObject registerDevice(const QJsonObject& fields = QJsonObject());
    // A new registered device (as registerDevice) whose credentials are stored in the profile's
    // secure storage, as a registration on this computer leaves them; the data-protection key
    // is the effective user's. What failed, or empty; *credentials, when given, gets the device.
    QString registerAndStoreDevice(const QJsonObject& fields = QJsonObject(),
                                   QJsonObject* credentials = nullptr);
    // Queues a fault ("endpoint", "status", "delay_ms", "cut", "stale" ...); false when refused.
    bool fault(const QJsonObject& fault);
    // The requests received, optionally only those of a path.
    QJsonArray requests(const QString& path = QString());

private:
    QString m_error;
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTcpSocket> m_control;
    int m_httpsPort = 0;
    int m_controlPort = 0;
};

// A fixture whose test suite shares one running stand-in; each test starts from a stand-in
// without faults or records (call resetStandIn first in SetUp, under ASSERT_NO_FATAL_FAILURE).
class StandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static void resetStandIn();

    static ServicesStandIn* s_standIn;
};

} // namespace PwgTest
