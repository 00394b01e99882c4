#include <memory>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>

#include "app/services/Database.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/GetDevicesRequest.h"
#include "app/services/GetDevicesResponseParser.h"
#include "app/services/MetricEvent.h"
#include "app/services/NetworkManager.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"
#include "platform/dataprotection/DataProtection.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

// GoogleTest finds this overload through the namespace of QString, the global one, so it stands
// outside the unnamed namespace below. Failed comparisons then show the text in quotes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using PWG::DeviceCredentials;
using PWG::WebserviceErrorType;
using PwgTest::MessageCapture;
using PwgTest::ServicesStandIn;
using PwgTest::storedMetrics;
using TarvelDevice::Authentication::RegisterDeviceErrorType;

// The comma expression installs the sandbox while static objects are initialised, before main runs
// a test. The value itself is always true and is not read, hence the attribute.
[[maybe_unused]] const bool s_sandbox =
    (PwgTest::installProgramSandbox("test_app_credentials"), true);

// The order matters: seedRegistration pairs these names with its values by index, and the failure
// tests rely on which names come before the failing one.
const char* const kSixNames[] = {
    PWG::SecureNames::DeviceSerialNumber, PWG::SecureNames::DeviceName,
    PWG::SecureNames::UserName,           PWG::SecureNames::DeviceToken,
    PWG::SecureNames::SigningKey,         PWG::SecureNames::RegistrationTime};

const char kAccount[] = "reader@example.com";
const char kPassword[] = "reading-is-fun";
// Thirty-two characters, one for each five-bit value; L, O, 0 and 1 are left out.
const char kBase32[] = "ABCDEFGHIJKMNPQRSTUVWXYZ23456789";

