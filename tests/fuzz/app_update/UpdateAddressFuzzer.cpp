// The update announcement's address and the pinned signing key. The input
// is split at its first zero byte: the address text, then the key. The
// address goes through the download's check, its file name and the error
// text that shows it; the key through one of the pinned key's forms (the
// environment's text, or the path of a file holding it: the key's length
// chooses) into the signature check's key reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include "app/windows/UpdateController.h"
#include "app/windows/UpdateInstaller.h"
#include "platform/codesign/CodeSignature.h"
#include "tests/fuzz/support/MemoryFile.h"

namespace {

using fuzzsupport::check;

void checkAddress(const QString& text) {
    for (const QUrl& url : {QUrl(text, QUrl::StrictMode), QUrl(text, QUrl::TolerantMode),
                            QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode)}) {
        if (PWG::UpdateInstaller::isAllowedUrl(url)) {
            const QString scheme = url.scheme().toLower();
            check(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
            check(!url.host().isEmpty());
        }
        bool fellBack = true;
        const QString name = PWG::UpdateInstaller::fileNameFor(url, &fellBack);
        // A name the update folder can hold and no more: never a path, never hidden.
        static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
        check(!name.isEmpty() && name.size() <= 128 && safe.match(name).hasMatch());
        if (fellBack)
            check(name == QLatin1String(PWG::UpdateInstaller::DefaultFileName));
        else
            check(url.path(QUrl::FullyDecoded).endsWith(name));
    }
    // The address shown to the user never brings markup of its own. The text's template holds
    // markup itself: only what follows its prefix shows the address.
    const QString prefix =
        UpdateController::downloadErrorText(QStringLiteral("Reason"), QString(), "downloading");
    const QString shown =
        UpdateController::downloadErrorText(QStringLiteral("Reason"), text, "downloading");
    check(shown.startsWith(prefix));
    if (text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('"')))
        check(!shown.mid(prefix.size()).contains(text));
}

void checkKey(const QByteArray& key, bool asFile) {
    int descriptor = -1;
    if (asFile) {
        descriptor = fuzzsupport::memoryFileOf(std::vector<uint8_t>(key.begin(), key.end()));
        qputenv(PWG::UpdateSettingsKeys::SigningKeyEnvironment,
                "/proc/self/fd/" + QByteArray::number(descriptor));
    } else {
        qputenv(PWG::UpdateSettingsKeys::SigningKeyEnvironment, key);
    }
    const QByteArray pinned = PWG::UpdateInstaller::pinnedSigningKey();
    if (descriptor >= 0)
        ::close(descriptor);
    if (asFile)
        check(pinned == key.left(1 << 20) || key.trimmed().isEmpty());
    if (!pinned.isEmpty())
        pwg::codesign::publicKeyDer(std::vector<uint8_t>(pinned.begin(), pinned.end()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype cut = input.indexOf('\0');
    checkAddress(QString::fromUtf8(cut < 0 ? input : input.left(cut)));
    if (cut >= 0) {
        const QByteArray key = input.mid(cut + 1);
        checkKey(key, key.size() % 2 == 1);
    }
    return 0;
}
