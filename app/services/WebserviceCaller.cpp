#include "app/services/WebserviceCaller.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslKey>
#include <QUrl>

#include "app/services/DeviceCredentials.h"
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

QByteArray digestOfKey(const QByteArray& encoded, QSsl::EncodingFormat format) {
    const QSslKey key(encoded, QSsl::Rsa, format, QSsl::PublicKey);
    if (key.isNull()) {
        return QByteArray();
    }
    return QCryptographicHash::hash(key.toDer(), QCryptographicHash::Sha256);
}

QByteArray digestOfKeyBytes(const QByteArray& bytes) {
    if (bytes.contains("-----BEGIN")) {
        return digestOfKey(bytes, QSsl::Pem);
    }
    return digestOfKey(bytes, QSsl::Der);
}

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

WebserviceCaller::WebserviceCaller(QNetworkAccessManager* networkAccessManager, QObject* parent)
    : QObject(parent), m_networkAccessManager(networkAccessManager),
      m_caFile(settingOrEnvironment(WebserviceSettingsKeys::ServicesCaFileEnvironment,
                                    WebserviceSettingsKeys::ServicesCaFile)),
      m_pinnedServiceKey(settingOrEnvironment(WebserviceSettingsKeys::PinnedServiceKeyEnvironment,
                                              WebserviceSettingsKeys::PinnedServiceKey)) {}

const WebserviceTlsSettings& WebserviceCaller::tlsSettings() const {
    static const char kFunction[] = "PWG::WebserviceCaller::tlsSettings";
    if (m_tlsSettings) {
        return *m_tlsSettings;
    }
    WebserviceTlsSettings settings;
    settings.pinnedServiceKeyDigest = builtInServiceKeyDigest();
    if (!m_caFile.isEmpty()) {
        settings.extraCaCertificates = QSslCertificate::fromPath(m_caFile, QSsl::Pem);
        if (settings.extraCaCertificates.isEmpty()) {
            qCritical().noquote() << kFunction << "No certificate could be read from" << m_caFile;
        } else {
            qDebug().noquote() << kFunction << "Trusting the authorities of" << m_caFile;
        }
    }
    if (!m_pinnedServiceKey.isEmpty()) {
        const QByteArray digest = serviceKeyDigestFrom(m_pinnedServiceKey);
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
    return new WebserviceCall(request, parser, m_networkAccessManager.data(),
                              m_deviceCredentials.data(), tlsSettings());
}

WebserviceCall* WebserviceCaller::createCall(const TarvelDevice::Common::WebRequest& request) {
    return createCall(request, nullptr);
}

void WebserviceCaller::setTlsSettings(const WebserviceTlsSettings& settings) {
    m_tlsSettings = settings;
}

WebserviceTlsSettings WebserviceCaller::getTlsSettings() const {
    return tlsSettings();
}

QByteArray WebserviceCaller::builtInServiceKeyDigest() {
    return digestOfKey(QByteArray(kBuiltInServiceKey), QSsl::Pem);
}

QByteArray WebserviceCaller::serviceKeyDigestFrom(const QString& value) {
    const QString text = value.trimmed();
    if (text.size() == 64) {
        const QByteArray digest = QByteArray::fromHex(text.toLatin1());
        if (digest.size() == 32 && digest.toHex() == text.toLower().toLatin1()) {
            return digest;
        }
    }
    if (text.startsWith(QLatin1String("-----BEGIN"))) {
        return digestOfKey(text.toLatin1(), QSsl::Pem);
    }
    QFile file(text);
    if (file.open(QIODevice::ReadOnly)) {
        return digestOfKeyBytes(file.readAll());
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
    const QUrl url = QUrl::fromEncoded(value.toUtf8(), QUrl::TolerantMode);
    const QString shown = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    qDebug().noquote() << function << overridingText + QLatin1Char('"') + shown + QLatin1Char('"');
    if (request == nullptr) {
        return false;
    }
    if (!value.startsWith(QLatin1String("https://"))) {
        qCritical().noquote() << function << "Refusing the address of" << settingKey
                              << "because it is not https:" << '"' + shown + '"';
        return false;
    }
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
