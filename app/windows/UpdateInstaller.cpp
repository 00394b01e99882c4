/*
 * Decides whether a downloaded installer may run, and starts it. Address and file name checks, the
 * size limit and the stall limit serve the download; the signing key and publisher name serve the
 * check of the finished file. Verification opens the file once, checks signature and signer,
 * grants execute permission only after both match, and starts the path only if it still names the
 * opened file. A file that fails verification is deleted.
 */
#include "app/windows/UpdateInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "app/services/UserSettings.h"
#include "platform/codesign/TrustedFile.h"
#include "platform/codesign/WinTrust.h"

namespace PWG {

namespace {

// The product's code-signing key (public half).
const char kProductSigningKey[] = R"(-----BEGIN PUBLIC KEY-----
MIIBojANBgkqhkiG9w0BAQEFAAOCAY8AMIIBigKCAYEA5JsSh9ME9ue9IxoJR7Ua
nAM8SDYEdKCe/Ced3B5WqAjUQXbu5Urwhcg0QYzjTrexGhQXzfNQDBTHSmjQTb2T
qJDDeP3hsd45FKymjCx5uB/SR3/vcLpJtIb5bLMxkc/tc14tPEjcPuzBhcQmidG8
9NmNynouPexJ8MC+Xa36UyjOe7tT8vuhODy3tWLairqPs0ncRn7AUC6P57LeekTx
jtCJ339BLWwGtmamD0l8pvP6v6zqPp/dtGrGLCdN3ggnUAbDVysDbGhFrUpObjpe
ziVXH7XmLtgDbtGtiCN4rxO4Z45QRNdTzZ6gk9E+Dhn/NNGA9kWmCjtW7icdjgYV
NDuokSUm/GQdZ/N6ADOQNB5KAH0ubZKJY4WyWsZmmsLHGcY0ZZiRnOBbL5tDqTVD
oaoUqLdXr3kwEDDPBONXzGsq8jj78/AcGdCodZuV/Gji/q/GwY/uY889M1tA8wmC
7oEJu/yCgEIsBMFHQX8flDTs0FxmziVExJ8y2AVaLIMbAgMBAAE=
-----END PUBLIC KEY-----
)";

// The environment value when set (even empty), else the setting when stored, else null.
QString configured(const char* environment, const char* key, bool* found) {
    *found = true;
    // Being set is what counts, so an empty variable still overrides a stored setting.
    if (qEnvironmentVariableIsSet(environment)) {
        return qEnvironmentVariable(environment);
    }
    UserSettings* settings = UserSettings::instance();
    if (settings && settings->contains(QLatin1String(key))) {
        return settings->getString(QLatin1String(key));
    }
    *found = false;
    return QString();
}

// Missing, unparsable, overflowing, zero and negative settings give the fallback: "abc", "0" and
// "-5" are treated like no setting, "30" gives 30.
qint64 configuredNumber(const char* key, qint64 fallback) {
    UserSettings* settings = UserSettings::instance();
    if (!settings || !settings->contains(QLatin1String(key))) {
        return fallback;
    }
    bool ok = false;
    const qint64 value = settings->getString(QLatin1String(key)).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// Inode numbers repeat across file systems, so the device must match too.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The signer's name of a kept trust state; empty when none.
QString signerOf(HANDLE state) {
    // The provider data belongs to the trust state, so this must run before that state is closed.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!cert) {
        return QString();
    }
    // The first call returns the length including the terminating null, the second fills the
    // buffer. A four-letter name gives 5, and the string is built from 5 - 1 = 4 characters.
    const DWORD size =
        CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    std::u16string name(size, u'\0');
    CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
    return QString::fromUtf16(name.data(), static_cast<qsizetype>(size) - 1);
}

} // namespace

bool UpdateInstaller::isAllowedUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString UpdateInstaller::fileNameFor(const QUrl& url, bool* fellBack) {
    // Decoding comes before the cut, so an encoded slash also separates: "/get/a%2Fsetup.bin"
    // yields "setup.bin". With no separator, cut is -1 and the whole path is the name.
    const QString path = url.path(QUrl::FullyDecoded);
    const qsizetype cut =
        qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    // At most 128 characters, the first not a dot, which rules out ".." and hidden files. An empty
    // name, from a path ending in a slash, does not match either and gives the default name.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    const bool usable = safe.match(name).hasMatch();
    if (fellBack) {
        *fellBack = !usable;
    }
    return usable ? name : QLatin1String(DefaultFileName);
}

QByteArray UpdateInstaller::builtInSigningKey() {
    return QByteArray(kProductSigningKey);
}