// Base32 of the bytes, five bits a character, most significant first, without padding.
QString base32(const QByteArray& bytes) {
    QString out;
    quint64 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        // The buffer is never masked: old bits move up and are ignored, as only the lowest "bits"
        // bits count. At most four are left from the byte before, so no more than twelve are in
        // use.
        buffer = (buffer << 8) | static_cast<quint8>(byte);
        bits += 8;
        while (bits >= 5) {
            // Takes the highest five unread bits. For the byte 0x61, binary 01100001, that is
            // 01100, or 12, which gives 'N'; the three bits 001 stay for later.
            out += QLatin1Char(kBase32[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // Fills the last group with zero bits on the right. The 001 left over from 0x61 becomes 00100,
    // or 4, so the whole result is "NE". Twenty bytes are 160 bits and divide evenly, so a serial
    // number has no such rest.
    if (bits > 0) {
        out += QLatin1Char(kBase32[(buffer << (5 - bits)) & 31]);
    }
    return out;
}

// Everything the credentials signalled, in order.
struct Recorder {
    QStringList events;
    // The lambdas keep this recorder's address, so it must neither move nor go away while the
    // credentials can still signal. Assigning a new Recorder over it, as makeCredentials does,
    // keeps the address valid.
    void attach(DeviceCredentials* credentials) {
        QObject::connect(credentials, &DeviceCredentials::deviceRegistered,
                         [this] { events << "registered"; });
        QObject::connect(credentials, &DeviceCredentials::deviceRegistrationError,
                         [this](RegisterDeviceErrorType type) {
                             // The error's number becomes part of the text, so a test compares the
                             // signal and its argument in one string.
                             events << QStringLiteral("registrationError:%1").arg(type);
                         });
        QObject::connect(credentials, &DeviceCredentials::deviceRegistrationServiceError,
                         [this](WebserviceErrorType type) {
                             events << QStringLiteral("registrationServiceError:%1").arg(type);
                         });
        QObject::connect(credentials, &DeviceCredentials::credentialsUpdated,
                         [this] { events << "updated"; });
        QObject::connect(credentials, &DeviceCredentials::credentialUpdateError,
                         [this](RegisterDeviceErrorType type) {
                             events << QStringLiteral("updateError:%1").arg(type);
                         });
        QObject::connect(credentials, &DeviceCredentials::credentialUpdateServiceError,
                         [this](WebserviceErrorType type) {
                             events << QStringLiteral("updateServiceError:%1").arg(type);
                         });
        QObject::connect(credentials, &DeviceCredentials::deviceDeregistered,
                         [this] { events << "deregistered"; });
        QObject::connect(credentials, &DeviceCredentials::deregistrationError,
                         [this](TarvelDevice::Authentication::DeregisterDeviceErrorType type) {
                             events << QStringLiteral("deregistrationError:%1").arg(type);
                         });
        QObject::connect(credentials, &DeviceCredentials::deregistrationServiceError,
                         [this](WebserviceErrorType type) {
                             events << QStringLiteral("deregistrationServiceError:%1").arg(type);
                         });
        QObject::connect(credentials, &DeviceCredentials::ownedDevicesRefereshed,
                         [this] { events << "devices"; });
        QObject::connect(credentials, &DeviceCredentials::ownedDevicesRefreshServiceError,
                         [this](WebserviceErrorType type) {
                             events << QStringLiteral("devicesError:%1").arg(type);
                         });
    }
    // Waits for the first signal, then a little longer so a second one would show.
    bool waitForSignal(int timeoutMs = 20000) {
        // A signal sent during the call itself is already in the list, so the wait then ends at
        // once. False means that the time ran out with no signal.
        const bool got = PwgTest::waitUntil([this] { return !events.isEmpty(); }, timeoutMs);
        PwgTest::spinEventLoop(200);
        return got;
    }
};

std::string text(const QStringList& list) {
    return list.join(QLatin1String(" | ")).toStdString();
}

bool execSql(const QString& statement) {
    QSqlQuery query(PWG::Database::connection());
    return query.exec(statement);
}

// Makes every write (or, with removal, every removal) of one secure name fail inside the
// database. A removal is a write of no value.
struct FailingName {
    FailingName(const char* name, bool removal) {
        // The table does not hold the plain name, so the trigger has to compare with the key as
        // the storage writes it.
        const QString key = PWG::SecureStorage::storedKeyOf(QLatin1String(name));
        // The condition reads "IS NOT NULL" for writes and "IS  NULL" for removals, so the other
        // kind still succeeds. RAISE(ABORT) undoes only the failing statement and leaves an open
        // transaction open, so the earlier writes stay until the code under test rolls them back.
        EXPECT_TRUE(
            execSql(QStringLiteral("CREATE TRIGGER test_fail BEFORE INSERT ON Configuration "
                                   "WHEN NEW.key = '%1' AND NEW.value IS %2 NULL "
                                   "BEGIN SELECT RAISE(ABORT, 'injected'); END")
                        .arg(key, removal ? QString() : QStringLiteral("NOT"))));
    }
    // Ends the failure with the scope. The trigger's name is fixed, so only one FailingName can be
    // alive at a time.
    ~FailingName() { execSql(QStringLiteral("DROP TRIGGER IF EXISTS test_fail")); }
};

class DeviceCredentialsTest : public PwgTest::StandInTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resetStandIn());
        PWG::MetricEvent::clearMetrics();
        // Has to come before makeCredentials, because a new credentials object loads its device
        // list from the settings.
        settings()->clear();
        PWG::SecureStorage storage;
        for (const char* name : kSixNames) {
            storage.remove(QLatin1String(name));
        }
        // Follows the clearing of the settings; the deregistration test calls it again after its
        // own settings have been emptied.
        applyOverrides();
        caller.setTlsSettings(s_standIn->tlsSettings());
        makeCredentials();
    }

    void TearDown() override {
        // The credentials go first, while the caller and the recorder that they are connected to
        // still exist as members.
        credentials.reset();
        // Leave no call of this test running into the next.
        PwgTest::spinEventLoop(50);
    }

    void makeCredentials() {
        // The old object is destroyed before the new one is built, so two never work on the same
        // storage. Tests also call this in mid-test to see what a fresh start loads from the
        // settings.
        credentials.reset();
        credentials = std::make_unique<DeviceCredentials>(&caller);
        caller.setDeviceCredentials(credentials.get());
        // Drops the events of the earlier object, so a wait after this call cannot be satisfied by
        // an old signal.
        recorder = Recorder();
        recorder.attach(credentials.get());
    }

    static UserSettings* settings() { return UserSettings::instance(); }

    static void applyOverrides() { s_standIn->applyOverrideUrls(); }

    // A registered device without a registration call: what the stand-in handed out, stored.
    QJsonObject seedRegistration() {
        const QJsonObject device = s_standIn->registerDevice();
        EXPECT_TRUE(device.value("ok").toBool());
        PWG::SecureStorage storage;
        // In the order of kSixNames. The time is the plain marker "earlier", which shows later
        // whether a refresh has rewritten the set or left it alone.
        const QString values[] = {
            device["serial"].toString(),      device["device_name"].toString(),
            device["user_name"].toString(),   device["token"].toString(),
            device["private_key"].toString(), QStringLiteral("earlier")};
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(storage.setValue(QLatin1String(kSixNames[i]), values[i]));
        }
        return device;
    }

    QString stored(const char* name) { return PWG::SecureStorage().getValue(QLatin1String(name)); }

    // Looks only at whether the names are present, so a test can tell a partly cleared set, such
    // as four of six, from an empty one.
    int storedNameCount() {
        PWG::SecureStorage storage;
        int count = 0;
        for (const char* name : kSixNames) {
            count += storage.contains(QLatin1String(name)) ? 1 : 0;
        }
        return count;
    }

    // A device-list answer given whole by the stand-in.
    static QJsonObject devicesAnswer(const QJsonArray& devices, int statusCode = 0) {
        // The HTTP status of this answer is always 200; statusCode is the service's own result
        // inside the body, so an error can be reported in an answer that arrived in good order.
        const QJsonObject body{{"ownedDevices", devices}, {"statusCode", statusCode}};
        return {{"endpoint", "/GetListOfOwnedDevices"},
                {"status", 200},
                {"content_type", "application/json"},
                {"body", QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))}};
    }
    // The capabilities are the same for every device made here; the tests that use it tell devices
    // apart by name and serial number.
    static QJsonObject device(const char* name, const char* serial) {
        return {{"deviceName", name},
                {"deviceSerialNumber", serial},
                {"deviceCapabilities", QJsonObject{{"PDF_CONTENT_ENABLED", true},
                                                   {"WAN_ENABLED", false},
                                                   {"WIFI_CAPABLE", true}}}};
    }

    // "name/serial/selected" of the in-memory list.
    QStringList listed() {
        QStringList rows;
        // Keeps the list's own order, so comparing the rows checks the sorting as well as the
        // content.
        for (const OwnedDevice& owned : credentials->getOwnedDevices()) {
            rows << owned.deviceName + QLatin1Char('/') + owned.deviceSerialNumber +
                        QLatin1Char('/') + (owned.isSelected ? QLatin1Char('1') : QLatin1Char('0'));
        }
        return rows;
    }

    bool refreshDevices() {
        // Without this an event of an earlier step would end the wait at once. The return value
        // tells only that some signal came, which may be an error, so callers check the events
        // too.
        recorder.events.clear();
        credentials->refreshOwnedDevices();
        return recorder.waitForSignal();
    }

    void select(const QString& serial, bool selected) {
        // Only the serial number and the new state are filled in; the name stays empty, so the
        // device can be found by its serial number alone.
        OwnedDevice owned;
        owned.deviceSerialNumber = serial;
        owned.isSelected = selected;
        credentials->updateDeviceSelection(owned);
    }

    // Declared before the caller, which takes its address, and therefore destroyed after it.
    PWG::NetworkManager network;
    PWG::WebserviceCaller caller{&network};
    std::unique_ptr<DeviceCredentials> credentials;
    Recorder recorder;
};

TEST(DeviceSerialNumber, IsBase32OfTheDigestOfLoginAndUuid) {
    // The second login has characters outside ASCII, so the test also fixes the encoding: the
    // digest is taken over the UTF-8 bytes.
    for (const QString& login :
         {QStringLiteral("reader@example.com"), QStringLiteral("jörg.öztürk@例え.example")}) {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithBraces);
        // With braces a UUID has 32 hexadecimal digits, four hyphens and two braces, 38
        // characters, and the braces are hashed too.
        ASSERT_EQ(uuid.size(), 38);
        const QByteArray digest =
            QCryptographicHash::hash((login + uuid).toUtf8(), QCryptographicHash::Sha256);
        const QString serial = DeviceCredentials::serialNumberFor(login, uuid);
        // Only the first 20 of the 32 digest bytes are used: 160 bits at five bits a character
        // give the 32 characters checked next.
        EXPECT_EQ(serial, base32(digest.left(20)));
        EXPECT_EQ(serial.size(), 32);
    }
    // Without a UUID the login alone makes the number.
    EXPECT_EQ(DeviceCredentials::serialNumberFor(QStringLiteral("a"), QString()),
              base32(QCryptographicHash::hash("a", QCryptographicHash::Sha256).left(20)));
}

