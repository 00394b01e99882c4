#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/services/WebserviceCall.h"

namespace TarvelDevice {
namespace Common {
class WebRequest;
class WebResponseParser;
} // namespace Common
} // namespace TarvelDevice

namespace PWG {

class DeviceCredentials;
class INetworkBackend;
class NetworkManager;

// Names of the settings and environment values that make the calls trust a local stand-in of
// the services. Without them only the system's authorities and the built-in product-service
// key are used; nothing turns certificate checking off.
namespace WebserviceSettingsKeys {
// A PEM file of authorities trusted in addition to the system's.
inline constexpr char ServicesCaFile[] = "Network.servicesCaFile";
inline constexpr char ServicesCaFileEnvironment[] = "PWG_SERVICES_CA_FILE";
// The product service's pinned public key: a PEM or DER file, PEM text, or the hexadecimal
// SHA-256 of the key's DER form.
inline constexpr char PinnedServiceKey[] = "PWG.pinnedServiceKey";
inline constexpr char PinnedServiceKeyEnvironment[] = "PWG_PINNED_SERVICE_KEY";
} // namespace WebserviceSettingsKeys

// Makes one call for each request, with the network manager, the device credentials and the TLS
// trust of the program.
class WebserviceCaller : public QObject {
    Q_OBJECT

public:
    // Reads the names of the TLS settings once: the environment values first, then the user
    // settings. The certificates and the key they name are read at the first call (or the first
    // getTlsSettings), through the network manager's backend, since reading them loads the
    // network module and the TLS library, which the program does not need before it shows its
    // first window.
    explicit WebserviceCaller(NetworkManager* networkManager, QObject* parent = nullptr);
    ~WebserviceCaller() override;

    void setDeviceCredentials(DeviceCredentials* credentials);

    // A new call for a copy of the request; the creator owns the call and keeps the parser.
    WebserviceCall* createCall(const TarvelDevice::Common::WebRequest& request,
                               TarvelDevice::Common::WebResponseParser* parser);
    WebserviceCall* createCall(const TarvelDevice::Common::WebRequest& request);

    void setTlsSettings(const WebserviceTlsSettings& settings);
    WebserviceTlsSettings getTlsSettings() const;

    // The SHA-256 of the DER form of the built-in product-service key.
    static QByteArray builtInServiceKeyDigest();
    // A key given as a PEM or DER file, PEM text, or a hexadecimal SHA-256: its digest, or
    // empty when it is none of these. Both read keys through the network module (empty when it
    // cannot be loaded).
    static QByteArray serviceKeyDigestFrom(const QString& value);

    // The ".overrideUrl" rule of the senders: when the user settings hold the key, log the
    // overriding text with the address (without its query) and put the address on the request.
    // Only https addresses are taken, so the login and the device token never travel in the
    // clear; another address, or a malformed one, is refused with a critical line and the
    // request keeps its built-in address. The override replaces the whole address; one without a
    // query of its own keeps the request's, since several requests name what they are about
    // there (an acknowledged item, a deregistration's options). True when the request now has
    // the override address.
    static bool applyUrlOverride(const char* function, const QString& settingKey,
                                 const QString& overridingText,
                                 TarvelDevice::Common::WebRequest* request);

private:
    const WebserviceTlsSettings& tlsSettings() const;
    static QByteArray builtInServiceKeyDigest(const INetworkBackend& backend);
    static QByteArray serviceKeyDigestFrom(const INetworkBackend* backend, const QString& value);

    QPointer<NetworkManager> m_networkManager;
    QPointer<DeviceCredentials> m_deviceCredentials;
    QString m_caFile;
    QString m_pinnedServiceKey;
    // Made from the two above when first needed, or given by setTlsSettings.
    mutable std::optional<WebserviceTlsSettings> m_tlsSettings;
};

} // namespace PWG
