/*
 * Tests four layers that build on each other: plain values in the configuration table, encrypted
 * values stored through it, the base64 text form of the encryption, and the proxy password kept in
 * the user settings. The database tests get a fresh database each, so they can count rows
 * absolutely. Most of them check a value twice, once through the interface under test and once as
 * the raw stored row or text. Encryption failures are injected with
 * PwgDataProtectionFailNextCalls, whose remaining count is shared by the whole process, so the
 * fixtures that use it set it back to zero after each test.
 */
#include <thread>

#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

#include "ServicesFixture.h"
#include "TestSupport.h"
#include "app/services/Configuration.h"
#include "app/services/EncryptionWin32.h"
#include "app/services/ProxyPassword.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "platform/dataprotection/DataProtection.h"

namespace {

using namespace PWG;

// Builds the text from UTF-16 code units one at a time, so that control characters, zero and
// U+FFFD stand in the expected values as readable numbers.
QString fromUnits(std::initializer_list<char16_t> units) {
    QString text;
    for (char16_t unit : units) {
        text.append(QChar(unit));
    }
    return text;
}

// The order matters: NothingSecretStandsInTheDatabaseFile pairs these names by index with its own
// list of six values. The list is built on the first call and lives until the program ends, so the
// returned reference stays valid.
const QStringList& secureNames() {
    static const QStringList names = {QLatin1String(SecureNames::DeviceSerialNumber),
                                      QLatin1String(SecureNames::DeviceName),
                                      QLatin1String(SecureNames::UserName),
                                      QLatin1String(SecureNames::DeviceToken),
                                      QLatin1String(SecureNames::SigningKey),
                                      QLatin1String(SecureNames::RegistrationTime)};
    return names;
}

class ConfigurationTest : public DatabaseFixture {};

TEST_F(ConfigurationTest, ValuesPerComponentAndKey) {
    Configuration first(QStringLiteral("First"));
    Configuration second(QStringLiteral("Second"));
    // A key that was never set reads as a null string, which differs from the empty string stored
    // further down.
    EXPECT_TRUE(first.getValue(QStringLiteral("k")).isNull());
    EXPECT_FALSE(first.contains(QStringLiteral("k")));

    // The second write to the same component and key replaces the first, while the same key under
    // the other component keeps its own value.
    EXPECT_TRUE(first.setValue(QStringLiteral("k"), QStringLiteral("one")));
    EXPECT_TRUE(first.setValue(QStringLiteral("k"), QStringLiteral("two")));
    EXPECT_TRUE(second.setValue(QStringLiteral("k"), QStringLiteral("other")));
    EXPECT_EQ(first.getValue(QStringLiteral("k")), QStringLiteral("two"));
    EXPECT_EQ(second.getValue(QStringLiteral("k")), QStringLiteral("other"));

    // QStringLiteral("") is empty but not null, and that difference must survive the database: an
    // empty value counts as present, a null one as absent.
    EXPECT_TRUE(first.setValue(QStringLiteral("empty"), QStringLiteral("")));
    EXPECT_FALSE(first.getValue(QStringLiteral("empty")).isNull());
    EXPECT_TRUE(first.contains(QStringLiteral("empty")));

    // A null key is refused when writing and reads as null.
    EXPECT_FALSE(first.setValue(QString(), QStringLiteral("x")));
    EXPECT_TRUE(first.getValue(QString()).isNull());

    // Removing sets the value to NULL and keeps the row, so contains() is false while the count
    // below still finds one row.
    EXPECT_TRUE(first.remove(QStringLiteral("k")));
    EXPECT_FALSE(first.contains(QStringLiteral("k")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM configuration WHERE component = "
                                    "'First' AND key = 'k' AND value IS NULL"))
                  .toInt(),
              1);
}

TEST_F(ConfigurationTest, ReadErrorGivesNullAndCriticalLine) {
    Configuration configuration(QStringLiteral("C"));
    ASSERT_TRUE(configuration.setValue(QStringLiteral("k"), QStringLiteral("v")));
    // Dropping the table makes the statements fail while the connection stays open. A null result
    // alone would look like a missing key, so the critical line is what tells the two apart.
    ASSERT_TRUE(run(QStringLiteral("DROP TABLE configuration")));
    MessageCapture capture;
    EXPECT_TRUE(configuration.getValue(QStringLiteral("k")).isNull());
    EXPECT_GE(capture.count(QtCriticalMsg), 1);
    EXPECT_FALSE(configuration.setValue(QStringLiteral("k"), QStringLiteral("v")));
}

