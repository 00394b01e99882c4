/*
 * Reads certificates and keys from PEM or DER bytes, digests keys, and decides whether a set of
 * TLS errors amounts to nothing more than an expiry. The functions keep no state apart from the
 * system's authority list.
 */
#include "app/network/TlsTrust.h"

#include <QCryptographicHash>
#include <QSslConfiguration>

namespace PWG {
namespace TlsTrust {

const QList<QSslCertificate>& systemCaCertificates() {
    // Later changes to the system's store stay unseen until the process restarts.
    static const QList<QSslCertificate> s_certificates = QSslConfiguration::systemCaCertificates();
    return s_certificates;
}

QList<QSslCertificate> certificatesFrom(const QList<QByteArray>& blocks) {
    QList<QSslCertificate> certificates;
    for (const QByteArray& block : blocks) {
        if (block.contains("-----BEGIN")) {
            certificates += QSslCertificate::fromData(block, QSsl::Pem);
            continue;
        }
        const QSslCertificate certificate(block, QSsl::Der);
        if (!certificate.isNull()) {
            certificates.append(certificate);
        }
    }
    return certificates;
}

QByteArray keyDigest(const QSslKey& key) {
    return QCryptographicHash::hash(key.toDer(), QCryptographicHash::Sha256);
}

QByteArray publicKeyDigest(const QByteArray& encoded) {
    // The digest is taken from the parsed key, not from the input bytes, so the PEM and DER forms
    // of one key give the same result.
    const QSslKey key(encoded, QSsl::Rsa, encoded.contains("-----BEGIN") ? QSsl::Pem : QSsl::Der,
                      QSsl::PublicKey);
    return key.isNull() ? QByteArray() : keyDigest(key);
}

bool isForgivableExpiry(const QList<QSslError>& errors, const QList<QSslCertificate>& anchors) {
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
    // Expired and self-signed errors that both name anchor A, in either order, give true. An
    // expired leaf below an untrusted root gives false, because the two errors name different
    // certificates.
    return !root.isNull() && root == expired->certificate() && root.isSelfSigned() &&
           anchors.contains(root);
}

} // namespace TlsTrust
} // namespace PWG
