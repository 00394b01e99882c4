#include "devicesdk/authentication/RegisterDeviceRequest.h"

#include <cstring>
#include <string>

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/Log.h"
#include "devicesdk/common/RequestValidationHelper.h"
#include "devicesdk/common/StringHelpers.h"
#include "devicesdk/common/XMLFormatter.h"

namespace TarvelDevice {
namespace Authentication {

using Common::Log;
using Common::StringHelpers;

namespace {

const char kClass[] = "TarvelDevice::Authentication::RegisterDeviceRequest::";
const size_t kMaxDeviceNameLength = 51;

std::string qualified(const char* function) {
    return std::string(kClass) + function;
}

bool refuseEmpty(const char* text, const char* function, const char* line) {
    if (StringHelpers::isNullOrEmpty(text)) {
        Log::info(line, qualified(function).c_str());
        return false;
    }
    return true;
}

void addElement(Common::XMLFormatter& xml, const char* name, const std::string& text) {
    xml.startNode(name);
    xml.addText(text.c_str());
    xml.endNode(name);
}

} // namespace

class RegisterDeviceRequest::Impl {
public:
    std::string login;
    std::string password;
    std::string customerAccountToken;
    std::string deviceType;
    std::string deviceSerialNumber;
    std::string desiredDeviceName;
    std::string secret;
    Common::SoftwareVersion softwareVersion;
    Common::SoftwareVersions softwareVersions;
    bool useExchangeToken = false;
    Common::WebRequest* webRequest = nullptr;

