// A protected value as it comes back from storage. The first byte chooses
// the road:
//   0  the rest as a blob, unprotected as it stands;
//   1  a blob made here (description, entropy and text from the input) and
//      then changed as the input says (bytes flipped, the length cut): it
//      decrypts to what was protected exactly when nothing changed;
//   2  the rest as the Base64 lines the application stores, decrypted;
//   3  the rest as a stored proxy password;
//   4  the rest as the value the secure storage keeps under a name.
// The user's key lives in a folder of the process's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QString>
#include <QtGlobal>

#include "app/services/Configuration.h"
#include "app/services/Database.h"
#include "app/services/EncryptionWin32.h"
#include "app/services/ProxyPassword.h"
#include "app/services/SecureStorage.h"
#include "platform/dataprotection/DataProtection.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

namespace {

using fuzzsupport::check;

struct Setup {
    QDir folder{QString::fromStdString(fuzzsupport::memoryFolder())};
    PWG::SecureStorage* storage = nullptr;

    Setup() {
        qputenv("PWG_DATAPROTECTION_DIR", QFile::encodeName(folder.filePath("key")));
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        PWG::Database::setScriptPrefix(QStringLiteral(":/SQL/"));
        check(PWG::Database::initialize(folder.filePath("pwg.db"), true) ==
              PWG::Database::DatabaseReady);
        // Closed at the end as the program closes it, so that nothing of the
        // connection is left for the leak check.
        std::atexit([] { PWG::Database::close(); });
        // Each input writes one row: nothing of it needs to reach the disk.
        QSqlQuery(PWG::Database::connection()).exec(QStringLiteral("PRAGMA synchronous = OFF"));
        QSqlQuery(PWG::Database::connection()).exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
        storage = new PWG::SecureStorage();
    }
};

Setup& setup() {
    static Setup* instance = new Setup();
    return *instance;
}

// Unprotects the blob; true with the text and description when it decrypts.
bool unprotect(std::vector<BYTE> blob, const std::string& entropy, std::string* text,
               std::u16string* description) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.empty() ? nullptr : blob.data()};
    std::string salt = entropy;
    DATA_BLOB extra{static_cast<DWORD>(salt.size()), reinterpret_cast<BYTE*>(salt.data())};
    DATA_BLOB out{0, nullptr};
    LPWSTR shown = nullptr;
    if (!CryptUnprotectData(&in, &shown, salt.empty() ? nullptr : &extra, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        check(out.pbData == nullptr && shown == nullptr);
        return false;
    }
    text->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    description->assign(shown);
    LocalFree(out.pbData);
    LocalFree(shown);
    return true;
}

// Layout after the mode byte: description length in units, the
// description (two bytes a unit), entropy length, the entropy, the number
// of changes, the changes (offset low and high byte, xor; an offset past
// the end cuts the blob there instead), then the text.
void changedBlob(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto take = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    std::u16string description;
    for (unsigned units = take() % 16; units > 0; --units) {
        const char16_t unit = static_cast<char16_t>(take() | take() << 8);
        if (unit != 0)
            description += unit;
    }
    std::string entropy;
    for (unsigned bytes = take() % 16; bytes > 0; --bytes)
        entropy += static_cast<char>(take());
    struct Change {
        size_t offset;
        uint8_t mask;
    };
    std::vector<Change> changes;
    for (unsigned count = take() % 4; count > 0; --count) {
        const size_t offset = take() | take() << 8;
        changes.push_back({offset, take()});
    }
    const std::string text(reinterpret_cast<const char*>(data + at), size - at);

    std::string plain = text;
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(plain.data())};
    DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(entropy.data())};
    DATA_BLOB out{0, nullptr};
    check(CryptProtectData(&in, description.c_str(), entropy.empty() ? nullptr : &extra, nullptr,
                           nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    const std::vector<BYTE> original = blob;
    for (const Change& change : changes) {
        if (change.offset < blob.size())
            blob[change.offset] ^= change.mask;
        else
            blob.resize(change.offset % (blob.size() + 1));
    }

    std::string back;
    std::u16string shown;
    const bool opened = unprotect(blob, entropy, &back, &shown);
    check(opened == (blob == original));
    if (opened)
        check(back == text && shown == description);
}

QString utf8(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Setup& state = setup();
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    switch (data[0] % 5) {
    case 0: {
        std::string text;
        std::u16string description;
        unprotect(std::vector<BYTE>(rest, rest + restSize), std::string(), &text, &description);
        unprotect(std::vector<BYTE>(rest, rest + restSize), "entropy", &text, &description);
        break;
    }
    case 1:
        changedBlob(rest, restSize);
        break;
    case 2: {
        const QString entropy = QStringLiteral("entropy");
        const QString stored = utf8(rest, restSize);
        const QString plain = PWG::EncryptionWin32::decrypt(stored, entropy, 1);
        // The stored text encrypted again decrypts to what it was.
        const QString again = PWG::EncryptionWin32::encrypt(stored, entropy, 1);
        check(!again.isEmpty());
        check(PWG::EncryptionWin32::decrypt(again, entropy, 1) == stored);
        (void)plain;
        break;
    }
    case 3: {
        const QString stored = utf8(rest, restSize);
        const QString password = PWG::ProxyPassword::decode(stored);
        // A marked value that does not decrypt is no password, never the marked text.
        if (stored.startsWith(QLatin1String(PWG::ProxyPassword::EncryptedMark)))
            check(!password.isNull() && password != stored);
        else
            check(password == stored);
        break;
    }
    case 4: {
        const QString name = QLatin1String(PWG::SecureNames::SigningKey);
        PWG::Configuration configuration(QStringLiteral("SecureStorage"));
        check(configuration.setValue(PWG::SecureStorage::storedKeyOf(name), utf8(rest, restSize)));
        state.storage->getValue(name);
        break;
    }
    }
    return 0;
}
