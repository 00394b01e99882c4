#pragma once

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>

#include "app/services/WebserviceErrorType.h"

class QNetworkAccessManager;
class QTimer;

namespace TarvelDevice {
namespace Authentication {
class AuthenticatedResponseHandler;
} // namespace Authentication
namespace Common {
class WebRequest;
class WebResponseHeaders;
class WebResponseParser;
} // namespace Common
} // namespace TarvelDevice

namespace PWG {

class DeviceCredentials;

// What a call trusts beyond the system: extra authorities, and the product service's pinned
// key (SHA-256 of its DER form) for the expired-certificate rule.
struct WebserviceTlsSettings {
    QList<QSslCertificate> extraCaCertificates;
    QByteArray pinnedServiceKeyDigest;
};

// One asynchronous request to a web service. It ends in exactly one way: responseComplete,
// serviceError, or silence after the creator aborted it. Everything but the signing runs on
// the thread that made the call.
class WebserviceCall : public QObject {
    Q_OBJECT

public:
    // Made by WebserviceCaller. The parser is not owned and may be null.
    WebserviceCall(const TarvelDevice::Common::WebRequest& request,
                   TarvelDevice::Common::WebResponseParser* parser,
                   QNetworkAccessManager* networkAccessManager, DeviceCredentials* credentials,
                   const WebserviceTlsSettings& tlsSettings);
    ~WebserviceCall() override;

    // Milliseconds; negative means no timer.
    void setTimeout(int milliseconds);
    // Accept a lone expired-certificate error when the peer has the pinned key and its own
    // certificate is still valid (the product service's calls).
    void setIgnoreExpiredCertificate(bool ignore = true);
    void setMetricName(const QString& name);
    // Redirections are not followed unless this is set: a signed call must not carry the
    // device token elsewhere. Only the update download, whose file is checked, sets it.
    void setFollowRedirects(bool follow);

    // Starts a GET or POST, signed first when the request requires it.
    void call();
    // Starts a PUT of the device's bytes to the address; never signed, no parser.
    void doUpload(const QString& url, QPointer<QIODevice> data);

    // The HTTP status of the answer, 0 before there is one.
    int getHttpStatus() const;

    // The call's own copy of the request (the signed copy once signing has ended).
    const TarvelDevice::Common::WebRequest& getRequest() const;

    // Whether the TLS errors are only an expiry the pinned-key rule may forgive: a lone
    // expired certificate, or an expired trust anchor, which Qt no longer trusts and so
    // reports as an expired, self-signed and untrusted root of the chain (both errors naming
    // that one certificate, one of the anchors given). Any other error, or a third one, is
    // never forgiven.
    static bool isForgivableExpiry(const QList<QSslError>& errors,
                                   const QList<QSslCertificate>& anchors);

    // An address as the log shows it: scheme, host, port and path, never the query (a signed
    // upload address carries its signature there), the user or the fragment.
    static QString addressForLog(const QUrl& url);

public slots:
    void abort();

signals:
    void serviceError(PWG::WebserviceErrorType error);
    void dataReceived(QByteArray data);
    void downloadProgress(qint64 received, qint64 total);
    void uploadProgress(qint64 received, qint64 total);
    void responseComplete(int msecs);

private slots:
    void makeNetworkCall();
    void onNetworkError(QNetworkReply::NetworkError code);
    void onSslErrors(const QList<QSslError>& errors);
    void replyReceivedData();
    void finished();
    void onTimeout();

private:
    enum SendMode { SendNone, SendGet, SendPost, SendPut };

    void onSigningFinished(const std::shared_ptr<TarvelDevice::Common::WebRequest>& signedRequest);
    bool prepareForSigning();
    void readAvailableData();
    bool shouldIgnoreSslErrors(const QList<QSslError>& errors);
    void fail(WebserviceErrorType error, const QString& metricValue);
    void recordMetric(const QString& key, const QString& value) const;
    void disconnectReply();
    QString logAddress() const;
    // The reply's error text with its address in the log's form.
    QString replyErrorForLog() const;

    std::unique_ptr<TarvelDevice::Common::WebRequest> m_request;
    std::unique_ptr<TarvelDevice::Common::WebResponseHeaders> m_responseHeaders;
    // Owned (deleted with the call), and guarded: its manager deletes its replies first when
    // it goes before the call.
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTimer> m_timer;
    QPointer<DeviceCredentials> m_deviceCredentials;
    QPointer<QNetworkAccessManager> m_networkAccessManager;
    std::unique_ptr<TarvelDevice::Authentication::AuthenticatedResponseHandler>
        m_authenticationHandler;
    TarvelDevice::Common::WebResponseParser* m_creatorParser = nullptr;
    TarvelDevice::Common::WebResponseParser* m_parser = nullptr;
    int m_timeout = 30000;
    SendMode m_sendMode = SendNone;
    QUrl m_uploadUrl;
    QPointer<QIODevice> m_uploadData;
    bool m_ignoreExpiredCertificate = false;
    QDateTime m_startTime;
    QString m_metricName;

    WebserviceTlsSettings m_tlsSettings;
    bool m_followRedirects = false;
    // Signing runs on the thread pool on a copy of its own; its watcher is the call's child, so
    // nothing answers once the call is gone.
    bool m_signingRunning = false;
    bool m_aborted = false;
    bool m_ended = false;
};

} // namespace PWG
