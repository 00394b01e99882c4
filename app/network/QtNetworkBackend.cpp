/*
 * Turns GET, POST and PUT requests into QNetworkReply objects and hands each back wrapped in an
 * exchange that reports to the given observer. The three entry points meet in send, which builds
 * the Qt request, picks the manager by the request's expired-certificate tolerance and passes the
 * reply on with the extra authorities. One proxy value is kept for both managers, so it can be set
 * before either exists. The certificate and key helpers work without a manager.
 */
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

// The managers delete their replies; their exchanges see them go.
QtNetworkBackend::~QtNetworkBackend() = default;

// The reference names the member itself, so a manager made here stays in the slot of its kind. A
// proxy set before the first exchange reaches the manager at this point; a later one comes through
// setProxy.
QNetworkAccessManager& QtNetworkBackend::accessManager(bool tolerant) {
    std::unique_ptr<QNetworkAccessManager>& manager = tolerant ? m_tolerantManager : m_manager;
    if (!manager) {
        manager = std::make_unique<QNetworkAccessManager>();
        manager->setProxy(m_proxy);
    }
    return *manager;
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
    // A refused call shows only as a null result, since nothing here calls the observer. The
    // device is required for PUT alone; get and post pass null for it.
    if (observer == nullptr || (verb == Verb::Put && data == nullptr)) {
        return nullptr;
    }
    QNetworkRequest qtRequest(request.url);
    for (const auto& header : request.rawHeaders) {
        qtRequest.setRawHeader(header.first, header.second);
    }
    // When redirects are followed, one from https to http is still refused. Otherwise the 3xx
    // answer itself becomes the result, with its status and headers.
    qtRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                           request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                   : QNetworkRequest::ManualRedirectPolicy);
    const QList<QSslCertificate>& extra = anchorsOf(request.extraCaCertificates);
    if (!extra.isEmpty()) {
        QSslConfiguration tls = qtRequest.sslConfiguration();
        // setCaCertificates replaces the whole list, so the system's authorities are put back
        // beside the extra ones; without them a server that only the system vouches for would fail
        // its handshake.
        tls.setCaCertificates(TlsTrust::systemCaCertificates() + extra);
        qtRequest.setSslConfiguration(tls);
    }

    const bool tolerant = request.expiredCertificateTolerance;
    QNetworkAccessManager& manager = accessManager(tolerant);
    QNetworkReply* reply = nullptr;
    switch (verb) {
    case Verb::Get:
        reply = manager.get(qtRequest);
        break;
    case Verb::Post:
        reply = manager.post(qtRequest, body);
        break;
    case Verb::Put:
        // Qt reads the device while the upload runs, so it must stay open and alive until the
        // reply has finished.
        reply = manager.put(qtRequest, data);
        break;
    }
    if (reply == nullptr) {
        return nullptr;
    }
    // The exchange takes its own copy of the anchors, because extra refers to a member that the
    // next request with other blocks overwrites.
    return std::make_unique<QtNetworkExchange>(reply, observer, extra, tolerant);
}

const QList<QSslCertificate>& QtNetworkBackend::anchorsOf(const QList<QByteArray>& blocks) {
    // Only the last list is remembered: requests with blocks A, A, B, A parse three times, at the
    // first, third and fourth. At the start both lists are empty, so a request without extra
    // blocks parses nothing.
    if (blocks != m_anchorBlocks) {
        m_anchors = TlsTrust::certificatesFrom(blocks);
        m_anchorBlocks = blocks;
    }
    return m_anchors;
}

void QtNetworkBackend::setProxy(const NetworkProxy& proxy) {
    switch (proxy.type) {
    case NetworkProxy::None:
        m_proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        break;
    case NetworkProxy::System:
        // A manager with DefaultProxy asks the application-wide proxy setting, and this call
        // points that setting at the system's configuration. It acts on the whole process, not
        // just on the two managers.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        m_proxy = QNetworkProxy(QNetworkProxy::DefaultProxy);
        break;
    case NetworkProxy::Custom: {
        QNetworkProxy custom;
        custom.setHostName(proxy.host);
        custom.setPort(proxy.port);
        custom.setUser(proxy.user);
        custom.setPassword(proxy.password);
        custom.setType(QNetworkProxy::HttpProxy);
        m_proxy = custom;
        break;
    }
    }
    // Managers already made switch to the new proxy here; one not made yet picks up m_proxy in
    // accessManager.
    for (QNetworkAccessManager* manager : {m_manager.get(), m_tolerantManager.get()}) {
        if (manager != nullptr) {
            manager->setProxy(m_proxy);
        }
    }
}

NetworkProxy QtNetworkBackend::proxy() const {
    NetworkProxy proxy;
    switch (m_proxy.type()) {
    case QNetworkProxy::NoProxy:
        proxy.type = NetworkProxy::None;
        break;
    case QNetworkProxy::DefaultProxy:
        proxy.type = NetworkProxy::System;
        break;
    // A custom proxy is stored as HttpProxy and so lands here. For the other two types the host,
    // port, user and password keep the defaults of NetworkProxy.
    default:
        proxy.type = NetworkProxy::Custom;
        proxy.host = m_proxy.hostName();
        proxy.port = m_proxy.port();
        proxy.user = m_proxy.user();
        proxy.password = m_proxy.password();
        break;
    }
    return proxy;
}

QList<QByteArray> QtNetworkBackend::readCertificates(const QString& path) const {
    QList<QByteArray> certificates;
    // One PEM file may hold several certificates. They leave as DER blocks, a form that
    // certificatesFrom also reads; a path with nothing readable gives an empty list.
    for (const QSslCertificate& certificate : QSslCertificate::fromPath(path, QSsl::Pem)) {
        certificates.append(certificate.toDer());
    }
    return certificates;
}

QByteArray QtNetworkBackend::publicKeyDigest(const QByteArray& key) const {
    return TlsTrust::publicKeyDigest(key);
}

} // namespace PWG
