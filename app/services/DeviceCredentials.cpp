/*
 * Registers this device with a web service, refreshes or drops its credentials, keeps the list of
 * devices the user owns and signs requests with the stored token and key. Registration, refresh,
 * deregistration and device list each build a request for startCall, which keeps one call and one
 * parser per kind; a parse slot then checks the answer, stores it and emits the outcome. Signing
 * runs on a pool thread under m_storageMutex, which replacing and clearing the credentials also
 * take. The device list lives both in the settings and in m_ownedDevices, and m_ownedDevicesMutex
 * covers changes to either.
 */
#include "app/services/DeviceCredentials.h"

#include <algorithm>
#include <string>

#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QLocale>
#include <QMutexLocker>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <cryptopp/base32.h>
#include <cryptopp/filters.h>
#include <cryptopp/sha.h>

#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/GetDevicesRequest.h"
#include "app/services/GetDevicesResponseParser.h"
#include "app/services/MetricEvent.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/authentication/DeregisterDeviceRequest.h"
#include "devicesdk/authentication/DeregisterDeviceResponseParser.h"
#include "devicesdk/authentication/RegisterDeviceRequest.h"
#include "devicesdk/authentication/RegisterDeviceResponse.h"
#include "devicesdk/authentication/RegisterDeviceResponseParser.h"
#include "devicesdk/authentication/RequestSigner.h"
#include "devicesdk/authentication/UpdateDeviceCredentialsRequest.h"
#include "devicesdk/common/Buffer.h"
#include "devicesdk/common/WebRequest.h"

#ifndef PWG_DEVICE_TYPE
// Applies only when the build has not defined the type itself, so a build setting wins over this
// default.
#define PWG_DEVICE_TYPE "A2PWGDESKTOP01"
#endif