TEST_F(ConfigurationTest, OtherThreadsAreRefusedWithoutTouchingTheConnection) {
    Configuration configuration(QStringLiteral("C"));
    ASSERT_TRUE(configuration.setValue(QStringLiteral("k"), QStringLiteral("v")));
    MessageCapture capture;
    // Both variables start with the opposite of the expected result, so the checks also fail if
    // the thread never assigns them.
    QString read = QStringLiteral("unset");
    bool written = true;
    std::thread other([&] {
        read = configuration.getValue(QStringLiteral("k"));
        written = configuration.setValue(QStringLiteral("k"), QStringLiteral("w"));
    });
    // The thread writes to local variables by reference, so it must be joined before they are
    // read.
    other.join();
    EXPECT_TRUE(read.isNull());
    EXPECT_FALSE(written);
    // One critical line for the refused read and one for the refused write.
    EXPECT_EQ(capture.count(QtCriticalMsg), 2);
    EXPECT_EQ(configuration.getValue(QStringLiteral("k")), QStringLiteral("v"));
}

// Pins the exact strings derived from the names. Rows are found by the stored key and decrypted
// with the entropy, so any change in the derivation would cut off values that are already stored.
// A well-formed multi-byte sequence becomes a single character, such as 0x0780 from two bytes or
// 0xbe5b from three, which is why the strings are shorter than the 32 bytes of the digest.
TEST(SecureStorageNamesTest, HashNameIsFixed) {
    // SHA-256 of the UTF-8 name read back as UTF-8, ill-formed sequences as U+FFFD.
    EXPECT_EQ(
        SecureStorage::entropyOf(QStringLiteral("DeviceToken")),
        fromUnits({0x0049, 0xfffd, 0xfffd, 0x003a, 0xfffd, 0x0780, 0xfffd, 0x0063, 0x0053, 0xfffd,
                   0x043c, 0xfffd, 0xfffd, 0xfffd, 0x0055, 0x0079, 0x0051, 0xfffd, 0xfffd, 0xfffd,
                   0xfffd, 0xfffd, 0x006b, 0x001a, 0x0065, 0x0054, 0xfffd, 0x0015}));
    EXPECT_EQ(
        SecureStorage::storedKeyOf(QStringLiteral("SigningKey")),
        fromUnits({0x002a, 0x0073, 0x0017, 0x003d, 0x0059, 0x0018, 0x005d, 0x002f, 0xfffd, 0xfffd,
                   0x0019, 0x0011, 0xfffd, 0xfffd, 0x0066, 0x005b, 0x007b, 0xbe5b, 0xfffd, 0xfffd,
                   0xfffd, 0x001c, 0xfffd, 0x0010, 0xfffd, 0x0062, 0x0002, 0xfffd, 0xfffd}));
    EXPECT_EQ(SecureStorage::storedKeyOf(QStringLiteral("DeviceName")),
              fromUnits({0xfffd, 0x002e, 0xfffd, 0x0010, 0x0002, 0x0072, 0x003b, 0xfffd,
                         0xfffd, 0x001e, 0xfffd, 0x0077, 0x0009, 0x0071, 0xfffd, 0x0018,
                         0xfffd, 0xfffd, 0x006f, 0xfffd, 0x06c7, 0x0002, 0xfffd, 0x0053,
                         0x0059, 0x0074, 0x0070, 0xfffd, 0x0028, 0x007d, 0x0052}));
    // A zero byte of the digest stays a character.
    const QString proxyEntropy = SecureStorage::entropyOf(QStringLiteral("Network.proxyPassword"));
    // The size is asserted first because at(23) below needs an index inside the string.
    ASSERT_EQ(proxyEntropy.size(), 30);
    EXPECT_EQ(proxyEntropy.at(23).unicode(), 0);
    // U+0403 is one character made from two digest bytes, so positions in the string run behind
    // positions in the digest.
    EXPECT_EQ(proxyEntropy.at(16).unicode(), 0x0403);
}

TEST(SecureStorageNamesTest, SixNamesGiveDistinctKeysAndEntropies) {
    QSet<QString> keys;
    QSet<QString> entropies;
    for (const QString& name : secureNames()) {
        keys.insert(SecureStorage::storedKeyOf(name));
        entropies.insert(SecureStorage::entropyOf(name));
        // Decoding UTF-8 gives at most one UTF-16 unit per byte, so 32 digest bytes can't give
        // more than 32 characters.
        EXPECT_LE(SecureStorage::storedKeyOf(name).size(), 32);
        EXPECT_NE(SecureStorage::storedKeyOf(name), name);
    }
    // The sets drop duplicates, so a size of six means that no two names share a key or an
    // entropy.
    EXPECT_EQ(keys.size(), 6);
    EXPECT_EQ(entropies.size(), 6);
}

