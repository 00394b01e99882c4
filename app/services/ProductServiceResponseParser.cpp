/*
 * Checks and reads a JSON answer in three steps: the start records the HTTP status and checks the
 * headers, the chunks are joined, and the end parses the whole text. The end step takes out the
 * status code and hands the remaining object to the subclass through parseResponseObject. Failures
 * are recorded with setParseError, so a subclass's result counts only when getParseError reports
 * none.
 */
#include "app/services/ProductServiceResponseParser.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include <QDebug>
#include <json/json.h>

namespace PWG {

namespace {

const char kJsonContentType[] = "application/json";

// 403 passes here because internalEndParse handles it, after reading the message in its body. A
// 404, for example, is an error from the start.
bool isAllowedStatus(uint32_t status) {
    return (status >= 200 && status <= 299) || status == 400 || status == 403 || status == 500;
}

// A strict JSON reader: no comments, an object or array at the top, nothing after it, no
// duplicate names; nesting is bounded so that hostile input cannot exhaust the
// stack.
bool parseStrictJson(const std::string& text, Json::Value* root) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // Must follow strictMode, which writes a stackLimit of its own into the same settings.
    builder.settings_["stackLimit"] = 256;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), root, &errors);
    } catch (const std::exception&) {
        // The reader throws when the nesting limit is exceeded.
        return false;
    }
}

} // namespace

ProductServiceResponseParser::ProductServiceResponseParser(const char* parserName)
    : TarvelDevice::Common::WebResponseParser(parserName) {}

ProductServiceResponseParser::~ProductServiceResponseParser() = default;

uint32_t ProductServiceResponseParser::getHttpStatusCode() const {
    return m_httpStatusCode;
}

bool ProductServiceResponseParser::internalBeginParse(
    const TarvelDevice::Common::WebResponseHeaders& headers) {
    const char* contentType = headers.getHeaderByName("Content-Type");
    // Kept even for a refused status, since internalEndParse tests it again.
    m_httpStatusCode = headers.getStatusCode();
    if (!isAllowedStatus(m_httpStatusCode)) {
        setParseError(TarvelDevice::Common::ParseErrorHttpStatus);
    }
    // The whole value must match, so "application/json; charset=utf-8" is refused as well.
    if (contentType == nullptr || std::strcmp(contentType, kJsonContentType) != 0) {
        setParseError(TarvelDevice::Common::ParseErrorMalformedResponse);
        qCritical().noquote() << QStringLiteral("PWG::%1::internalBeginParse").arg(getParserName())
                              << QStringLiteral("Unexpected response content type of \"%1\"")
                                     .arg(QString::fromUtf8(contentType ? contentType : ""));
    }
    // True even after an error was set, so the outcome has to be read from the parse error.
    return true;
}

void ProductServiceResponseParser::internalParseBodyChunk(const char* bytes, uint32_t length) {
    // Chunks may end in the middle of a JSON token or a UTF-8 character, so nothing is interpreted
    // before the end.
    m_body.append(bytes, length);
}

void ProductServiceResponseParser::logCritical(const char* text) const {
    // The two-argument arg fills both places in one pass, so a "%1" inside the text is left as it
    // is.
    qCritical().noquote() << QStringLiteral("PWG::%1::internalEndParse").arg(getParserName())
                          << QStringLiteral("%1:  %2").arg(getParserName(),
                                                           QString::fromUtf8(text));
}

void ProductServiceResponseParser::setMalformed(const char* text) {
    setParseError(TarvelDevice::Common::ParseErrorMalformedResponse);
    logCritical(text);
}

// Leaves *result untouched when it returns false. A real is truncated toward zero before the range
// check: 1.9 gives 1, -0.5 gives 0, and 2147483647.5 still fits, while 2147483648 is refused.
bool ProductServiceResponseParser::readInt32(const Json::Value& value, int32_t* result) {
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    switch (value.type()) {
    case Json::nullValue:
        *result = 0;
        return true;
    case Json::booleanValue:
        *result = value.asBool() ? 1 : 0;
        return true;
    case Json::intValue: {
        const Json::Int64 number = value.asInt64();
        if (number < kMin || number > kMax) {
            return false;
        }
        *result = static_cast<int32_t>(number);
        return true;
    }
    case Json::uintValue: {
        const Json::UInt64 number = value.asUInt64();
        if (number > static_cast<Json::UInt64>(kMax)) {
            return false;
        }
        *result = static_cast<int32_t>(number);
        return true;
    }
    case Json::realValue: {
        const double truncated = std::trunc(value.asDouble());
        // Written as a negated range test so that NaN, for which every comparison is false, is
        // refused too.
        if (!(truncated >= kMin && truncated <= kMax)) {
            return false;
        }
        *result = static_cast<int32_t>(truncated);
        return true;
    }
    default:
        return false;
    }
}

void ProductServiceResponseParser::internalEndParse() {
    // A second call would otherwise parse the same body and call the subclass again.
    if (m_ended) {
        return;
    }
    m_ended = true;

    Json::Value root;
    if (!parseStrictJson(m_body, &root)) {
        setMalformed("Response couldn't be parsed.  Invalid JSON?");
        return;
    }

    // Comes before the statusCode check, because a 403 answer need not have that member. A 403
    // whose body is not strict JSON has already ended as malformed above.
    if (m_httpStatusCode == 403) {
        const QString function = QStringLiteral("PWG::%1::internalEndParse").arg(getParserName());
        if (root.isObject() && root.isMember("Message") && root["Message"].isString()) {
            qCritical().noquote() << function << "Authentication failed with message ="
                                  << QString::fromStdString(root["Message"].asString());
        } else {
            qCritical().noquote() << function << "Authentication failed, no message provided.";
        }
        setParseError(TarvelDevice::Common::ParseErrorHttpStatus);
        return;
    }

    if (!root.isObject() || !root.isMember("statusCode")) {
        setMalformed("Expected statusCode as part of the response.");
        return;
    }
    Json::Value statusValue;
    // Removing the member while fetching it means that {"statusCode":0,"x":1} reaches the subclass
    // as {"x":1}.
    root.removeMember("statusCode", &statusValue);
    int32_t statusCode = 0;
    if (!readInt32(statusValue, &statusCode)) {
        setMalformed("Type mismatch on statusCode in the response.");
        return;
    }
    // Also reached for a 400 or 500 with a readable body, so the subclass must not take the call
    // as a sign of HTTP success.
    parseResponseObject(root, statusCode);
}

} // namespace PWG
