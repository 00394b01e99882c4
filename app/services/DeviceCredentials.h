#pragma once

#include <memory>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include "app/services/OwnedDevice.h"
#include "app/services/WebserviceErrorType.h"
#include "devicesdk/authentication/DeregisterDeviceResponse.h"
#include "devicesdk/authentication/ITokenAuthProvider.h"
#include "devicesdk/authentication/RegisterDeviceError.h"

class UserSettings;

namespace TarvelDevice {
namespace Authentication {
class DeregisterDeviceResponseParser;
class RegisterDeviceResponse;
class RegisterDeviceResponseParser;
class RequestSigner;
} // namespace Authentication
namespace Common {
class WebRequest;
class WebResponseParser;
} // namespace Common
} // namespace TarvelDevice

namespace PWG {

class GetDevicesResponseParser;
class SecureStorage;
class WebserviceCall;
class WebserviceCaller;

// This computer's registration as a device of the user's account, the signing of the requests
// made with it, and the list of the user's reading devices.
//
// Each kind of request (registration, credentials refresh, deregistration, device list) has one
// parser and at most one call under way: a request of a kind whose call is still running is not
// started again, so a parser is never replaced while a call feeds it, and the running call's
// signal answers the second asker too.
class DeviceCredentials : public QObject,
                          public virtual TarvelDevice::Authentication::ITokenAuthProvider {
    Q_OBJECT

public:
    explicit DeviceCredentials(WebserviceCaller* caller, QObject* parent = nullptr);
    ~DeviceCredentials() override;

    // All six registration values are stored.
    bool isRegistered();
    // The stored texts, empty when absent.
    QString getUserName();
    QString getRegistrationTime();

    // Signs a copy of the request on the global thread pool, in the legacy mode, with the token
    // and key stored now. They are read here, on the thread that owns the database, under the
    // storage mutex, so the signing task does no database work. The task works on its own
    // copy and hands it back signed, or null when it could not be signed (no token, no usable
    // key): nothing is shared with the caller's request.
    QFuture<std::shared_ptr<TarvelDevice::Common::WebRequest>>
    signRequest(const TarvelDevice::Common::WebRequest& request);

    // Overwrites the bytes of a secret in place (the buffer stays allocated).
    static void wipeSecret(QByteArray& secret);

    // The provider operations of the signer; only a signing task calls them, holding the
    // storage mutex. Empty texts when nothing is stored.
    const char* getToken() override;
    const char* getPrivateKey() override;

    // A copy of the sorted in-memory device list.
    QVector<OwnedDevice> getOwnedDevices();
    // Records the selection flag of the device with the record's serial number.
    void updateDeviceSelection(const OwnedDevice& device);
    // Reloads the in-memory list from the settings.
    void populateOwnedDevices();

    // The order of the device list: by name, comparing UTF-16 code units; equal names keep
    // their order.
    static void sortOwnedDevices(QVector<OwnedDevice>* devices);

    // The 32-character serial number for a login and a UUID text: the Base32 form of the first
    // 20 bytes of SHA-256 over the UTF-8 bytes of login followed by the UUID text.
    static QString serialNumberFor(const QString& login, const QString& uuidText);
    // True when the text is an RSA private key the signer can load and sign with.
    static bool isUsablePrivateKey(const QByteArray& keyText);

    // A credentials refresh has been sent (or is being signed) and has not ended yet.
    bool isRefreshingCredentials() const;
    // Runs the event loop until the refresh under way has ended, its new credentials stored,
    // or the time is up: a refresh that the service has received has replaced the credentials
    // stored here, so a program that quits must not leave it unanswered. True when no refresh
    // is running any more.
    bool waitForCredentialsRefresh(int milliseconds);

    // The device type identifier sent with every registration.
    static const char* deviceType();

    // The most devices stored and read back: the stored count comes from a settings file that
    // anyone may edit, and a reading account has a few devices.
    static constexpr int MaxOwnedDevices = 256;

public slots:
    void registerDevice(QString login, QString password);
    // Asked for by a call whose answer marks the credentials stale.
    void updateCredentials();
    void deregisterDevice();
    bool clearCredentials();
    void refreshOwnedDevices();
    void clearOwnedDevices();

signals:
    void deviceRegistered();
    void deviceRegistrationError(TarvelDevice::Authentication::RegisterDeviceErrorType errorType);
    void deviceRegistrationServiceError(PWG::WebserviceErrorType error);
    void credentialsUpdated();
    void credentialUpdateError(TarvelDevice::Authentication::RegisterDeviceErrorType errorType);
    void credentialUpdateServiceError(PWG::WebserviceErrorType error);
    void deviceDeregistered();
    void deregistrationError(TarvelDevice::Authentication::DeregisterDeviceErrorType errorType);
    void deregistrationServiceError(PWG::WebserviceErrorType error);
    void ownedDevicesRefereshed();
    void ownedDevicesRefreshServiceError(PWG::WebserviceErrorType error);

private slots:
    void parseRegistrationResponseComplete();
    void parseUpdateDeviceCredentialsResponseComplete();
    void parseDeregistrationResponseComplete();
    void parseOwnedDevicesResponseComplete(int msecs);

private:
    enum RequestKind { RegistrationKind, RefreshKind, DeregistrationKind, OwnedDevicesKind };

    bool saveRegistrationData(const TarvelDevice::Authentication::RegisterDeviceResponse& response);
    QString generateDeviceSerialNumber(const QString& login);
    // The call of one kind, started with the built request (null when it could not be built):
    // the override address applied, the parser made, the signals wired. False when nothing
    // was sent.
    bool startCall(RequestKind kind, const TarvelDevice::Common::WebRequest* built,
                   const char* function);
    // Ends the kind's running call: it is deleted later and no longer counts as running.
    void finishCall(RequestKind kind);
    bool isCallRunning(RequestKind kind) const;
    QPointer<WebserviceCall>& callOf(RequestKind kind);
    void emitServiceError(RequestKind kind, WebserviceErrorType error);
    // Whether a registration answer carries credentials worth storing.
    static bool
    hasUsableCredentials(const TarvelDevice::Authentication::RegisterDeviceResponse& response);
    int storedIndexOf(const QString& serialNumber) const;

    QPointer<WebserviceCaller> m_caller;
    SecureStorage* m_secureStorage;
    // What the signer reads through the provider operations during one signing: the signing
    // task's own texts, empty outside a signing.
    const char* m_tokenText = "";
    const char* m_keyText = "";
    QVector<OwnedDevice> m_ownedDevices;
    // Guards the registration data and the signer. Never held together with the
    // owned-devices mutex.
    QMutex m_storageMutex;
    QMutex m_ownedDevicesMutex;
    std::unique_ptr<TarvelDevice::Authentication::RequestSigner> m_signer;
    std::unique_ptr<TarvelDevice::Authentication::RegisterDeviceResponseParser>
        m_registrationParser;
    std::unique_ptr<TarvelDevice::Authentication::RegisterDeviceResponseParser> m_refreshParser;
    std::unique_ptr<TarvelDevice::Authentication::DeregisterDeviceResponseParser>
        m_deregistrationParser;
    std::unique_ptr<GetDevicesResponseParser> m_ownedDevicesParser;
    QPointer<WebserviceCall> m_registrationCall;
    QPointer<WebserviceCall> m_refreshCall;
    QPointer<WebserviceCall> m_deregistrationCall;
    QPointer<WebserviceCall> m_ownedDevicesCall;
    UserSettings* m_settings;
    // Signing tasks not yet known to have ended; the destructor waits for them.
    QList<QFuture<std::shared_ptr<TarvelDevice::Common::WebRequest>>> m_signings;
};

} // namespace PWG

Q_DECLARE_METATYPE(TarvelDevice::Authentication::RegisterDeviceErrorType)
Q_DECLARE_METATYPE(TarvelDevice::Authentication::DeregisterDeviceErrorType)
