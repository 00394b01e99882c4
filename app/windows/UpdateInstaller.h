#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

namespace PWG {

// Names of the settings and environment values of the update download and its check. The
// environment is read first, so a run command or a test survives the clearing of the settings
// at deregistration.
namespace UpdateSettingsKeys {
// The public key an installer must be signed with, in a build made for tests only (see
// UpdateInstaller::pinnedSigningKey): PEM text, or the path of a PEM or DER file.
inline constexpr char SigningKeyEnvironment[] = "PWG_UPDATE_SIGNING_KEY";
// The publisher whose name the installer's signature must carry.
inline constexpr char PublisherName[] = "CodeSign.publisherName";
inline constexpr char PublisherNameEnvironment[] = "PWG_UPDATE_PUBLISHER";
// The largest installer downloaded, in bytes.
inline constexpr char MaxDownloadBytes[] = "UpdateDownload.maxBytes";
// Seconds without any data after which a download is given up.
inline constexpr char StallSeconds[] = "UpdateDownload.stallSeconds";
} // namespace UpdateSettingsKeys

// The parts of the update download that need no window: where the installer goes, what it
// must be signed with, and the start of a verified installer.
class UpdateInstaller {
public:
    static constexpr char DefaultFileName[] = "PaperwingInstaller.exe";
    static constexpr char DefaultPublisherName[] = "Tarvel";
    static constexpr qint64 DefaultMaxDownloadBytes = Q_INT64_C(1) << 30;
    static constexpr int DefaultStallSeconds = 120;

    enum Result { Started, VerificationFailed, StartFailed };

    // Only http and https addresses with a host are downloaded; the signature guards the
    // code, the scheme keeps the download from reaching local files or other handlers.
    static bool isAllowedUrl(const QUrl& url);
    // The installer's file name: the last segment of the decoded path (after the last "/" or
    // "\"), when it is made of letters, digits, ".", "_" and "-", does not start with "." and
    // has at most 128 characters; otherwise the default name, with *fellBack set.
    static QString fileNameFor(const QUrl& url, bool* fellBack = nullptr);

    static constexpr qint64 MaxSigningKeyBytes = 1 << 20;

    // The key an installer must be signed with. No user setting changes it: it is the key in
    // pwg::codesign::AdministratorKeyFile when that file and every folder above it only root can
    // write, else the product's own key (such a file that someone else could have written is
    // logged and left unused). A build made for tests (PWG_TEST_SIGNING_KEY) takes the key from
    // UpdateSettingsKeys::SigningKeyEnvironment first, when that is set: empty or unreadable
    // then trusts nothing.
    static QByteArray pinnedSigningKey();
    static QByteArray builtInSigningKey();
    // Empty when configured empty: no installer then passes.
    static QString publisherName();
    static qint64 maxDownloadBytes();
    static int stallSeconds();

    // Verifies the installer and starts it as a detached process with the arguments (a list,
    // never a shell line). The file is opened once: the signature is checked through that
    // descriptor, the owner-execute bit is set through it, and the path must still name that
    // same file when it is started. A file that does not verify is deleted and not started.
    static Result verifyAndStart(const QString& path, const QStringList& arguments,
                                 QString* reason = nullptr);
};

} // namespace PWG
