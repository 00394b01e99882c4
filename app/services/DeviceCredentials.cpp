#include "app/services/DeviceCredentials.h"

#include <algorithm>

#include <QDebug>
#include <QMutexLocker>
#include <QtConcurrent>

#include "app/services/SecureStorage.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/authentication/RequestSigner.h"
#include "devicesdk/common/WebRequest.h"

namespace PWG {

using TarvelDevice::Common::WebRequest;

DeviceCredentials::DeviceCredentials(WebserviceCaller* caller, QObject* parent)
    : QObject(parent), m_caller(caller), m_secureStorage(new SecureStorage(this)),
      m_signer(std::make_unique<TarvelDevice::Authentication::RequestSigner>(this)) {
    m_signer->setUseLegacyAuthentication(true);
}

DeviceCredentials::~DeviceCredentials() {
    for (QFuture<WebRequest*>& signing : m_signings) {
        signing.waitForFinished();
    }
    QMutexLocker lock(&m_storageMutex);
    m_signer.reset();
}

QFuture<WebRequest*> DeviceCredentials::signRequest(WebRequest* request) {
    QByteArray token;
    QByteArray key;
    {
        QMutexLocker lock(&m_storageMutex);
        token = m_secureStorage->getValue(QLatin1String(SecureNames::DeviceToken)).toUtf8();
        key = m_secureStorage->getValue(QLatin1String(SecureNames::SigningKey)).toUtf8();
    }
    m_signings.erase(std::remove_if(m_signings.begin(), m_signings.end(),
                                    [](const QFuture<WebRequest*>& signing) {
                                        return signing.isFinished();
                                    }),
                     m_signings.end());

    QFuture<WebRequest*> signing = QtConcurrent::run([this, request, token, key]() -> WebRequest* {
        QMutexLocker lock(&m_storageMutex);
        if (!m_signer || request == nullptr) {
            return nullptr;
        }
        m_tokenText = token;
        m_keyText = key;
        const bool signedOk = m_signer->signRequest(request);
        // The secrets are not kept in memory beyond the signing.
        m_tokenText.fill('\0');
        m_keyText.fill('\0');
        m_tokenText.clear();
        m_keyText.clear();
        return signedOk ? request : nullptr;
    });
    m_signings.append(signing);
    return signing;
}

const char* DeviceCredentials::getToken() { return m_tokenText.constData(); }

const char* DeviceCredentials::getPrivateKey() { return m_keyText.constData(); }

void DeviceCredentials::updateCredentials() {
    qDebug() << "PWG::DeviceCredentials::updateCredentials" << "Credentials refresh requested";
}

} // namespace PWG