TEST(OwnedDeviceOrder, ByCodeUnitsAndStableForEqualNames) {
    QVector<OwnedDevice> devices(4);
    // Upper-case letters have lower code units than lower-case ones: 'S' is 0x53, 'Z' 0x5A and 'a'
    // 0x61. "alpha" therefore comes last, where an order by dictionary would put it first.
    const char* const names[] = {"alpha", "Zeta", "Same", "Same"};
    const char* const serials[] = {"1", "2", "3", "4"};
    for (int i = 0; i < 4; ++i) {
        devices[i].deviceName = QLatin1String(names[i]);
        devices[i].deviceSerialNumber = QLatin1String(serials[i]);
    }
    DeviceCredentials::sortOwnedDevices(&devices);
    QStringList order;
    for (const OwnedDevice& owned : devices) {
        order << owned.deviceSerialNumber;
    }
    // The two devices called "Same" keep their order, 3 before 4, which only a stable sort
    // guarantees.
    EXPECT_EQ(order, QStringList({"3", "4", "2", "1"}));
}

TEST_F(DeviceCredentialsTest, RegistrationStoresSixEncryptedValuesAndFetchesTheDevices) {
    // Starts before the registration, so that the log check further down sees the messages of the
    // whole call.
    MessageCapture messages;
    credentials->registerDevice(QLatin1String(kAccount), QLatin1String(kPassword));
    ASSERT_TRUE(recorder.waitForSignal());
    ASSERT_EQ(recorder.events, QStringList{"registered"}) << messages.dump().toStdString();
    EXPECT_TRUE(credentials->isRegistered());
    EXPECT_EQ(storedNameCount(), 6);

    const QString serial = stored(PWG::SecureNames::DeviceSerialNumber);
    EXPECT_EQ(serial.size(), 32);
    for (const QChar c : serial) {
        EXPECT_TRUE(QByteArray(kBase32).contains(char(c.unicode()))) << serial.toStdString();
    }
    EXPECT_EQ(credentials->getUserName(), QStringLiteral("Robin Reader"));
    EXPECT_FALSE(credentials->getRegistrationTime().isEmpty());
    const QJsonArray registrations =
        s_standIn->requests(QStringLiteral("/VrdsProxy/registerDevice"));
    ASSERT_EQ(registrations.size(), 1);
    const QJsonObject notes = registrations.first()["notes"].toObject();
    EXPECT_EQ(notes["serial"].toString(), serial);
    EXPECT_EQ(notes["device_type"].toString(), QLatin1String(DeviceCredentials::deviceType()));
    EXPECT_EQ(notes["software_version"].toString(), QStringLiteral("237"));
    // The build number in the metric is the software version that was sent with the request.
    EXPECT_TRUE(storedMetrics().contains(QStringLiteral("AppRegistered Build237=1")))
        << text(storedMetrics());

    // The address and the text the serial number was made from stay out of the log.
    for (const QString& line : messages.messages()) {
        EXPECT_FALSE(line.contains(QLatin1String(kAccount))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String(kPassword))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Corpus"))) << line.toStdString();
    }

    // None of the values stands readable in the database file.
    QFile database(PwgTest::ProgramSandbox::instance()->dataDir() + QStringLiteral("/pwg.db"));
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    QByteArray bytes = database.readAll();
    QFile journal(database.fileName() + QStringLiteral("-wal"));
    // In write-ahead mode SQLite keeps recent changes in the "-wal" file until a checkpoint, so
    // searching the main file alone could miss a readable value. A missing file is no error.
    if (journal.open(QIODevice::ReadOnly)) {
        bytes += journal.readAll();
    }
    const QString key = stored(PWG::SecureNames::SigningKey);
    const QString token = stored(PWG::SecureNames::DeviceToken);
    ASSERT_TRUE(key.contains(QLatin1String("BEGIN PRIVATE KEY")));
    // The PEM header line has 27 characters, so the 40 taken from position 40 belong to the key's
    // own text. The last two entries are names rather than values: the names must not be readable
    // either.
    for (const QString& secret : {serial, token, key.mid(40, 40), QStringLiteral("Robin Reader"),
                                  stored(PWG::SecureNames::DeviceName),
                                  QStringLiteral("DeviceToken"), QStringLiteral("SigningKey")}) {
        // An empty text is found in any content, so an empty value has to be caught before the
        // search.
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << secret.toStdString();
    }

    // The registered device signs: the device list comes, sorted by code units, and is stored.
    ASSERT_TRUE(refreshDevices());
    EXPECT_EQ(recorder.events, QStringList{"devices"});
    // 'T' comes before 'Z' and both before 'a', so "alpha reader" is last, although its serial
    // number is lower than that of "Travel Reader".
    EXPECT_EQ(listed(), QStringList({"Travel Reader/PWRD0000000000000003/0",
                                     "Zeta Reader/PWRD0000000000000001/0",
                                     "alpha reader/PWRD0000000000000002/0"}));
    EXPECT_EQ(settings()->getInt(QStringLiteral("NumOfDevices")), 3);
    // The settings use the sorted position as the index, so "alpha reader" at place 2 is stored as
    // Device[2].
    EXPECT_EQ(settings()->getString(QStringLiteral("Device[2].deviceName")),
              QStringLiteral("alpha reader"));
    EXPECT_TRUE(settings()->getBool(QStringLiteral("Device[0].isWanCapable")));
    EXPECT_FALSE(settings()->getBool(QStringLiteral("Device[0].isWifiCapable")));
    EXPECT_FALSE(settings()->getBool(QStringLiteral("Device[2].isPdfCapable")));
}

