#pragma once

#include <memory>
#include <optional>

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/services/WebserviceErrorType.h"

class QFile;

namespace TarvelDevice {
namespace Common {
class WebRequest;
class WebResponseParser;
} // namespace Common
} // namespace TarvelDevice

namespace PWG {

class GetUploadUrlResponseParser;
class PaperwingResponseParser;
class UploadStream;
class WebserviceCall;
class WebserviceCaller;

// One file to deliver to the user's devices, and how far its sending has got: an upload
// address from the product service, the upload of the file there, then the delivery request.
// A send that failed or was cancelled resumes from the state it stopped in.
class Document : public QObject {
    Q_OBJECT

public:
    enum DocumentStatus {
        DocumentNew = 0,
        DocumentProcessing = 1,
        DocumentGettingUploadUrl = 2,
        DocumentUploading = 3,
        DocumentSending = 4,
        DocumentSent = 5,
    };
    Q_ENUM(DocumentStatus)

    explicit Document(QObject* parent = nullptr);
    // Aborts a call under way first: an upload reads the file until its call ends.
    ~Document() override;

    void setFilePath(const QString& path);
    void setTitle(const QString& title);
    void setAuthor(const QString& author);
    void setArchive(int archive);
    // 1 is PDF, any other value VELA.
    void setOutputFormat(int format);
    void setInputFormat(const QString& format);
    // "WIFI" or "WAN".
    void setDeliveryMechanism(const QString& mechanism);
    void setTargetDevices(const QStringList& serialNumbers);

    QString getTitle() const;
    QString getAuthor() const;
    QString getInputFormat() const;
    QString getFilePath() const;
    // Read from the file system at each call.
    qint64 getFileSize() const;
    bool isSupported() const;
    DocumentStatus getStatus() const;

    // Milliseconds the product-service calls of a send may take, and an upload whose address
    // came without a lifetime (30000 by default).
    void setCallTimeout(int milliseconds);

    // True for a print job file of the port monitor: directly in the temporary folder it
    // writes to, with a name the monitor gives its job files.
    static bool isPortMonitorJobFile(const QString& path);
    // The user-facing text of a failure.
    static QString errorText(WebserviceErrorType error);

public slots:
    void sendDocument(QPointer<PWG::WebserviceCaller> caller);
    void abortSendDocument();
    void serviceError(PWG::WebserviceErrorType error);

signals:
    void documentSent();
    void documentSendError(PWG::Document::DocumentStatus status, QString error);
    void documentSendProgress(PWG::Document::DocumentStatus status, qint64 progress, qint64 total);

private slots:
    // The answers of the three calls of a send.
    void parseGetUploadUrlResponseComplete(int msecs);
    void onUploadProgress(qint64 sent, qint64 total);
    void onUploadSuccess(int msecs);
    void parsePaperwingResponseComplete(int msecs);

private:
    // One step of a send: the state while its call runs, what a send that resumes there logs,
    // how it builds, checks and starts its request (failures reported), how it takes in its
    // answer (false: the failure reported; none: nothing to check) and the latency metric of
    // its call. The next step is the next in the table; after the last the document is sent.
    struct SendStep {
        DocumentStatus state;
        const char* resumeText;
        void (Document::*start)();
        bool (Document::*check)();
        const char* latencyMetric;
    };
    static const SendStep kSendSteps[3];
    static const SendStep* stepOf(DocumentStatus state);

    void freshSend();
    void runStep(DocumentStatus state);
    // The answer of the call of the step of that state: checked, then on to the next step.
    void stepAnswered(DocumentStatus state, int msecs);
    // The three steps' requests and answers.
    void initiatePaperwing();
    bool keepUploadAddress();
    void startUpload();
    bool keepUploadedChecksum();
    void startDelivery();
    bool checkDelivery();
    void finishSent();
    // The stored upload address has not expired and storage has not refused it.
    bool uploadAddressUsable() const;
    // The late-response check of the three response slots: false when the answer belongs to a
    // call that was given up.
    bool acceptResponse(int msecs);
    void fail(const QString& text);
    void failInternal(const char* function, const char* logText, bool reportMetric);
    // The call made current, with its error and deletion wired.
    WebserviceCall* makeCall(const TarvelDevice::Common::WebRequest& request,
                             TarvelDevice::Common::WebResponseParser* parser);
    // The request of a send step with its address override applied (the setting named
    // overrideKeyName, logged as the service serviceName); false, with the failure reported,
    // when there is no request to send.
    bool checkRequest(const char* function, TarvelDevice::Common::WebRequest* webRequest,
                      const char* overrideKeyName, const char* serviceName,
                      const char* nullRequestText);
    // Starts a service call of a send step (expired certificates tolerated), answered in
    // onResponse; reports progress of status when the call is still under way after starting.
    void callService(const TarvelDevice::Common::WebRequest& request,
                     TarvelDevice::Common::WebResponseParser* parser, const QString& metricName,
                     void (Document::*onResponse)(int), DocumentStatus status, qint64 progress);
    void releaseFile();
    // Lets the body of the last upload go (a reply may still read it: it goes later).
    void releaseUploadStream();

    QString m_filePath;
    QString m_title;
    QString m_author;
    int m_archive = 0;
    QStringList m_targetDevices;
    int m_outputFormat = 0;
    QString m_inputFormat = QStringLiteral("Unknown");
    std::unique_ptr<GetUploadUrlResponseParser> m_uploadUrlParser;
    std::unique_ptr<PaperwingResponseParser> m_paperwingParser;
    QString m_uploadUrl;
    QString m_uploadToken;
    qint64 m_expiryTime = 0;
    // When the upload address stops being valid, and whether storage has refused it.
    QDeadlineTimer m_uploadAddressLife;
    bool m_uploadAddressRefused = false;
    int m_callTimeout = 30000;
    QString m_deliveryMechanism;
    QFile* m_file = nullptr;
    // The size the upload address was asked for: what the upload sends.
    qint64 m_uploadSize = 0;
    // The body of the upload under way or last made, and the checksum of the bytes that the
    // last upload to succeed sent, which the delivery names.
    UploadStream* m_uploadStream = nullptr;
    std::optional<quint32> m_uploadedCrc;
    DocumentStatus m_status = DocumentNew;
    QPointer<WebserviceCaller> m_caller;
    QPointer<WebserviceCall> m_currentCall;
    // The highest upload progress reported for the upload under way.
    qint64 m_uploadProgress = 0;
};

} // namespace PWG
