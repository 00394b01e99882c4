#pragma once

#include <cstdint>
#include <memory>

#include <QString>
#include <QStringList>

#include "devicesdk/common/WebRequest.h"

namespace PWG {

// The delivery request, "/Paperwing": an uploaded document (named by its upload token) to the
// given devices, or only to the user's archive.
class PaperwingRequest {
public:
    // Longest title, author and token, in UTF-16 code units.
    static constexpr int MaxTextLength = 200;

    PaperwingRequest();
    ~PaperwingRequest();
    PaperwingRequest(const PaperwingRequest&) = delete;
    PaperwingRequest& operator=(const PaperwingRequest&) = delete;

    void setToken(const QString& token);
    void addTargetDevice(const QString& serialNumber);
    // Longer texts are cut to MaxTextLength code units, one less where the cut would split a
    // surrogate pair.
    void setTitle(const QString& title);
    void setAuthor(const QString& author);
    void setInputFormat(const QString& format);
    void setOutputFormat(const QString& format);
    void setCrc32(uint32_t crc32);
    void setArchive(bool archive);
    void setDeliveryMechanism(const QString& mechanism);

    bool isValid() const;
    // Null when not valid; otherwise built on the first call and owned.
    TarvelDevice::Common::WebRequest* getWebRequest();

private:
    QString m_token;
    QStringList m_targetDevices;
    QString m_title;
    QString m_author;
    QString m_inputFormat;
    QString m_outputFormat;
    uint32_t m_crc32 = 0;
    bool m_archive = false;
    QString m_deliveryMechanism;
    std::unique_ptr<TarvelDevice::Common::WebRequest> m_webRequest;
};

} // namespace PWG
