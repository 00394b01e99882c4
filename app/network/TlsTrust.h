#pragma once
// The TLS rules and readings of the network module, over Qt's TLS types.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>

namespace PWG {
namespace TlsTrust {

// The system's authorities, read once per process.
const QList<QSslCertificate>& systemCaCertificates();

// The certificates of PEM blocks (each may hold several) and DER blocks; what cannot be read is
// left out.
QList<QSslCertificate> certificatesFrom(const QList<QByteArray>& blocks);

// The SHA-256 of the key's DER form (its SubjectPublicKeyInfo for a public key).
QByteArray keyDigest(const QSslKey& key);

// An RSA public key as PEM (when the bytes hold "-----BEGIN") or DER: the digest of its DER
// form, empty when the bytes hold no such key.
QByteArray publicKeyDigest(const QByteArray& encoded);

// Whether the TLS errors are only an expiry the pinned-key rule may forgive: a lone expired
// certificate, or an expired trust anchor, which Qt no longer trusts and so reports as an
// expired, self-signed and untrusted root of the chain (both errors naming that one
// certificate, one of the anchors given). Any other error, or a third one, is never forgiven.
bool isForgivableExpiry(const QList<QSslError>& errors, const QList<QSslCertificate>& anchors);

} // namespace TlsTrust
} // namespace PWG
