#pragma once
// The web-service calls' view of the network: plain interfaces that the network module
// (libpwgnetwork.so, loaded by NetworkModule with the first call) implements over Qt Network.
// Nothing here names a Qt Network type, so the services and the program do not link Qt Network
// and the loader does not map it, nor the Kerberos and proxy libraries it needs, at every start.
// The module cannot bind to the program's symbols: it calls back through virtual functions only.

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtGlobal>

class QIODevice;

namespace PWG {

// QNetworkReply's error codes that the calls name (the module checks that they are Qt's). The
// others travel as the numbers Qt gives them.
namespace NetworkErrorCode {
inline constexpr int NoError = 0;
inline constexpr int OperationCanceledError = 5;
inline constexpr int ProtocolFailure = 399;
} // namespace NetworkErrorCode

// The proxy the requests go through.
struct NetworkProxy {
    enum Type {
        // Straight to each host.
        None,
        // The system's configuration, which Qt's process-wide proxy factory then follows.
        System,
        // An HTTP proxy at host:port, with credentials when the user is not empty.
        Custom,
    };
    Type type = System;
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
};

using RawHeaderList = QList<QPair<QByteArray, QByteArray>>;

// What one exchange sends, besides its verb and body.
struct NetworkRequest {
    QUrl url;
    RawHeaderList rawHeaders;
    // Off: a redirection is answered as it came. On: followed while it is no less safe.
    bool followRedirects = false;
    // Authorities trusted besides the system's: PEM or DER blocks (a PEM block may hold several).
    QList<QByteArray> extraCaCertificates;
    // The exchange may let an expired certificate go (its observer decides, with
    // ignoreTlsErrors). Such exchanges travel on connections of their own: a connection whose
    // handshake errors were let go is never reused by an exchange without the tolerance, which
    // makes its own handshake and judges it by itself.
    bool expiredCertificateTolerance = false;
};

// The TLS errors of an exchange's handshake, as the module reports them.
struct TlsErrorReport {
    // QSslError::SslError values and their texts, in the order Qt gave them.
    QList<int> kinds;
    QStringList descriptions;
    // Whether the errors are only an expiry that the pinned-key rule may forgive: a lone expired
    // certificate, or an expired trust anchor (the system's or one of the request's), which Qt
    // then reports as an expired, self-signed and untrusted root of the chain.
    bool forgivableExpiry = false;
};

// What an exchange tells the one who made it, on the thread that made it, while it runs. A
// callback may delete the exchange (through its owner); nothing is reported after that.
class INetworkExchangeObserver {
public:
    virtual void exchangeReadyRead() = 0;
    virtual void exchangeDownloadProgress(qint64 received, qint64 total) = 0;
    virtual void exchangeUploadProgress(qint64 sent, qint64 total) = 0;
    // code: QNetworkReply::NetworkError.
    virtual void exchangeErrorOccurred(int code) = 0;
    // Called during the handshake: ignoreTlsErrors() from here lets it go on.
    virtual void exchangeTlsErrors(const TlsErrorReport& report) = 0;
    virtual void exchangeFinished() = 0;

protected:
    ~INetworkExchangeObserver() = default;
};

// One request under way and its answer. Deleting it stops its reports, aborts it when it still
// runs, and lets the reply go later (deleting may happen inside one of its reports). When the
// backend that made it goes first, its reply goes with it: hasReply() then answers false.
class INetworkExchange {
public:
    // Reports that stopReporting can silence.
    enum Event : unsigned {
        ReadyReadEvent = 1u << 0,
        DownloadProgressEvent = 1u << 1,
        UploadProgressEvent = 1u << 2,
        ErrorEvent = 1u << 3,
        TlsErrorsEvent = 1u << 4,
        FinishedEvent = 1u << 5,
    };

    virtual ~INetworkExchange() = default;

    virtual bool hasReply() const = 0;
    // The HTTP status, invalid before the answer's headers.
    virtual QVariant httpStatus() const = 0;
    virtual RawHeaderList rawHeaders() const = 0;
    virtual QByteArray readAll() = 0;
    // QNetworkReply::NetworkError and its text.
    virtual int error() const = 0;
    virtual QString errorString() const = 0;
    virtual QUrl url() const = 0;
    virtual bool isRunning() const = 0;
    virtual void abort() = 0;
    // The events (a combination of Event) are no longer reported.
    virtual void stopReporting(unsigned events) = 0;
    // Lets the handshake go on despite the errors last reported; only from exchangeTlsErrors,
    // and only for an exchange made with the expired-certificate tolerance (for any other the
    // handshake fails as it would).
    virtual void ignoreTlsErrors() = 0;
    // The peer certificate's public key: the SHA-256 of its DER form, and its PEM text (both
    // empty without a peer certificate); the certificate's expiry (invalid without one).
    virtual QByteArray peerKeyDigest() const = 0;
    virtual QByteArray peerKeyPem() const = 0;
    virtual QDateTime peerExpiryDate() const = 0;
};

// The network access of one manager: its exchanges, its proxy, and the TLS helpers the calls'
// trust settings are read with. Used on the thread that made it.
class INetworkBackend {
public:
    virtual ~INetworkBackend() = default;

    // A new exchange, owned by the caller, reporting to the observer; null when none could be
    // made. The PUT's device is not owned and must live until the exchange has finished.
    virtual std::unique_ptr<INetworkExchange> get(const NetworkRequest& request,
                                                  INetworkExchangeObserver* observer) = 0;
    virtual std::unique_ptr<INetworkExchange> post(const NetworkRequest& request,
                                                   const QByteArray& body,
                                                   INetworkExchangeObserver* observer) = 0;
    virtual std::unique_ptr<INetworkExchange> put(const NetworkRequest& request, QIODevice* data,
                                                  INetworkExchangeObserver* observer) = 0;

    // Applies to the exchanges made after it.
    virtual void setProxy(const NetworkProxy& proxy) = 0;
    // The proxy the exchanges are made with now.
    virtual NetworkProxy proxy() const = 0;

    // Every certificate of a PEM file, each as its DER bytes; empty when none can be read.
    virtual QList<QByteArray> readCertificates(const QString& path) const = 0;
    // The SHA-256 of the DER SubjectPublicKeyInfo of an RSA public key given as PEM (when the
    // bytes hold "-----BEGIN") or DER; empty when the bytes hold no such key.
    virtual QByteArray publicKeyDigest(const QByteArray& key) const = 0;
};

} // namespace PWG

extern "C" {
// The one export of libpwgnetwork.so: a new backend, owned by the caller (delete it through
// INetworkBackend) and used on the calling thread, or null when it could not be made. options
// is 0.
PWG::INetworkBackend* PwgCreateNetworkBackend(int32_t options);
}

// What the program looks up in the module.
using PwgCreateNetworkBackendFunction = decltype(&PwgCreateNetworkBackend);
inline constexpr char PwgCreateNetworkBackendName[] = "PwgCreateNetworkBackend";
