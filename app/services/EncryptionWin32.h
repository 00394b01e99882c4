#pragma once

#include <QString>

namespace PWG {

// Text encrypted for the current user with the platform's data protection, in a Base64
// form (a line feed after every 72 characters and at the end).
class EncryptionWin32 {
public:
    // Null when every try failed (logged, with the "InternalError" metric).
    static QString encrypt(const QString& plain, const QString& entropy, int tries);
    // Characters outside the Base64 alphabet are skipped. Null when every try failed.
    static QString decrypt(const QString& text, const QString& entropy, int tries);

    // The Base64 form of bytes: standard alphabet, "=" padding, line feeds as above.
    static QByteArray toBase64Lines(const QByteArray& bytes);
};

} // namespace PWG
