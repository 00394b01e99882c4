#include <memory>

#include <QNetworkReply>
#include <gtest/gtest.h>

#include "app/network/QtNetworkBackend.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

using namespace PWG;
using PwgTest::ServicesStandIn;

// One exchange, made with the tolerance or without it, whose observer lets go every error the
// expiry rule may forgive on the pinned key, as a product-service call does: without the
// tolerance that must change nothing.
class Exchange final : public INetworkExchangeObserver {
public:
    Exchange(QtNetworkBackend& backend, const ServicesStandIn& standIn, bool tolerant)
        : m_pinnedKey(standIn.pinnedKeyDigest()) {
        NetworkRequest request;
        request.url = QUrl(standIn.url(QStringLiteral("/updates/none")));
        request.extraCaCertificates = standIn.caCertificates();
        request.expiredCertificateTolerance = tolerant;
        m_exchange = backend.get(request, this);
    }

    // Whether it ended, within the time.
    bool wait() {
        return m_exchange && PwgTest::waitUntil([this] { return m_finished; }, 20000);
    }
    bool answered() const { return m_exchange->httpStatus().isValid(); }
    int error() const { return m_exchange->error(); }
    bool tlsErrorsSeen() const { return m_tlsErrorsSeen; }

private:
    void exchangeReadyRead() override { m_exchange->readAll(); }
    void exchangeDownloadProgress(qint64, qint64) override {}
    void exchangeUploadProgress(qint64, qint64) override {}
    void exchangeErrorOccurred(int) override {}
    void exchangeTlsErrors(const TlsErrorReport& report) override {
        m_tlsErrorsSeen = true;
        if (report.forgivableExpiry && m_exchange->peerKeyDigest() == m_pinnedKey) {
            m_exchange->ignoreTlsErrors();
        }
    }
    void exchangeFinished() override { m_finished = true; }

    const QByteArray m_pinnedKey;
    std::unique_ptr<INetworkExchange> m_exchange;
    bool m_finished = false;
    bool m_tlsErrorsSeen = false;
};

// A handshake forgiven for a tolerant exchange is that exchange's own: an exchange without the
// tolerance to the same host and port makes its own handshake and fails it, and a tolerant one
// gets through again afterwards.
TEST(ConnectionTrustTest, AForgivenExpiryStaysWithTheTolerantExchanges) {
    ServicesStandIn standIn;
    ServicesStandIn::Options options;
    options.certMode = QStringLiteral("expired-ca");
    ASSERT_TRUE(standIn.start(options)) << standIn.errorString().toStdString();
    QtNetworkBackend backend;

    Exchange first(backend, standIn, true);
    ASSERT_TRUE(first.wait());
    EXPECT_TRUE(first.tlsErrorsSeen());
    EXPECT_TRUE(first.answered()) << first.error();

    Exchange strict(backend, standIn, false);
    ASSERT_TRUE(strict.wait());
    EXPECT_TRUE(strict.tlsErrorsSeen());
    EXPECT_FALSE(strict.answered());
    EXPECT_EQ(strict.error(), QNetworkReply::SslHandshakeFailedError);

    Exchange again(backend, standIn, true);
    ASSERT_TRUE(again.wait());
    EXPECT_TRUE(again.answered()) << again.error();

    EXPECT_EQ(standIn.requests(QStringLiteral("/updates/none")).size(), 2);
}

} // namespace
