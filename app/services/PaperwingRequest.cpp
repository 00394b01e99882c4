/*
 * Gathers the fields of a delivery and turns them into one web request with a JSON body. The
 * setters store values without reporting errors; isValid judges them together when getWebRequest
 * is called. The built request is cached, so the setters must all be called before the first
 * successful getWebRequest.
 */
#include "app/services/PaperwingRequest.h"

#include <QDebug>
#include <json/json.h>

#include "app/services/ProductServiceRequest.h"

namespace PWG {

namespace {

// The text must have at least MaxTextLength units, since the last unit kept is read by index; the
// setters call this only for longer ones. With 199 letters and then an emoji (201 units), unit 199
// is a high surrogate, so 199 units are kept.
QString cutText(const QString& text) {
    int length = PaperwingRequest::MaxTextLength;
    // Never leave half of a surrogate pair at the end.
    if (text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}

// Ignores case, so "PDF" matches "pdf"; the request still carries the format as it was set.
bool isInputFormat(const QString& format) {
    static const char* const kFormats[] = {"txt", "doc",  "docx", "rtf", "pdf",  "png", "jpg",
                                           "bmp", "jpeg", "gif",  "zbk", "vela", "prc", "gzipps"};
    const QString lower = format.toLower();
    for (const char* known : kFormats) {
        if (lower == QLatin1String(known)) {
            return true;
        }
    }
    return false;
}

} // namespace

PaperwingRequest::PaperwingRequest() = default;

PaperwingRequest::~PaperwingRequest() = default;

void PaperwingRequest::setToken(const QString& token) {
    m_token = token;
}

void PaperwingRequest::addTargetDevice(const QString& serialNumber) {
    m_targetDevices.append(serialNumber);
}

void PaperwingRequest::setTitle(const QString& title) {
    if (title.size() > MaxTextLength) {
        qDebug().noquote() << "PWG::PaperwingRequest::setTitle"
                           << "Truncating title length to " << MaxTextLength;
        m_title = cutText(title);
    } else {
        m_title = title;
    }
}

void PaperwingRequest::setAuthor(const QString& author) {
    if (author.size() > MaxTextLength) {
        qDebug().noquote() << "PWG::PaperwingRequest::setAuthor"
                           << "Truncating author to " << MaxTextLength;
        m_author = cutText(author);
    } else {
        m_author = author;
    }
}

void PaperwingRequest::setInputFormat(const QString& format) {
    m_inputFormat = format;
}

void PaperwingRequest::setOutputFormat(const QString& format) {
    m_outputFormat = format;
}

void PaperwingRequest::setCrc32(uint32_t crc32) {
    m_crc32 = crc32;
}

void PaperwingRequest::setArchive(bool archive) {
    m_archive = archive;
}

void PaperwingRequest::setDeliveryMechanism(const QString& mechanism) {
    m_deliveryMechanism = mechanism;
}

// The token is checked here because setToken does not shorten it, whereas the title and author
// setters already cut theirs. An empty title or author passes. The output format and delivery
// mechanism must match in case, and a request without devices is valid only when archiving.
bool PaperwingRequest::isValid() const {
    return !m_token.isEmpty() && m_token.size() <= MaxTextLength &&
           m_title.size() <= MaxTextLength && m_author.size() <= MaxTextLength &&
           isInputFormat(m_inputFormat) &&
           (m_outputFormat == QLatin1String("PDF") || m_outputFormat == QLatin1String("VELA")) &&
           (m_deliveryMechanism == QLatin1String("WIFI") ||
            m_deliveryMechanism == QLatin1String("WAN")) &&
           (!m_targetDevices.isEmpty() || m_archive);
}

TarvelDevice::Common::WebRequest* PaperwingRequest::getWebRequest() {
    // Later setter calls do not change a request already built.
    if (m_webRequest) {
        return m_webRequest.get();
    }
    if (!isValid()) {
        qCritical().noquote() << "PWG::PaperwingRequest::getWebRequest"
                              << "Cannot construct a WebRequest because parameters are incorrect.";
        // Nothing is cached on failure, so the caller can correct the fields and call again.
        return nullptr;
    }
    Json::Value metadata(Json::objectValue);
    metadata["author"] = m_author.toStdString();
    // The unsigned type keeps large checksums positive: 0xFFFFFFFF is written as 4294967295, not
    // -1.
    metadata["crc32"] = static_cast<Json::UInt>(m_crc32);
    metadata["inputFormat"] = m_inputFormat.toStdString();
    metadata["title"] = m_title.toStdString();

    Json::Value body(Json::objectValue);
    body["DocumentMetadata"] = metadata;
    body["archive"] = m_archive;
    body["deliveryMechanism"] = m_deliveryMechanism.toStdString();
    body["outputFormat"] = m_outputFormat.toStdString();
    body["pwgToken"] = m_token.toStdString();
    // Without devices the member is left out altogether, not sent as an empty array; isValid has
    // then made sure that archive is true.
    if (!m_targetDevices.isEmpty()) {
        Json::Value devices(Json::arrayValue);
        for (const QString& serial : m_targetDevices) {
            devices.append(serial.toStdString());
        }
        body["targetDevices"] = devices;
    }
    m_webRequest = ProductService::makeRequest("/Paperwing", body);
    return m_webRequest.get();
}

} // namespace PWG