namespace PWG {

using TarvelDevice::Authentication::DeregisterDeviceRequest;
using TarvelDevice::Authentication::DeregisterDeviceResponse;
using TarvelDevice::Authentication::DeregisterDeviceResponseParser;
using TarvelDevice::Authentication::RegisterDeviceRequest;
using TarvelDevice::Authentication::RegisterDeviceResponse;
using TarvelDevice::Authentication::RegisterDeviceResponseParser;
using TarvelDevice::Authentication::UpdateDeviceCredentialsRequest;
using TarvelDevice::Common::WebRequest;

namespace {

// What differs between the four kinds of request.
struct KindTexts {
    // The settings key whose mere presence makes startCall apply an override to the request.
    const char* overrideKey;
    // The log text handed to applyUrlOverride along with the key.
    const char* overridingText;
    // Set on the call before it starts, so each kind is measured under its own name.
    const char* metricName;
    // Logged when the override key is set but no request was built.
    const char* missingAtOverride;
    // Logged when no request was built.
    const char* missing;
};

// The kind is used unchecked as an index, so the rows must stay in the order of the RequestKind
// values: registration, refresh, deregistration, owned devices. A new kind needs its row here as
// well as its case in each switch over the kind.
const KindTexts& textsOf(int kind) {
    static const KindTexts texts[] = {
        {SettingsKeys::VrdsRegisterDeviceOverrideUrl,
         "Overriding VRDS Register Device service url with ", "VRDSRegisterDeviceError",
         "TDF return NULL Webrequest object for RegisterDevice webservice call",
         "TDF return NULL Webrequest object for RegisterDevice webservice call"},
        {SettingsKeys::VrdsGetDeviceCredentialsOverrideUrl,
         "Overriding VRDS getDeviceCredentials service url with ", "VRDSGetDeviceCredentialsError",
         "TDF return NULL Webrequest object for getDeviceCredentials webservice call",
         "TDF return NULL Webrequest object for Updatedevicecredentials webservice call"},
        {SettingsKeys::VrdsDisownMerloOverrideUrl, "Overriding VRDS deregister service url with ",
         "VRDSDisownMerloError",
         "TDF return NULL Webrequest object for disownMerlo webservice call",
         "TDF return NULL Webrequest object for Deregister webservice call"},
        {SettingsKeys::PwgGetListOfOwnedDevicesOverrideUrl,
         "Overriding PWG GetListOfOwnedDevices service url with ", "PWGGetListOfOwnedDevicesError",
         "TDF return NULL Webrequest object for GetDevices webservice call",
         "TDF return NULL Webrequest object for GetDevices webservice call"},
    };
    // The table is static, so the returned reference stays valid after the function ends.
    return texts[kind];
}

// The entries that must all be present for the device to count as registered. registerDevice
// writes the serial number before the request goes and saveRegistrationData writes the other five
// after a good answer, so a serial number alone does not make a registration. The order matters to
// clearCredentials.
const char* const kSixNames[] = {SecureNames::DeviceSerialNumber, SecureNames::DeviceName,
                                 SecureNames::UserName,           SecureNames::DeviceToken,
                                 SecureNames::SigningKey,         SecureNames::RegistrationTime};

// The stored number of devices, within what is ever written.
int storedDeviceCount(UserSettings* settings) {
    // A stored -3 gives 0, and a number above MaxOwnedDevices gives MaxOwnedDevices, so a damaged
    // setting cannot make the loops over the stored devices run away. The settings pointer must
    // not be null; the callers check it.
    return qBound(0, settings->getInt(QLatin1String(SettingsKeys::NumOfDevices)),
                  DeviceCredentials::MaxOwnedDevices);
}

// Joins the word and the number without a space: build number 42 gives "Build42".
QString buildPair() {
    return QStringLiteral("Build%1").arg(Utils::getBuildNumber());
}

// One metric shared by registration, refresh and deregistration when the secure storage refuses a
// change; the log line written beside it tells which of them it was.
void reportStorageError() {
    MetricEvent::report(QStringLiteral("Application"), QStringLiteral("InternalError"), 4,
                        QStringLiteral("SSTError"), QStringLiteral("1"));
}

// Hands one key text to a signer, for the check that it loads.
class KeyOnlyProvider : public TarvelDevice::Authentication::ITokenAuthProvider {
public:
    explicit KeyOnlyProvider(const QByteArray& key) : m_key(key) {}
    const char* getToken() override { return ""; }
    const char* getPrivateKey() override { return m_key.constData(); }

private:
    // Held by value, so the pointer getPrivateKey returns stays valid for as long as the provider
    // lives.
    QByteArray m_key;
};

} // namespace

// The signer is given this object as its provider: while it signs, it calls back getToken and
// getPrivateKey. The settings pointer may be null, which the methods that use it check for.
DeviceCredentials::DeviceCredentials(WebserviceCaller* caller, QObject* parent)
    : QObject(parent), m_caller(caller), m_secureStorage(new SecureStorage(this)),
      m_signer(std::make_unique<TarvelDevice::Authentication::RequestSigner>(this)),
      m_settings(UserSettings::instance()) {
    // Loads the list stored by an earlier run, so getOwnedDevices has an answer before the first
    // refresh.
    populateOwnedDevices();
    // isUsablePrivateKey sets the same mode on its trial signer. The two must agree, or a key
    // could pass the check in one mode and be used in another.
    m_signer->setUseLegacyAuthentication(true);
}

// The order of the steps matters: first the calls, which use the parsers, then the signing tasks,
// which use the signer and the mutex, and only then the objects they relied on.
DeviceCredentials::~DeviceCredentials() {
    // A running call still feeds its parser: it goes before the parsers do.
    for (QPointer<WebserviceCall>* call :
         {&m_registrationCall, &m_refreshCall, &m_deregistrationCall, &m_ownedDevicesCall}) {
        // Disconnecting comes before the abort, so nothing the abort signals can reach this
        // half-destroyed object. The call is deleted at once and not by deleteLater, because the
        // parsers go a few lines further down.
        if (*call) {
            (*call)->disconnect(this);
            (*call)->abort();
            delete call->data();
        }
    }
    // The tasks captured this object. The wait must come before m_storageMutex is locked: a task
    // needs that mutex to finish, so waiting for it with the lock held would never end.
    for (QFuture<std::shared_ptr<WebRequest>>& signing : m_signings) {
        signing.waitForFinished();
    }
    QMutexLocker lock(&m_storageMutex);
    m_signer.reset();
    m_registrationParser.reset();
    m_deregistrationParser.reset();
    m_refreshParser.reset();
    m_ownedDevicesParser.reset();
}

const char* DeviceCredentials::deviceType() {
    return PWG_DEVICE_TYPE;
}

// Stops at the first missing entry. The lock keeps it from seeing a set that saveRegistrationData
// or clearCredentials has changed only in part.
bool DeviceCredentials::isRegistered() {
    QMutexLocker lock(&m_storageMutex);
    for (const char* name : kSixNames) {
        if (!m_secureStorage->contains(QLatin1String(name))) {
            return false;
        }
    }
    return true;
}

QString DeviceCredentials::getUserName() {
    return m_secureStorage->getValue(QLatin1String(SecureNames::UserName));
}

QString DeviceCredentials::getRegistrationTime() {
    return m_secureStorage->getValue(QLatin1String(SecureNames::RegistrationTime));
}

// Signs a copy of the request on a pool thread, so the caller's request need not outlive the call.
// The future yields the signed copy, or null when signing failed, which the caller has to check
// for.
QFuture<std::shared_ptr<WebRequest>> DeviceCredentials::signRequest(const WebRequest& request) {
    QByteArray token;
    QByteArray key;
    {
        // Token and key are read under one lock, the one saveRegistrationData writes under, so a
        // refresh cannot slip in between and leave a new token paired with an old key. The block
        // releases the lock before the task is started.
        QMutexLocker lock(&m_storageMutex);
        token = m_secureStorage->getValue(QLatin1String(SecureNames::DeviceToken)).toUtf8();
        key = m_secureStorage->getValue(QLatin1String(SecureNames::SigningKey)).toUtf8();
    }
    // Forgets the tasks that have ended; without this the list would grow by one entry with each
    // request signed. Those still running must stay, as the destructor waits for them.
    m_signings.erase(std::remove_if(m_signings.begin(), m_signings.end(),
                                    [](const QFuture<std::shared_ptr<WebRequest>>& signing) {
                                        return signing.isFinished();
                                    }),
                     m_signings.end());

    // The texts are moved in, so the task holds the only copies and can wipe them.
    QFuture<std::shared_ptr<WebRequest>> signing =
        QtConcurrent::run([this, copy = request, token = std::move(token),
                           key = std::move(key)]() mutable -> std::shared_ptr<WebRequest> {
            // Held for the whole signing, since the signer and the two text pointers are shared by
            // the tasks. Requests signed at the same time therefore take turns.
            QMutexLocker lock(&m_storageMutex);
            bool signedOk = false;
            if (m_signer) {
                // The pointers refer to the bytes owned by this task and are how the token and key
                // reach the signer, which asks for them through getToken and getPrivateKey.
                m_tokenText = token.constData();
                m_keyText = key.constData();
                signedOk = m_signer->signRequest(&copy);
                // Reset while the lock is still held and before the bytes are wiped, so the
                // members never outlive the buffers they point into.
                m_tokenText = "";
                m_keyText = "";
            }
            // The secrets are not kept in memory beyond the signing.
            wipeSecret(token);
            wipeSecret(key);
            return signedOk ? std::make_shared<WebRequest>(copy) : nullptr;
        });
    // Kept so that the destructor can wait for the task; the caller may drop its own future
    // without any effect on that.
    m_signings.append(signing);
    return signing;
}

// Overwrites the bytes in place and leaves the size as it is. QByteArray::data() makes a private
// copy when the array is shared, so the wipe reaches the original bytes only if the caller is
// their sole owner; that is why signRequest moves the texts into its task.
void DeviceCredentials::wipeSecret(QByteArray& secret) {
    // Written through a volatile pointer, so that the stores are not left out as dead.
    volatile char* bytes = secret.data();
    for (qsizetype i = 0; i < secret.size(); ++i) {
        bytes[i] = '\0';
    }
}

// Called by the signer from inside a signing task, which holds m_storageMutex at that moment. This
// method must therefore not try to lock it again. The same goes for getPrivateKey.
const char* DeviceCredentials::getToken() {
    return m_tokenText;
}

const char* DeviceCredentials::getPrivateKey() {
    return m_keyText;
}

// Depends on nothing but its two arguments, so the same login and UUID text give the same serial
// number. The login comes first and no separator is put between the two.
QString DeviceCredentials::serialNumberFor(const QString& login, const QString& uuidText) {
    const QByteArray corpus = (login + uuidText).toUtf8();
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(digest,
                                       reinterpret_cast<const CryptoPP::byte*>(corpus.constData()),
                                       static_cast<size_t>(corpus.size()));
    std::string encoded;
    // Only the first 20 of the 32 digest bytes are used: 160 bits at 5 bits a character make
    // exactly 32 characters, with no padding. The last argument asks for upper case. The source
    // owns the encoder and the encoder owns the sink, so neither is deleted here, and the data is
    // pumped through within the constructor.
    CryptoPP::StringSource(digest, 20, true,
                           new CryptoPP::Base32Encoder(new CryptoPP::StringSink(encoded), true));
    return QString::fromLatin1(encoded.data(), static_cast<int>(encoded.size()));
}

// Finds out whether a key loads by making a trial signature with a signer of its own, so m_signer
// and the stored credentials are not touched. A key counts as usable when the signature comes back
// and is not empty.
bool DeviceCredentials::isUsablePrivateKey(const QByteArray& keyText) {
    if (keyText.trimmed().isEmpty()) {
        return false;
    }
    // Declared before the signer, which holds a pointer to it, so that it is destroyed after the
    // signer.
    KeyOnlyProvider provider(keyText);
    TarvelDevice::Authentication::RequestSigner signer(&provider);
    signer.setUseLegacyAuthentication(true);
    static const char kProbe[] = "key check";
    // The size leaves out the closing null: 9 bytes are signed, not 10.
    TarvelDevice::Common::BufferAdapter probe(kProbe, sizeof kProbe - 1);
    // The signer hands over the buffer it returns; the unique_ptr frees it on each way out.
    std::unique_ptr<const TarvelDevice::Common::IBuffer> signature(
        signer.signBufferAsBase64(&probe));
    return signature != nullptr && signature->getLength() > 0;
}

// A fresh UUID goes into the hash, so the same login gets a different serial number with each
// registration. If no UUID could be made, its text stays empty and the number follows from the
// login alone.
QString DeviceCredentials::generateDeviceSerialNumber(const QString& login) {
    static const char kFunction[] = "PWG::DeviceCredentials::generateDeviceSerialNumber";
    const QUuid uuid = QUuid::createUuid();
    QString uuidText;
    if (uuid.isNull()) {
        qWarning().noquote() << kFunction << "UUID Generator returned empty UUID!";
        MetricEvent::report(QStringLiteral("Application"), QStringLiteral("InternalError"), 3,
                            QStringLiteral("QtError"), QStringLiteral("1"));
    } else {
        // The braces and the lower case are part of the hashed text: another notation of the same
        // UUID would give another serial number.
        uuidText = uuid.toString(QUuid::WithBraces).toLower();
    }
    // The corpus holds the e-mail address: it is not logged.
    const QString serialNumber = serialNumberFor(login, uuidText);
    qDebug().noquote() << kFunction
                       << "DSN = " + QLatin1Char('"') + serialNumber + QLatin1Char('"');
    return serialNumber;
}

// Returns the slot itself and not a copy, so that startCall can store a call in it and finishCall
// can empty it. The owned devices case leaves the switch to reach the last return, which gives the
// function a result on every path.
QPointer<WebserviceCall>& DeviceCredentials::callOf(RequestKind kind) {
    switch (kind) {
    case RegistrationKind:
        return m_registrationCall;
    case RefreshKind:
        return m_refreshCall;
    case DeregistrationKind:
        return m_deregistrationCall;
    case OwnedDevicesKind:
        break;
    }
    return m_ownedDevicesCall;
}

// The slot is a QPointer and turns null by itself when the call is deleted, so a call that
// vanished without an answer does not block the next one. The const_cast is there only to share
// callOf; nothing is changed.
bool DeviceCredentials::isCallRunning(RequestKind kind) const {
    return !const_cast<DeviceCredentials*>(this)->callOf(kind).isNull();
}

bool DeviceCredentials::isRefreshingCredentials() const {
    return isCallRunning(RefreshKind);
}

// True means that no refresh is running any more, not that one succeeded; a caller who needs the
// outcome must listen to the signals. The wait spins a nested event loop, so other slots of the
// program run meanwhile and may change this object.
bool DeviceCredentials::waitForCredentialsRefresh(int milliseconds) {
    if (!isRefreshingCredentials()) {
        return true;
    }
    qDebug().noquote() << "PWG::DeviceCredentials::waitForCredentialsRefresh"
                       << "Waiting up to" << milliseconds
                       << "ms for the credentials refresh under way";
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Every end of a refresh lets its call go first, then signals; a call that goes without
    // a word ends the wait too.
    connect(this, &DeviceCredentials::credentialsUpdated, &loop, &QEventLoop::quit);
    connect(this, &DeviceCredentials::credentialUpdateError, &loop, &QEventLoop::quit);
    connect(this, &DeviceCredentials::credentialUpdateServiceError, &loop, &QEventLoop::quit);
    connect(m_refreshCall.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    // Must start before the loop below, which takes an inactive timer for time that has run out.
    timer.start(milliseconds);
    // Both conditions are checked again each time the loop is left. If a listener starts another
    // refresh as soon as one ends, the wait goes on for what is left of the same time.
    while (isRefreshingCredentials() && timer.isActive()) {
        loop.exec();
    }
    if (isRefreshingCredentials()) {
        qWarning().noquote() << "PWG::DeviceCredentials::waitForCredentialsRefresh"
                             << "The credentials refresh did not end in time";
        return false;
    }
    return true;
}

// The call is often still emitting the signal that led here, so it is deleted later and not at
// once. The slot is emptied right away: by the time the outcome is signalled the kind counts as
// idle, and a listener may start the next call from its slot.
void DeviceCredentials::finishCall(RequestKind kind) {
    QPointer<WebserviceCall>& call = callOf(kind);
    if (call) {
        call->deleteLater();
    }
    call = nullptr;
}

// Reports failures to reach the service, to use its answer or to store it. An error the service
// itself names in a registration, refresh or deregistration answer goes out through a separate
// signal.
void DeviceCredentials::emitServiceError(RequestKind kind, WebserviceErrorType error) {
    switch (kind) {
    case RegistrationKind:
        emit deviceRegistrationServiceError(error);
        break;
    case RefreshKind:
        emit credentialUpdateServiceError(error);
        break;
    case DeregistrationKind:
        emit deregistrationServiceError(error);
        break;
    case OwnedDevicesKind:
        emit ownedDevicesRefreshServiceError(error);
        break;
    }
}

// Common path of all four kinds. On false it has already emitted the service error for that kind,
// so the callers ignore the result and must not signal again. Callers check beforehand that no
// call of the kind is running, since the kind's slot and parser are replaced here.
bool DeviceCredentials::startCall(RequestKind kind, const WebRequest* built, const char* function) {
    const KindTexts& texts = textsOf(kind);
    std::unique_ptr<WebRequest> request;
    if (built != nullptr) {
        // A copy, because the built request belongs to a request object local to the caller, and
        // because an override has to change the address without touching the original.
        request = std::make_unique<WebRequest>(*built);
    }
    const QString overrideKey = QLatin1String(texts.overrideKey);
    if (m_settings != nullptr && m_settings->contains(overrideKey)) {
        WebserviceCaller::applyUrlOverride(function, overrideKey,
                                           QLatin1String(texts.overridingText), request.get());
        // Compares the contents of the texts, not their addresses, so that a kind with two equal
        // texts logs one line. A missing registration request logs once; a missing refresh request
        // with its override key set logs the getDeviceCredentials text here and the
        // Updatedevicecredentials text below.
        if (!request && std::string(texts.missingAtOverride) != texts.missing) {
            qCritical().noquote() << function << texts.missingAtOverride;
        }
    }
    if (!request) {
        qCritical().noquote() << function << texts.missing;
        MetricEvent::report(QStringLiteral("Application"), QStringLiteral("InternalError"), 4,
                            QStringLiteral("TDFError"), QStringLiteral("1"));
        // Whoever asked waits for an answer: it gets one.
        emitServiceError(kind, ClientError);
        return false;
    }
    if (!m_caller) {
        qCritical().noquote() << function << "Null webservice caller";
        emitServiceError(kind, ClientError);
        return false;
    }

    // The parser belongs to this object and not to the call, because the parse slot reads the
    // response from it after finishCall has let the call go. Each call gets a new one, so no
    // earlier answer can be mistaken for the present one.
    TarvelDevice::Common::WebResponseParser* parser = nullptr;
    switch (kind) {
    case RegistrationKind:
        m_registrationParser = std::make_unique<RegisterDeviceResponseParser>();
        parser = m_registrationParser.get();
        break;
    case RefreshKind:
        m_refreshParser = std::make_unique<RegisterDeviceResponseParser>();
        parser = m_refreshParser.get();
        break;
    case DeregistrationKind:
        m_deregistrationParser = std::make_unique<DeregisterDeviceResponseParser>();
        parser = m_deregistrationParser.get();
        break;
    case OwnedDevicesKind:
        m_ownedDevicesParser = std::make_unique<GetDevicesResponseParser>();
        parser = m_ownedDevicesParser.get();
        break;
    }

    WebserviceCall* call = m_caller->createCall(*request, parser);
    call->setMetricName(QLatin1String(texts.metricName));
    if (kind == OwnedDevicesKind) {
        call->setIgnoreExpiredCertificate(true);
    }
    // Stored and connected before the call starts, so even an immediate answer finds its slot
    // filled and its receivers in place.
    callOf(kind) = call;
    connect(call, &WebserviceCall::serviceError, this,
            [this, kind, call](WebserviceErrorType error) {
                // Only the call now in the slot may empty it; a call that has since been replaced
                // just arranges its own deletion and leaves its successor alone. The slot is freed
                // before the error is emitted, which waitForCredentialsRefresh relies on.
                if (callOf(kind) == call) {
                    finishCall(kind);
                } else {
                    call->deleteLater();
                }
                emitServiceError(kind, error);
            });
    switch (kind) {
    case RegistrationKind:
        connect(call, &WebserviceCall::responseComplete, this,
                &DeviceCredentials::parseRegistrationResponseComplete);
        break;
    case RefreshKind:
        connect(call, &WebserviceCall::responseComplete, this,
                &DeviceCredentials::parseUpdateDeviceCredentialsResponseComplete);
        break;
    case DeregistrationKind:
        connect(call, &WebserviceCall::responseComplete, this,
                &DeviceCredentials::parseDeregistrationResponseComplete);
        break;
    case OwnedDevicesKind:
        connect(call, &WebserviceCall::responseComplete, this,
                &DeviceCredentials::parseOwnedDevicesResponseComplete);
        break;
    }
    // Connected after the parse slot, so it runs second. It also covers a call that finishCall no
    // longer finds in its slot; Qt deletes an object once however often deleteLater is called.
    connect(call, &WebserviceCall::responseComplete, call, &QObject::deleteLater);
    call->call();
    return true;
}

// Checks the store first, then whether the device is registered, then whether a registration is
// running. The store has to come first: while its opening is deferred it reads as empty, and a
// registered device would look unregistered. The texts are taken by value because the waiting work
// keeps them.
void DeviceCredentials::registerDevice(QString login, QString password) {
    static const char kFunction[] = "PWG::DeviceCredentials::registerDevice";
    // The serial number is stored before the request goes: a store yet to be made is waited
    // for, and one that could not be opened ends the registration here.
    if (Database::isOpeningDeferred() || Database::isUnavailable()) {
        // The waiting work starts this method from the top, so all checks are made again once the
        // store is open. If two requests were waiting and the first has its call running, the
        // second stops at that check.
        const bool waits =
            Database::whenOpen(this, [this, login, password] { registerDevice(login, password); });
        if (!waits) {
            qCritical().noquote() << kFunction << "The data store is unavailable";
            emit deviceRegistrationServiceError(ClientError);
        }
        return;
    }
    if (isRegistered()) {
        qWarning().noquote() << kFunction << "Attempt to register an already registered device";
        emit deviceRegistrationServiceError(ClientError);
        return;
    }
    if (isCallRunning(RegistrationKind)) {
        // The registration under way answers this request too.
        qWarning().noquote() << kFunction << "A registration is already under way";
        return;
    }
    RegisterDeviceRequest request;
    request.setLogin(login.toUtf8().constData());
    request.setPassword(password.toUtf8().constData());
    request.setDeviceType(deviceType());
    const TarvelDevice::Common::SoftwareVersion& version = AppGlobals::getSoftwareVersion();
    qDebug().noquote() << kFunction
                       << QStringLiteral("Registering with version - \"%1\"")
                              .arg(QString::fromUtf8(version.getString()));
    request.setVersionNumber(version);

    // Made anew for each attempt and stored in place of an earlier one, so the stored number
    // belongs to the latest request.
    const QString serialNumber = generateDeviceSerialNumber(login);
    request.setDeviceSerialNumber(serialNumber.toUtf8().constData());
    if (!m_secureStorage->setValue(QLatin1String(SecureNames::DeviceSerialNumber), serialNumber)) {
        qCritical().noquote() << kFunction << "Error storing DSN in the SST";
        reportStorageError();
    }
    // The built request is copied in there, so the local request object may go when this method
    // returns.
    startCall(RegistrationKind, request.getWebRequest(), kFunction);
}

// Called before anything is saved, so an answer that could not sign requests does not replace
// credentials that can. A null token or key becomes an empty array and is turned down like a blank
// one.
bool DeviceCredentials::hasUsableCredentials(const RegisterDeviceResponse& response) {
    const QByteArray token = QByteArray(response.getQelToken()).trimmed();
    return !token.isEmpty() && isUsablePrivateKey(QByteArray(response.getPrivateKey()));
}

bool DeviceCredentials::saveRegistrationData(const RegisterDeviceResponse& response) {
    static const char kFunction[] = "PWG::DeviceCredentials::saveRegistrationData";
    // The serial number is left out, as a refresh must keep the one the device was registered
    // with. The registration time is written anew by each refresh too, as text in the short format
    // of the current locale: good for display, not for comparing.
    const QList<QPair<QString, QString>> values = {
        {QLatin1String(SecureNames::DeviceName), QString::fromUtf8(response.getDeviceName())},
        {QLatin1String(SecureNames::UserName), QString::fromUtf8(response.getUserName())},
        {QLatin1String(SecureNames::DeviceToken), QString::fromUtf8(response.getQelToken())},
        {QLatin1String(SecureNames::SigningKey), QString::fromUtf8(response.getPrivateKey())},
        {QLatin1String(SecureNames::RegistrationTime),
         QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)},
    };
    QMutexLocker lock(&m_storageMutex);
    // One change: a failure leaves the earlier set whole, never a new token beside an old key.
    if (!m_secureStorage->setValues(values)) {
        qCritical().noquote() << kFunction << "Error storing the registration data";
        return false;
    }
    return true;
}

// Each way out emits exactly one signal: the error type the service named, ServiceError for an
// answer that is missing or unusable, ClientError when it could not be stored, or
// deviceRegistered.
void DeviceCredentials::parseRegistrationResponseComplete() {
    static const char kFunction[] = "PWG::DeviceCredentials::parseRegistrationResponseComplete";
    finishCall(RegistrationKind);
    const RegisterDeviceResponse* response =
        m_registrationParser ? m_registrationParser->getParsedResponse() : nullptr;
    if (response == nullptr) {
        qCritical().noquote() << kFunction << "Response is NULL";
        emit deviceRegistrationServiceError(ServiceError);
        return;
    }
    if (response->getError() != nullptr) {
        emit deviceRegistrationError(response->getError()->getType());
        return;
    }
    // An answer without an error entry may still lack a working key, so the check is made on the
    // contents before they are stored.
    if (!hasUsableCredentials(*response)) {
        qCritical().noquote() << kFunction
                              << "The response holds no device token or no usable private key";
        emit deviceRegistrationServiceError(ServiceError);
        return;
    }
    if (!saveRegistrationData(*response)) {
        qCritical().noquote() << kFunction << "Error saving registration data in the SST";
        reportStorageError();
        emit deviceRegistrationServiceError(ClientError);
        return;
    }
    // Done before deviceRegistered is emitted, so a listener that reacts with a web call finds the
    // credentials already handed over.
    if (m_caller) {
        m_caller->setDeviceCredentials(this);
    }
    emit deviceRegistered();
    MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AppRegistered"), 1,
                        buildPair(), QStringLiteral("1"));
}