// Adds the reset of injected encryption failures to the database fixture, and a way to read the
// stored text without decrypting it.
class SecureStorageTest : public DatabaseFixture {
protected:
    // Failures that a test left unused would otherwise hit the next test that encrypts. The base
    // method has to be called explicitly, since it closes the database.
    void TearDown() override {
        PwgDataProtectionFailNextCalls(0, 0);
        DatabaseFixture::TearDown();
    }
    // Reads the row through a Configuration with the same component name that SecureStorage writes
    // under, so the result is the encrypted text. It is null when the row is missing or its value
    // is NULL.
    QString storedValue(const QString& name) {
        Configuration configuration(QStringLiteral("SecureStorage"));
        return configuration.getValue(SecureStorage::storedKeyOf(name));
    }
};

TEST_F(SecureStorageTest, StoresEncryptedUnderAHashedKey) {
    SecureStorage storage;
    // The last two characters lie outside ASCII, and the second of them outside Latin-1 as well,
    // so the round trip also covers the text encoding.
    const QString token = QStringLiteral("token-5f1c2e9a7b-\u00e9\u4e2d");
    ASSERT_TRUE(storage.setValue(QLatin1String(SecureNames::DeviceToken), token));
    EXPECT_EQ(storage.getValue(QLatin1String(SecureNames::DeviceToken)), token);
    EXPECT_TRUE(storage.contains(QLatin1String(SecureNames::DeviceToken)));

    QSqlQuery query(Database::connection());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT component, key, value FROM configuration")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("SecureStorage"));
    EXPECT_NE(query.value(1).toString(), QLatin1String(SecureNames::DeviceToken));
    const QString value = query.value(2).toString();
    // No second row: one write makes exactly one entry in the table.
    EXPECT_FALSE(query.next());

    // Base64 lines of 72 characters, the last one ending in a line feed too.
    ASSERT_TRUE(value.endsWith(QLatin1Char('\n')));
    // The text ends in a line feed, so the split gives an empty last element. Three elements
    // therefore mean at least two lines of base64.
    const QStringList lines = value.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    // The bound leaves out the last two elements: the final base64 line, which may be shorter, and
    // the empty element after it. With three elements only the first is measured.
    for (int i = 0; i + 2 < lines.size(); ++i) {
        EXPECT_EQ(lines.at(i).size(), 72);
    }
    EXPECT_TRUE(lines.last().isEmpty());
    // fromBase64 skips the line feeds, so this finds a token that was only encoded and not
    // encrypted.
    EXPECT_FALSE(QByteArray::fromBase64(value.toLatin1()).contains(token.toUtf8()));
}

TEST_F(SecureStorageTest, NothingSecretStandsInTheDatabaseFile) {
    const QString secrets[] = {QStringLiteral("7Q2WSERIALSERIALSERIALSERIAL2Q7"),
                               QStringLiteral("device-name-zq"),
                               QStringLiteral("user-name-zq"),
                               QStringLiteral("token-zq-3141"),
                               QStringLiteral("MIIkey-zq-2718"),
                               QStringLiteral("2026-01-02 03:04:05-zq")};
    {
        SecureStorage storage;
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(storage.setValue(secureNames().at(i), secrets[i]));
        }
        // Reading starts only after all six are written, so a value that overwrote another one's
        // row would show up here.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(storage.getValue(secureNames().at(i)), secrets[i]);
        }
    }
    // The connection is closed before the raw bytes are read. TearDown closes it once more, so
    // Database::close() has to accept a second call.
    Database::close();
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const QString& secret : secrets) {
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << secret.toStdString();
        // Finds a value that was base64 encoded on its own but not encrypted. The secrets are
        // short enough that no line break would fall inside their encoded form.
        EXPECT_FALSE(bytes.contains(secret.toLatin1().toBase64()));
    }
    for (const QString& name : secureNames()) {
        EXPECT_FALSE(bytes.contains(name.toUtf8())) << name.toStdString();
    }
}

