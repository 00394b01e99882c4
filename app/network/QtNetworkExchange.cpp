/*
 * Passes what happens to one QNetworkReply on to an observer and answers questions about that
 * reply. Each Qt signal runs a lambda that checks the mask of stopped events and then makes one
 * observer call. TLS errors are remembered as they arrive, so that the observer can ask during
 * that call for them to be let go. The reply may vanish before the exchange does, so the getters
 * test the guarded pointer and fall back to an empty or neutral value.
 */
#include "app/network/QtNetworkExchange.h"

#include <utility>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslKey>

#include "app/network/TlsTrust.h"

namespace PWG {

// The calls judge these by number.
static_assert(NetworkErrorCode::NoError == QNetworkReply::NoError);
static_assert(NetworkErrorCode::OperationCanceledError == QNetworkReply::OperationCanceledError);
static_assert(NetworkErrorCode::ProtocolFailure == QNetworkReply::ProtocolFailure);

QtNetworkExchange::QtNetworkExchange(QNetworkReply* reply, INetworkExchangeObserver* observer,
                                     QList<QSslCertificate> extraAnchors, bool tolerant)
    : m_reply(reply), m_observer(observer), m_extraAnchors(std::move(extraAnchors)),
      m_tolerant(tolerant) {
    // Each report is the last thing its slot does: the observer may delete the exchange.
    connect(reply, &QNetworkReply::errorOccurred, this, [this](QNetworkReply::NetworkError code) {
        // Qt emits finished after this signal, so a failed request normally gives two reports
        // unless one of them is stopped.
        if (reports(ErrorEvent)) {
            m_observer->exchangeErrorOccurred(static_cast<int>(code));
        }
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Stored before the report, because ignoreTlsErrors reads this list and Qt heeds that
        // decision only while sslErrors is being handled.
        m_tlsErrors = errors;
        if (reports(TlsErrorsEvent)) {
            // The system's authorities are read only when a handshake needs them.
            m_observer->exchangeTlsErrors(
                reportOf(errors, TlsTrust::systemCaCertificates() + m_extraAnchors));
        }
    });
    connect(reply, &QIODevice::readyRead, this, [this] {
        if (reports(ReadyReadEvent)) {
            m_observer->exchangeReadyRead();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (reports(DownloadProgressEvent)) {
            m_observer->exchangeDownloadProgress(received, total);
        }
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (reports(UploadProgressEvent)) {
            m_observer->exchangeUploadProgress(sent, total);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        if (reports(FinishedEvent)) {
            m_observer->exchangeFinished();
        }
    });
}

QtNetworkExchange::~QtNetworkExchange() {
    if (m_reply) {
        // Disconnected before the abort, which emits finished at once: the observer would
        // otherwise be called about an exchange already being destroyed.
        m_reply->disconnect(this);
        if (m_reply->isRunning()) {
            m_reply->abort();
        }
        // Later, because the exchange may be deleted from inside one of the reply's signals.
        m_reply->deleteLater();
    }
}

bool QtNetworkExchange::hasReply() const {
    return !m_reply.isNull();
}

QVariant QtNetworkExchange::httpStatus() const {
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
}

RawHeaderList QtNetworkExchange::rawHeaders() const {
    RawHeaderList headers;
    if (m_reply) {
        for (const QNetworkReply::RawHeaderPair& header : m_reply->rawHeaderPairs()) {
            headers.append(header);
        }
    }
    return headers;
}

// Takes the bytes out of the reply, so a second call returns only what has arrived since the
// first.
QByteArray QtNetworkExchange::readAll() {
    return m_reply ? m_reply->readAll() : QByteArray();
}

int QtNetworkExchange::error() const {
    // A reply that is gone also reads as NoError; hasReply tells the two cases apart.
    return m_reply ? static_cast<int>(m_reply->error()) : NetworkErrorCode::NoError;
}

QString QtNetworkExchange::errorString() const {
    return m_reply ? m_reply->errorString() : QString();
}

QUrl QtNetworkExchange::url() const {
    return m_reply ? m_reply->url() : QUrl();
}

bool QtNetworkExchange::isRunning() const {
    return m_reply && m_reply->isRunning();
}

void QtNetworkExchange::abort() {
    if (m_reply) {
        // The slots are still connected here, so the observer may hear of the end, and may delete
        // this exchange, before the call returns. Nothing may touch a member after it.
        m_reply->abort();
    }
}

void QtNetworkExchange::stopReporting(unsigned events) {
    // The bits only add up and are not cleared again: stopping ErrorEvent and later FinishedEvent
    // leaves both silent for the rest of the exchange.
    m_stopped |= events;
}

void QtNetworkExchange::ignoreTlsErrors() {
    // Errors let go on a connection of the exchanges without the tolerance would stay let go for
    // every one of them that travels on it later.
    if (m_reply && m_tolerant) {
        // Passing the list lets go of just the errors last reported, each tied to its certificate;
        // a different error still fails the handshake.
        m_reply->ignoreSslErrors(m_tlsErrors);
    }
}

QSslCertificate QtNetworkExchange::peerCertificate() const {
    // Null for a reply that is gone or a connection without TLS. The digest and the PEM then come
    // back empty and the expiry date invalid.
    return m_reply ? m_reply->sslConfiguration().peerCertificate() : QSslCertificate();
}

QByteArray QtNetworkExchange::peerKeyDigest() const {
    const QSslCertificate peer = peerCertificate();
    // Uses the same hash of the DER form as publicKeyDigest, so the digest of a pinned RSA key can
    // be compared with this one byte for byte.
    return peer.isNull() ? QByteArray() : TlsTrust::keyDigest(peer.publicKey());
}

QByteArray QtNetworkExchange::peerKeyPem() const {
    const QSslCertificate peer = peerCertificate();
    return peer.isNull() ? QByteArray() : peer.publicKey().toPem();
}

QDateTime QtNetworkExchange::peerExpiryDate() const {
    const QSslCertificate peer = peerCertificate();
    return peer.isNull() ? QDateTime() : peer.expiryDate();
}

TlsErrorReport QtNetworkExchange::reportOf(const QList<QSslError>& errors,
                                           const QList<QSslCertificate>& anchors) {
    TlsErrorReport report;
    for (const QSslError& error : errors) {
        // Kinds and descriptions grow together, so the same index in both lists means the same
        // error. The expiry verdict below is one answer for the whole list.
        report.kinds.append(static_cast<int>(error.error()));
        report.descriptions.append(error.errorString());
    }
    report.forgivableExpiry = TlsTrust::isForgivableExpiry(errors, anchors);
    return report;
}

} // namespace PWG
