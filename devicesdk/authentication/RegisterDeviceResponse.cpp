#include "devicesdk/authentication/RegisterDeviceResponse.h"

#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Authentication {

using Common::StringHelpers;

class RegisterDeviceResponse::Impl {
public:
    std::string qelToken;
    std::string deviceName;
    std::string privateKey;
    std::string certificate;
    std::string userName;
    std::vector<Cookie*> cookies;
    RegisterDeviceError* error = nullptr;
};

RegisterDeviceResponse::RegisterDeviceResponse(const char* qelToken, const char* deviceName,
                                               const char* privateKey, const char* certificate,
                                               const char* userName,
                                               const RegisterDeviceError* error)
    : m_impl(new Impl) {
    m_impl->qelToken = StringHelpers::createString(qelToken);
    m_impl->deviceName = StringHelpers::createString(deviceName);
    m_impl->privateKey = StringHelpers::createString(privateKey);
    m_impl->certificate = StringHelpers::createString(certificate);
    m_impl->userName = StringHelpers::createString(userName);
    if (error != nullptr) {
        m_impl->error = new RegisterDeviceError(*error);
    }
}

RegisterDeviceResponse::~RegisterDeviceResponse() {
    for (Cookie* cookie : m_impl->cookies) {
        delete cookie;
    }
    delete m_impl->error;
    delete m_impl;
}

const char* RegisterDeviceResponse::getQelToken() const {
    return m_impl->qelToken.c_str();
}
const char* RegisterDeviceResponse::getDeviceName() const {
    return m_impl->deviceName.c_str();
}
const char* RegisterDeviceResponse::getPrivateKey() const {
    return m_impl->privateKey.c_str();
}
const char* RegisterDeviceResponse::getCertificate() const {
    return m_impl->certificate.c_str();
}
const char* RegisterDeviceResponse::getUserName() const {
    return m_impl->userName.c_str();
}

unsigned int RegisterDeviceResponse::getNumCookies() const {
    return static_cast<unsigned int>(m_impl->cookies.size());
}

const Cookie* RegisterDeviceResponse::getCookie(unsigned int index) const {
    if (index >= m_impl->cookies.size()) {
        Common::Log::error("RegisterDeviceResponse: getCookie: index out of range.");
        return nullptr;
    }
    return m_impl->cookies[index];
}

const RegisterDeviceError* RegisterDeviceResponse::getError() const {
    return m_impl->error;
}

void RegisterDeviceResponse::setQelToken(const char* text) {
    m_impl->qelToken = StringHelpers::createString(text);
}
void RegisterDeviceResponse::setDeviceName(const char* text) {
    m_impl->deviceName = StringHelpers::createString(text);
}
void RegisterDeviceResponse::setPrivateKey(const char* text) {
    m_impl->privateKey = StringHelpers::createString(text);
}
void RegisterDeviceResponse::setCertificate(const char* text) {
    m_impl->certificate = StringHelpers::createString(text);
}
void RegisterDeviceResponse::setUserName(const char* text) {
    m_impl->userName = StringHelpers::createString(text);
}

void RegisterDeviceResponse::setError(RegisterDeviceError* error) {
    if (error != m_impl->error) {
        delete m_impl->error;
        m_impl->error = error;
    }
}

void RegisterDeviceResponse::addCookie(Cookie* cookie) {
    if (cookie != nullptr) {
        m_impl->cookies.push_back(cookie);
    }
}

} // namespace Authentication
} // namespace TarvelDevice
