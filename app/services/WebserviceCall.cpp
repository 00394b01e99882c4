#include "app/services/WebserviceCall.h"

#include <cstring>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>

#include "app/services/ClientInfo.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/MetricEvent.h"
#include "app/services/Utils.h"
#include "devicesdk/authentication/AuthenticatedResponseHandler.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "devicesdk/common/WebResponseParser.h"

namespace PWG {

using TarvelDevice::Authentication::AuthenticatedResponseHandler;
using TarvelDevice::Authentication::CredentialStatus;
using TarvelDevice::Common::WebRequest;

namespace {

QUrl urlOf(const WebRequest& request) {
    return QUrl::fromEncoded(QByteArray(request.getUrl()), QUrl::TolerantMode);
}

// The request target Qt puts on the request line for this address: what the signature must
// cover byte for byte.
QByteArray wireTarget(const QUrl& url) {
    QUrl copy = url;
    QUrl::FormattingOptions format(QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                                   QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (copy.path().isEmpty()) {
        copy.setPath(QStringLiteral("/"));
    } else {
        format |= QUrl::NormalizePathSegments;
    }
    return copy.toEncoded(format);
}

const QList<QSslCertificate>& systemCaCertificates() {
    static const QList<QSslCertificate> s_certificates = QSslConfiguration::systemCaCertificates();
    return s_certificates;
}

QByteArray keyDigest(const QSslKey& key) {
    return QCryptographicHash::hash(key.toDer(), QCryptographicHash::Sha256);
}

bool isRedirection(const QVariant& status) {
    const int code = status.toInt();
    return status.isValid() && code >= 300 && code <= 399;
}

} // namespace

WebserviceCall::WebserviceCall(const WebRequest& request,
                               TarvelDevice::Common::WebResponseParser* parser,
                               QNetworkAccessManager* networkAccessManager,
                               DeviceCredentials* credentials,
                               const WebserviceTlsSettings& tlsSettings)
    : m_request(std::make_unique<WebRequest>(request)), m_deviceCredentials(credentials),
      m_networkAccessManager(networkAccessManager), m_creatorParser(parser), m_parser(parser),
      m_startTime(QDateTime::currentDateTime()), m_tlsSettings(tlsSettings) {}

WebserviceCall::~WebserviceCall() {
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply->isRunning()) {
            m_reply->abort();
        }
        // Later, because the call may be deleted from inside one of the reply's signals.
        m_reply->deleteLater();
    }
}

void WebserviceCall::setTimeout(int milliseconds) {
    m_timeout = milliseconds;
}

void WebserviceCall::setIgnoreExpiredCertificate(bool ignore) {
    m_ignoreExpiredCertificate = ignore;
}

void WebserviceCall::setMetricName(const QString& name) {
    m_metricName = name;
}

void WebserviceCall::setFollowRedirects(bool follow) {
    m_followRedirects = follow;
}