// Returns without a signal when a refresh is running, whose end answers this request too, and when
// the device is not registered. waitForCredentialsRefresh copes with the second case by returning
// true at once, as no call is running.
void DeviceCredentials::updateCredentials() {
    static const char kFunction[] = "PWG::DeviceCredentials::updateCredentials";
    qDebug().noquote() << kFunction << "Credentials refresh requested";
    if (isCallRunning(RefreshKind)) {
        // Every stale answer while the refresh runs asks again; one refresh is enough.
        qDebug().noquote() << kFunction << "A credentials refresh is already under way";
        return;
    }
    if (!isRegistered()) {
        qWarning().noquote() << kFunction << "The device is not registered, nothing to refresh";
        return;
    }
    UpdateDeviceCredentialsRequest request;
    startCall(RefreshKind, request.getWebRequest(), kFunction);
}

// Takes the same checks and the same save as a registration, but a failure at any step leaves the
// earlier credentials in use.
void DeviceCredentials::parseUpdateDeviceCredentialsResponseComplete() {
    static const char kFunction[] =
        "PWG::DeviceCredentials::parseUpdateDeviceCredentialsResponseComplete";
    // Has to come before any of the signals below: they wake waitForCredentialsRefresh, which
    // would go on waiting if the call were still in its slot.
    finishCall(RefreshKind);
    const RegisterDeviceResponse* response =
        m_refreshParser ? m_refreshParser->getParsedResponse() : nullptr;
    if (response == nullptr) {
        qCritical().noquote() << kFunction << "Response is NULL";
        emit credentialUpdateServiceError(ServiceError);
        return;
    }
    if (response->getError() != nullptr) {
        qDebug().noquote() << kFunction << "Update device credentials failed";
        emit credentialUpdateError(response->getError()->getType());
        return;
    }
    if (!hasUsableCredentials(*response)) {
        qCritical().noquote() << kFunction
                              << "The response holds no device token or no usable private key";
        emit credentialUpdateServiceError(ServiceError);
        return;
    }
    if (!saveRegistrationData(*response)) {
        qCritical().noquote() << kFunction << "Error saving registration data in the SST";
        reportStorageError();
        emit credentialUpdateServiceError(ClientError);
        return;
    }
    emit credentialsUpdated();
}