TEST_F(DeviceCredentialsTest, RegistrationRefusalsStoreOnlyTheSerialNumber) {
    struct Case {
        const char* what;
        const char* login;
        QString errorBody;
        int type;
    };
    const Case cases[] = {
        {"unknown address", "nobody@example.com", QString(),
         TarvelDevice::Authentication::RegisterCustomerNotFound},
        {"device already registered", kAccount,
         "<?xml "
         "version=\"1.0\"?><error><device_already_registered>x</device_already_registered></error>",
         TarvelDevice::Authentication::RegisterDeviceAlreadyRegistered},
        {"duplicate name", kAccount,
         "<?xml version=\"1.0\"?><error><duplicate_account_name>x</duplicate_account_name></error>",
         TarvelDevice::Authentication::RegisterDuplicateDeviceName},
    };
    QSet<QString> serials;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.errorBody.isEmpty()) {
            ASSERT_TRUE(s_standIn->fault({{"endpoint", "/VrdsProxy/registerDevice"},
                                          {"status", 200},
                                          {"content_type", "text/xml"},
                                          {"body", c.errorBody}}));
        }
        recorder.events.clear();
        credentials->registerDevice(QLatin1String(c.login), QLatin1String(kPassword));
        ASSERT_TRUE(recorder.waitForSignal());
        // The refusals arrive with HTTP status 200, so they count as registration errors with a
        // reason of their own and not as service errors.
        EXPECT_EQ(recorder.events, QStringList{QStringLiteral("registrationError:%1").arg(c.type)});
        EXPECT_FALSE(credentials->isRegistered());
        // The one name is the serial number, which is stored before the request goes out; a
        // refusal does not remove it, and it is not enough to count as registered.
        EXPECT_EQ(storedNameCount(), 1);
        serials.insert(stored(PWG::SecureNames::DeviceSerialNumber));
    }
    // Every attempt makes a new serial number.
    EXPECT_EQ(serials.size(), 3);
}

