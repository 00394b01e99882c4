/*
 * Builds web service calls and works out which certificate authorities and which pinned key they
 * trust. The constructor only looks up the two setting texts. The first createCall or
 * getTlsSettings turns them into certificates and a digest, and that result is cached for later
 * calls unless setTlsSettings replaces it. Key digests come from a network backend, the manager's
 * own or a temporary one made by the module. Apart from this, applyUrlOverride redirects a request
 * to an address from the user settings and keeps no state.
 */
#include "app/services/WebserviceCaller.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

#include "app/services/DeviceCredentials.h"
#include "app/services/NetworkManager.h"
#include "app/services/NetworkModule.h"
#include "app/services/UserSettings.h"
#include "devicesdk/common/WebRequest.h"

namespace PWG {

namespace {

// The product service's public key, 1024-bit RSA, as a SubjectPublicKeyInfo block.
const char kBuiltInServiceKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCV4UiWQpjDyvfrFoRPtAs/BVHg\n"
    "CkY4ljZ6yEfq3CALRj6b/XYUx6YzAQ8VvMplGu9mqD0NNL06vl+41D4pjzH4zIEx\n"
    "sUUEdIBSVM0YV57F9SMirmM2jnuCCO2YB5n3gMVkJeqD6ruzsnNBkEEia6iO/5uT\n"
    "0Ltd40xYrbAGjA9qAwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

// An environment variable that is set but empty counts as unset, so the user settings are asked
// next. An empty result means neither source has a value, and tlsSettings then skips that setting.
QString settingOrEnvironment(const char* environmentName, const char* settingKey) {
    const QString fromEnvironment = qEnvironmentVariable(environmentName);
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    UserSettings* settings = UserSettings::instance();
    if (settings != nullptr && settings->contains(QLatin1String(settingKey))) {
        return settings->getString(QLatin1String(settingKey));
    }
    return QString();
}

} // namespace

WebserviceCaller::WebserviceCaller(NetworkManager* networkManager, QObject* parent)
    : QObject(parent), m_networkManager(networkManager),
      m_caFile(settingOrEnvironment(WebserviceSettingsKeys::ServicesCaFileEnvironment,
                                    WebserviceSettingsKeys::ServicesCaFile)),
      m_pinnedServiceKey(settingOrEnvironment(WebserviceSettingsKeys::PinnedServiceKeyEnvironment,
                                              WebserviceSettingsKeys::PinnedServiceKey)) {}

// Const because it only fills the mutable cache. The returned reference points into that cache, so
// a later setTlsSettings changes what it shows.
const WebserviceTlsSettings& WebserviceCaller::tlsSettings() const {
    static const char kFunction[] = "PWG::WebserviceCaller::tlsSettings";
    if (m_tlsSettings) {
        return *m_tlsSettings;
    }
    // The manager's backend, or without a manager one of the process's module for the keys.
    // Without the module there is nothing to read them with, and no call can be made either.
    std::unique_ptr<INetworkBackend> ownBackend;
    // The raw pointer may refer to ownBackend, which is therefore declared outside the branch and
    // lives until the function returns.
    const INetworkBackend* backend = nullptr;
    if (m_networkManager) {
        backend = m_networkManager->backend();
    } else {
        ownBackend = NetworkModule::instance().createBackend();
        backend = ownBackend.get();
    }
    WebserviceTlsSettings settings;
    if (backend == nullptr) {
        // The empty settings are cached as well, so later calls do not try to make a backend
        // again.
        m_tlsSettings = settings;
        return *m_tlsSettings;
    }
    // The built-in digest goes in first, so a pinned key setting that cannot be read leaves it in
    // place.
    settings.pinnedServiceKeyDigest = builtInServiceKeyDigest(*backend);
    if (!m_caFile.isEmpty()) {
        settings.extraCaCertificates = backend->readCertificates(m_caFile);
        if (settings.extraCaCertificates.isEmpty()) {
            qCritical().noquote() << kFunction << "No certificate could be read from" << m_caFile;
        } else {
            qDebug().noquote() << kFunction << "Trusting the authorities of" << m_caFile;
        }
    }
    if (!m_pinnedServiceKey.isEmpty()) {
        const QByteArray digest = serviceKeyDigestFrom(backend, m_pinnedServiceKey);
        if (digest.isEmpty()) {
            qCritical().noquote() << kFunction
                                  << "The pinned service key setting holds no key; keeping the "
                                     "built-in key";
        } else {
            settings.pinnedServiceKeyDigest = digest;
        }
    }
    m_tlsSettings = settings;
    return *m_tlsSettings;
}

WebserviceCaller::~WebserviceCaller() = default;

void WebserviceCaller::setDeviceCredentials(DeviceCredentials* credentials) {
    m_deviceCredentials = credentials;
}

WebserviceCall* WebserviceCaller::createCall(const TarvelDevice::Common::WebRequest& request,
                                             TarvelDevice::Common::WebResponseParser* parser) {
    // Both pointers are guarded, so a manager or credentials object that has since been destroyed
    // is passed as null. The call gets no parent here and must be deleted by its creator.
    return new WebserviceCall(request, parser, m_networkManager.data(), m_deviceCredentials.data(),
                              tlsSettings());
}

WebserviceCall* WebserviceCaller::createCall(const TarvelDevice::Common::WebRequest& request) {
    return createCall(request, nullptr);
}

// Replaces the whole set: an empty digest is not filled in with the built-in one. Set before the
// first call, it keeps the configured files from being read at all. Calls already made keep their
// own copy.
void WebserviceCaller::setTlsSettings(const WebserviceTlsSettings& settings) {
    m_tlsSettings = settings;
}

WebserviceTlsSettings WebserviceCaller::getTlsSettings() const {
    return tlsSettings();
}

QByteArray WebserviceCaller::builtInServiceKeyDigest() {
    const std::unique_ptr<INetworkBackend> backend = NetworkModule::instance().createBackend();
    return backend ? builtInServiceKeyDigest(*backend) : QByteArray();
}

QByteArray WebserviceCaller::builtInServiceKeyDigest(const INetworkBackend& backend) {
    return backend.publicKeyDigest(QByteArray(kBuiltInServiceKey));
}

QByteArray WebserviceCaller::serviceKeyDigestFrom(const QString& value) {
    return serviceKeyDigestFrom(nullptr, value);
}

// Without a backend, one of the process's module is made only if the value is no digest.
QByteArray WebserviceCaller::serviceKeyDigestFrom(const INetworkBackend* backend,
                                                  const QString& value) {
    // The forms are tried in order: hexadecimal digest, PEM text, then file path. Text of 64
    // characters that is not a digest can still be a path.
    const QString text = value.trimmed();
    if (text.size() == 64) {
        const QByteArray digest = QByteArray::fromHex(text.toLatin1());
        // fromHex skips characters that are not hexadecimal, so the length alone proves nothing:
        // 63 digits and one "g" still decode to 32 bytes. Converting back and comparing rejects
        // such text, while upper-case digits pass.
        if (digest.size() == 32 && digest.toHex() == text.toLower().toLatin1()) {
            return digest;
        }
    }
    std::unique_ptr<INetworkBackend> ownBackend;
    if (backend == nullptr) {
        ownBackend = NetworkModule::instance().createBackend();
        backend = ownBackend.get();
        if (backend == nullptr) {
            return QByteArray();
        }
    }
    // The bytes are PEM when they hold "-----BEGIN", DER otherwise.
    if (text.startsWith(QLatin1String("-----BEGIN"))) {
        return backend->publicKeyDigest(text.toLatin1());
    }
    QFile file(text);
    if (file.open(QIODevice::ReadOnly)) {
        return backend->publicKeyDigest(file.readAll());
    }
    return QByteArray();
}

bool WebserviceCaller::applyUrlOverride(const char* function, const QString& settingKey,
                                        const QString& overridingText,
                                        TarvelDevice::Common::WebRequest* request) {
    UserSettings* settings = UserSettings::instance();
    if (settings == nullptr || !settings->contains(settingKey)) {
        return false;
    }
    const QString value = settings->getString(settingKey);
    // The parsed form serves only the log line, where the query and user info are removed. The
    // request gets the text of the setting itself.
    const QUrl url = QUrl::fromEncoded(value.toUtf8(), QUrl::TolerantMode);
    const QString shown = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    qDebug().noquote() << function << overridingText + QLatin1Char('"') + shown + QLatin1Char('"');
    // With a null request the override is logged but not applied.
    if (request == nullptr) {
        return false;
    }
    // The comparison is case-sensitive, so the scheme has to be written in lower case.
    if (!value.startsWith(QLatin1String("https://"))) {
        qCritical().noquote() << function << "Refusing the address of" << settingKey
                              << "because it is not https:" << '"' + shown + '"';
        return false;
    }
    // The query must be taken before setUrl replaces the address it belongs to.
    const std::string pathAndQuery = request->getPathAndQueryString();
    const size_t question = pathAndQuery.find('?');
    const std::string query =
        question == std::string::npos ? std::string() : pathAndQuery.substr(question + 1);
    if (!request->setUrl(value.toUtf8().constData())) {
        return false;
    }
    if (request->getNumQueryParameters() == 0 && !query.empty()) {
        const std::string url = std::string(request->getUrl()) + "?" + query;
        return request->setUrl(url.c_str());
    }
    return true;
}

} // namespace PWG
