/*
 * Keeps named values encrypted in a Configuration table, using hashes of the name in place of the
 * name itself. A name hashed once is the entropy for EncryptionWin32, and hashed twice it is the
 * key of the row, so reading, writing, removing and looking up must all derive them in the same
 * way. The digest becomes text through the decoder below, which makes that decoder part of the
 * stored format.
 */
#include "app/services/SecureStorage.h"

#include <QCryptographicHash>
#include <QDebug>

#include "app/services/Configuration.h"
#include "app/services/Database.h"
#include "app/services/EncryptionWin32.h"

namespace PWG {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// UTF-8 to UTF-16 with the Unicode "maximal subpart" rule for ill-formed input.
QString decodeUtf8(const QByteArray& bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString out;
    // One unit per byte is enough room: even a four-byte sequence gives only two UTF-16 units.
    out.reserve(size);
    qsizetype i = 0;
    if (size >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) {
        i = 3;
    }
    while (i < size) {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            out.append(QChar(char16_t(lead)));
            ++i;
            continue;
        }
        int needed = 0;
        char32_t code = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards would pass U+10FFFF, so
        // they fall to the last branch with the stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            code = lead & 0x0F;
            // The second byte has a narrower range after two leads: 0xE0 needs at least 0xA0, or
            // the code would fit in two bytes, and 0xED at most 0x9F, or it would be a surrogate.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            code = lead & 0x07;
            // Likewise 0xF0 needs at least 0x90 to reach U+10000, and 0xF4 at most 0x8F to stay
            // within U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            out.append(QChar(kReplacement));
            ++i;
            continue;
        }
        qsizetype at = i + 1;
        bool complete = true;
        for (int n = 0; n < needed; ++n, ++at) {
            if (at >= size || in[at] < low || in[at] > high) {
                complete = false;
                break;
            }
            // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (in[at] & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (!complete) {
            // The valid prefix is one ill-formed sequence; the byte that broke it starts
            // the next.
            out.append(QChar(kReplacement));
            // The position moves by at least one byte, so the loop ends. E2 82 41 gives one U+FFFD
            // and then "A".
            i = at;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar::highSurrogate(code));
            out.append(QChar::lowSurrogate(code));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i = at;
    }
    return out;
}

} // namespace

SecureStorage::SecureStorage(QObject* parent)
    : QObject(parent), m_configuration(new Configuration(QStringLiteral("SecureStorage"), this)) {}

SecureStorage::~SecureStorage() {
    // Deleting a child takes it off its parent's list, so QObject does not delete it a second
    // time.
    delete m_configuration;
}

QString SecureStorage::hashName(const QString& text) {
    return decodeUtf8(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256));
}

QString SecureStorage::entropyOf(const QString& name) {
    return hashName(name);
}

QString SecureStorage::storedKeyOf(const QString& name) {
    // The second round hashes the UTF-8 form of the decoded text, not the raw digest bytes.
    return hashName(hashName(name));
}

QString SecureStorage::getValue(const QString& name) {
    if (name.isEmpty()) {
        return QString();
    }
    const QString stored = m_configuration->getValue(storedKeyOf(name));
    if (stored.isEmpty()) {
        return QString();
    }
    return EncryptionWin32::decrypt(stored, entropyOf(name), Tries);
}

bool SecureStorage::setValue(const QString& name, const QString& value) {
    if (name.isEmpty()) {
        return false;
    }
    const QString encrypted = EncryptionWin32::encrypt(value, entropyOf(name), Tries);
    // An empty result counts as a failure, and the value stored earlier is left alone.
    if (encrypted.isEmpty()) {
        return false;
    }
    return m_configuration->setValue(storedKeyOf(name), encrypted);
}

bool SecureStorage::setValues(const QList<QPair<QString, QString>>& values) {
    QList<QPair<QString, QString>> encrypted;
    for (const auto& [name, value] : values) {
        if (name.isEmpty()) {
            return false;
        }
        const QString text = EncryptionWin32::encrypt(value, entropyOf(name), Tries);
        if (text.isEmpty()) {
            qCritical().noquote() << "PWG::SecureStorage::setValues"
                                  << "Error encrypting" << name;
            return false;
        }
        encrypted.append({storedKeyOf(name), text});
    }
    if (!Database::beginTransaction()) {
        return false;
    }
    for (const auto& [key, text] : encrypted) {
        if (!m_configuration->setValue(key, text)) {
            Database::rollback();
            return false;
        }
    }
    // An empty list also gets here and commits a transaction without writes.
    return Database::commit();
}

bool SecureStorage::remove(const QString& name) {
    return !name.isEmpty() && m_configuration->remove(storedKeyOf(name));
}

bool SecureStorage::contains(const QString& name) {
    return !name.isEmpty() && m_configuration->contains(storedKeyOf(name));
}

} // namespace PWG
