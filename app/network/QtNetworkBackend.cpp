#include "app/network/QtNetworkBackend.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "app/network/QtNetworkExchange.h"
#include "app/network/TlsTrust.h"

namespace PWG {

QtNetworkBackend::QtNetworkBackend() = default;

// The manager deletes its replies; their exchanges see them go.
QtNetworkBackend::~QtNetworkBackend() = default;

QNetworkAccessManager& QtNetworkBackend::accessManager() const {
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
    }
    return *m_manager;
}

std::unique_ptr<INetworkExchange> QtNetworkBackend::get(const NetworkRequest& request,
                                                        INetworkExchangeObserver* observer) {
    return send(Verb::Get, request, QByteArray(), nullptr, observer);
}

std::unique_ptr<INetworkExchange> QtNetworkBackend::post(const NetworkRequest& request,
                                                         const QByteArray& body,
                                                         INetworkExchangeObserver* observer) {
    return send(Verb::Post, request, body, nullptr, observer);
}

std::unique_ptr<INetworkExchange> QtNetworkBackend::put(const NetworkRequest& request,
                                                        QIODevice* data,
                                                        INetworkExchangeObserver* observer) {
    return send(Verb::Put, request, QByteArray(), data, observer);
}

std::unique_ptr<INetworkExchange> QtNetworkBackend::send(Verb verb, const NetworkRequest& request,
                                                         const QByteArray& body, QIODevice* data,
                                                         INetworkExchangeObserver* observer) {
    if (observer == nullptr || (verb == Verb::Put && data == nullptr)) {
        return nullptr;
    }
    QNetworkRequest qtRequest(request.url);
    for (const auto& header : request.rawHeaders) {
        qtRequest.setRawHeader(header.first, header.second);
    }
    qtRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                           request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                   : QNetworkRequest::ManualRedirectPolicy);
    const QList<QSslCertificate>& extra = anchorsOf(request.extraCaCertificates);
    if (!extra.isEmpty()) {
        QSslConfiguration tls = qtRequest.sslConfiguration();
        tls.setCaCertificates(TlsTrust::systemCaCertificates() + extra);
        qtRequest.setSslConfiguration(tls);
    }

    QNetworkReply* reply = nullptr;
    switch (verb) {
    case Verb::Get:
        reply = accessManager().get(qtRequest);
        break;
    case Verb::Post:
        reply = accessManager().post(qtRequest, body);
        break;
    case Verb::Put:
        reply = accessManager().put(qtRequest, data);
        break;
    }
    if (reply == nullptr) {
        return nullptr;
    }
    return std::make_unique<QtNetworkExchange>(reply, observer, extra);
}

const QList<QSslCertificate>& QtNetworkBackend::anchorsOf(const QList<QByteArray>& blocks) {
    if (blocks != m_anchorBlocks) {
        m_anchors = TlsTrust::certificatesFrom(blocks);
        m_anchorBlocks = blocks;
    }
    return m_anchors;
}

void QtNetworkBackend::setProxy(const NetworkProxy& proxy) {
    switch (proxy.type) {
    case NetworkProxy::None:
        accessManager().setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        break;
    case NetworkProxy::System:
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        accessManager().setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        break;
    case NetworkProxy::Custom: {
        QNetworkProxy custom;
        custom.setHostName(proxy.host);
        custom.setPort(proxy.port);
        custom.setUser(proxy.user);
        custom.setPassword(proxy.password);
        custom.setType(QNetworkProxy::HttpProxy);
        accessManager().setProxy(custom);
        break;
    }
    }
}

NetworkProxy QtNetworkBackend::proxy() const {
    const QNetworkProxy current = accessManager().proxy();
    NetworkProxy proxy;
    switch (current.type()) {
    case QNetworkProxy::NoProxy:
        proxy.type = NetworkProxy::None;
        break;
    case QNetworkProxy::DefaultProxy:
        proxy.type = NetworkProxy::System;
        break;
    default:
        proxy.type = NetworkProxy::Custom;
        proxy.host = current.hostName();
        proxy.port = current.port();
        proxy.user = current.user();
        proxy.password = current.password();
        break;
    }
    return proxy;
}

QList<QByteArray> QtNetworkBackend::readCertificates(const QString& path) const {
    QList<QByteArray> certificates;
    for (const QSslCertificate& certificate : QSslCertificate::fromPath(path, QSsl::Pem)) {
        certificates.append(certificate.toDer());
    }
    return certificates;
}

QByteArray QtNetworkBackend::publicKeyDigest(const QByteArray& key) const {
    return TlsTrust::publicKeyDigest(key);
}

} // namespace PWG
