#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class QSettings;

// Names of the per-user settings. Indexed keys are made by the functions below. The
// "absent" behaviour of each key belongs to its reader, not to the getters.
namespace SettingsKeys {

inline constexpr char LogLevel[] = "LogLevel";
inline constexpr char EulaAccepted[] = "EulaAccepted";
inline constexpr char BuildNumber[] = "BuildNumber";
inline constexpr char HideUploadCompleteDlg[] = "HideUploadCompleteDlg";
inline constexpr char ConvertPdfToVela[] = "ConvertPdfToVela";
inline constexpr char EnablePrintToVela[] = "EnablePrintToVela";
inline constexpr char Language[] = "Language";

inline constexpr char NetworkProxyOption[] = "Network.proxyOption";
inline constexpr char NetworkProxyHost[] = "Network.proxyHost";
inline constexpr char NetworkProxyPort[] = "Network.proxyPort";
inline constexpr char NetworkProxyUser[] = "Network.proxyUser";
// Stored encrypted, never in plain text.
inline constexpr char NetworkProxyPassword[] = "Network.proxyPassword";

inline constexpr char UpdateAvailable[] = "Update.available";
inline constexpr char UpdateBuildNumber[] = "Update.buildNumber";
inline constexpr char UpdateDescription[] = "Update.description";
inline constexpr char UpdateUrl[] = "Update.url";
inline constexpr char UpdateForced[] = "Update.forced";
inline constexpr char UpdateSkip[] = "Update.skip";
inline constexpr char UpdateUpdateFile[] = "Update.updateFile";

inline constexpr char ResumeSendArguments[] = "ResumeSend.arguments";

inline constexpr char NumOfDevices[] = "NumOfDevices";

inline constexpr char ArchiveDocument[] = "ArchiveDocument";
inline constexpr char DeliveryOption[] = "DeliveryOption";
// Defined beside its neighbours; nothing reads or writes it.
inline constexpr char DeliveryFormat[] = "DeliveryFormat";
inline constexpr char Author[] = "Author";

// Full addresses that replace a request's built-in address.
inline constexpr char VrdsRegisterDeviceOverrideUrl[] = "VRDS.registerDevice.overrideUrl";
inline constexpr char VrdsGetDeviceCredentialsOverrideUrl[] =
    "VRDS.getDeviceCredentials.overrideUrl";
inline constexpr char VrdsDisownMerloOverrideUrl[] = "VRDS.disownMerlo.overrideUrl";
inline constexpr char PwgGetListOfOwnedDevicesOverrideUrl[] =
    "PWG.GetListOfOwnedDevices.overrideUrl";
inline constexpr char PwgGetUploadUrlOverrideUrl[] = "PWG.GetUploadUrl.overrideUrl";
inline constexpr char PwgPaperwingOverrideUrl[] = "PWG.Paperwing.overrideUrl";
inline constexpr char TodoGetItemsOverrideUrl[] = "TODO.getItems.overrideUrl";
inline constexpr char TodoRemoveItemsOverrideUrl[] = "TODO.removeItems.overrideUrl";
inline constexpr char MuvUploadMetricsOverrideUrl[] = "MUV.uploadMetrics.overrideUrl";

// "AppStarted[<pid>]": the start marker of a running process.
QString appStarted(qint64 processId);

// "Device[<index>].<field>" for owned device index (from 0).
QString deviceName(int index);
QString deviceSerialNumber(int index);
QString deviceIsPdfCapable(int index);
QString deviceIsWifiCapable(int index);
QString deviceIsWanCapable(int index);
QString deviceIsSelected(int index);

} // namespace SettingsKeys

// The per-user settings store: one instance for the process, over the settings of
// organisation "Tarvel" inside the group "User Settings". Every write is synced before the
// call returns, so other processes of the program see it at once. Only the GUI thread uses it.
class UserSettings {
public:
    // Creates the store; a second call keeps the first store.
    static void initialize(const QString& applicationName);
    // Null before initialize.
    static UserSettings* instance();

    ~UserSettings();
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    bool contains(const QString& key) const;

    // Generic defaults when absent: false, 0, empty.
    bool getBool(const QString& key) const;
    int getInt(const QString& key) const;
    QString getString(const QString& key) const;
    QStringList getStringList(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInt(const QString& key, int value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);

    void remove(const QString& key);
    // Removes every entry of the organisation's and application's settings, all groups.
    void clear();
    // Every key of the group, subgroups included.
    QStringList getAllKeys() const;

private:
    explicit UserSettings(const QString& applicationName);

    std::unique_ptr<QSettings> m_settings;
};