// Only sends the request. The local credentials and devices stay until the service has confirmed,
// so a failed call leaves the device registered.
void DeviceCredentials::deregisterDevice() {
    static const char kFunction[] = "PWG::DeviceCredentials::deregisterDevice";
    if (!isRegistered()) {
        qWarning().noquote() << kFunction << "The device is not registered";
        emit deregistrationServiceError(ClientError);
        return;
    }
    if (isCallRunning(DeregistrationKind)) {
        qWarning().noquote() << kFunction << "A deregistration is already under way";
        return;
    }
    DeregisterDeviceRequest request;
    startCall(DeregistrationKind, request.getWebRequest(), kFunction);
}

// An error from the service ends here with nothing cleared. After a confirmation the credentials
// go first, and the device list and settings follow only if that succeeded.
void DeviceCredentials::parseDeregistrationResponseComplete() {
    static const char kFunction[] = "PWG::DeviceCredentials::parseDeregistrationResponseComplete";
    finishCall(DeregistrationKind);
    const DeregisterDeviceResponse* response =
        m_deregistrationParser ? m_deregistrationParser->getParsedResponse() : nullptr;
    if (response == nullptr) {
        qCritical().noquote() << kFunction << "Response is NULL";
        emit deregistrationServiceError(ServiceError);
        return;
    }
    if (response->getError() != nullptr) {
        emit deregistrationError(response->getError()->getType());
        return;
    }
    if (!clearCredentials()) {
        qCritical().noquote() << kFunction << "Error clearing registration data from the SST";
        reportStorageError();
        emit deregistrationServiceError(ClientError);
        return;
    }
    // Runs before the settings are cleared, because it needs the stored device count to find the
    // keys it removes; it also empties the list in memory.
    clearOwnedDevices();
    if (m_settings != nullptr) {
        m_settings->clear();
    }
    emit deviceDeregistered();
    MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AppDeregistered"), 1,
                        buildPair(), QStringLiteral("1"));
}

