#include "tests/app/todo/TodoFixture.h"

#include "app/services/MetricEvent.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "devicesdk/common/DefaultServiceHosts.h"

namespace TodoTest {

PwgTest::ServicesStandIn* TodoFixture::s_standIn = nullptr;

void TodoFixture::SetUpTestSuite() {
    s_standIn = new PwgTest::ServicesStandIn;
    ASSERT_TRUE(s_standIn->start()) << s_standIn->errorString().toStdString();
}

void TodoFixture::TearDownTestSuite() {
    delete s_standIn;
    s_standIn = nullptr;
}

void TodoFixture::SetUp() {
    ASSERT_NE(s_standIn, nullptr);
    ASSERT_TRUE(s_standIn->isRunning());
    s_standIn->control({{"cmd", "clear_faults"}});
    s_standIn->control({{"cmd", "clear_records"}});
    // The metrics upload too reaches the stand-in through its override setting alone.
    s_standIn->applyOverrideUrls();
    PWG::MetricEvent::clearMetrics();
    // An upload of an earlier test must not look like this test's.
    PWG::MetricEvent::discardPreparedUpload();
    UserSettings* settings = UserSettings::instance();
    // These settings outlive a test, so an update found by an earlier one would otherwise still
    // seem available.
    for (const char* key : {SettingsKeys::UpdateAvailable, SettingsKeys::UpdateBuildNumber,
                            SettingsKeys::UpdateDescription, SettingsKeys::UpdateUrl,
                            SettingsKeys::UpdateForced, SettingsKeys::UpdateSkip}) {
        settings->remove(QLatin1String(key));
    }

    m_caller.setTlsSettings(s_standIn->tlsSettings());
    m_caller.setDeviceCredentials(&m_credentials);
    const QJsonObject device = s_standIn->registerDevice();
    ASSERT_TRUE(device.value("ok").toBool());
    m_serial = device.value("serial").toString();
    PWG::SecureStorage storage;
    // The token and the signing key come from the same reply and belong together; replacing only
    // one would mix two devices.
    ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::DeviceToken),
                                 device.value("token").toString()));
    ASSERT_TRUE(storage.setValue(QLatin1String(PWG::SecureNames::SigningKey),
                                 device.value("private_key").toString()));
}

// The hosts are static state, so a change made during one test would carry over into the next.
void TodoFixture::TearDown() {
    TarvelDevice::Common::DefaultServiceHosts::resetDefaults();
}

// Files the item under this test's serial. A refusal is recorded as a failure but does not stop
// the test, and the result is then an empty object.
QJsonObject TodoFixture::addTodo(const QJsonObject& item) {
    const QJsonObject reply =
        s_standIn->control({{"cmd", "add_todo"}, {"item", item}, {"device", m_serial}});
    EXPECT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    return reply.value("item").toObject();
}

QJsonObject TodoFixture::addUpdate(const QString& key, const QString& title, int priority) {
    return addTodo({{"action", "GET"},
                    {"type", "WIRL"},
                    {"key", key},
                    {"title", title},
                    {"priority", priority},
                    {"url", s_standIn->url(QStringLiteral("/updates/PaperwingInstaller.exe"))}});
}

QJsonObject TodoFixture::addMetricsUpload(const QString& key, int priority) {
    return addTodo({{"action", "SND"}, {"type", "CMND"}, {"key", key}, {"priority", priority}});
}

QStringList TodoFixture::acks(bool* allMatched) {
    QStringList result;
    bool matched = true;
    const QJsonArray records = s_standIn->control({{"cmd", "acks"}}).value("acks").toArray();
    for (const QJsonValue& value : records) {
        const QJsonObject ack = value.toObject();
        if (ack.value("device").toString() != m_serial) {
            continue;
        }
        result.append(ack.value("key").toString() + QLatin1Char(' ') +
                      ack.value("complete_status").toString());
        matched = matched && !ack.value("item").isNull();
    }
    if (allMatched != nullptr) {
        *allMatched = matched;
    }
    return result;
}

// Counts requests without regard to the device; it relies on SetUp having cleared the records.
int TodoFixture::fetchRequests() {
    return static_cast<int>(
        s_standIn->requests(QStringLiteral("/MerloTodoListProxy/getItems")).size());
}

} // namespace TodoTest