TEST_F(DeviceCredentialsTest, RegistrationWithoutUsableCredentialsStoresNothing) {
    // Framed like a private key, but with content that does not load as one, so the test covers a
    // key that is present and unusable as well as one that is absent.
    const QString pem =
        QStringLiteral("-----BEGIN PRIVATE "
                       "KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEFAASCAT8=\n-----END PRIVATE KEY-----");
    struct Case {
        const char* what;
        QString token;
        QString key;
    };
    const Case cases[] = {
        {"empty token", QString(), QString()},
        {"key that does not load", QStringLiteral("PWGDT0123"), pem},
        {"no key", QStringLiteral("PWGDT0123"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The document is well formed and has every element, so the token or the key must be the
        // reason why the registration fails.
        const QString body =
            QStringLiteral("<?xml version=\"1.0\"?><response><qel_token>%1</qel_token>"
                           "<device_private_key>%2</device_private_key><name>Robin</name>"
                           "<user_device_name>Robin's "
                           "Paperwing</user_device_name><cookies></cookies></response>")
                .arg(c.token, c.key);
        ASSERT_TRUE(s_standIn->fault({{"endpoint", "/VrdsProxy/registerDevice"},
                                      {"status", 200},
                                      {"content_type", "text/xml"},
                                      {"body", body}}));
        recorder.events.clear();
        credentials->registerDevice(QLatin1String(kAccount), QLatin1String(kPassword));
        ASSERT_TRUE(recorder.waitForSignal());
        EXPECT_EQ(
            recorder.events,
            QStringList{QStringLiteral("registrationServiceError:%1").arg(PWG::ServiceError)});
        // Only the serial number from before the request is left; neither the token nor the names
        // in the answer have been saved.
        EXPECT_EQ(storedNameCount(), 1);
    }
}

TEST_F(DeviceCredentialsTest, FailingRegistrationCallsEndInTheServiceError) {
    struct Case {
        const char* what;
        QJsonObject fault;
        WebserviceErrorType error;
    };
    // The dropped connection is given with "times" at -1 and not as a single fault, so the loop
    // and the last part of the test clear the faults explicitly.
    const Case cases[] = {
        // A portal answering with a page: no parsed answer, and nothing read from it.
        {"HTML page",
         {{"endpoint", "/VrdsProxy/registerDevice"},
          {"status", 200},
          {"content_type", "text/html"},
          {"body", "<html><body>Sign in to the network<br></body></html>"}},
         PWG::ServiceError},
        {"cut short",
         {{"endpoint", "/VrdsProxy/registerDevice"}, {"cut", true}},
         PWG::ServiceError},
        {"dropped",
         {{"endpoint", "/VrdsProxy/registerDevice"}, {"drop", true}, {"times", -1}},
         PWG::NetworkError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_standIn->control({{"cmd", "clear_faults"}});
        ASSERT_TRUE(s_standIn->fault(c.fault));
        // The metrics are cleared for each row, so the count below covers this attempt alone.
        PWG::MetricEvent::clearMetrics();
        recorder.events.clear();
        credentials->registerDevice(QLatin1String(kAccount), QLatin1String(kPassword));
        ASSERT_TRUE(recorder.waitForSignal());
        ASSERT_EQ(recorder.events.size(), 1) << text(recorder.events);
        EXPECT_TRUE(recorder.events.first().startsWith(QLatin1String("registrationServiceError:")));
        // The exact error number and the metric are compared for the dropped connection; for the
        // other rows the kind of signal is checked.
        if (c.error == PWG::NetworkError) {
            EXPECT_EQ(recorder.events.first(),
                      QStringLiteral("registrationServiceError:%1").arg(c.error));
            // Exactly one record for the whole failed registration.
            EXPECT_TRUE(storedMetrics().filter(QStringLiteral("VRDSRegisterDeviceError")).size() ==
                        1)
                << text(storedMetrics());
        }
        EXPECT_FALSE(credentials->isRegistered());
    }
    // The device registers once the answers are sound again.
    s_standIn->control({{"cmd", "clear_faults"}});
    recorder.events.clear();
    credentials->registerDevice(QLatin1String(kAccount), QLatin1String(kPassword));
    ASSERT_TRUE(recorder.waitForSignal());
    EXPECT_EQ(recorder.events, QStringList{"registered"});
}

TEST_F(DeviceCredentialsTest, RegisteringARegisteredDeviceIsAClientErrorAndSendsNothing) {
    seedRegistration();
    MessageCapture messages;
    credentials->registerDevice(QLatin1String(kAccount), QLatin1String(kPassword));
    // There is no wait before this check: the refusal is signalled from within registerDevice,
    // before it returns.
    EXPECT_EQ(recorder.events,
              QStringList{QStringLiteral("registrationServiceError:%1").arg(PWG::ClientError)});
    EXPECT_TRUE(messages.contains(
        QtWarningMsg, QStringLiteral("Attempt to register an already registered device")));
    PwgTest::spinEventLoop(200);
    EXPECT_TRUE(s_standIn->requests(QStringLiteral("/VrdsProxy/registerDevice")).isEmpty());

    // An invalid login builds no request: the asker still hears of it.
    PWG::SecureStorage().remove(QLatin1String(PWG::SecureNames::DeviceSerialNumber));
    recorder.events.clear();
    // With the serial number removed the device no longer counts as registered, so this call gets
    // past that check and is refused for its empty login.
    credentials->registerDevice(QString(), QString());
    EXPECT_EQ(recorder.events,
              QStringList{QStringLiteral("registrationServiceError:%1").arg(PWG::ClientError)});
}

// The record of an encryption that failed while the registration was saved outlives the
// save's rollback.
TEST_F(DeviceCredentialsTest, AFailedEncryptionOfTheSaveIsRecorded) {
    // The delay leaves time between sending the request and handling the answer, and the
    // encryption failures are set up in that gap. As many calls fail as the storage makes tries,
    // so a retry cannot save the value.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/VrdsProxy/registerDevice"}, {"delay_ms", 300}}));
    credentials->registerDevice(QLatin1String(kAccount), QLatin1String(kPassword));
    // The serial number is stored when the request goes; the answer's values fail.
    PwgDataProtectionFailNextCalls(PWG::SecureStorage::Tries, ERROR_ACCESS_DENIED);
    ASSERT_TRUE(recorder.waitForSignal());
    // Switches the injected failures off again, since they would otherwise reach the storage calls
    // of later code.
    PwgDataProtectionFailNextCalls(0, 0);
    EXPECT_EQ(recorder.events,
              QStringList{QStringLiteral("registrationServiceError:%1").arg(PWG::ClientError)});
    EXPECT_FALSE(credentials->isRegistered());
    // No transaction may stay open after the failed save, or later writes would become part of it.
    EXPECT_EQ(PWG::Database::transactionDepth(), 0);
    const QStringList metrics = storedMetrics();
    // Both records were made while the save was failing, yet they are still there after its
    // changes have been undone: one holds the Windows error, the other the storage error.
    EXPECT_TRUE(
        metrics.contains(QStringLiteral("InternalError WindowsError=%1").arg(ERROR_ACCESS_DENIED)))
        << text(metrics);
    EXPECT_TRUE(metrics.contains(QStringLiteral("InternalError SSTError=1"))) << text(metrics);
}

TEST_F(DeviceCredentialsTest, AFailedSaveKeepsTheEarlierSetWhole) {
    seedRegistration();
    const QString token = stored(PWG::SecureNames::DeviceToken);
    const QString key = stored(PWG::SecureNames::SigningKey);
    {
        // The fourth of the five writes fails: the new token written before it is rolled back.
        FailingName failing(PWG::SecureNames::SigningKey, false);
        // The refresh writes a whole new set. The wait below stays inside this block, because the
        // trigger is dropped at its end and has to be there when the answer is saved.
        credentials->updateCredentials();
        ASSERT_TRUE(recorder.waitForSignal());
    }
    EXPECT_EQ(recorder.events,
              QStringList{QStringLiteral("updateServiceError:%1").arg(PWG::ClientError)});
    EXPECT_EQ(stored(PWG::SecureNames::DeviceToken), token);
    EXPECT_EQ(stored(PWG::SecureNames::SigningKey), key);
    // Still the seeded marker, so the time was not moved on for a set that was not stored.
    EXPECT_EQ(stored(PWG::SecureNames::RegistrationTime), QStringLiteral("earlier"));
    EXPECT_TRUE(storedMetrics().contains(QStringLiteral("InternalError SSTError=1")))
        << text(storedMetrics());
    EXPECT_EQ(PWG::Database::transactionDepth(), 0);

    // Without the fault the refresh stores the new set, time included.
    recorder.events.clear();
    // The same call on the same object now succeeds, which shows that the failed refresh left
    // nothing behind that blocks the next one.
    credentials->updateCredentials();
    ASSERT_TRUE(recorder.waitForSignal());
    EXPECT_EQ(recorder.events, QStringList{"updated"});
    EXPECT_NE(stored(PWG::SecureNames::DeviceToken), token);
    EXPECT_NE(stored(PWG::SecureNames::SigningKey), key);
    EXPECT_NE(stored(PWG::SecureNames::RegistrationTime), QStringLiteral("earlier"));
    EXPECT_TRUE(credentials->isRegistered());
}

TEST_F(DeviceCredentialsTest, StaleAnswersWhileSeveralCallsRunStartOneRefresh) {
    seedRegistration();
    const QString token = stored(PWG::SecureNames::DeviceToken);
    // One stale answer for each of the three calls made below.
    ASSERT_TRUE(
        s_standIn->fault({{"endpoint", "/GetListOfOwnedDevices"}, {"stale", true}, {"times", 3}}));
    // The refresh's own answer is stale too: it must not start another.
    ASSERT_TRUE(s_standIn->fault(
        {{"endpoint", "/VrdsProxy/getDeviceCredentials"}, {"stale", true}, {"delay_ms", 300}}));

    // The calls hold plain pointers to the parsers. Each parser is allocated on its own, so its
    // address survives the growth of the vector, and the vector is declared first so that it
    // outlives the calls.
    std::vector<std::unique_ptr<PWG::GetDevicesResponseParser>> parsers;
    std::vector<std::unique_ptr<PWG::WebserviceCall>> calls;
    int completed = 0;
    // The calls are made directly through the caller, because refreshOwnedDevices answers
    // overlapping requests with one call and could not have three running at once.
    for (int i = 0; i < 3; ++i) {
        PWG::GetDevicesRequest request;
        TarvelDevice::Common::WebRequest copy(*request.getWebRequest());
        ASSERT_TRUE(copy.setUrl(
            s_standIn->url(QStringLiteral("/GetListOfOwnedDevices")).toUtf8().constData()));
        parsers.push_back(std::make_unique<PWG::GetDevicesResponseParser>());
        calls.emplace_back(caller.createCall(copy, parsers.back().get()));
        calls.back()->setIgnoreExpiredCertificate();
        QObject::connect(calls.back().get(), &PWG::WebserviceCall::responseComplete,
                         [&completed] { ++completed; });
        calls.back()->call();
    }
    ASSERT_TRUE(
        PwgTest::waitUntil([&] { return completed == 3 && recorder.events.contains("updated"); }));
    PwgTest::spinEventLoop(500);
    EXPECT_EQ(recorder.events, QStringList{"updated"});
    EXPECT_EQ(s_standIn->requests(QStringLiteral("/VrdsProxy/getDeviceCredentials")).size(), 1);
    EXPECT_NE(stored(PWG::SecureNames::DeviceToken), token);

    // Once it has ended, a later stale answer refreshes again, signed with the new credentials.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetListOfOwnedDevices"}, {"stale", true}}));
    recorder.events.clear();
    credentials->refreshOwnedDevices();
    // The device list and the refresh each end with a signal of their own. Their order is not
    // fixed, so the events are compared as a set.
    ASSERT_TRUE(PwgTest::waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(QSet<QString>(recorder.events.begin(), recorder.events.end()),
              QSet<QString>({"devices", "updated"}));
    const QJsonArray refreshes =
        s_standIn->requests(QStringLiteral("/VrdsProxy/getDeviceCredentials"));
    ASSERT_EQ(refreshes.size(), 2);
    EXPECT_EQ(refreshes.last()["auth"].toObject()["credential"].toString(),
              QStringLiteral("current"));
}

TEST_F(DeviceCredentialsTest, RefusedRefreshKeepsTheCredentials) {
    seedRegistration();
    const QString token = stored(PWG::SecureNames::DeviceToken);
    ASSERT_TRUE(
        s_standIn->fault({{"endpoint", "/VrdsProxy/getDeviceCredentials"},
                          {"status", 200},
                          {"content_type", "text/xml"},
                          {"body", "<error><customer_not_found>x</customer_not_found></error>"}}));
    credentials->updateCredentials();
    ASSERT_TRUE(recorder.waitForSignal());
    // An error document in a sound answer is signalled as an update error with its reason;
    // updateServiceError is kept for calls or saves that fail.
    EXPECT_EQ(recorder.events,
              QStringList{QStringLiteral("updateError:%1")
                              .arg(TarvelDevice::Authentication::RegisterCustomerNotFound)});
    EXPECT_EQ(stored(PWG::SecureNames::DeviceToken), token);
    EXPECT_EQ(stored(PWG::SecureNames::RegistrationTime), QStringLiteral("earlier"));
}

TEST_F(DeviceCredentialsTest, DeregistrationClearsCredentialsThenDevicesThenSettings) {
    const QJsonObject seeded = seedRegistration();
    ASSERT_TRUE(refreshDevices());
    // Settings of three different kinds, so that the check for an empty key list covers more than
    // the device entries.
    settings()->setBool(QStringLiteral("EulaAccepted"), true);
    settings()->setString(QStringLiteral("Network.proxyHost"), QStringLiteral("proxy.example"));
    settings()->setBool(QStringLiteral("ArchiveDocument"), true);

    // What a receiver of the signal finds.
    int namesLeft = -1;
    // Like the -1 above, a start value that cannot pass the checks, so the test also fails if the
    // receiver is never called.
    QStringList keysLeft{"unset"};
    QObject::connect(credentials.get(), &DeviceCredentials::deviceDeregistered, [&] {
        // Read during the signal and not after it: a receiver must already find credentials and
        // settings gone.
        namesLeft = storedNameCount();
        keysLeft = settings()->getAllKeys();
    });
    recorder.events.clear();
    credentials->deregisterDevice();
    ASSERT_TRUE(recorder.waitForSignal());
    EXPECT_EQ(recorder.events, QStringList{"deregistered"});
    EXPECT_EQ(namesLeft, 0);
    EXPECT_TRUE(keysLeft.isEmpty()) << text(keysLeft);
    EXPECT_TRUE(credentials->getOwnedDevices().isEmpty());
    EXPECT_FALSE(credentials->isRegistered());
    EXPECT_TRUE(storedMetrics().contains(QStringLiteral("AppDeregistered Build237=1")))
        << text(storedMetrics());

    const QJsonArray devices = s_standIn->control({{"cmd", "devices"}})["devices"].toArray();
    bool deregistered = false;
    for (const QJsonValue& entry : devices) {
        if (entry["serial"].toString() == seeded["serial"].toString()) {
            deregistered = entry["deregistered"].toBool();
        }
    }
    EXPECT_TRUE(deregistered);

    // Not registered any more: nothing is sent, and the asker hears so.
    applyOverrides();
    recorder.events.clear();
    credentials->deregisterDevice();
    EXPECT_EQ(recorder.events,
              QStringList{QStringLiteral("deregistrationServiceError:%1").arg(PWG::ClientError)});
    PwgTest::spinEventLoop(200);
    // Still the one request of the first deregistration; the second attempt was refused before
    // anything was sent.
    EXPECT_EQ(s_standIn->requests(QStringLiteral("/VrdsProxy/disownMerlo")).size(), 1);
}

TEST_F(DeviceCredentialsTest, FailedDeregistrationsKeepWhatTheyMust) {
    seedRegistration();
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/VrdsProxy/disownMerlo"},
                                  {"status", 200},
                                  {"content_type", "text/xml"},
                                  {"body", "<error><code>NOT_ALLOWED</code></error>"}}));
    credentials->deregisterDevice();
    ASSERT_TRUE(recorder.waitForSignal());
    // The service's refusal reaches the asker as a deregistration error, and the device stays
    // registered because the credentials are cleared only after a success.
    EXPECT_EQ(recorder.events,
              QStringList{QStringLiteral("deregistrationError:%1")
                              .arg(TarvelDevice::Authentication::DeregisterFailed)});
    EXPECT_TRUE(credentials->isRegistered());

    // Removing "UserName" fails: the two before it are gone, so the device counts as not
    // registered.
    settings()->setBool(QStringLiteral("EulaAccepted"), true);
    recorder.events.clear();
    {
        // Fails only removals of this name. The names are removed in the order of kSixNames, so
        // the serial number and the device name are already gone when it is reached.
        FailingName failing(PWG::SecureNames::UserName, true);
        credentials->deregisterDevice();
        ASSERT_TRUE(recorder.waitForSignal());
    }
    EXPECT_EQ(recorder.events,
              QStringList{QStringLiteral("deregistrationServiceError:%1").arg(PWG::ClientError)});
    EXPECT_FALSE(credentials->isRegistered());
    // Six less the two removed. The clearing stops at the failing name, so the token, the key and
    // the time are kept along with it.
    EXPECT_EQ(storedNameCount(), 4);
    EXPECT_FALSE(stored(PWG::SecureNames::UserName).isEmpty());
    // The settings are cleared only after the credentials, so they are untouched when that step
    // fails.
    EXPECT_TRUE(settings()->getBool(QStringLiteral("EulaAccepted")));
}

TEST_F(DeviceCredentialsTest, DeviceListFollowsDevicesAcrossRefreshes) {
    seedRegistration();
    ASSERT_TRUE(refreshDevices());
    ASSERT_EQ(credentials->getOwnedDevices().size(), 3);
    select(QStringLiteral("PWRD0000000000000002"), true); // alpha reader, index 2
    // A serial number that is not in the list is ignored: no entry is made for it at index 3, the
    // next free place.
    select(QStringLiteral("UNKNOWN"), true);
    EXPECT_TRUE(settings()->getBool(QStringLiteral("Device[2].isSelected")));
    EXPECT_FALSE(settings()->contains(QStringLiteral("Device[3].isSelected")));

    // Another order, a new device taking index 2, alpha moving to 3.
    ASSERT_TRUE(s_standIn->fault(
        devicesAnswer({device("alpha reader", "PWRD0000000000000002"),
                       device("Zeta Reader", "PWRD0000000000000001"), device("Zz", "NEW1"),
                       device("Travel Reader", "PWRD0000000000000003")})));
    ASSERT_TRUE(refreshDevices());
    EXPECT_EQ(recorder.events, QStringList{"devices"});
    // The selection follows the serial number and not the index: "Zz" takes over place 2
    // unselected, while "alpha reader" keeps its mark at place 3.
    EXPECT_EQ(listed(), QStringList({"Travel Reader/PWRD0000000000000003/0",
                                     "Zeta Reader/PWRD0000000000000001/0", "Zz/NEW1/0",
                                     "alpha reader/PWRD0000000000000002/1"}));

    // A device removed: the higher index left in the settings is not read.
    ASSERT_TRUE(s_standIn->fault(
        devicesAnswer({device("alpha reader", "PWRD0000000000000002"), device("Zz", "NEW1")})));
    ASSERT_TRUE(refreshDevices());
    EXPECT_EQ(listed(), QStringList({"Zz/NEW1/0", "alpha reader/PWRD0000000000000002/1"}));
    // Entries above the new count of two stay in the settings. The stored count is what limits
    // reading, so it has to be written along with the list.
    EXPECT_TRUE(settings()->contains(QStringLiteral("Device[3].deviceName")));

    // A new credentials object loads the same list.
    makeCredentials();
    EXPECT_EQ(listed(), QStringList({"Zz/NEW1/0", "alpha reader/PWRD0000000000000002/1"}));
}

TEST_F(DeviceCredentialsTest, DeviceListErrorsKeepTheStoredList) {
    seedRegistration();
    ASSERT_TRUE(refreshDevices());
    // A selection is made first, so the comparison with "before" would also show an error that
    // kept the devices but lost their state.
    select(QStringLiteral("PWRD0000000000000001"), true);
    const QStringList before = listed();
    struct Case {
        const char* what;
        QJsonObject fault;
        WebserviceErrorType error;
    };
    const Case cases[] = {
        {"service status 5", devicesAnswer({device("Other", "X1")}, 5), PWG::ServiceError},
        {"HTML page",
         {{"endpoint", "/GetListOfOwnedDevices"},
          {"status", 200},
          {"content_type", "application/json"},
          {"body", "<html>Sign in</html>"}},
         PWG::ServiceError},
        {"authentication failure",
         {{"endpoint", "/GetListOfOwnedDevices"}, {"auth_failure", true}},
         PWG::AuthenticationError},
        {"dropped",
         {{"endpoint", "/GetListOfOwnedDevices"}, {"drop", true}, {"times", -1}},
         PWG::NetworkError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_standIn->control({{"cmd", "clear_faults"}});
        ASSERT_TRUE(s_standIn->fault(c.fault));
        ASSERT_TRUE(refreshDevices());
        EXPECT_EQ(recorder.events, QStringList{QStringLiteral("devicesError:%1").arg(c.error)});
        // Compared after every row, so the list has to survive all four kinds of failure one after
        // the other.
        EXPECT_EQ(listed(), before);
        EXPECT_EQ(settings()->getInt(QStringLiteral("NumOfDevices")), 3);
    }

    // An account without devices is no failure: the empty list is stored.
    s_standIn->control({{"cmd", "clear_faults"}});
    // Status 102 with no devices is taken as a valid empty list, unlike status 5 above, and
    // replaces the three stored devices.
    ASSERT_TRUE(s_standIn->fault(devicesAnswer({}, 102)));
    ASSERT_TRUE(refreshDevices());
    EXPECT_EQ(recorder.events, QStringList{"devices"});
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(settings()->getInt(QStringLiteral("NumOfDevices")), 0);
}

TEST_F(DeviceCredentialsTest, DeviceListAnswerAfterDeregistrationIsIgnored) {
    seedRegistration();
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetListOfOwnedDevices"}, {"delay_ms", 500}}));
    MessageCapture messages;
    credentials->refreshOwnedDevices();
    // A second request while the first runs is answered by the first.
    credentials->refreshOwnedDevices();
    // Lets the request get under way with valid credentials before they are cleared, so that it is
    // the answer which meets an unregistered device.
    PwgTest::spinEventLoop(100);
    ASSERT_TRUE(credentials->clearCredentials());
    ASSERT_TRUE(PwgTest::waitUntil(
        [] { return !s_standIn->requests(QStringLiteral("/GetListOfOwnedDevices")).isEmpty(); }));
    PwgTest::spinEventLoop(300);
    // An ignored answer sends neither the success nor the error signal.
    EXPECT_TRUE(recorder.events.isEmpty()) << text(recorder.events);
    EXPECT_TRUE(messages.contains(
        QtWarningMsg, QStringLiteral("User is not registered, ignoring the service response")));
    EXPECT_EQ(s_standIn->requests(QStringLiteral("/GetListOfOwnedDevices")).size(), 1);
    // No count has been written, so the late answer has not brought the device list back after the
    // credentials were cleared.
    EXPECT_FALSE(settings()->contains(QStringLiteral("NumOfDevices")));
}

TEST_F(DeviceCredentialsTest, StoredListLoadingAndClearing) {
    settings()->setInt(QStringLiteral("NumOfDevices"), 3);
    // Written straight into the settings, unsorted and with an empty serial number in the middle.
    // Loading has to skip that entry, go on to the one after it and sort the rest.
    const char* const names[] = {"b", "no serial", "A"};
    const char* const serials[] = {"S1", "", "S3"};
    for (int i = 0; i < 3; ++i) {
        settings()->setString(QStringLiteral("Device[%1].deviceName").arg(i),
                              QLatin1String(names[i]));
        settings()->setString(QStringLiteral("Device[%1].deviceSerialNumber").arg(i),
                              QLatin1String(serials[i]));
    }
    settings()->setBool(QStringLiteral("ArchiveDocument"), true);
    MessageCapture messages;
    // The stored list is read while the object is being built, so the settings and the message
    // capture have to be ready by now.
    makeCredentials();
    EXPECT_EQ(listed(), QStringList({"A/S3/0", "b/S1/0"}));
    EXPECT_TRUE(messages.contains(QtWarningMsg,
                                  QStringLiteral("Null/Empty device serial number for device")))
        << messages.dump().toStdString();

    // The selection is written where that device is stored, not at its place in the list.
    select(QStringLiteral("S3"), true);
    // "S3" is first in the sorted list but was stored at index 2. Using its place in the list
    // would have marked Device[0], which belongs to "S1".
    EXPECT_TRUE(settings()->getBool(QStringLiteral("Device[2].isSelected")));
    EXPECT_FALSE(settings()->contains(QStringLiteral("Device[0].isSelected")));

    credentials->clearOwnedDevices();
    EXPECT_TRUE(credentials->getOwnedDevices().isEmpty());
    // Clearing removes the skipped entry at index 1 as well, although it never appeared in the
    // list.
    EXPECT_TRUE(settings()->getAllKeys().filter(QStringLiteral("Device[")).isEmpty())
        << text(settings()->getAllKeys());
    EXPECT_FALSE(settings()->contains(QStringLiteral("NumOfDevices")));
    // Goes together with the device list, although its key does not begin with "Device[".
    EXPECT_FALSE(settings()->contains(QStringLiteral("ArchiveDocument")));
}

} // namespace

namespace {

using TarvelDevice::Common::WebRequest;

// A settings file may say anything: a huge device count is read as the most ever stored.
TEST_F(DeviceCredentialsTest, AnInflatedDeviceCountIsCapped) {
    // The largest 32-bit signed value; without a cap, loading and clearing would each go through
    // about two billion indexes.
    settings()->setInt(QStringLiteral("NumOfDevices"), 2147483647);
    settings()->setString(QStringLiteral("Device[0].deviceName"), QStringLiteral("Only"));
    settings()->setString(QStringLiteral("Device[0].deviceSerialNumber"), QStringLiteral("S0"));
    // Valid indexes run from 0 to MaxOwnedDevices - 1, so this is the first one past the cap. If
    // it were read, "S-beyond" would turn up in the list.
    const QString beyond =
        QStringLiteral("Device[%1].deviceSerialNumber").arg(DeviceCredentials::MaxOwnedDevices);
    settings()->setString(beyond, QStringLiteral("S-beyond"));
    makeCredentials();
    EXPECT_EQ(listed(), QStringList({"Only/S0/0"}));
    credentials->clearOwnedDevices();
    EXPECT_FALSE(settings()->contains(QStringLiteral("NumOfDevices")));
    // The entry lies beyond the cap, so the test that planted it also takes it out.
    settings()->remove(beyond);
}

// The signing task works on a copy of its own: the caller's request is never written, so the
// caller may read it while the signing runs.
TEST_F(DeviceCredentialsTest, SigningHandsBackASignedCopyAndLeavesTheRequestAlone) {
    seedRegistration();
    PWG::GetDevicesRequest devices;
    WebRequest request(*devices.getWebRequest());
    ASSERT_TRUE(request.setUrl(
        s_standIn->url(QStringLiteral("/GetListOfOwnedDevices?x=1")).toUtf8().constData()));
    const std::string url = request.getUrl();
    const int headers = request.getNumHeaders();
    // Repeated because a clash between the signing and the reads depends on timing, and a single
    // round could easily miss it.
    for (int round = 0; round < 20; ++round) {
        QFuture<std::shared_ptr<WebRequest>> signing = credentials->signRequest(request);
        int reads = 0;
        // The second condition makes sure of at least one read, even when the signing has finished
        // before the loop begins.
        while (!signing.isFinished() || reads == 0) {
            ASSERT_EQ(std::string(request.getUrl()), url);
            ++reads;
        }
        const std::shared_ptr<WebRequest> signedCopy = signing.result();
        ASSERT_TRUE(signedCopy);
        EXPECT_EQ(std::string(signedCopy->getUrl()), url);
        // The digest header marks the signed copy. The caller's request must not have it, and its
        // header count must stay as it was in every round.
        EXPECT_NE(signedCopy->getHeaderByName("X-QEL-Request-Digest"), nullptr);
        EXPECT_EQ(request.getNumHeaders(), headers);
        EXPECT_EQ(request.getHeaderByName("X-QEL-Request-Digest"), nullptr);
    }
    PWG::SecureStorage().remove(QLatin1String(PWG::SecureNames::SigningKey));
    // Without a signing key the future still finishes, but with a null pointer, so callers have to
    // test the result before using it.
    EXPECT_FALSE(credentials->signRequest(request).result()) << "no key, no signed copy";
}

TEST(DeviceCredentialsSecrets, AWipedSecretIsZeroInPlace) {
    QByteArray secret("PWGDT0123456789abcdef");
    // constData does not detach, so this is the address of the buffer that holds the secret. The
    // same address afterwards shows that the bytes were overwritten there and not in a new copy.
    const char* before = secret.constData();
    DeviceCredentials::wipeSecret(secret);
    EXPECT_EQ(secret.constData(), before) << "the buffer itself is overwritten";
    // The text has 21 characters, and the length is kept: the wipe writes zeros and does not
    // shorten the array.
    EXPECT_EQ(secret, QByteArray(21, '\0'));
}

} // namespace