// Stops at the first entry that cannot be removed and leaves the later ones. Failing at the user
// name, the third, means the serial number and device name are gone, so isRegistered is already
// false while the token and key are still stored.
bool DeviceCredentials::clearCredentials() {
    QMutexLocker lock(&m_storageMutex);
    // "DeviceSerialNumber" goes first: once it is gone the device counts as not registered.
    for (const char* name : kSixNames) {
        if (!m_secureStorage->remove(QLatin1String(name))) {
            qCritical().noquote() << "PWG::DeviceCredentials::clearCredentials"
                                  << "Error removing" << name;
            return false;
        }
    }
    return true;
}

// Does not ask whether the device is registered; the answer is checked for that when it arrives,
// since the state may change while the call runs.
void DeviceCredentials::refreshOwnedDevices() {
    static const char kFunction[] = "PWG::DeviceCredentials::refreshOwnedDevices";
    if (isCallRunning(OwnedDevicesKind)) {
        // The refresh under way answers this request too.
        qDebug().noquote() << kFunction << "A device list refresh is already under way";
        return;
    }
    GetDevicesRequest request;
    startCall(OwnedDevicesKind, request.getWebRequest(), kFunction);
}

// Names are compared by character code, so "Zoe" comes before "anna", and devices with equal names
// keep their order. Writing and loading both sort this way, so stored indexes and positions in
// memory agree unless an entry is skipped.
void DeviceCredentials::sortOwnedDevices(QVector<OwnedDevice>* devices) {
    std::stable_sort(
        devices->begin(), devices->end(),
        [](const OwnedDevice& a, const OwnedDevice& b) { return a.deviceName < b.deviceName; });
}

