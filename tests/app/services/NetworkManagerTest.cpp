/*
 * Covers the proxy choice from its settings object, through its stored form, to the requests that
 * use it. ProxySettings is read from and written to the shared user settings; NetworkManager
 * applies it to the backend, which it makes on the first call to backend() and then keeps. The
 * last test sends real requests to two small servers on loopback, one playing the proxy and one
 * the target host. Both servers live in the test's own thread, so they answer only while its event
 * loop runs during a fetch.
 */
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/services/NetworkManager.h"
#include "app/services/ProxySettings.h"
#include "app/services/UserSettings.h"
#include "tests/support/NetworkFetch.h"

namespace {

using namespace PWG;

// A loopback HTTP endpoint that records the head of every request it receives. With a
// challenge it answers 407 until a request carries proxy credentials.
class RecordingServer : public QObject {
public:
    // No port is given to listen, so the system picks a free one, which port() reports. That keeps
    // parallel runs from colliding.
    explicit RecordingServer(bool challenge) : m_challenge(challenge) {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes all the waiting connections at once, because more than one may be queued by
            // the time the slot runs.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { onData(socket); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> m_heads;

private:
    // A head may arrive in several pieces, so bytes are collected per socket until the blank line
    // that ends it. The requests here are GETs without a body, so the end of the head is also the
    // end of the request.
    void onData(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QByteArray head = buffer.left(end);
        // The four extra bytes are the blank line itself. Without removing them, the next request
        // on the same connection would be joined to the old head.
        buffer.remove(0, end + 4);
        m_heads.append(head);
        // Header names are case-insensitive, so the search runs on a lower-case copy; the recorded
        // head keeps its spelling.
        const bool authorised = head.toLower().contains("proxy-authorization:");
        if (m_challenge && !authorised) {
            // The connection stays open and the zero length marks the reply as complete, so the
            // client can repeat the request with credentials on the same socket.
            socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                          "Content-Length: 0\r\n\r\n");
        } else {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            // Closes only after the pending reply has been written out.
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    bool m_challenge;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// An unfinished fetch returns a text that neither server sends, so a comparison with "ok" fails
// and shows the reason.
QByteArray fetch(NetworkManager& network, const QUrl& url) {
    const PwgTest::FetchResult result = PwgTest::fetch(network.backend(), url);
    return result.finished ? result.body : QByteArray("timeout");
}

ProxySettings customProxy(quint16 port) {
    ProxySettings settings;
    settings.setOption(ProxyCustom);
    settings.setHost(QStringLiteral("127.0.0.1"));
    settings.setPort(port);
    settings.setUser(QStringLiteral("proxy-user"));
    settings.setPassword(QStringLiteral("proxy-pass"));
    return settings;
}

TEST(ProxySettingsTest, DefaultsAndCopies) {
    ProxySettings settings;
    EXPECT_EQ(settings.getOption(), ProxySystem);
    EXPECT_TRUE(settings.getHost().isEmpty());
    EXPECT_EQ(settings.getPort(), 0);
    ProxySettings copy = customProxy(8080);
    // The copy is taken before the first object is changed; it must keep the old host, so the two
    // may not share their values.
    ProxySettings other = copy;
    copy.setHost(QStringLiteral("changed"));
    EXPECT_EQ(other.getHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(other.getPassword(), QStringLiteral("proxy-pass"));
}

// Writes to the shared settings store, beginning from a missing option, which must read as the
// system proxy.
TEST(ProxySettingsTest, StoredChoice) {
    UserSettings* store = UserSettings::instance();
    const QString option = QLatin1String(SettingsKeys::NetworkProxyOption);
    store->remove(option);
    EXPECT_EQ(ProxySettings::readStored().getOption(), ProxySystem);
    // Numbers that match no option also fall back to the system proxy instead of being cast into
    // the enum unchecked.
    for (int stored : {3, -1, 100}) {
        store->setInt(option, stored);
        EXPECT_EQ(ProxySettings::readStored().getOption(), ProxySystem) << stored;
    }
    store->setInt(option, ProxyNone);
    store->setString(QLatin1String(SettingsKeys::NetworkProxyHost), QStringLiteral("ignored"));
    EXPECT_EQ(ProxySettings::readStored().getOption(), ProxyNone);
    EXPECT_TRUE(ProxySettings::readStored().getHost().isEmpty()) << "read only for custom";

    ProxySettings custom = customProxy(3128);
    ASSERT_TRUE(ProxySettings::writeStored(custom));
    // The stored text must differ from the password, while reading it back below returns the
    // original: it is encrypted on writing and decrypted on reading.
    EXPECT_NE(store->getString(QLatin1String(SettingsKeys::NetworkProxyPassword)),
              QStringLiteral("proxy-pass"));
    const ProxySettings back = ProxySettings::readStored();
    EXPECT_EQ(back.getOption(), ProxyCustom);
    EXPECT_EQ(back.getHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(back.getPort(), 3128);
    EXPECT_EQ(back.getUser(), QStringLiteral("proxy-user"));
    EXPECT_EQ(back.getPassword(), QStringLiteral("proxy-pass"));

    // 65536 + 81 is 65617, which does not fit in the 16-bit port; only the low 16 bits are kept,
    // leaving 81.
    store->setInt(QLatin1String(SettingsKeys::NetworkProxyPort), 65536 + 81);
    EXPECT_EQ(ProxySettings::readStored().getPort(), 81);

    // An earlier version's plain password is used, and written encrypted by the next save.
    store->setString(QLatin1String(SettingsKeys::NetworkProxyPassword), QStringLiteral("plain"));
    ProxySettings legacy = ProxySettings::readStored();
    EXPECT_EQ(legacy.getPassword(), QStringLiteral("plain"));
    ASSERT_TRUE(ProxySettings::writeStored(legacy));
    EXPECT_NE(store->getString(QLatin1String(SettingsKeys::NetworkProxyPassword)),
              QStringLiteral("plain"));
    EXPECT_EQ(ProxySettings::readStored().getPassword(), QStringLiteral("plain"));
    // The store outlives this test, so the keys are removed; otherwise later tests would start
    // with a custom proxy.
    for (const char* key : {SettingsKeys::NetworkProxyOption, SettingsKeys::NetworkProxyHost,
                            SettingsKeys::NetworkProxyPort, SettingsKeys::NetworkProxyUser,
                            SettingsKeys::NetworkProxyPassword}) {
        store->remove(QLatin1String(key));
    }
}

TEST(NetworkManagerTest, OptionsSetTheManagersProxy) {
    NetworkManager network;
    MessageCapture capture;
    // Chosen before the backend is made (by the first call): applied when it is.
    network.setProxy(customProxy(3128));
    INetworkBackend* backend = network.backend();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->proxy().type, NetworkProxy::Custom);
    EXPECT_EQ(backend->proxy().host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(backend->proxy().port, 3128);
    EXPECT_EQ(backend->proxy().user, QStringLiteral("proxy-user"));
    EXPECT_EQ(backend->proxy().password, QStringLiteral("proxy-pass"));

    ProxySettings outside;
    // A value outside the enum must be ignored, leaving the custom proxy in force rather than
    // falling back to another.
    outside.setOption(static_cast<ProxyOption>(7));
    network.setProxy(outside);
    EXPECT_EQ(backend->proxy().type, NetworkProxy::Custom) << "unchanged";

    ProxySettings none;
    none.setOption(ProxyNone);
    network.setProxy(none);
    EXPECT_EQ(backend->proxy().type, NetworkProxy::None);

    network.setProxy(ProxySettings());
    EXPECT_EQ(backend->proxy().type, NetworkProxy::System);
    // This Qt setting is global to the process, so choosing the system proxy affects more than
    // this one manager.
    EXPECT_TRUE(QNetworkProxyFactory::usesSystemConfiguration());
    EXPECT_EQ(network.backend(), backend) << "made once";

    const QString log = capture.messages().join(QLatin1Char('\n'));
    EXPECT_TRUE(
        log.contains(QStringLiteral("PWG::NetworkManager::setCustomProxy Set CUSTOM proxy")));
    EXPECT_TRUE(log.contains(QStringLiteral("PWG::NetworkManager::setNoProxy Set NO proxy")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("PWG::NetworkManager::setSystemProxy Set SYSTEM proxy")));
    // One message each for custom, none and system. The ignored option adds no debug line, and
    // neither does applying the early choice when the backend is made.
    EXPECT_EQ(capture.count(QtDebugMsg), 3);
    EXPECT_FALSE(log.contains(QStringLiteral("proxy-pass")));
}

TEST(NetworkManagerTest, RequestsGoThroughTheChosenProxyOverLoopback) {
    RecordingServer proxy(true);
    RecordingServer direct(false);
    NetworkManager network;
    // Before the first request, which makes the backend and takes it.
    network.setProxy(customProxy(proxy.port()));

    // The proxy sees the absolute address and, after its challenge, the credentials.
    const QUrl target(QStringLiteral("http://service.invalid/path"));
    EXPECT_EQ(fetch(network, target), QByteArray("ok"));
    // The first request goes out without credentials and is answered with 407; the repeat carries
    // them. Hence there are at least two heads, and only the last is checked for the header.
    ASSERT_GE(proxy.m_heads.size(), 2);
    EXPECT_TRUE(proxy.m_heads.first().startsWith("GET http://service.invalid/path HTTP/1.1"));
    EXPECT_TRUE(proxy.m_heads.last().contains("Proxy-Authorization: Basic " +
                                              QByteArray("proxy-user:proxy-pass").toBase64()));

    // Switched without a restart: the next request goes straight to its host.
    ProxySettings none;
    none.setOption(ProxyNone);
    network.setProxy(none);
    // Remembered because the number of proxied requests is not fixed; it must not grow once the
    // proxy is switched off.
    const int proxied = static_cast<int>(proxy.m_heads.size());
    const QUrl local(QStringLiteral("http://127.0.0.1:%1/direct").arg(direct.port()));
    EXPECT_EQ(fetch(network, local), QByteArray("ok"));
    ASSERT_EQ(direct.m_heads.size(), 1);
    // A direct request names only the path, where the proxied one above carried the full address.
    EXPECT_TRUE(direct.m_heads.first().startsWith("GET /direct HTTP/1.1"));
    EXPECT_EQ(proxy.m_heads.size(), proxied);
}

} // namespace