int WebserviceCall::getHttpStatus() const {
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

const WebRequest& WebserviceCall::getRequest() const {
    return *m_request;
}

QString WebserviceCall::addressForLog(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

QString WebserviceCall::logAddress() const {
    QUrl url;
    if (m_reply) {
        url = m_reply->url();
    } else if (m_sendMode == SendPut) {
        url = m_uploadUrl;
    } else {
        url = urlOf(*m_request);
    }
    return QLatin1Char('"') + addressForLog(url) + QLatin1Char('"');
}

QString WebserviceCall::replyErrorForLog() const {
    if (!m_reply) {
        return QString();
    }
    QString text = m_reply->errorString();
    const QUrl url = m_reply->url();
    const QString shown = addressForLog(url);
    for (const QString& form :
         {url.toString(), url.toDisplayString(), QString::fromUtf8(url.toEncoded()),
          url.toString(QUrl::FullyDecoded)}) {
        if (!form.isEmpty()) {
            text.replace(form, shown);
        }
    }
    // Whatever form Qt used, the query never reaches the log.
    const QString query = url.query(QUrl::FullyDecoded);
    if (!query.isEmpty() && (text.contains(query) || text.contains(url.query()))) {
        return QStringLiteral("(error text left out: it names the address with its query)");
    }
    return text;
}

void WebserviceCall::recordMetric(const QString& key, const QString& value) const {
    if (!m_metricName.isEmpty()) {
        MetricEvent::report(QStringLiteral("Webservice"), m_metricName, 3, key, value);
    }
}

void WebserviceCall::fail(WebserviceErrorType error, const QString& metricValue) {
    if (m_ended) {
        return;
    }
    m_ended = true;
    if (m_timer) {
        m_timer->stop();
    }
    // Recorded before the signal: a receiver may delete the call.
    recordMetric(webserviceErrorKey(error), metricValue);
    emit serviceError(error);
}

void WebserviceCall::call() {
    static const char kFunction[] = "PWG::WebserviceCall::call";
    qDebug() << kFunction;
    if (m_reply || m_signingRunning || m_ended) {
        qWarning().noquote() << kFunction << "Call already started for" << logAddress();
        return;
    }
    switch (m_request->getVerb()) {
    case TarvelDevice::Common::GET:
        m_sendMode = SendGet;
        break;
    case TarvelDevice::Common::POST:
        m_sendMode = SendPost;
        break;
    default:
        break;
    }
    if (!m_request->getAuthenticationRequired()) {
        makeNetworkCall();
        return;
    }
    if (!prepareForSigning()) {
        return;
    }

    m_authenticationHandler = std::make_unique<AuthenticatedResponseHandler>(m_creatorParser);
    m_parser = m_authenticationHandler.get();

    m_signingRunning = true;
    auto* watcher = new QFutureWatcher<std::shared_ptr<WebRequest>>(this);
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher]() {
        const QFuture<std::shared_ptr<WebRequest>> future = watcher->future();
        onSigningFinished(future.resultCount() > 0 ? future.result() : nullptr);
    });
    watcher->setFuture(m_deviceCredentials->signRequest(*m_request));
}

bool WebserviceCall::prepareForSigning() {
    static const char kFunction[] = "PWG::WebserviceCall::call";
    if (std::strcmp(m_request->getProtocol(), "https") != 0) {
        qCritical().noquote() << kFunction << "Refusing to send a signed request without TLS to"
                              << logAddress();
        fail(ClientError, QStringLiteral("1"));
        return false;
    }
    if (!m_deviceCredentials) {
        qCritical().noquote() << kFunction << "No device credentials to sign the request to"
                              << logAddress();
        fail(ClientError, QStringLiteral("1"));
        return false;
    }
    // The signature covers the path and query as the request holds them; Qt sends them in its
    // own normal form. Where the two differ the request takes Qt's form before it is signed.
    const QUrl url = urlOf(*m_request);
    const QByteArray target = wireTarget(url);
    if (target != QByteArray(m_request->getPathAndQueryString())) {
        QByteArray normal = m_request->getProtocol() + QByteArray("://") + m_request->getHost();
        if (*m_request->getPort() != '\0') {
            normal += ':' + QByteArray(m_request->getPort());
        }
        normal += target;
        if (!url.isValid() || !m_request->setUrl(normal.constData()) ||
            target != QByteArray(m_request->getPathAndQueryString())) {
            qCritical().noquote() << kFunction
                                  << "The address cannot be sent as signed:" << logAddress();
            fail(ClientError, QStringLiteral("1"));
            return false;
        }
    }
    return true;
}