// Until the answer has passed all checks, neither the settings nor the list in memory is touched.
// The time in msecs is reported only for a refresh that succeeded.
void DeviceCredentials::parseOwnedDevicesResponseComplete(int msecs) {
    static const char kFunction[] = "PWG::DeviceCredentials::parseOwnedDevicesResponseComplete";
    finishCall(OwnedDevicesKind);
    const GetDevicesResponse* response =
        m_ownedDevicesParser ? m_ownedDevicesParser->getResponse() : nullptr;
    // The parser is looked at only when there is a response, which implies that there is a parser.
    if (response == nullptr ||
        m_ownedDevicesParser->getParseError() != TarvelDevice::Common::ParseErrorNone) {
        qCritical().noquote() << kFunction << "Response could not be parsed correctly!";
        emit ownedDevicesRefreshServiceError(ServiceError);
        return;
    }
    if (response->getStatusCode() != 0 && response->getStatusCode() != 102) {
        qCritical().noquote() << kFunction << "Service returned error code"
                              << response->getStatusCode() << "- keeping the stored devices";
        emit ownedDevicesRefreshServiceError(ServiceError);
        return;
    }
    // A deregistration may have finished while this call was running; storing the list now would
    // bring back devices that it had just cleared.
    if (!isRegistered()) {
        qWarning().noquote() << kFunction
                             << "User is not registered, ignoring the service response";
        return;
    }
    if (m_settings == nullptr) {
        qCritical().noquote() << kFunction << "No settings store";
        emit ownedDevicesRefreshServiceError(ClientError);
        return;
    }

    QVector<OwnedDevice> devices = response->getOwnedDevices();
    if (devices.size() > MaxOwnedDevices) {
        qWarning().noquote() << kFunction << "Keeping the first" << MaxOwnedDevices << "of"
                             << devices.size() << "devices";
        // Cut before sorting, so the devices kept are the first in the order of the service, not
        // the first by name. The limit is the one storedDeviceCount applies when reading.
        devices.resize(MaxOwnedDevices);
    }
    {
        // The block must end before populateOwnedDevices is called, since that takes the same
        // mutex.
        QMutexLocker lock(&m_ownedDevicesMutex);
        // The count bounds each loop over the stored devices. When the list shrinks from 5 to 3,
        // entries 3 and 4 lie beyond it and are no longer read.
        m_settings->setInt(QLatin1String(SettingsKeys::NumOfDevices), int(devices.size()));
        sortOwnedDevices(&devices);
        for (int i = 0; i < devices.size(); ++i) {
            const OwnedDevice& device = devices.at(i);
            m_settings->setString(SettingsKeys::deviceName(i), device.deviceName);
            m_settings->setString(SettingsKeys::deviceSerialNumber(i), device.deviceSerialNumber);
            m_settings->setBool(SettingsKeys::deviceIsPdfCapable(i), device.isPdfCapable);
            m_settings->setBool(SettingsKeys::deviceIsWifiCapable(i), device.isWifiCapable);
            m_settings->setBool(SettingsKeys::deviceIsWanCapable(i), device.isWanCapable);
            qDebug().noquote() << kFunction << "*****Device - " << i;
            qDebug().noquote() << kFunction << "Device[" << i
                               << "].deviceName = " << device.deviceName;
            qDebug().noquote() << kFunction << "Device[" << i
                               << "].deviceSerialNumber = " << device.deviceSerialNumber;
            qDebug().noquote() << kFunction << "Device[" << i
                               << "].isPdfCapable = " << device.isPdfCapable;
            qDebug().noquote() << kFunction << "Device[" << i
                               << "].isWifiCapable = " << device.isWifiCapable;
            qDebug().noquote() << kFunction << "Device[" << i
                               << "].isWanCapable = " << device.isWanCapable;
            // The selection follows the device, not the index; a device not seen before
            // starts unselected.
            bool selected = false;
            // This is still the list from before the answer, as it is reloaded only after the
            // writing. A selected device that moves from index 2 to index 0 is found here by its
            // serial number and stays selected.
            for (const OwnedDevice& known : m_ownedDevices) {
                if (known.deviceSerialNumber == device.deviceSerialNumber) {
                    selected = known.isSelected;
                    break;
                }
            }
            m_settings->setBool(SettingsKeys::deviceIsSelected(i), selected);
        }
    }
    // Reloads from the settings instead of taking over the local list, so the selections just
    // written and the skipping of entries without a serial number apply here as at startup.
    populateOwnedDevices();
    emit ownedDevicesRefereshed();
    Utils::reportLatency(QStringLiteral("PWGGetListOfOwnedDevices"), msecs);
}

