#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace PWG {

class Configuration;

// The names the device credentials keep in the secure storage.
namespace SecureNames {
inline constexpr char DeviceSerialNumber[] = "DeviceSerialNumber";
inline constexpr char DeviceName[] = "DeviceName";
inline constexpr char UserName[] = "UserName";
inline constexpr char DeviceToken[] = "DeviceToken";
inline constexpr char SigningKey[] = "SigningKey";
inline constexpr char RegistrationTime[] = "RegistrationTime";
} // namespace SecureNames

// Values kept encrypted for the current user in the Configuration table, component
// "SecureStorage", under a key derived from the name; the entropy is derived from the
// name too, so a value does not decrypt under another name. Neither the name nor the value
// stands readable in the database.
//
// Like its Configuration, it runs its queries only on the thread that owns the database
// connection: a caller on another thread reads what it needs on that thread first.
class SecureStorage : public QObject {
    Q_OBJECT
public:
    explicit SecureStorage(QObject* parent = nullptr);
    ~SecureStorage() override;

    // The SHA-256 digest of the text's UTF-8 bytes, read back as UTF-8: each ill-formed
    // sequence (its maximal valid prefix, or a single byte) becomes U+FFFD, a zero byte
    // U+0000, and a leading byte-order mark is dropped. Our own decoder, so stored keys
    // never change with a library's.
    static QString hashName(const QString& text);
    // The entropy of a name (hashName once) and its stored key (hashName twice).
    static QString entropyOf(const QString& name);
    static QString storedKeyOf(const QString& name);
    // How many times each encryption or decryption is tried.
    static constexpr int Tries = 5;

    // Null when the name is empty, absent or the value does not decrypt.
    QString getValue(const QString& name);
    bool setValue(const QString& name, const QString& value);
    // Several values as one change: all are encrypted first, in order, and only then written in
    // one transaction, so a failure leaves the earlier values whole and what an encryption
    // failure records is not rolled back with the writes. False at the first failure.
    bool setValues(const QList<QPair<QString, QString>>& values);
    bool remove(const QString& name);
    bool contains(const QString& name);

private:
    Configuration* m_configuration;
};

} // namespace PWG
