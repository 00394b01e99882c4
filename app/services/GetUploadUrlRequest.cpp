/*
 * Checks the document size and builds the upload-address request around it. The size must be set
 * before the first successful getWebRequest, since the request is then kept and a later
 * setFileSize does not alter it. A refused size leaves nothing stored, so a valid one can still be
 * set and tried.
 */
#include "app/services/GetUploadUrlRequest.h"

#include <QDebug>
#include <json/json.h>

#include "app/services/ProductServiceRequest.h"

namespace PWG {

GetUploadUrlRequest::GetUploadUrlRequest() = default;

GetUploadUrlRequest::~GetUploadUrlRequest() = default;

void GetUploadUrlRequest::setFileSize(qint64 fileSize) {
    m_fileSize = fileSize;
}

bool GetUploadUrlRequest::isValid() const {
    if (m_fileSize > 0 && m_fileSize <= MaxFileSize) {
        return true;
    }
    qCritical().noquote() << "PWG::GetUploadUrlRequest::isValid"
                          << "GetUploadUrlRequest: returning false as fileSize " << m_fileSize
                          << " is not within permissible limits.";
    return false;
}

TarvelDevice::Common::WebRequest* GetUploadUrlRequest::getWebRequest() {
    if (m_webRequest) {
        return m_webRequest.get();
    }
    if (!isValid()) {
        qCritical().noquote() << "PWG::GetUploadUrlRequest::getWebRequest"
                              << "Cannot construct a WebRequest because parameters are incorrect.";
        return nullptr;
    }
    Json::Value body(Json::objectValue);
    // The cast cannot overflow: isValid has capped the size at 52428800, well within a 32-bit
    // integer.
    body["fileSize"] = static_cast<Json::Int>(m_fileSize);
    m_webRequest = ProductService::makeRequest("/GetUploadUrl", body);
    return m_webRequest.get();
}

} // namespace PWG
