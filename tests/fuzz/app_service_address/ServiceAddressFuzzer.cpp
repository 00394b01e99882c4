// The services' addresses and keys as a user or a run command may give them. The input is split
// at its first zero byte: a ".overrideUrl" setting's value, put on a signed request that has a
// query of its own; then a pinned service key in one of its forms (the text itself, or the path
// of a file holding it: the length chooses), which also goes to the TLS readings of keys and
// certificates.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "app/network/TlsTrust.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFile.h"
#include "tests/fuzz/support/MemorySettings.h"

namespace {

using fuzzsupport::check;

const QString kSetting = QStringLiteral("PWG.Paperwing.overrideUrl");

void checkOverride(const QString& value) {
    UserSettings::instance()->setString(kSetting, value);
    TarvelDevice::Common::WebRequest request;
    request.setProtocol(TarvelDevice::Common::https);
    request.setHost("pwg.example.test");
    request.setPath("/Paperwing");
    request.addQueryParameter("itemId", "a b");
    request.setAuthenticationRequired(true);
    const std::string before = request.getUrl();
    const bool taken = PWG::WebserviceCaller::applyUrlOverride(
        "fuzz", kSetting, QStringLiteral("Overriding "), &request);
    if (!taken) {
        // A refused address leaves the built-in one.
        check(request.getUrl() == before);
        return;
    }
    // Only https, and never without the request's own query.
    check(value.startsWith(QLatin1String("https://")));
    check(std::strcmp(request.getProtocol(), "https") == 0);
    check(request.getNumQueryParameters() > 0);
    check(request.getAuthenticationRequired());
}

void checkKey(const QByteArray& key, bool asFile) {
    int descriptor = -1;
    QString value = QString::fromUtf8(key);
    if (asFile) {
        descriptor = fuzzsupport::memoryFileOf(std::vector<uint8_t>(key.begin(), key.end()));
        value = QStringLiteral("/proc/self/fd/%1").arg(descriptor);
    }
    const QByteArray digest = PWG::WebserviceCaller::serviceKeyDigestFrom(value);
    if (descriptor >= 0)
        ::close(descriptor);
    check(digest.isEmpty() || digest.size() == 32);
    const QByteArray direct = PWG::TlsTrust::publicKeyDigest(key);
    check(direct.isEmpty() || direct.size() == 32);
    if (asFile)
        check(digest == direct || value.trimmed().size() == 64);
    for (const QSslCertificate& certificate : PWG::TlsTrust::certificatesFrom({key}))
        check(!certificate.isNull());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    fuzzsupport::useMemorySettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype cut = input.indexOf('\0');
    checkOverride(QString::fromUtf8(cut < 0 ? input : input.left(cut)));
    if (cut >= 0) {
        const QByteArray key = input.mid(cut + 1);
        checkKey(key, key.size() % 2 == 1);
    }
    fuzzsupport::dropSettingsUpdates();
    return 0;
}