// Returns the first key source that applies. An empty result makes verifyAndStart refuse the file.
QByteArray UpdateInstaller::pinnedSigningKey() {
#ifdef PWG_TEST_SIGNING_KEY
    // A build made for tests lets its tests and fuzzers sign with a key of their own.
    if (qEnvironmentVariableIsSet(UpdateSettingsKeys::SigningKeyEnvironment)) {
        const QString value = qEnvironmentVariable(UpdateSettingsKeys::SigningKeyEnvironment);
        if (value.trimmed().isEmpty()) {
            return QByteArray();
        }
        // The variable may hold the key text itself or the path of a file with it; the PEM header
        // tells them apart.
        if (value.contains(QLatin1String("-----BEGIN"))) {
            return value.toUtf8();
        }
        QFile file(value);
        if (!file.open(QIODevice::ReadOnly)) {
            qCritical().noquote() << "UpdateInstaller::pinnedSigningKey"
                                  << "Cannot read the update signing key" << value;
            return QByteArray();
        }
        return file.read(MaxSigningKeyBytes);
    }
#endif
    std::vector<uint8_t> content;
    std::string reason;
    switch (pwg::codesign::readAdministratorFile(pwg::codesign::AdministratorKeyFile,
                                                 MaxSigningKeyBytes, &content, &reason)) {
    case pwg::codesign::TrustedFileStatus::Read:
        return QByteArray(reinterpret_cast<const char*>(content.data()),
                          static_cast<qsizetype>(content.size()));
    // Having no administrator file is a normal case, so it is not logged.
    case pwg::codesign::TrustedFileStatus::Missing:
        break;
    case pwg::codesign::TrustedFileStatus::NotTrusted:
    case pwg::codesign::TrustedFileStatus::Unreadable:
        qCritical().noquote() << "UpdateInstaller::pinnedSigningKey"
                              << "The update signing key file"
                              << pwg::codesign::AdministratorKeyFile
                              << "is not used:" << QString::fromStdString(reason);
        break;
    }
    return builtInSigningKey();
}

// The default applies only when neither source is set. An empty configured name is returned as it
// is, and verifyAndStart then refuses the file.
QString UpdateInstaller::publisherName() {
    bool found = false;
    const QString value = configured(UpdateSettingsKeys::PublisherNameEnvironment,
                                     UpdateSettingsKeys::PublisherName, &found);
    return found ? value : QLatin1String(DefaultPublisherName);
}

qint64 UpdateInstaller::maxDownloadBytes() {
    return configuredNumber(UpdateSettingsKeys::MaxDownloadBytes, DefaultMaxDownloadBytes);
}

int UpdateInstaller::stallSeconds() {
    // The cap of 86400 seconds is applied in 64 bits, before the cast, so a huge setting cannot
    // overflow int: 100000 becomes 86400.
    return static_cast<int>(qMin<qint64>(
        configuredNumber(UpdateSettingsKeys::StallSeconds, DefaultStallSeconds), 24 * 3600));
}

// After VerificationFailed the file is gone; after StartFailed it remains, already executable. The
// reason is written only on these two results.
UpdateInstaller::Result UpdateInstaller::verifyAndStart(const QString& path,
                                                        const QStringList& arguments,
                                                        QString* reason) {
    QString ignored;
    QString& why = reason ? *reason : ignored;
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; O_CLOEXEC
    // keeps the descriptor out of the started installer.
    const int descriptor = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat opened {};
    if (descriptor < 0 || ::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid()) {
        why = QStringLiteral("the file cannot be opened as the user's own regular file");
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        QFile::remove(path);
        return VerificationFailed;
    }

    const QByteArray key = pinnedSigningKey();
    const QString publisher = publisherName();
    const std::u16string widePath = path.toStdU16String();
    // The structures hold plain pointers into key and widePath, so both must stay alive and
    // unchanged until the closing WinVerifyTrust call.
    PWG_CODESIGN_POLICY policy{sizeof(PWG_CODESIGN_POLICY),
                               reinterpret_cast<const BYTE*>(key.constData()),
                               static_cast<DWORD>(key.size())};
    WINTRUST_FILE_INFO file{sizeof(WINTRUST_FILE_INFO), widePath.c_str(),
                            PwgDescriptorHandle(descriptor), nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.pPolicyCallbackData = &policy;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG trust = WinVerifyTrust(nullptr, &action, &data);
    // The signer must be read between the verify and close calls, as closing releases the state.
    const QString signer = trust == 0 ? signerOf(data.hWVTStateData) : QString();
    // The close call is made after a failed verification too, since the state has to be released
    // either way.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);

    bool verified = false;
    if (key.isEmpty()) {
        why = QStringLiteral("no signing key is configured");
    } else if (publisher.isEmpty()) {
        why = QStringLiteral("no publisher name is configured");
    } else if (trust != 0) {
        // The unsigned cast shows a negative status as its eight-digit code: -2146762496 becomes
        // 800b0100.
        why = QStringLiteral("the signature does not verify (0x%1)")
                  .arg(static_cast<quint32>(trust), 8, 16, QLatin1Char('0'));
    } else if (signer != publisher) {
        // The two-argument form substitutes both names in one pass, so a "%2" inside the signer's
        // name stays literal.
        why = QStringLiteral("signed by \"%1\", not by \"%2\"").arg(signer, publisher);
    } else if (::fchmod(descriptor, S_IRWXU) != 0) {
        why = QStringLiteral("the file cannot be made executable");
    } else {
        struct stat named {};
        // lstat does not follow a link put in the file's place. The descriptor is still open, so
        // the inode cannot have been reused by a replacement file.
        verified = ::lstat(nativePath.constData(), &named) == 0 && sameFile(named, opened);
        if (!verified) {
            why = QStringLiteral("the path no longer names the verified file");
        }
    }
    if (!verified) {
        ::close(descriptor);
        QFile::remove(path);
        return VerificationFailed;
    }
    // A detached process outlives this program, which can then end while the installer runs.
    const bool started = QProcess::startDetached(path, arguments);
    ::close(descriptor);
    if (!started) {
        why = QStringLiteral("the process could not be started");
        return StartFailed;
    }
    return Started;
}

} // namespace PWG
