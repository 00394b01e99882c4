#pragma once

#include <memory>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include "app/services/WebserviceErrorType.h"
#include "devicesdk/authentication/ITokenAuthProvider.h"

namespace TarvelDevice {
namespace Authentication {
class RequestSigner;
} // namespace Authentication
namespace Common {
class WebRequest;
} // namespace Common
} // namespace TarvelDevice

namespace PWG {

class SecureStorage;
class WebserviceCaller;

// This computer's registration as a device of the user's account, and the signing of the
// requests made with it.
class DeviceCredentials : public QObject,
                          public virtual TarvelDevice::Authentication::ITokenAuthProvider {
    Q_OBJECT

public:
    explicit DeviceCredentials(WebserviceCaller* caller, QObject* parent = nullptr);
    ~DeviceCredentials() override;

    // Signs the request in place on the global thread pool, in the legacy mode, with the token
    // and key stored now. They are read here, on the thread that owns the database, under the
    // storage mutex, so the signing task does no database work. The future yields the request,
    // or null when it could not be signed (no token, no usable key). The request must stay
    // alive until the future has finished.
    QFuture<TarvelDevice::Common::WebRequest*>
    signRequest(TarvelDevice::Common::WebRequest* request);

    // The provider operations of the signer; only a signing task calls them, holding the
    // storage mutex. Empty texts when nothing is stored.
    const char* getToken() override;
    const char* getPrivateKey() override;

public slots:
    // Asked for by a call whose answer marks the credentials stale.
    void updateCredentials();

signals:
    void credentialsUpdated();
    void credentialUpdateServiceError(PWG::WebserviceErrorType error);

private:
    QPointer<WebserviceCaller> m_caller;
    SecureStorage* m_secureStorage;
    // What the signer reads through the provider operations during one signing.
    QByteArray m_tokenText;
    QByteArray m_keyText;
    // Guards the registration data and the signer. Never held together with the
    // owned-devices mutex.
    QMutex m_storageMutex;
    QMutex m_ownedDevicesMutex;
    std::unique_ptr<TarvelDevice::Authentication::RequestSigner> m_signer;
    // Signing tasks not yet known to have ended; the destructor waits for them.
    QList<QFuture<TarvelDevice::Common::WebRequest*>> m_signings;
};

} // namespace PWG
