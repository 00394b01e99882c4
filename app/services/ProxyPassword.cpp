/*
 * Converts the proxy password between its plain and stored forms and moves it to and from the user
 * settings. read and write wrap decode and encode, and a null QString, as distinct from an empty
 * one, signals failure between them.
 */
#include "app/services/ProxyPassword.h"

#include <QDebug>

#include "app/services/EncryptionWin32.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"

namespace PWG {
namespace ProxyPassword {

namespace {

// encode and decode must pass the same entropy, or stored passwords no longer decrypt.
QString entropy() {
    return SecureStorage::entropyOf(QLatin1String(SettingsKeys::NetworkProxyPassword));
}

} // namespace

QString encode(const QString& password) {
    if (password.isEmpty()) {
        // Empty but not null, so write does not take it for a failed encryption.
        return QStringLiteral("");
    }
    const QString encrypted = EncryptionWin32::encrypt(password, entropy(), SecureStorage::Tries);
    if (encrypted.isEmpty()) {
        return QString();
    }
    return QLatin1String(EncryptedMark) + encrypted;
}

QString decode(const QString& stored) {
    const QLatin1String mark(EncryptedMark);
    if (!stored.startsWith(mark)) {
        return stored;
    }
    const QString plain =
        EncryptionWin32::decrypt(stored.mid(mark.size()), entropy(), SecureStorage::Tries);
    // Tests for null, not empty: only null counts as a failed decryption.
    if (plain.isNull()) {
        qWarning() << "PWG::ProxyPassword::decode"
                   << "The stored proxy password cannot be decrypted; using none";
        return QStringLiteral("");
    }
    return plain;
}

QString read() {
    UserSettings* settings = UserSettings::instance();
    if (settings == nullptr) {
        return QString();
    }
    return decode(settings->getString(QLatin1String(SettingsKeys::NetworkProxyPassword)));
}

bool write(const QString& password) {
    UserSettings* settings = UserSettings::instance();
    if (settings == nullptr) {
        return false;
    }
    const QString stored = encode(password);
    if (stored.isNull()) {
        qCritical() << "PWG::ProxyPassword::write"
                    << "The proxy password cannot be encrypted; it is not stored";
    }
    // A failed encryption also overwrites the earlier stored password with an empty value.
    settings->setString(QLatin1String(SettingsKeys::NetworkProxyPassword),
                        stored.isNull() ? QStringLiteral("") : stored);
    return !stored.isNull();
}

} // namespace ProxyPassword
} // namespace PWG
