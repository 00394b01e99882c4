/*
 * Extracts the upload address, its token and its lifetime from the service's answer. The status
 * code is stored first, and any nonzero one ends the parse with the other fields left at their
 * defaults. The three values are stored together only after all have passed their type checks.
 */
#include "app/services/GetUploadUrlResponseParser.h"

#include <QDebug>
#include <json/json.h>

namespace PWG {

GetUploadUrlResponseParser::GetUploadUrlResponseParser()
    : ProductServiceResponseParser("GetUploadUrlResponseParser"),
      m_response(std::make_unique<GetUploadUrlResponse>()) {}

GetUploadUrlResponseParser::~GetUploadUrlResponseParser() = default;

const GetUploadUrlResponse* GetUploadUrlResponseParser::getResponse() const {
    return getParseError() == TarvelDevice::Common::ParseErrorNone ? m_response.get() : nullptr;
}

void GetUploadUrlResponseParser::parseResponseObject(Json::Value& object, int32_t statusCode) {
    m_response->setStatusCode(statusCode);
    if (statusCode != 0) {
        qCritical().noquote() << "PWG::GetUploadUrlResponseParser::internalEndParse"
                              << "Service returned error code" << statusCode;
        return;
    }
    // Members beyond these three are tolerated.
    if (object.size() < 3 || !object.isMember("pwgToken") || !object.isMember("uploadUrl") ||
        !object.isMember("expiryTime")) {
        setMalformed(
            "Expected single pdocToken, uploadUrl and expiryTime elements in the response.");
        return;
    }
    Json::Value token;
    Json::Value url;
    Json::Value expiry;
    // removeMember moves each value out, so the object no longer holds these three afterwards.
    object.removeMember("pwgToken", &token);
    object.removeMember("uploadUrl", &url);
    object.removeMember("expiryTime", &expiry);

    // A boolean counts as 0 or 1; anything else must be an integer that fits the 32-bit field
    // and is not negative.
    int32_t expiryTime = -1;
    if (expiry.isBool()) {
        expiryTime = expiry.asBool() ? 1 : 0;
    } else if (expiry.isInt()) {
        expiryTime = expiry.asInt();
    }
    // The lifetime is still -1 if it was neither boolean nor integer, such as the string "3000",
    // so one test catches wrong types and negative numbers alike; 0 is accepted.
    if (!token.isString() || !url.isString() || expiryTime < 0) {
        setMalformed("Type mismatch on mandatory fields on response.");
        return;
    }
    m_response->setToken(QString::fromStdString(token.asString()));
    m_response->setUploadUrl(QString::fromStdString(url.asString()));
    m_response->setExpiryTime(expiryTime);
}

} // namespace PWG
