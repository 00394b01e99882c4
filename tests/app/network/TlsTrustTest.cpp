#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <gtest/gtest.h>

#include "app/network/QtNetworkBackend.h"
#include "app/network/QtNetworkExchange.h"
#include "app/network/TlsTrust.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

using namespace PWG;

// The comma expression runs the sandbox set-up during static initialisation, ahead of the test
// bodies, and keeps true only because the variable needs some value to start from.
[[maybe_unused]] const bool s_sandbox = (PwgTest::installProgramSandbox("test_app_network"), true);

// A file that does not open is recorded as a failure and yields empty bytes; EXPECT is used
// because ASSERT returns without a value and cannot stand in a function that returns one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class TlsTrustTest : public PwgTest::StandInTest {
protected:
    QList<QSslCertificate> anchors() const {
        return QSslCertificate::fromPath(s_standIn->caFile(), QSsl::Pem);
    }
    QList<QSslCertificate> issuing() const {
        return QSslCertificate::fromPath(QDir(s_standIn->stateDir()).filePath("issuing-ca.pem"));
    }
};

// Which sets of TLS errors the pinned-key rule may forgive at all (the key and the leaf's own
// dates are checked after this).
TEST_F(TlsTrustTest, OnlyAnExpiryOrAnExpiredAnchorIsForgivable) {
    const QList<QSslCertificate> anchors = this->anchors();
    ASSERT_FALSE(anchors.isEmpty());
    const QSslCertificate root = anchors.first();
    const QList<QSslCertificate> issuing = this->issuing();
    ASSERT_FALSE(issuing.isEmpty());
    ASSERT_TRUE(root.isSelfSigned());
    using E = QSslError;
    struct Case {
        const char* name;
        QList<QSslError> errors;
        QList<QSslCertificate> anchors;
        bool forgivable;
    };
    // Where two errors come together, both must name the same self-signed certificate, and it must
    // be among the anchors. With the chain error on the root and the expiry on the issuing
    // certificate the kinds match but the answer is false; the "not self-signed" row passes the
    // issuing certificate as its own anchor, so the missing self-signature is what refuses it.
    const Case cases[] = {
        {"lone expiry", {E(E::CertificateExpired, issuing.first())}, anchors, true},
        {"expired anchor",
         {E(E::SelfSignedCertificateInChain, root), E(E::CertificateExpired, root)},
         anchors,
         true},
        {"the same, other order",
         {E(E::CertificateExpired, root), E(E::SelfSignedCertificateInChain, root)},
         anchors,
         true},
        {"root no anchor of ours",
         {E(E::SelfSignedCertificateInChain, root), E(E::CertificateExpired, root)},
         {},
         false},
        {"expiry of another certificate",
         {E(E::SelfSignedCertificateInChain, root), E(E::CertificateExpired, issuing.first())},
         anchors,
         false},
        {"not self-signed",
         {E(E::SelfSignedCertificateInChain, issuing.first()),
          E(E::CertificateExpired, issuing.first())},
         issuing,
         false},
        {"host name mismatch",
         {E(E::CertificateExpired, root), E(E::HostNameMismatch, root)},
         anchors,
         false},
        {"revoked besides",
         {E(E::SelfSignedCertificateInChain, root), E(E::CertificateExpired, root),
          E(E::CertificateRevoked, root)},
         anchors,
         false},
        {"untrusted root alone", {E(E::SelfSignedCertificateInChain, root)}, anchors, false},
        {"no local issuer",
         {E(E::UnableToGetLocalIssuerCertificate, issuing.first()), E(E::CertificateExpired, root)},
         anchors,
         false},
        {"malformed", {E(E::UnableToDecodeIssuerPublicKey, root)}, anchors, false},
        {"nothing", {}, anchors, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TlsTrust::isForgivableExpiry(c.errors, c.anchors), c.forgivable) << c.name;
        // What the call is told carries the same decision, with Qt's kinds and texts.
        const TlsErrorReport report = QtNetworkExchange::reportOf(c.errors, c.anchors);
        EXPECT_EQ(report.forgivableExpiry, c.forgivable) << c.name;
        // Stops the test on a mismatch, because the loop below uses the indexes of c.errors on the
        // reported lists.
        ASSERT_EQ(report.kinds.size(), c.errors.size()) << c.name;
        for (int i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(report.kinds[i], static_cast<int>(c.errors[i].error())) << c.name;
            EXPECT_EQ(report.descriptions[i], c.errors[i].errorString()) << c.name;
        }
    }
}

// The calls hand the module authorities as bytes: the certificates the CA file holds come back
// from them whether they travel as DER (as the file is read) or as PEM.
TEST_F(TlsTrustTest, AuthoritiesTravelAsPemOrDerBlocks) {
    const QtNetworkBackend backend;
    const QList<QByteArray> der = backend.readCertificates(s_standIn->caFile());
    // Two empty lists would compare equal below, and der.first() needs an entry.
    ASSERT_FALSE(der.isEmpty());
    EXPECT_EQ(TlsTrust::certificatesFrom(der), anchors());
    EXPECT_EQ(TlsTrust::certificatesFrom({readFile(s_standIn->caFile())}), anchors());
    const QByteArray issuingPem =
        readFile(QDir(s_standIn->stateDir()).filePath(QStringLiteral("issuing-ca.pem")));
    // Blocks are read in order and junk adds nothing: the first DER block gives the first anchor,
    // the PEM block gives the issuing certificates, and the last block gives none.
    EXPECT_EQ(TlsTrust::certificatesFrom({der.first(), issuingPem, QByteArray("no certificate")}),
              anchors().mid(0, 1) + issuing());
    EXPECT_TRUE(backend.readCertificates(s_standIn->pinnedKeyFile()).isEmpty());
}

// The digest of a public key is the same for its PEM and DER forms and names the key alone; a
// private key or other bytes give none.
TEST_F(TlsTrustTest, KeyDigestsComeFromPublicKeysOnly) {
    const QtNetworkBackend backend;
    const QByteArray pem = readFile(s_standIn->pinnedKeyFile());
    const QSslKey key(pem, QSsl::Rsa, QSsl::Pem, QSsl::PublicKey);
    ASSERT_FALSE(key.isNull());
    EXPECT_EQ(backend.publicKeyDigest(pem), s_standIn->pinnedKeyDigest());
    EXPECT_EQ(backend.publicKeyDigest(key.toDer()), s_standIn->pinnedKeyDigest());
    EXPECT_EQ(TlsTrust::keyDigest(key), s_standIn->pinnedKeyDigest());
    EXPECT_TRUE(backend.publicKeyDigest(QByteArray("not a key")).isEmpty());
    EXPECT_TRUE(
        backend.publicKeyDigest(readFile(QDir(s_standIn->stateDir()).filePath("server-key.pem")))
            .isEmpty());
    // A certificate contains a public key, yet its file gives no digest; the key has to come on
    // its own.
    EXPECT_TRUE(backend.publicKeyDigest(readFile(s_standIn->caFile())).isEmpty());
}

} // namespace
