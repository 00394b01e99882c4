// The stored proxy settings as a settings file may hold them: the input's lines are the stored
// option, host, port, user and password values (any text). They are read as the program reads
// them at its start, given to the network backend, written back and read again; the password's
// stored form is decoded, and an arbitrary password goes through its encryption and back.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QtGlobal>

#include "app/network/QtNetworkBackend.h"
#include "app/services/ProxyPassword.h"
#include "app/services/ProxySettings.h"
#include "app/services/UserSettings.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"
#include "tests/fuzz/support/MemorySettings.h"

namespace {

using fuzzsupport::check;
using PWG::ProxySettings;

bool same(const ProxySettings& a, const ProxySettings& b) {
    return a.getOption() == b.getOption() && a.getHost() == b.getHost() &&
           a.getPort() == b.getPort() && a.getUser() == b.getUser() &&
           a.getPassword() == b.getPassword();
}

PWG::NetworkProxy proxyOf(const ProxySettings& settings) {
    PWG::NetworkProxy proxy;
    proxy.type = settings.getOption() == PWG::ProxyNone     ? PWG::NetworkProxy::None
                 : settings.getOption() == PWG::ProxyCustom ? PWG::NetworkProxy::Custom
                                                            : PWG::NetworkProxy::System;
    proxy.host = settings.getHost();
    proxy.port = settings.getPort();
    proxy.user = settings.getUser();
    proxy.password = settings.getPassword();
    return proxy;
}

PWG::QtNetworkBackend* g_backend = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    // A data-protection key in memory, as the settings are.
    qputenv("PWG_DATAPROTECTION_DIR",
            QByteArray::fromStdString(fuzzsupport::memoryFolder() + "/key"));
    fuzzsupport::useMemorySettings();
    g_backend = new PWG::QtNetworkBackend();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> lines =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\n');
    const char* keys[] = {SettingsKeys::NetworkProxyOption, SettingsKeys::NetworkProxyHost,
                          SettingsKeys::NetworkProxyPort, SettingsKeys::NetworkProxyUser,
                          SettingsKeys::NetworkProxyPassword};
    UserSettings* store = UserSettings::instance();
    for (int i = 0; i < 5; ++i) {
        if (i < lines.size())
            store->setString(QLatin1String(keys[i]), QString::fromUtf8(lines[i]));
        else
            store->remove(QLatin1String(keys[i]));
    }

    const ProxySettings read = ProxySettings::readStored();
    const int option = read.getOption();
    check(option >= PWG::ProxyNone && option <= PWG::ProxyCustom);
    if (option != PWG::ProxyCustom)
        check(read.getHost().isEmpty() && read.getPort() == 0 && read.getUser().isEmpty() &&
              read.getPassword().isEmpty());
    // A marked password that does not decrypt is never used as it stands.
    if (read.getPassword().startsWith(QLatin1String(PWG::ProxyPassword::EncryptedMark)))
        check(!lines.value(4).startsWith(PWG::ProxyPassword::EncryptedMark));

    g_backend->setProxy(proxyOf(read));
    const PWG::NetworkProxy given = g_backend->proxy();
    check(given.type == proxyOf(read).type);
    if (given.type == PWG::NetworkProxy::Custom)
        check(given.host == read.getHost() && given.port == read.getPort() &&
              given.user == read.getUser() && given.password == read.getPassword());

    // What is written back reads back the same.
    if (PWG::ProxySettings::writeStored(read)) {
        check(same(ProxySettings::readStored(), read));
        check(PWG::ProxyPassword::read() == read.getPassword());
    }

    // Any password survives its stored form.
    const QString password = QString::fromUtf8(lines.value(lines.size() - 1));
    const QString encoded = PWG::ProxyPassword::encode(password);
    if (!encoded.isNull())
        check(PWG::ProxyPassword::decode(encoded) == password);
    fuzzsupport::dropSettingsUpdates();
    return 0;
}
