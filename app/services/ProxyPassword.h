#pragma once

#include <QString>

// The proxy password of the user settings ("Network.proxyPassword"), kept in the
// secure-storage form: encrypted with the entropy of the key's name and a mark in front,
// so an encrypted value and a plain one written by an earlier version are told apart
// without trying to decrypt. The settings and network pages and the main window all read
// and write it through here.
namespace PWG {
namespace ProxyPassword {

// Put before the Base64 text of an encrypted password.
inline constexpr char EncryptedMark[] = "pwg-protected:";

// The stored form: empty for an empty password, else the mark and the encrypted text;
// null when encryption failed (nothing must then be stored).
QString encode(const QString& password);
// The password a stored value holds: a marked value decrypted, an unmarked one as an
// earlier version stored it. A marked value that does not decrypt gives an empty password
// (and a warning): it is never sent to the proxy as it stands.
QString decode(const QString& stored);

// Reads and writes the user setting. write stores an empty value and returns false when
// the password could not be encrypted.
QString read();
bool write(const QString& password);

} // namespace ProxyPassword
} // namespace PWG
