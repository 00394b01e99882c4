#pragma once

#include <memory>

#include <QList>
#include <QSslCertificate>

#include "app/services/INetworkBackend.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace PWG {

// INetworkBackend over one QNetworkAccessManager, made with the first exchange or proxy choice
// (the TLS helpers need none) on the thread that uses the backend.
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

    QNetworkAccessManager& accessManager() const;

private:
    enum class Verb { Get, Post, Put };

    std::unique_ptr<INetworkExchange> send(Verb verb, const NetworkRequest& request,
                                           const QByteArray& body, QIODevice* data,
                                           INetworkExchangeObserver* observer);
    // The extra authorities of a request as certificates: the calls of one program give the
    // same ones each time, so the last blocks read are kept with what they gave.
    const QList<QSslCertificate>& anchorsOf(const QList<QByteArray>& blocks);

    mutable std::unique_ptr<QNetworkAccessManager> m_manager;
    QList<QByteArray> m_anchorBlocks;
    QList<QSslCertificate> m_anchors;
};

} // namespace PWG
