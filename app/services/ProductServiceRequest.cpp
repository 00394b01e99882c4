/*
 * Builds the signed JSON POST requests for the product service. makeRequest adds the client
 * details to the caller's body, has writeBody turn it into text and puts that text into a
 * WebRequest with the fixed host, port and headers.
 */
#include "app/services/ProductServiceRequest.h"

#include <json/json.h>

#include "app/services/ClientInfo.h"

namespace PWG {
namespace ProductService {

const char DefaultHost[] = "paperwing.tarvel.example";

namespace {

Json::Value clientInfo() {
    Json::Value info(Json::objectValue);
    info["appName"] = ClientInfo::getAppName().toStdString();
    info["appVersion"] = ClientInfo::getAppVersion().toStdString();
    info["os"] = ClientInfo::getOs().toStdString();
    info["osArchitecture"] = ClientInfo::getOsArchitecture().toStdString();
    return info;
}

} // namespace

std::string writeBody(const Json::Value& body) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole value on one line, so an object with a = 1 becomes
    // {"a":1} and a line feed.
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, body) + '\n';
}

// The body is taken by value, so the caller's copy stays unchanged; a "ClientInfo" member it
// already has is replaced.
std::unique_ptr<TarvelDevice::Common::WebRequest> makeRequest(const char* path, Json::Value body) {
    body["ClientInfo"] = clientInfo();
    const std::string text = writeBody(body);

    auto request = std::make_unique<TarvelDevice::Common::WebRequest>();
    request->setProtocol(TarvelDevice::Common::https);
    request->setHost(DefaultHost);
    request->setPort(443);
    request->setPath(path);
    request->setVerb(TarvelDevice::Common::POST);
    request->setHeader("Accept", "application/json");
    request->setHeader("Content-Type", "application/json");
    request->setAuthenticationRequired(true);
    request->setBody(text.data(), static_cast<uint32_t>(text.size()));
    return request;
}

} // namespace ProductService
} // namespace PWG