void DeviceCredentials::populateOwnedDevices() {
    QMutexLocker lock(&m_ownedDevicesMutex);
    m_ownedDevices.clear();
    if (m_settings == nullptr) {
        return;
    }
    const int count = storedDeviceCount(m_settings);
    for (int i = 0; i < count; ++i) {
        OwnedDevice device;
        device.deviceName = m_settings->getString(SettingsKeys::deviceName(i));
        device.deviceSerialNumber = m_settings->getString(SettingsKeys::deviceSerialNumber(i));
        device.isPdfCapable = m_settings->getBool(SettingsKeys::deviceIsPdfCapable(i));
        device.isWifiCapable = m_settings->getBool(SettingsKeys::deviceIsWifiCapable(i));
        device.isWanCapable = m_settings->getBool(SettingsKeys::deviceIsWanCapable(i));
        device.isSelected = m_settings->getBool(SettingsKeys::deviceIsSelected(i));
        // The serial number is what selections are matched by, so an entry without one is of no
        // use. Skipping shifts the positions: if stored entry 1 of 0, 1 and 2 is skipped, entry 2
        // ends up at position 1 in memory.
        if (device.deviceSerialNumber.isEmpty()) {
            qWarning().noquote() << "PWG::DeviceCredentials::populateOwnedDevices"
                                 << "Null/Empty device serial number for device " << i;
            continue;
        }
        m_ownedDevices.append(device);
    }
    sortOwnedDevices(&m_ownedDevices);
}

