/*
 * Keeps per-user settings in one process-wide QSettings store, inside a fixed group. initialize
 * has to run first: until then instance returns null, which callers must check for. The getters
 * convert whatever is stored, so a missing key reads as false, 0 or an empty value. Each change is
 * synced at once.
 */
#include "app/services/UserSettings.h"

#include <QDebug>
#include <QSettings>

namespace SettingsKeys {

QString appStarted(qint64 processId) {
    return QStringLiteral("AppStarted[%1]").arg(processId);
}

namespace {
// Index 0 with field "isSelected" gives "Device[0].isSelected". The brackets are plain text in the
// key, not a QSettings array.
QString deviceKey(int index, const char* field) {
    return QStringLiteral("Device[%1].%2").arg(index).arg(QLatin1String(field));
}
} // namespace

QString deviceName(int index) {
    return deviceKey(index, "deviceName");
}
QString deviceSerialNumber(int index) {
    return deviceKey(index, "deviceSerialNumber");
}
QString deviceIsPdfCapable(int index) {
    return deviceKey(index, "isPdfCapable");
}
QString deviceIsWifiCapable(int index) {
    return deviceKey(index, "isWifiCapable");
}
QString deviceIsWanCapable(int index) {
    return deviceKey(index, "isWanCapable");
}
QString deviceIsSelected(int index) {
    return deviceKey(index, "isSelected");
}

} // namespace SettingsKeys

namespace {

const char kOrganization[] = "Tarvel";
const char kGroup[] = "User Settings";

// Being local to the function, the holder is built on first use and does not depend on the order
// of static initialisation.
std::unique_ptr<UserSettings>& storeHolder() {
    static std::unique_ptr<UserSettings> s_store;
    return s_store;
}

} // namespace

UserSettings::UserSettings(const QString& applicationName)
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QLatin1String(kOrganization), applicationName)) {
    // The group stays open for the life of the object, so the keys passed to the other methods
    // leave out its name.
    m_settings->beginGroup(QLatin1String(kGroup));
}

UserSettings::~UserSettings() = default;

void UserSettings::initialize(const QString& applicationName) {
    // The first call wins: a later one changes nothing, even with another application name, so
    // pointers already obtained from instance stay valid.
    if (storeHolder()) {
        qWarning() << "UserSettings::initialize"
                   << "Settings store already created";
        return;
    }
    storeHolder().reset(new UserSettings(applicationName));
}

UserSettings* UserSettings::instance() {
    return storeHolder().get();
}

bool UserSettings::contains(const QString& key) const {
    return m_settings->contains(key);
}

// A stored string reads as false when it is empty, "0" or "false", and as true otherwise.
bool UserSettings::getBool(const QString& key) const {
    return m_settings->value(key).toBool();
}

// Text that is not a number also reads as 0; contains tells a stored 0 from a missing key.
int UserSettings::getInt(const QString& key) const {
    return m_settings->value(key).toInt();
}

QString UserSettings::getString(const QString& key) const {
    return m_settings->value(key).toString();
}

QStringList UserSettings::getStringList(const QString& key) const {
    return m_settings->value(key).toStringList();
}

void UserSettings::setBool(const QString& key, bool value) {
    m_settings->setValue(key, value);
    // sync writes the change out and also takes in changes made by other processes. Each setter
    // does this for itself, so a group of related keys is not stored as one step.
    m_settings->sync();
}

void UserSettings::setInt(const QString& key, int value) {
    m_settings->setValue(key, value);
    m_settings->sync();
}

void UserSettings::setString(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    m_settings->sync();
}

void UserSettings::setStringList(const QString& key, const QStringList& value) {
    m_settings->setValue(key, value);
    m_settings->sync();
}

void UserSettings::remove(const QString& key) {
    // QSettings also removes the keys nested below this one, and an empty key removes everything
    // in the group.
    m_settings->remove(key);
    m_settings->sync();
}

void UserSettings::clear() {
    // QSettings::clear ignores the current group; leaving and re-entering it keeps that
    // explicit and the store inside its group afterwards.
    m_settings->endGroup();
    m_settings->clear();
    m_settings->sync();
    m_settings->beginGroup(QLatin1String(kGroup));
}

QStringList UserSettings::getAllKeys() const {
    // The names come back relative to the open group, so they can be passed straight to the
    // getters.
    return m_settings->allKeys();
}