void WebserviceCall::onSigningFinished(const std::shared_ptr<WebRequest>& signedRequest) {
    m_signingRunning = false;
    if (m_aborted || m_ended) {
        return;
    }
    if (!signedRequest) {
        qCritical().noquote() << "PWG::WebserviceCall::makeNetworkCall"
                              << "The request could not be signed, not sending it to"
                              << logAddress();
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    // The signed copy comes back to this thread; the task keeps nothing of the call's.
    *m_request = *signedRequest;
    makeNetworkCall();
}

void WebserviceCall::makeNetworkCall() {
    static const char kFunction[] = "PWG::WebserviceCall::makeNetworkCall";
    if (m_aborted || m_ended || m_reply) {
        return;
    }
    if (!m_networkAccessManager) {
        qCritical().noquote() << kFunction << "No network access manager for" << logAddress();
        fail(ClientError, QStringLiteral("1"));
        return;
    }

    QNetworkRequest request(urlOf(*m_request));
    for (int i = 0; i < m_request->getNumHeaders(); ++i) {
        request.setRawHeader(QByteArray(m_request->getHeaderName(i)),
                             QByteArray(m_request->getHeaderValue(i)));
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         m_followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
    if (!m_tlsSettings.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.setCaCertificates(systemCaCertificates() + m_tlsSettings.extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    QNetworkReply* reply = nullptr;
    switch (m_sendMode) {
    case SendGet:
        reply = m_networkAccessManager->get(request);
        break;
    case SendPost: {
        auto* body = new QBuffer(this);
        body->setData(reinterpret_cast<const char*>(m_request->getBodyBytes()),
                      static_cast<int>(m_request->getBodyLength()));
        body->open(QIODevice::ReadOnly);
        reply = m_networkAccessManager->post(request, body);
        break;
    }
    case SendPut:
        if (!m_uploadData) {
            qCritical().noquote() << kFunction << "Null data during upload";
            fail(ClientError, QStringLiteral("1"));
            return;
        }
        request.setUrl(m_uploadUrl);
        reply = m_networkAccessManager->put(request, m_uploadData.data());
        break;
    case SendNone:
        qWarning().noquote() << kFunction << "Invalid http verb";
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    if (reply == nullptr) {
        qCritical().noquote() << kFunction << "Qt returned null reply!!";
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    m_reply = reply;

    connect(reply, &QNetworkReply::errorOccurred, this, &WebserviceCall::onNetworkError);
    connect(reply, &QNetworkReply::sslErrors, this, &WebserviceCall::onSslErrors);
    connect(reply, &QIODevice::readyRead, this, &WebserviceCall::replyReceivedData);
    connect(reply, &QNetworkReply::downloadProgress, this, &WebserviceCall::downloadProgress);
    connect(reply, &QNetworkReply::uploadProgress, this, &WebserviceCall::uploadProgress);
    connect(reply, &QNetworkReply::finished, this, &WebserviceCall::finished);

    if (m_timeout >= 0) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        m_timer->setInterval(m_timeout);
        connect(m_timer.get(), &QTimer::timeout, this, &WebserviceCall::onTimeout);
        m_timer->start();
    }
    m_startTime = QDateTime::currentDateTime();
}

void WebserviceCall::replyReceivedData() {
    static const char kFunction[] = "PWG::WebserviceCall::replyReceivedData";
    if (!m_reply) {
        return;
    }
    if (!m_responseHeaders) {
        m_responseHeaders = std::make_unique<TarvelDevice::Common::WebResponseHeaders>();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        m_responseHeaders->setStatusCode(status.isValid() ? status.toUInt() : 0);
        for (const QNetworkReply::RawHeaderPair& header : m_reply->rawHeaderPairs()) {
            m_responseHeaders->addHeader(header.first.constData(), header.second.constData());
        }
        if (m_parser) {
            m_parser->beginParse(*m_responseHeaders);
        }
        if (m_authenticationHandler) {
            const CredentialStatus credentialStatus =
                m_authenticationHandler->getCredentialStatus();
            if (credentialStatus == TarvelDevice::Authentication::CredentialStatusStale ||
                credentialStatus == TarvelDevice::Authentication::CredentialStatusOtherWarning) {
                qWarning().noquote()
                    << kFunction << " Service response indicate the user's credentials are stale.."
                    << " SHOULD UPDATE user's credentials";
                if (m_deviceCredentials) {
                    m_deviceCredentials->updateCredentials();
                }
            } else if (credentialStatus == TarvelDevice::Authentication::CredentialStatusInvalid ||
                       credentialStatus ==
                           TarvelDevice::Authentication::CredentialStatusOtherError) {
                qWarning().noquote()
                    << kFunction
                    << " Service response indicate the user's credentials are Invalid/Unknown"
                    << " SHOULD CLEAR USER's CREDENTIALS";
            }
        }
    }
    readAvailableData();
}

void WebserviceCall::readAvailableData() {
    QByteArray chunk = m_reply ? m_reply->readAll() : QByteArray();
    while (!chunk.isEmpty()) {
        if (m_parser && m_parser->shouldParseBody()) {
            const TarvelDevice::Common::ParseError error =
                m_parser->parseBodyChunk(chunk.constData(), static_cast<uint32_t>(chunk.size()));
            if (error != TarvelDevice::Common::ParseErrorNone) {
                qDebug().noquote() << "PWG::WebserviceCall::readAvailableData"
                                   << "=== The following body generated a parse error "
                                   << static_cast<int>(error) << " ===";
            }
        } else {
            emit dataReceived(chunk);
        }
        chunk = m_reply ? m_reply->readAll() : QByteArray();
    }
}

void WebserviceCall::finished() {
    static const char kFunction[] = "PWG::WebserviceCall::finished";
    if (m_ended || !m_reply) {
        return;
    }
    replyReceivedData();
    if (m_parser) {
        m_parser->endParse();
    }
    if (m_timer) {
        m_timer->stop();
    }

    if (m_authenticationHandler && !m_authenticationHandler->authenticationSucceeded()) {
        qCritical().noquote() << kFunction << "Authentication failed for the webservice - "
                              << logAddress();
        fail(AuthenticationError, QStringLiteral("1"));
        return;
    }

    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_parser && m_parser->getParseError() != TarvelDevice::Common::ParseErrorNone) {
        const int error = static_cast<int>(m_parser->getParseError());
        if (error == TarvelDevice::Common::ParseErrorHttpStatus && status.isValid()) {
            qCritical().noquote() << kFunction
                                  << "Service returned HTTP status code = " << status.toInt();
            if (status.toInt() == 403) {
                fail(AuthenticationError, QStringLiteral("1"));
                return;
            }
        }
        qWarning().noquote() << kFunction
                             << "=== The following body generated a parse error: " << error
                             << " ===";
        fail(ServiceError, QString::number(error));
        return;
    }

    const QNetworkReply::NetworkError code = m_reply->error();
    if (code != QNetworkReply::NoError) {
        fail(NetworkError, QString::number(static_cast<int>(code)));
        return;
    }
    if (m_creatorParser == nullptr && !m_followRedirects && isRedirection(status)) {
        // Nothing was delivered where it was meant to go: a redirection that is not followed
        // is no success for a call whose caller judges it by the status alone.
        qCritical().noquote() << kFunction
                              << "Redirection not followed, HTTP status code = " << status.toInt()
                              << "for" << logAddress();
        fail(NetworkError, QString::number(static_cast<int>(QNetworkReply::ProtocolFailure)));
        return;
    }
    const int milliseconds = static_cast<int>(m_startTime.msecsTo(QDateTime::currentDateTime()));
    qDebug().noquote() << kFunction << " Operation " << logAddress() << " completed successfully"
                       << "in " << milliseconds << " milli seconds";
    m_ended = true;
    emit responseComplete(milliseconds);
}

void WebserviceCall::disconnectReply() {
    if (!m_reply) {
        return;
    }
    disconnect(m_reply, &QNetworkReply::errorOccurred, this, &WebserviceCall::onNetworkError);
    disconnect(m_reply, &QIODevice::readyRead, this, &WebserviceCall::replyReceivedData);
    disconnect(m_reply, &QNetworkReply::downloadProgress, this, &WebserviceCall::downloadProgress);
    disconnect(m_reply, &QNetworkReply::uploadProgress, this, &WebserviceCall::uploadProgress);
    disconnect(m_reply, &QNetworkReply::finished, this, &WebserviceCall::finished);
}

void WebserviceCall::onNetworkError(QNetworkReply::NetworkError code) {
    static const char kFunction[] = "PWG::WebserviceCall::onNetworkError";
    if (!m_reply) {
        return;
    }
    qCritical().noquote() << kFunction << "Network error - " << replyErrorForLog()
                          << " - occurred while calling " << logAddress();
    if (m_timer) {
        m_timer->stop();
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && code != QNetworkReply::OperationCanceledError) {
        // The server answered: the outcome is decided when the reply has finished.
        qDebug().noquote() << kFunction << "HTTP status code = " << status.toInt();
        disconnect(m_reply, &QNetworkReply::errorOccurred, this, &WebserviceCall::onNetworkError);
        return;
    }
    disconnectReply();
    if (code == QNetworkReply::OperationCanceledError && m_aborted) {
        return;
    }
    // A cancellation that nobody asked for (the manager went away) still ends the call.
    fail(NetworkError, QString::number(static_cast<int>(code)));
}

void WebserviceCall::abort() {
    static const char kFunction[] = "PWG::WebserviceCall::abort";
    if (m_reply) {
        qDebug().noquote() << kFunction << "Aborting " << logAddress();
        m_aborted = true;
        m_reply->abort();
        if (m_timer) {
            m_timer->stop();
        }
    } else if (m_signingRunning) {
        // Nothing is sent once the signing has ended.
        qDebug().noquote() << kFunction << "Aborting " << logAddress();
        m_aborted = true;
    } else {
        qWarning().noquote() << kFunction << "Abort called on an inactive request";
    }
}

void WebserviceCall::onTimeout() {
    qCritical().noquote() << "PWG::WebserviceCall::onTimeout"
                          << "Webservice call - " << logAddress() << " timed out!!";
    abort();
    fail(TimeoutError, QStringLiteral("1"));
}

void WebserviceCall::doUpload(const QString& url, QPointer<QIODevice> data) {
    static const char kFunction[] = "PWG::WebserviceCall::doUpload";
    if (m_reply || m_signingRunning || m_ended) {
        qWarning().noquote() << kFunction << "Call already started for" << logAddress();
        return;
    }
    if (!data) {
        qCritical().noquote() << kFunction << "Null data during upload";
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    const QUrl address = QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode);
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty()) {
        qCritical().noquote() << kFunction << '"' + addressForLog(address) + '"'
                              << " is not valid, aborting upload";
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    m_uploadUrl = address;
    m_uploadData = data;
    m_sendMode = SendPut;
    makeNetworkCall();
}

void WebserviceCall::onSslErrors(const QList<QSslError>& errors) {
    static const char kFunction[] = "PWG::WebserviceCall::onSslErrors";
    qWarning().noquote() << kFunction << "SSL errors while calling " << logAddress();
    for (int i = 0; i < errors.size(); ++i) {
        qWarning().noquote() << kFunction << " SSL error [" << i << "] - "
                             << errors.at(i).errorString();
    }
    if (m_reply && shouldIgnoreSslErrors(errors)) {
        m_reply->ignoreSslErrors(errors);
    }
}

bool WebserviceCall::isForgivableExpiry(const QList<QSslError>& errors,
                                        const QList<QSslCertificate>& anchors) {
    if (errors.size() == 1) {
        return errors.first().error() == QSslError::CertificateExpired;
    }
    if (errors.size() != 2) {
        return false;
    }
    const QSslError* expired = nullptr;
    const QSslError* untrustedRoot = nullptr;
    for (const QSslError& error : errors) {
        if (error.error() == QSslError::CertificateExpired) {
            expired = &error;
        } else if (error.error() == QSslError::SelfSignedCertificateInChain) {
            untrustedRoot = &error;
        }
    }
    if (expired == nullptr || untrustedRoot == nullptr) {
        return false;
    }
    const QSslCertificate root = untrustedRoot->certificate();
    return !root.isNull() && root == expired->certificate() && root.isSelfSigned() &&
           anchors.contains(root);
}

bool WebserviceCall::shouldIgnoreSslErrors(const QList<QSslError>& errors) {
    static const char kFunction[] = "PWG::WebserviceCall::shouldIgnoreSslErrors";
    if (!m_ignoreExpiredCertificate) {
        return false;
    }
    if (!isForgivableExpiry(errors, systemCaCertificates() + m_tlsSettings.extraCaCertificates)) {
        return false;
    }
    const QSslCertificate peer = m_reply->sslConfiguration().peerCertificate();
    // Compared as the key itself (the SHA-256 of its DER form), not as any text rendering.
    if (peer.isNull() || m_tlsSettings.pinnedServiceKeyDigest.isEmpty() ||
        keyDigest(peer.publicKey()) != m_tlsSettings.pinnedServiceKeyDigest) {
        qCritical().noquote() << kFunction << "Peer's public key does not match PWG public key!";
        qDebug().noquote() << kFunction << "Peer certificate public key = "
                           << QString::fromLatin1(peer.publicKey().toPem());
        return false;
    }
    if (QDateTime::currentDateTime() >= peer.expiryDate()) {
        qCritical().noquote() << kFunction << "Certificate has really expired!";
        qDebug().noquote() << kFunction << "Certificate expiry date = "
                           << peer.expiryDate().toString(Qt::ISODate);
        return false;
    }
    MetricEvent event;
    event.setComponent(QStringLiteral("Webservice"));
    event.setName(QStringLiteral("IgnoredExpiredCertificateError"));
    event.setLevel(2);
    event.addExtendedData(ClientInfo::getOs(), QStringLiteral("1"));
    event.addExtendedData(QStringLiteral("Build%1").arg(Utils::getBuildNumber()),
                          QStringLiteral("1"));
    event.reportMetric();
    qWarning().noquote() << kFunction << "Ignoring \"Certificate Expired\" SSL error for"
                         << logAddress();
    return true;
}

} // namespace PWG