TEST_F(SecureStorageTest, EmptyValueRemovalAndEmptyName) {
    SecureStorage storage;
    const QString name = QLatin1String(SecureNames::UserName);
    // An empty value goes through encryption like any other, so the stored text isn't empty, and
    // reading it back gives an empty string that isn't null.
    ASSERT_TRUE(storage.setValue(name, QStringLiteral("")));
    EXPECT_TRUE(storage.contains(name));
    const QString empty = storage.getValue(name);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_FALSE(storedValue(name).isEmpty()) << "the empty value is stored encrypted";

    // As in Configuration, removal keeps the row and sets its value to NULL.
    ASSERT_TRUE(storage.remove(name));
    EXPECT_FALSE(storage.contains(name));
    EXPECT_TRUE(storage.getValue(name).isNull());
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM configuration WHERE value IS NULL")).toInt(),
        1);

    // All four operations turn down a null name; the read does so by returning null.
    EXPECT_FALSE(storage.setValue(QString(), QStringLiteral("x")));
    EXPECT_TRUE(storage.getValue(QString()).isNull());
    EXPECT_FALSE(storage.contains(QString()));
    EXPECT_FALSE(storage.remove(QString()));
}

TEST_F(SecureStorageTest, ValueMovedUnderAnotherNameDoesNotDecrypt) {
    SecureStorage storage;
    ASSERT_TRUE(storage.setValue(QLatin1String(SecureNames::SigningKey), QStringLiteral("key")));
    Configuration configuration(QStringLiteral("SecureStorage"));
    // Copies the encrypted text of one name into the row of another. The entropy comes from the
    // name, so the copy can't be decrypted there, although the text itself is intact.
    ASSERT_TRUE(
        configuration.setValue(SecureStorage::storedKeyOf(QLatin1String(SecureNames::DeviceToken)),
                               storedValue(QLatin1String(SecureNames::SigningKey))));
    MessageCapture capture;
    EXPECT_TRUE(storage.getValue(QLatin1String(SecureNames::DeviceToken)).isNull());
    // contains() reports that a value is stored, not that it can be decrypted, so it stays true
    // while getValue() gives null.
    EXPECT_TRUE(storage.contains(QLatin1String(SecureNames::DeviceToken)));
    EXPECT_TRUE(capture.messages()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Failed to decrypt using WINDOWS DPAPI")));
}

TEST_F(SecureStorageTest, RetriesThenFailsWithTheMetric) {
    SecureStorage storage;
    const QString name = QLatin1String(SecureNames::DeviceName);
    // Four failures are absorbed by retries and the fifth attempt succeeds. The empty metrics
    // table shows that failures overcome by a retry are not recorded.
    PwgDataProtectionFailNextCalls(4, ERROR_NOT_ENOUGH_MEMORY);
    ASSERT_TRUE(storage.setValue(name, QStringLiteral("device")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metrics")).toInt(), 0);

    // Five failures use up every attempt, so the read gives null. The whole operation logs one
    // critical line, not one per attempt.
    PwgDataProtectionFailNextCalls(5, ERROR_NOT_ENOUGH_MEMORY);
    {
        MessageCapture capture;
        EXPECT_TRUE(storage.getValue(name).isNull());
        EXPECT_EQ(capture.count(QtCriticalMsg), 1);
    }
    // A write whose encryption fails leaves the former value in place. The read after it would
    // fail too if any injected failure were left, so it also shows that the write used up all
    // five.
    PwgDataProtectionFailNextCalls(5, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(storage.setValue(name, QStringLiteral("changed")));
    EXPECT_EQ(storage.getValue(name), QStringLiteral("device"));

    QSqlQuery query(Database::connection());
    ASSERT_TRUE(query.exec(QStringLiteral(
        "SELECT m.component, m.name, m.level, d.key, d.value FROM metrics m JOIN metricsdata d "
        "ON d.eventId = m.eventId ORDER BY m.eventId")));
    // One metric for each operation that gave up, in the order they happened: 8 is
    // ERROR_NOT_ENOUGH_MEMORY from the read, 5 is ERROR_ACCESS_DENIED from the write.
    for (const char* error : {"8", "5"}) {
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("Application"));
        EXPECT_EQ(query.value(1).toString(), QStringLiteral("InternalError"));
        EXPECT_EQ(query.value(2).toInt(), 4);
        EXPECT_EQ(query.value(3).toString(), QStringLiteral("WindowsError"));
        EXPECT_EQ(query.value(4).toString(), QLatin1String(error));
    }
    EXPECT_FALSE(query.next());
}

TEST(EncryptionTest, Base64LinesAndSkippedCharacters) {
    // 54 bytes make 18 groups of four characters, which is one full line of 72 plus its line feed:
    // 73. With 55 bytes a second line of four characters follows, so there are two line feeds.
    EXPECT_EQ(EncryptionWin32::toBase64Lines(QByteArray(54, 'a')).size(), 73);
    const QByteArray lines = EncryptionWin32::toBase64Lines(QByteArray(55, 'a'));
    EXPECT_EQ(lines.indexOf('\n'), 72);
    EXPECT_EQ(lines.count('\n'), 2);

    const QString text = EncryptionWin32::encrypt(QStringLiteral("plain"), QStringLiteral("e"), 1);
    ASSERT_FALSE(text.isEmpty());
    QString spaced = text;
    // Each line feed becomes a carriage return, line feed, space and tab, and decryption has to
    // skip them all.
    spaced.replace(QLatin1Char('\n'), QStringLiteral("\r\n \t"));
    EXPECT_EQ(EncryptionWin32::decrypt(spaced, QStringLiteral("e"), 1), QStringLiteral("plain"));
    // Well-formed base64 that doesn't come from encrypt() gives null instead of some text.
    EXPECT_TRUE(
        EncryptionWin32::decrypt(QStringLiteral("bm90IGEgdmFsdWU=\n"), QStringLiteral("e"), 1)
            .isNull());
}

// Works on the shared user settings and needs no database. Removing the key after each test lets
// the next one start without a stored password.
class ProxyPasswordTest : public ::testing::Test {
protected:
    void TearDown() override {
        UserSettings::instance()->remove(QLatin1String(SettingsKeys::NetworkProxyPassword));
        PwgDataProtectionFailNextCalls(0, 0);
    }
};

TEST_F(ProxyPasswordTest, StoredEncryptedAndMarked) {
    ASSERT_TRUE(ProxyPassword::write(QStringLiteral("pa55-zq")));
    // Reads the setting directly, without ProxyPassword, to see what is really stored.
    const QString stored =
        UserSettings::instance()->getString(QLatin1String(SettingsKeys::NetworkProxyPassword));
    EXPECT_TRUE(stored.startsWith(QLatin1String(ProxyPassword::EncryptedMark)));
    EXPECT_FALSE(stored.contains(QStringLiteral("pa55")));
    EXPECT_EQ(ProxyPassword::read(), QStringLiteral("pa55-zq"));

    // Writing a null password leaves the setting empty, with no mark and no encrypted text.
    ASSERT_TRUE(ProxyPassword::write(QString()));
    EXPECT_TRUE(UserSettings::instance()
                    ->getString(QLatin1String(SettingsKeys::NetworkProxyPassword))
                    .isEmpty());
    EXPECT_TRUE(ProxyPassword::read().isEmpty());
}

TEST_F(ProxyPasswordTest, PlainValueOfAnEarlierVersionIsUsedAsItStands) {
    MessageCapture capture;
    // The mark alone decides whether a value is decrypted. The second value looks like base64 but
    // has no mark, so it comes back unchanged as well.
    for (const QString& plain :
         {QStringLiteral("old-plain"), QStringLiteral("bm90IGEgdmFsdWU=\n")}) {
        EXPECT_EQ(ProxyPassword::decode(plain), plain);
    }
    EXPECT_EQ(capture.count(QtCriticalMsg), 0) << "no decryption was tried";
}

TEST_F(ProxyPasswordTest, MarkedValueThatDoesNotDecryptIsNoPassword) {
    const QString stored = ProxyPassword::encode(QStringLiteral("secret"));
    ASSERT_FALSE(stored.isEmpty());
    QString damaged = stored;
    // Changes one character 20 places after the mark. The replacement always differs from what
    // stood there, and A and B both belong to the base64 alphabet, so the text stays well formed
    // while its decoded bytes change.
    const int at = static_cast<int>(qstrlen(ProxyPassword::EncryptedMark)) + 20;
    damaged[at] = damaged.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    MessageCapture capture;
    // The result is an empty password, not the damaged text, which could otherwise be sent to the
    // proxy as if it were one.
    EXPECT_EQ(ProxyPassword::decode(damaged), QStringLiteral(""));
    EXPECT_TRUE(capture.messages()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("stored proxy password cannot be decrypted")))
        << capture.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(capture.messages().join(QLatin1Char(' ')).contains(QStringLiteral("secret")));
}

TEST_F(ProxyPasswordTest, FailedEncryptionStoresNothingReadable) {
    // Five failures use up all attempts, as in RetriesThenFailsWithTheMetric. The write then
    // reports false and must not fall back to storing the plain password.
    PwgDataProtectionFailNextCalls(5, ERROR_ACCESS_DENIED);
    MessageCapture capture;
    EXPECT_FALSE(ProxyPassword::write(QStringLiteral("secret")));
    EXPECT_TRUE(UserSettings::instance()
                    ->getString(QLatin1String(SettingsKeys::NetworkProxyPassword))
                    .isEmpty());
}

} // namespace