void DeviceCredentials::clearOwnedDevices() {
    QMutexLocker lock(&m_ownedDevicesMutex);
    if (m_settings != nullptr) {
        // Read before NumOfDevices is removed further down, as it alone tells how many indexed
        // keys there are.
        const int count = storedDeviceCount(m_settings);
        for (int i = 0; i < count; ++i) {
            m_settings->remove(SettingsKeys::deviceName(i));
            m_settings->remove(SettingsKeys::deviceSerialNumber(i));
            m_settings->remove(SettingsKeys::deviceIsPdfCapable(i));
            m_settings->remove(SettingsKeys::deviceIsWifiCapable(i));
            m_settings->remove(SettingsKeys::deviceIsWanCapable(i));
            m_settings->remove(SettingsKeys::deviceIsSelected(i));
        }
        m_settings->remove(QLatin1String(SettingsKeys::ArchiveDocument));
        m_settings->remove(QLatin1String(SettingsKeys::NumOfDevices));
    }
    // Done even without a settings store, so the list in memory is empty in either case.
    m_ownedDevices.clear();
}

// Hands out a copy made under the lock, so the caller can go through it while a refresh replaces
// the list. Changing the copy changes nothing here; selections go through updateDeviceSelection.
QVector<OwnedDevice> DeviceCredentials::getOwnedDevices() {
    QMutexLocker lock(&m_ownedDevicesMutex);
    return m_ownedDevices;
}

// Gives the index of the first stored entry with this serial number, or -1. The settings must not
// be null, and the caller holds m_ownedDevicesMutex so that the indexes do not shift during the
// search.
int DeviceCredentials::storedIndexOf(const QString& serialNumber) const {
    const int count = storedDeviceCount(m_settings);
    for (int i = 0; i < count; ++i) {
        if (m_settings->getString(SettingsKeys::deviceSerialNumber(i)) == serialNumber) {
            return i;
        }
    }
    return -1;
}

// Takes over only the selection; the other fields of the argument are ignored apart from the
// serial number, which finds the device. A device not in the list changes nothing.
void DeviceCredentials::updateDeviceSelection(const OwnedDevice& device) {
    QMutexLocker lock(&m_ownedDevicesMutex);
    for (OwnedDevice& known : m_ownedDevices) {
        if (known.deviceSerialNumber != device.deviceSerialNumber) {
            continue;
        }
        known.isSelected = device.isSelected;
        // Written where the device is stored: the in-memory position differs from the stored
        // index when an entry was skipped on loading.
        const int index = m_settings != nullptr ? storedIndexOf(device.deviceSerialNumber) : -1;
        // With no settings store or no stored entry the index is -1, and the selection changes in
        // memory only.
        if (index >= 0) {
            m_settings->setBool(SettingsKeys::deviceIsSelected(index), device.isSelected);
        }
        return;
    }
}

} // namespace PWG
