#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "app/services/ProductServiceResponseParser.h"

namespace PWG {

// Where to upload a document, the token that names the upload, and how long the address stays
// usable (milliseconds).
class GetUploadUrlResponse {
public:
    QString getUploadUrl() const { return m_uploadUrl; }
    QString getToken() const { return m_token; }
    int32_t getExpiryTime() const { return m_expiryTime; }
    int32_t getStatusCode() const { return m_statusCode; }

    void setUploadUrl(const QString& url) { m_uploadUrl = url; }
    void setToken(const QString& token) { m_token = token; }
    void setExpiryTime(int32_t milliseconds) { m_expiryTime = milliseconds; }
    void setStatusCode(int32_t statusCode) { m_statusCode = statusCode; }

private:
    QString m_uploadUrl;
    QString m_token;
    int32_t m_expiryTime = 0;
    int32_t m_statusCode = 0;
};

// Parses the answer of "/GetUploadUrl".
class GetUploadUrlResponseParser : public ProductServiceResponseParser {
public:
    GetUploadUrlResponseParser();
    ~GetUploadUrlResponseParser() override;

    // Null whenever the parse failed.
    const GetUploadUrlResponse* getResponse() const;

protected:
    void parseResponseObject(Json::Value& object, int32_t statusCode) override;

private:
    std::unique_ptr<GetUploadUrlResponse> m_response;
};

} // namespace PWG
