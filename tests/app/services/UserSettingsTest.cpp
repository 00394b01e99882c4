/*
 * Tests the store of user settings through its typed getters and setters, and compares it with a
 * separate QSettings object opened on the same organisation and application names. That second
 * view shows the real key layout, with every key of the store under the group "User Settings". The
 * store is a single shared instance, so each test starts and ends by clearing it.
 */
#include <QSettings>
#include <gtest/gtest.h>

#include "TestSupport.h"

#include "app/services/UserSettings.h"

namespace {

// What another process of the program sees: its own settings object for the same names.
QSettings otherProcessView() {
    // QSettings can't be copied; returning the temporary directly works because C++17 constructs
    // it in place. Each call opens a new object.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarvel"),
                     QStringLiteral("Paperwing"));
}

class UserSettingsTest : public ::testing::Test {
protected:
    // The pointer refers to the shared instance, which the fixture doesn't own. The assertion
    // stops the test before a null store would be used.
    void SetUp() override {
        store = UserSettings::instance();
        ASSERT_NE(store, nullptr);
        store->clear();
    }
    void TearDown() override { store->clear(); }

    UserSettings* store = nullptr;
};

TEST_F(UserSettingsTest, FreshStoreGivesGenericDefaults) {
    EXPECT_FALSE(store->contains(QLatin1String(SettingsKeys::ArchiveDocument)));
    EXPECT_FALSE(store->getBool(QLatin1String(SettingsKeys::ArchiveDocument)));
    EXPECT_FALSE(store->getBool(QLatin1String(SettingsKeys::EulaAccepted)));
    EXPECT_EQ(store->getInt(QLatin1String(SettingsKeys::NetworkProxyOption)), 0);
    EXPECT_TRUE(store->getString(QLatin1String(SettingsKeys::PwgPaperwingOverrideUrl)).isEmpty());
    EXPECT_TRUE(store->getStringList(QLatin1String(SettingsKeys::ResumeSendArguments)).isEmpty());
    // Comes after the reads on purpose: asking for a missing key must not create it.
    EXPECT_TRUE(store->getAllKeys().isEmpty());
}

TEST_F(UserSettingsTest, WritesAreVisibleToAnotherStoreAtOnceInTheGroup) {
    store->setBool(SettingsKeys::deviceIsSelected(0), true);
    store->setInt(QLatin1String(SettingsKeys::NumOfDevices), 3);
    store->setString(QLatin1String(SettingsKeys::DeliveryOption), QStringLiteral("Skylace"));
    const QStringList resume{QStringLiteral("-cmd"), QStringLiteral("send"),
                             QStringLiteral("-file"), QStringLiteral("C:/a b.pdf")};
    store->setStringList(QLatin1String(SettingsKeys::ResumeSendArguments), resume);

    // Opened after the writes and without any explicit sync in the test, so the setters themselves
    // have to make the values visible.
    QSettings other = otherProcessView();
    EXPECT_TRUE(other.value(QStringLiteral("User Settings/Device[0].isSelected")).toBool());
    EXPECT_EQ(other.value(QStringLiteral("User Settings/NumOfDevices")).toInt(), 3);
    EXPECT_EQ(other.value(QStringLiteral("User Settings/DeliveryOption")).toString(),
              QStringLiteral("Skylace"));
    EXPECT_EQ(other.value(QStringLiteral("User Settings/ResumeSend.arguments")).toStringList(),
              resume);
    // Dotted names are plain keys, not subgroups.
    EXPECT_FALSE(other.childGroups().contains(QStringLiteral("ResumeSend")));

    EXPECT_TRUE(store->getBool(SettingsKeys::deviceIsSelected(0)));
    EXPECT_EQ(store->getInt(QLatin1String(SettingsKeys::NumOfDevices)), 3);
    EXPECT_EQ(store->getStringList(QLatin1String(SettingsKeys::ResumeSendArguments)), resume);

    store->remove(QLatin1String(SettingsKeys::NumOfDevices));
    // Opens a new view, so the removal is checked apart from the object used above.
    EXPECT_FALSE(otherProcessView().contains(QStringLiteral("User Settings/NumOfDevices")));
    EXPECT_FALSE(store->contains(QLatin1String(SettingsKeys::NumOfDevices)));
}

// Values are stored with one type and read with another: "2" reads as 2 and "true" as true, and
// the boolean true reads as "true". Text that isn't a number, such as "eighty", reads as 0, so a
// caller can't tell it from a stored zero.
TEST_F(UserSettingsTest, ReadsConvertBetweenTypes) {
    store->setString(QLatin1String(SettingsKeys::LogLevel), QStringLiteral("2"));
    EXPECT_EQ(store->getInt(QLatin1String(SettingsKeys::LogLevel)), 2);
    store->setString(QLatin1String(SettingsKeys::EulaAccepted), QStringLiteral("true"));
    EXPECT_TRUE(store->getBool(QLatin1String(SettingsKeys::EulaAccepted)));
    store->setString(QLatin1String(SettingsKeys::NetworkProxyPort), QStringLiteral("eighty"));
    EXPECT_EQ(store->getInt(QLatin1String(SettingsKeys::NetworkProxyPort)), 0);
    store->setBool(QLatin1String(SettingsKeys::UpdateForced), true);
    EXPECT_EQ(store->getString(QLatin1String(SettingsKeys::UpdateForced)), QStringLiteral("true"));
}

TEST_F(UserSettingsTest, ClearRemovesEveryGroupAndKeepsTheStoreUsable) {
    {
        QSettings other = otherProcessView();
        // One key in a foreign group and one without a group, to show that clear() reaches beyond
        // the group the store writes to.
        other.setValue(QStringLiteral("Elsewhere/key"), 1);
        other.setValue(QStringLiteral("topLevel"), 2);
        other.sync();
    }
    store->setBool(QLatin1String(SettingsKeys::EulaAccepted), true);
    store->clear();
    EXPECT_TRUE(otherProcessView().allKeys().isEmpty());

    // A write after clear() must still land in the same group, so clearing may not leave the store
    // outside it.
    store->setInt(QLatin1String(SettingsKeys::BuildNumber), 237);
    EXPECT_EQ(otherProcessView().value(QStringLiteral("User Settings/BuildNumber")).toInt(), 237);
}

TEST_F(UserSettingsTest, AllKeysUsesTheExactIndexedNames) {
    store->setString(SettingsKeys::appStarted(1234), QStringLiteral("Mon Jan 5 10:00:00 2026"));
    store->setString(SettingsKeys::deviceName(0), QStringLiteral("Reader"));
    // The names come back without the group prefix. They are sorted because the test doesn't rely
    // on the order in which the store lists them.
    QStringList keys = store->getAllKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("AppStarted[1234]"),
                                 QStringLiteral("Device[0].deviceName")}));
}

TEST_F(UserSettingsTest, SecondInitializeKeepsTheStore) {
    // Once the instance exists, a further initialize() with another name doesn't replace it, so
    // pointers already taken from instance() stay valid.
    UserSettings::initialize(QStringLiteral("Other"));
    EXPECT_EQ(UserSettings::instance(), store);
}

} // namespace
