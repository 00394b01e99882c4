#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>

#include "app/services/INetworkBackend.h"

class QNetworkReply;

namespace PWG {

// One QNetworkReply behind INetworkExchange: its signals become the observer's calls, on the
// reply's thread, unless stopped. The reply is guarded, since its manager deletes it when it goes
// first.
class QtNetworkExchange final : public QObject, public INetworkExchange {
public:
    // Takes the reply over. extraAnchors: the authorities the request trusts besides the
    // system's, for the expiry rule. tolerant: the reply travels on the connections of the
    // exchanges with the expired-certificate tolerance, the only ones whose TLS errors may be
    // let go.
    QtNetworkExchange(QNetworkReply* reply, INetworkExchangeObserver* observer,
                      QList<QSslCertificate> extraAnchors, bool tolerant);
    ~QtNetworkExchange() override;

    bool hasReply() const override;
    QVariant httpStatus() const override;
    RawHeaderList rawHeaders() const override;
    QByteArray readAll() override;
    int error() const override;
    QString errorString() const override;
    QUrl url() const override;
    bool isRunning() const override;
    void abort() override;
    void stopReporting(unsigned events) override;
    void ignoreTlsErrors() override;
    QByteArray peerKeyDigest() const override;
    QByteArray peerKeyPem() const override;
    QDateTime peerExpiryDate() const override;

    // What the observer is told of these errors.
    static TlsErrorReport reportOf(const QList<QSslError>& errors,
                                   const QList<QSslCertificate>& anchors);

private:
    bool reports(unsigned event) const { return (m_stopped & event) == 0; }
    QSslCertificate peerCertificate() const;

    QPointer<QNetworkReply> m_reply;
    INetworkExchangeObserver* m_observer;
    const QList<QSslCertificate> m_extraAnchors;
    const bool m_tolerant;
    QList<QSslError> m_tlsErrors;
    unsigned m_stopped = 0;
};

} // namespace PWG
