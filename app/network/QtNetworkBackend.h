#pragma once

#include <memory>

#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>

#include "app/services/INetworkBackend.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace PWG {

// INetworkBackend over two QNetworkAccessManagers, one for the exchanges with the
// expired-certificate tolerance and one for the others, each made with the first exchange that
// needs it (the TLS helpers need none) on the thread that uses the backend. A manager keeps its
// connections per host and port, and a connection whose handshake errors were let go stays
// accepted for every request that travels on it afterwards: the two kinds of exchange never share
// one.
class QtNetworkBackend final : public INetworkBackend {
public:
    QtNetworkBackend();
    ~QtNetworkBackend() override;

    std::unique_ptr<INetworkExchange> get(const NetworkRequest& request,
                                          INetworkExchangeObserver* observer) override;
    std::unique_ptr<INetworkExchange> post(const NetworkRequest& request, const QByteArray& body,
                                           INetworkExchangeObserver* observer) override;
    std::unique_ptr<INetworkExchange> put(const NetworkRequest& request, QIODevice* data,
                                          INetworkExchangeObserver* observer) override;

    void setProxy(const NetworkProxy& proxy) override;
    NetworkProxy proxy() const override;

    QList<QByteArray> readCertificates(const QString& path) const override;
    QByteArray publicKeyDigest(const QByteArray& key) const override;

private:
    enum class Verb { Get, Post, Put };

    // The manager of the exchanges with the tolerance, or of those without it.
    QNetworkAccessManager& accessManager(bool tolerant);

    std::unique_ptr<INetworkExchange> send(Verb verb, const NetworkRequest& request,
                                           const QByteArray& body, QIODevice* data,
                                           INetworkExchangeObserver* observer);
    // The extra authorities of a request as certificates: the calls of one program give the
    // same ones each time, so the last blocks read are kept with what they gave.
    const QList<QSslCertificate>& anchorsOf(const QList<QByteArray>& blocks);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<QNetworkAccessManager> m_tolerantManager;
    // The proxy of both managers, given to each when it is made.
    QNetworkProxy m_proxy{QNetworkProxy::DefaultProxy};
    QList<QByteArray> m_anchorBlocks;
    QList<QSslCertificate> m_anchors;
};

} // namespace PWG
