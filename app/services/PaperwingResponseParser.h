#pragma once

#include <cstdint>
#include <memory>

#include "app/services/ProductServiceResponseParser.h"

namespace PWG {

// The answer to a delivery: it succeeded exactly when the status code is 0.
class PaperwingResponse {
public:
    bool getSuccess() const { return m_success; }
    int32_t getStatusCode() const { return m_statusCode; }

    void setStatusCode(int32_t statusCode) {
        m_statusCode = statusCode;
        m_success = statusCode == 0;
    }

private:
    bool m_success = false;
    int32_t m_statusCode = 0;
};

// Parses the answer of "/Paperwing".
class PaperwingResponseParser : public ProductServiceResponseParser {
public:
    PaperwingResponseParser();
    ~PaperwingResponseParser() override;

    // Null whenever the parse failed.
    const PaperwingResponse* getResponse() const;

protected:
    void parseResponseObject(Json::Value& object, int32_t statusCode) override;

private:
    std::unique_ptr<PaperwingResponse> m_response;
};

} // namespace PWG
