/*
 * Carries the proxy choice between a ProxySettings value and the UserSettings singleton, with the
 * password going through ProxyPassword instead of a plain setting.
 */
#include "app/services/ProxySettings.h"

#include "app/services/ProxyPassword.h"
#include "app/services/UserSettings.h"

namespace PWG {

ProxySettings::~ProxySettings() = default;

ProxySettings ProxySettings::readStored() {
    ProxySettings settings;
    UserSettings* store = UserSettings::instance();
    if (store == nullptr) {
        return settings;
    }
    const QString optionKey = QLatin1String(SettingsKeys::NetworkProxyOption);
    if (store->contains(optionKey)) {
        const int option = store->getInt(optionKey);
        // The range is tested on the int before the cast: 0, 1 and 2 pass, while a stored 3 or -1
        // becomes ProxySystem.
        settings.setOption(option >= ProxyNone && option <= ProxyCustom
                               ? static_cast<ProxyOption>(option)
                               : ProxySystem);
    }
    // For the other two options the host, user and password stay empty and the port 0, even when
    // the store still holds them.
    if (settings.getOption() == ProxyCustom) {
        settings.setHost(store->getString(QLatin1String(SettingsKeys::NetworkProxyHost)));
        // The mask keeps the cast in range: a stored 65616 (0x10050) becomes port 80.
        settings.setPort(static_cast<quint16>(
            store->getInt(QLatin1String(SettingsKeys::NetworkProxyPort)) & 0xFFFF));
        settings.setUser(store->getString(QLatin1String(SettingsKeys::NetworkProxyUser)));
        settings.setPassword(ProxyPassword::read());
    }
    return settings;
}

bool ProxySettings::writeStored(const ProxySettings& settings) {
    UserSettings* store = UserSettings::instance();
    if (store == nullptr) {
        return false;
    }
    store->setInt(QLatin1String(SettingsKeys::NetworkProxyOption), settings.getOption());
    store->setString(QLatin1String(SettingsKeys::NetworkProxyHost), settings.getHost());
    store->setInt(QLatin1String(SettingsKeys::NetworkProxyPort), settings.getPort());
    store->setString(QLatin1String(SettingsKeys::NetworkProxyUser), settings.getUser());
    // The four plain keys have been handed to the store by now, so false does not mean that
    // nothing changed.
    return ProxyPassword::write(settings.getPassword());
}

} // namespace PWG
