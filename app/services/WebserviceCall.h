#pragma once

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "app/services/INetworkBackend.h"
#include "app/services/WebserviceErrorType.h"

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
class NetworkManager;

// What a call trusts beyond the system: extra authorities (PEM or DER blocks), and the product
// service's pinned key (SHA-256 of its DER form) for the expired-certificate rule.
struct WebserviceTlsSettings {
    QList<QByteArray> extraCaCertificates;
    QByteArray pinnedServiceKeyDigest;
};

// One asynchronous request to a web service. It ends in exactly one way: responseComplete,
// serviceError, or silence after the creator aborted it. Everything but the signing runs on
// the thread that made the call. The request goes out as an exchange of the network manager's
// backend, which reports back through the observer's calls.
class WebserviceCall : public QObject, private INetworkExchangeObserver {
    Q_OBJECT

public:
    // Made by WebserviceCaller. The parser is not owned and may be null.
    WebserviceCall(const TarvelDevice::Common::WebRequest& request,
                   TarvelDevice::Common::WebResponseParser* parser, NetworkManager* networkManager,
                   DeviceCredentials* credentials, const WebserviceTlsSettings& tlsSettings);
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

    // The largest body handed to a parser; a longer answer ends the call as a service error.
    static constexpr qint64 MaxParsedBodyBytes = 4 * 1024 * 1024;

    // The call's own copy of the request (the signed copy once signing has ended).
    const TarvelDevice::Common::WebRequest& getRequest() const;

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
    void onTimeout();

private:
    enum SendMode { SendNone, SendGet, SendPost, SendPut };

    // The exchange's reports.
    void exchangeReadyRead() override;
    void exchangeDownloadProgress(qint64 received, qint64 total) override;
    void exchangeUploadProgress(qint64 sent, qint64 total) override;
    void exchangeErrorOccurred(int code) override;
    void exchangeTlsErrors(const TlsErrorReport& report) override;
    void exchangeFinished() override;

    void onSigningFinished(const std::shared_ptr<TarvelDevice::Common::WebRequest>& signedRequest);
    bool prepareForSigning();
    void readAvailableData();
    // Stops reading an answer past MaxParsedBodyBytes and fails the call.
    void refuseLargeBody();
    bool shouldIgnoreSslErrors(const TlsErrorReport& report);
    // Whether the request is out and its reply still there (its manager deletes it when it goes
    // first).
    bool hasReply() const;
    void fail(WebserviceErrorType error, const QString& metricValue);
    void recordMetric(const QString& key, const QString& value) const;
    void disconnectReply();
    QString logAddress() const;
    // The reply's error text with its address in the log's form.
    QString replyErrorForLog() const;

    std::unique_ptr<TarvelDevice::Common::WebRequest> m_request;
    std::unique_ptr<TarvelDevice::Common::WebResponseHeaders> m_responseHeaders;
    // Owned (deleted with the call); its reply goes first when its manager goes before the call.
    std::unique_ptr<INetworkExchange> m_exchange;
    std::unique_ptr<QTimer> m_timer;
    QPointer<DeviceCredentials> m_deviceCredentials;
    QPointer<NetworkManager> m_networkManager;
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
    qint64 m_parsedBodyBytes = 0;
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
