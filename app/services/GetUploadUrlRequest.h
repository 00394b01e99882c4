#pragma once

#include <memory>

#include <QtGlobal>

#include "devicesdk/common/WebRequest.h"

namespace PWG {

// The upload-address request, "/GetUploadUrl", for a document of a given size.
class GetUploadUrlRequest {
public:
    // The largest document the service takes, 50 MiB.
    static constexpr qint64 MaxFileSize = 52428800;

    GetUploadUrlRequest();
    ~GetUploadUrlRequest();
    GetUploadUrlRequest(const GetUploadUrlRequest&) = delete;
    GetUploadUrlRequest& operator=(const GetUploadUrlRequest&) = delete;

    void setFileSize(qint64 fileSize);
    // 0 < size <= MaxFileSize.
    bool isValid() const;
    // Null when not valid; otherwise built on the first call and owned.
    TarvelDevice::Common::WebRequest* getWebRequest();

private:
    qint64 m_fileSize = 0;
    std::unique_ptr<TarvelDevice::Common::WebRequest> m_webRequest;
};

} // namespace PWG
