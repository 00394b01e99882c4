/*
 * Turns text into Base64 lines holding data that Windows data protection has encrypted, and back
 * again. Both directions work on UTF-8 bytes, pass them to the platform as blobs, retry up to the
 * given number of times, and copy the result before freeing the platform's buffer. Decryption
 * needs the same entropy that encryption used. A null string stands for failure, as distinct from
 * an empty result.
 */
#include "app/services/EncryptionWin32.h"

#include <QByteArray>
#include <QDebug>

#include "app/services/MetricEvent.h"
#include "platform/dataprotection/DataProtection.h"

namespace PWG {

namespace {

constexpr int kLineLength = 72;

void reportFailure(DWORD error) {
    MetricEvent::report(QStringLiteral("Application"), QStringLiteral("InternalError"), 4,
                        QStringLiteral("WindowsError"), QString::number(error));
}

// The blob only points into the array, which must outlive the platform call and stay unchanged
// until then.
DATA_BLOB blobOf(QByteArray& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
}

} // namespace

QByteArray EncryptionWin32::toBase64Lines(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    // For example, 55 bytes encode to 76 characters, split into lines of 72 and 4; the 76 + 1 + 1
    // reserved here covers both line feeds.
    lines.reserve(encoded.size() + encoded.size() / kLineLength + 1);
    for (qsizetype at = 0; at < encoded.size(); at += kLineLength) {
        lines.append(encoded.mid(at, kLineLength));
        lines.append('\n');
    }
    if (encoded.isEmpty()) {
        lines.append('\n');
    }
    return lines;
}

QString EncryptionWin32::encrypt(const QString& plain, const QString& entropy, int tries) {
    QByteArray data = plain.toUtf8();
    QByteArray entropyBytes = entropy.toUtf8();
    DATA_BLOB in = blobOf(data);
    DATA_BLOB salt = blobOf(entropyBytes);
    DATA_BLOB out{0, nullptr};
    bool done = false;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < tries && !done; ++attempt) {
        done = CryptProtectData(&in, u"PWGEncryptedData", &salt, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &out) != FALSE;
        if (!done) {
            // Read at once, before another call can replace it; the last try's error is the one
            // reported. With tries at 0 or below the loop is skipped, and the result is null with
            // ERROR_SUCCESS reported.
            error = GetLastError();
        }
    }
    if (!done) {
        qCritical() << "PWG::EncryptionWin32::encrypt"
                    << "Failed to encrypt using WINDOWS DPAPI";
        reportFailure(error);
        return QString();
    }
    const QByteArray protectedBytes(reinterpret_cast<const char*>(out.pbData),
                                    static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return QString::fromLatin1(toBase64Lines(protectedBytes));
}

QString EncryptionWin32::decrypt(const QString& text, const QString& entropy, int tries) {
    QByteArray data = QByteArray::fromBase64(text.toUtf8());
    QByteArray entropyBytes = entropy.toUtf8();
    DATA_BLOB in = blobOf(data);
    DATA_BLOB salt = blobOf(entropyBytes);
    DATA_BLOB out{0, nullptr};
    bool done = false;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < tries && !done; ++attempt) {
        done = CryptUnprotectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                  &out) != FALSE;
        if (!done) {
            error = GetLastError();
        }
    }
    if (!done) {
        qCritical() << "PWG::EncryptionWin32::decrypt"
                    << "Failed to decrypt using WINDOWS DPAPI";
        reportFailure(error);
        return QString();
    }
    QString plain = QString::fromUtf8(reinterpret_cast<const char*>(out.pbData),
                                      static_cast<qsizetype>(out.cbData));
    // The plain text may be secret: wipe the platform's copy before it goes back.
    if (out.pbData != nullptr) {
        // Volatile keeps the compiler from dropping writes to memory that is about to be freed.
        volatile BYTE* bytes = out.pbData;
        for (DWORD i = 0; i < out.cbData; ++i) {
            bytes[i] = 0;
        }
    }
    LocalFree(out.pbData);
    // An empty plain text may arrive here as a null QString, which callers would take for a
    // failure.
    return plain.isNull() ? QStringLiteral("") : plain;
}

} // namespace PWG
