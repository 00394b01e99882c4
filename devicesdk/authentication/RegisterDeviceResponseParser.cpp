#include "devicesdk/authentication/RegisterDeviceResponseParser.h"

#include <memory>
#include <string>

#include "devicesdk/authentication/PKCS12Container.h"
#include "devicesdk/common/Log.h"
#include "devicesdk/common/LumoraWebserviceErrorParser.h"
#include "devicesdk/common/VRDSErrorParser.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLParser.h"
#include "devicesdk/common/XMLParserHelpers.h"

namespace TarvelDevice {
namespace Authentication {

using Common::XMLNode;
using Common::XMLParserHelpers;

namespace {

const char* childText(const XMLNode* node, const char* name) {
    return XMLParserHelpers::getTextContent(XMLParserHelpers::findExactlyOneChild(node, name));
}

} // namespace

RegisterDeviceResponseParser::RegisterDeviceResponseParser()
    : Common::WebResponseParser("RegisterDeviceResponseParser"), m_xmlParser(new Common::XMLParser),
      m_response(nullptr) {}

RegisterDeviceResponseParser::~RegisterDeviceResponseParser() {
    delete m_response;
    delete m_xmlParser;
}

const RegisterDeviceResponse* RegisterDeviceResponseParser::getParsedResponse() const {
    return getParseError() == Common::ParseErrorNone ? m_response : nullptr;
}

void RegisterDeviceResponseParser::internalParseBodyChunk(const char* bytes, uint32_t length) {
    if (!m_xmlParser->parseChunk(bytes, length)) {
        setParseError(Common::ParseErrorMalformedResponse);
    }
}

void RegisterDeviceResponseParser::internalEndParse() {
    XMLNode* document = m_xmlParser->parseEndOfDocument();
    if (document == nullptr) {
        setParseError(Common::ParseErrorMalformedResponse);
        return;
    }
    RegisterDeviceResponse* response = readSuccess(document);
    if (response == nullptr) {
        response = readError(document);
    }
    delete m_response;
    m_response = response;
}

RegisterDeviceResponse* RegisterDeviceResponseParser::readSuccess(const XMLNode* document) {
    const XMLNode* response = XMLParserHelpers::findExactlyOneChild(document, "response");
    if (response == nullptr) {
        return nullptr;
    }
    const char* token = childText(response, "qel_token");
    const char* keyText = childText(response, "device_private_key");
    const char* name = childText(response, "name");
    const char* userDeviceName = childText(response, "user_device_name");
    const XMLNode* cookies = XMLParserHelpers::findExactlyOneChild(response, "cookies");

    // Without a token the key text is a key container; its texts are
    // copied before the container goes.
    std::string privateKey;
    std::string certificate;
    bool hasKey = keyText != nullptr;
    bool hasCertificate = false;
    if (token == nullptr && keyText != nullptr) {
        PKCS12Container container = readPKCS12Container(keyText);
        hasKey = container.getPrivateKey() != nullptr;
        hasCertificate = container.getCertificate() != nullptr;
        privateKey = hasKey ? container.getPrivateKey() : "";
        certificate = hasCertificate ? container.getCertificate() : "";
    } else if (keyText != nullptr) {
        privateKey = keyText;
    }
    if (!hasKey && token == nullptr && name == nullptr && userDeviceName == nullptr &&
        !hasCertificate) {
        return nullptr;
    }
    RegisterDeviceResponse* result = new RegisterDeviceResponse(
        token, userDeviceName, privateKey.c_str(), certificate.c_str(), name, nullptr);
    if (cookies != nullptr) {
        for (const XMLNode* child : cookies->getChildren()) {
            if (child->isText()) {
                continue;
            }
            Cookie* cookie = new Cookie;
            cookie->setUrl(childText(child, "url"));
            cookie->setValue(childText(child, "value"));
            result->addCookie(cookie);
        }
    }
    return result;
}

RegisterDeviceResponse* RegisterDeviceResponseParser::readError(const XMLNode* document) {
    std::unique_ptr<Common::VRDSError> vrds(Common::VRDSErrorParser::parseError(document));
    std::unique_ptr<Common::LumoraWebserviceError> webservice(
        Common::LumoraWebserviceErrorParser::parseError(document));
    RegisterDeviceErrorType type = RegisterUnrecognized;
    if (vrds) {
        switch (vrds->getErrorType()) {
        case Common::VrdsCustomerNotFound:
            type = RegisterCustomerNotFound;
            break;
        case Common::VrdsDeviceAlreadyRegistered:
            type = RegisterDeviceAlreadyRegistered;
            break;
        case Common::VrdsDuplicateAccountName:
            type = RegisterDuplicateDeviceName;
            break;
        default:
            break;
        }
    } else if (webservice) {
        switch (webservice->getErrorType()) {
        case Common::DeviceAlreadyRegistered:
            type = RegisterDeviceAlreadyRegistered;
            break;
        case Common::DuplicateDeviceName:
            type = RegisterDuplicateDeviceName;
            break;
        default:
            break;
        }
    }
    Common::Log::info("RegisterDeviceResponseParser: response received a %s error.",
                      RegisterDeviceError::getTypeText(type));
    RegisterDeviceError error(type);
    return new RegisterDeviceResponse(nullptr, nullptr, nullptr, nullptr, nullptr, &error);
}

} // namespace Authentication
} // namespace TarvelDevice