    std::string buildBody() const;
};

std::string RegisterDeviceRequest::Impl::buildBody() const {
    Common::XMLFormatter xml;
    xml.startNode("request");
    xml.startNode("parameters");
    addElement(xml, "deviceType", deviceType);
    addElement(xml, "deviceSerialNumber", deviceSerialNumber);
    if (!desiredDeviceName.empty()) {
        addElement(xml, "deviceName", desiredDeviceName);
    }
    if (!useExchangeToken) {
        if (!customerAccountToken.empty()) {
            addElement(xml, "authToken", customerAccountToken);
        } else {
            addElement(xml, "email", login);
            addElement(xml, "password", password);
        }
    }
    if (!secret.empty()) {
        addElement(xml, "secret", secret);
    }
    // An unset version is empty; checking its text avoids isValid's warning.
    if (*softwareVersion.getString() != '\0') {
        addElement(xml, "softwareVersion", softwareVersion.getString());
    }
    xml.endNode("parameters");
    if (softwareVersions.getNumVersions() > 0) {
        xml.startNode("softwareVersions");
        for (unsigned int i = 0; i < softwareVersions.getNumVersions(); ++i) {
            xml.startNode("softwareVersion");
            xml.addAttribute("name", softwareVersions.getVersionName(i));
            xml.addAttribute("value", softwareVersions.getVersionValue(i));
            xml.endNode("softwareVersion");
        }
        xml.endNode("softwareVersions");
    }
    xml.endNode("request");
    const char* document = xml.createUtf8String();
    return document == nullptr ? std::string() : std::string(document);
}

RegisterDeviceRequest::RegisterDeviceRequest() : m_impl(new Impl) {}

RegisterDeviceRequest::~RegisterDeviceRequest() {
    delete m_impl->webRequest;
    delete m_impl;
}

bool RegisterDeviceRequest::isValidLogin(const char* login) {
    return refuseEmpty(login, "isValidLogin",
                       "%s: returning false because a null or empty login was given.");
}

bool RegisterDeviceRequest::isValidPassword(const char* password) {
    return refuseEmpty(password, "isValidPassword",
                       "%s: returning false because a null or empty password was given");
}

bool RegisterDeviceRequest::isValidCustomerAccountToken(const char* token) {
    return refuseEmpty(token, "isValidCustomerAccountToken",
                       "%s: returning false because a null or empty auth token was given");
}

bool RegisterDeviceRequest::isValidSecret(const char* secret) {
    return refuseEmpty(secret, "isValidSecret",
                       "%s: returning false because a null or empty secret was given.");
}

bool RegisterDeviceRequest::isValidDeviceName(const char* name) {
    if (!refuseEmpty(name, "isValidDeviceName",
                     "%s: returning false becauce a null or empty device name was given.")) {
        return false;
    }
    if (std::strlen(name) > kMaxDeviceNameLength) {
        Log::info("%s: returning false because a device name that is too long (more than 51 "
                  "characters) was given.",
                  qualified("isValidDeviceName").c_str());
        return false;
    }
    return true;
}

bool RegisterDeviceRequest::isValidDeviceType(const char* deviceType) {
    return Common::RequestValidationHelper::isValidDeviceType(deviceType);
}

bool RegisterDeviceRequest::isValidDeviceSerialNumber(const char* serialNumber) {
    return Common::RequestValidationHelper::isValidDeviceSerialNumber(serialNumber);
}

bool RegisterDeviceRequest::setLogin(const char* login) {
    if (!isValidLogin(login)) {
        Log::error("%s: login was invalid. Cannot be set.", qualified("setLogin").c_str());
        return false;
    }
    if (!m_impl->customerAccountToken.empty()) {
        Log::error("%s: cannot specify both a login and an auth token. Cannot be set.",
                   qualified("setLogin").c_str());
        return false;
    }
    m_impl->login = login;
    return true;
}

bool RegisterDeviceRequest::setPassword(const char* password) {
    if (!isValidPassword(password)) {
        Log::error("%s: password was invalid. Cannot be set.", qualified("setPassword").c_str());
        return false;
    }
    if (!m_impl->customerAccountToken.empty()) {
        Log::error("%s: cannot specify both a password and an auth token. Cannot be set.",
                   qualified("setPassword").c_str());
        return false;
    }
    m_impl->password = password;
    return true;
}

bool RegisterDeviceRequest::setCustomerAccountToken(const char* token) {
    const std::string name = qualified("setCustomerAccountToken");
    if (!isValidCustomerAccountToken(token)) {
        Log::error("%s: auth token was invalid. Cannot be set.", name.c_str());
        return false;
    }
    if (!m_impl->login.empty() || !m_impl->password.empty()) {
        Log::error("%s: cannot specify both an auth token and a login/password. Cannot be set.",
                   name.c_str());
        return false;
    }
    m_impl->customerAccountToken = token;
    return true;
}

bool RegisterDeviceRequest::setDeviceType(const char* deviceType) {
    if (!isValidDeviceType(deviceType)) {
        Log::error("%s: deviceType was invalid. Cannot be set.",
                   qualified("setDeviceType").c_str());
        return false;
    }
    m_impl->deviceType = deviceType;
    return true;
}

bool RegisterDeviceRequest::setDeviceSerialNumber(const char* serialNumber) {
    if (!isValidDeviceSerialNumber(serialNumber)) {
        Log::error("%s: device serial number was invalid. Cannot be set.",
                   qualified("setDeviceSerialNumber").c_str());
        return false;
    }
    m_impl->deviceSerialNumber = serialNumber;
    return true;
}

bool RegisterDeviceRequest::setSecret(const char* secret) {
    if (!isValidSecret(secret)) {
        Log::error("%s: secret was invalid. Cannot set.", qualified("setSecret").c_str());
        return false;
    }
    m_impl->secret = secret;
    return true;
}

bool RegisterDeviceRequest::setDesiredDeviceName(const char* name) {
    if (!isValidDeviceName(name)) {
        Log::error("%s: desired device name was invalid. Cannot be set.",
                   qualified("setDesiredDeviceName").c_str());
        return false;
    }
    m_impl->desiredDeviceName = name;
    return true;
}

void RegisterDeviceRequest::setVersionNumber(const Common::SoftwareVersion& version) {
    if (!version.isValid()) {
        Log::error("%s: version number is invalid. Cannot be set.",
                   qualified("setVersionNumber").c_str());
        return;
    }
    m_impl->softwareVersion = version;
}

void RegisterDeviceRequest::setSoftwareVersions(const Common::SoftwareVersions& versions) {
    m_impl->softwareVersions = versions;
}

void RegisterDeviceRequest::setUseExchangeToken(bool useExchangeToken) {
    m_impl->useExchangeToken = useExchangeToken;
}

const char* RegisterDeviceRequest::getDeviceType() const {
    return m_impl->deviceType.c_str();
}

const char* RegisterDeviceRequest::getDeviceSerialNumber() const {
    return m_impl->deviceSerialNumber.c_str();
}

bool RegisterDeviceRequest::isValid() const {
    const std::string name = qualified("isValid");
    bool hasToken = !m_impl->customerAccountToken.empty();
    if (m_impl->login.empty() && !hasToken && !m_impl->useExchangeToken) {
        Log::warn("%s: returning false because a valid login has not been set.", name.c_str());
        return false;
    }
    if (m_impl->password.empty() && !hasToken && !m_impl->useExchangeToken) {
        Log::warn("%s: returning false because a valid password has not been set.", name.c_str());
        return false;
    }
    if (m_impl->deviceType.empty()) {
        Log::warn("%s: returning false because a valid device type has not been set.",
                  name.c_str());
        return false;
    }
    if (m_impl->deviceSerialNumber.empty()) {
        Log::warn("%s: returning false because a valid serial number has not been set.",
                  name.c_str());
        return false;
    }
    return true;
}

const Common::WebRequest* RegisterDeviceRequest::getWebRequest() {
    const std::string name = qualified("getWebRequest");
    if (!isValid()) {
        Log::error("%s: Cannot construct a WebRequest because the RegisterDeviceRequest is "
                   "invalid. (See previous warnings from RegisterDeviceRequest::isValid for "
                   "details.)",
                   name.c_str());
        return nullptr;
    }
    if (m_impl->webRequest != nullptr) {
        return m_impl->webRequest;
    }
    std::string body = m_impl->buildBody();
    if (body.empty()) {
        Log::error("%s: Cannot construct a WebRequest because the request body could not be "
                   "written.",
                   name.c_str());
        return nullptr;
    }
    Common::WebRequest* request = new Common::WebRequest;
    request->setProtocol(Common::https);
    request->setHost(
        Common::DefaultServiceHosts::getHost(Common::DefaultServiceHosts::kRegistrationHostKey)
            .c_str());
    if (m_impl->useExchangeToken) {
        request->setPath("/VrdsProxy/registerAssociatedDevice");
        request->setAuthenticationRequired(true);
    } else if (!m_impl->customerAccountToken.empty()) {
        request->setPath("/VrdsProxy/registerDeviceWithToken");
    } else {
        request->setPath("/VrdsProxy/registerDevice");
    }
    request->setVerb(Common::POST);
    request->setHeader("Content-Type", "text/xml");
    request->setHeader("Expect", "");
    request->setBody(body.data(), static_cast<uint32_t>(body.size()));
    m_impl->webRequest = request;

    Log::info("%s: constructed a web request with:\nDevice Type: %s", name.c_str(),
              m_impl->deviceType.c_str());
    Log::info(Common::LogTypeUserData, "Serial Number: %s\nDevice Name: %s\nLogin: %s",
              m_impl->deviceSerialNumber.c_str(), m_impl->desiredDeviceName.c_str(),
              m_impl->login.c_str());
    return request;
}

} // namespace Authentication
} // namespace TarvelDevice
