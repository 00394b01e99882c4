/*
 * Sends one document in three web requests: ask for an upload address, upload the file there, then
 * ask for delivery of the uploaded bytes. sendDocument picks the step from m_status, and
 * stepAnswered takes a good answer on to the next row of kSendSteps until finishSent. A failure or
 * a cancel leaves m_status where it was, so the next sendDocument resumes at that step with the
 * address, token and checksum kept from the earlier ones. m_currentCall marks the call under way,
 * and signals from another call are discarded. The open file and its upload stream belong to the
 * document and must outlast the upload that reads them.
 */
#include "app/services/Document.h"

#include <iterator>
#include <limits>
#include <optional>

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "app/services/AppGlobals.h"
#include "app/services/GetUploadUrlRequest.h"
#include "app/services/GetUploadUrlResponseParser.h"
#include "app/services/MetricEvent.h"
#include "app/services/PaperwingRequest.h"
#include "app/services/PaperwingResponseParser.h"
#include "app/services/UploadStream.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"
#include "platform/base/PrintJobFile.h"
#include "platform/base/TempFiles.h"

namespace PWG {

using TarvelDevice::Common::WebRequest;

namespace {

const char kCancelledResponse[] =
    " Response received for a possibly cancelled web request, discarding it";
const char kAlreadySent[] = "Document was already sent!";
const char kResumeProcessing[] = "Last state was processing, resuming..";
const char kResumeUploadUrl[] = "Last state was GetUploadURL API, resuming..";
const char kResumeUpload[] = "Last state was Zorb Upload, resuming..";
const char kResumeDelivery[] = "Last state was Paperwing API, resuming..";
const char kInvalidTransition[] = "Invalid state transition : ";
// The delivery's answer has a text of its own.
const char kInvalidDeliveryTransition[] = "Invalid state transition: ";
// Logged by runStep when the address step is entered while already the current state, so such a
// resume logs this text after the one sendDocument wrote.
const char kResumeGetUploadUrl[] = "Last state was Get upload url, resuming..";

// The folder that Windows names for temporary files, or an empty text when it cannot be had;
// isPortMonitorJobFile then answers false.
QString temporaryFolder() {
    char16_t buffer[4096];
    const DWORD length = GetTempPathW(sizeof buffer / sizeof buffer[0], buffer);
    // GetTempPathW returns 0 on failure, and the size it would have needed when the buffer is too
    // small. Only a length below 4096 means that the buffer holds a complete path.
    if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) {
        return QString();
    }
    return QString::fromUtf16(buffer, static_cast<qsizetype>(length));
}

} // namespace

Document::Document(QObject* parent) : QObject(parent) {}

// The call is disconnected first, so that nothing abort() emits reaches a document being
// destroyed. It is then deleted at once, before releaseFile takes away the stream and the file it
// was reading.
Document::~Document() {
    if (m_currentCall) {
        m_currentCall->disconnect(this);
        m_currentCall->abort();
        delete m_currentCall.data();
    }
    releaseFile();
}

void Document::releaseFile() {
    // The stream reads from m_file, so it has to be closed before the file is closed and deleted.
    releaseUploadStream();
    if (m_file == nullptr) {
        return;
    }
    m_file->close();
    delete m_file;
    m_file = nullptr;
}

void Document::releaseUploadStream() {
    if (m_uploadStream == nullptr) {
        return;
    }
    // An aborted upload's reply goes away later than its call: the closed stream outlives it,
    // so a last read of the reply fails instead of touching freed memory.
    m_uploadStream->close();
    m_uploadStream->deleteLater();
    m_uploadStream = nullptr;
}

void Document::setFilePath(const QString& path) {
    m_filePath = path;
}

// Keeps the sanitized form, so getTitle and the delivery request may carry a different text from
// the one passed in. setAuthor does the same.
void Document::setTitle(const QString& title) {
    m_title = Utils::sanitizeFileName(title);
    qDebug().noquote() << "PWG::Document::setTitle"
                       << "Title = " + QLatin1Char('"') + m_title + QLatin1Char('"');
}

void Document::setAuthor(const QString& author) {
    m_author = Utils::sanitizeFileName(author);
    qDebug().noquote() << "PWG::Document::setAuthor"
                       << "Author = " + QLatin1Char('"') + m_author + QLatin1Char('"');
}

void Document::setArchive(int archive) {
    m_archive = archive;
}

void Document::setOutputFormat(int format) {
    m_outputFormat = format;
}

void Document::setInputFormat(const QString& format) {
    m_inputFormat = format;
}

void Document::setDeliveryMechanism(const QString& mechanism) {
    m_deliveryMechanism = mechanism;
}

void Document::setTargetDevices(const QStringList& serialNumbers) {
    m_targetDevices = serialNumbers;
}

QString Document::getTitle() const {
    return m_title;
}

QString Document::getAuthor() const {
    return m_author;
}

QString Document::getInputFormat() const {
    return m_inputFormat;
}

QString Document::getFilePath() const {
    return m_filePath;
}

// Looks the path up on disk at each call, whatever m_file holds open; a path that does not exist
// gives 0.
qint64 Document::getFileSize() const {
    return QFileInfo(m_filePath).size();
}

// Judged by the format text given to setInputFormat alone; the file itself is not opened.
bool Document::isSupported() const {
    return Utils::isSupportedFormat(m_inputFormat);
}

Document::DocumentStatus Document::getStatus() const {
    return m_status;
}

// Takes effect for calls made afterwards. An upload uses it only when the service gave its address
// no lifetime.
void Document::setCallTimeout(int milliseconds) {
    m_callTimeout = milliseconds;
}

QString Document::errorText(WebserviceErrorType error) {
    switch (error) {
    case NetworkError:
        return tr("Network error occurred.");
    case AuthenticationError:
        return tr("An authentication failure occurred.");
    case TimeoutError:
        return tr("Time out while waiting for the service response.");
    case ClientError:
        return tr("An internal error occurred.");
    case ServiceError:
        return tr("Service returned error.");
    }
    // Reached only by a value that none of the cases names.
    return tr("Unknown error");
}

// True only for a file directly inside the temporary folder whose name has the form of a print job
// file. finishSent relies on this before it deletes anything, so loosening it widens what may be
// deleted.
bool Document::isPortMonitorJobFile(const QString& path) {
    const QString folder = temporaryFolder();
    if (folder.isEmpty() || path.isEmpty()) {
        return false;
    }
    // A relative path is resolved against the current directory, and cleaning folds ".." parts, so
    // a path that merely starts with the temporary folder but leads out of it does not match.
    const QFileInfo info(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    if (!pwg::platform::isPrintJobFileName(info.fileName().toStdString())) {
        return false;
    }
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(folder);
}

// The steps of a send, in order. A send that stopped in one of them resumes there.
const Document::SendStep Document::kSendSteps[] = {
    {DocumentGettingUploadUrl, kResumeUploadUrl, &Document::initiatePaperwing,
     &Document::keepUploadAddress, "PWGGetUploadUrl"},
    {DocumentUploading, kResumeUpload, &Document::startUpload, &Document::keepUploadedChecksum,
     "ZORBUPLOAD"},
    {DocumentSending, kResumeDelivery, &Document::startDelivery, &Document::checkDelivery,
     "PWGPaperwing"},
};

// Returns a pointer into kSendSteps itself, which lets stepAnswered reach the following step by
// adding one. Null means that the state is no resumable step, as with DocumentProcessing and
// DocumentSent.
const Document::SendStep* Document::stepOf(DocumentStatus state) {
    for (const SendStep& step : kSendSteps) {
        if (step.state == state) {
            return &step;
        }
    }
    return nullptr;
}

// Starts a send or resumes a stopped one; the result arrives later through documentSent or
// documentSendError. Calling it during a send or after a successful one only logs a warning.
void Document::sendDocument(QPointer<WebserviceCaller> caller) {
    static const char kFunction[] = "PWG::Document::sendDocument";
    if (m_currentCall) {
        // The step under way reports its end; a second request of it would race the first.
        qWarning().noquote() << kFunction << "A send is already under way at state - "
                             << int(m_status);
        return;
    }
    if (m_status == DocumentSent) {
        qWarning().noquote() << kFunction << kAlreadySent;
        return;
    }
    const SendStep* step = stepOf(m_status);
    // No step was reached yet, or the last attempt failed before the first one, for example
    // because the file could not be opened. Everything starts over with the caller passed in.
    if (step == nullptr) {
        if (m_status == DocumentProcessing) {
            qDebug().noquote() << kFunction << kResumeProcessing;
        }
        m_status = DocumentProcessing;
        m_caller = caller;
        freshSend();
        return;
    }
    // A resumed send keeps the caller it began with; the new one is taken only when that is gone.
    if (!m_caller) {
        m_caller = caller;
    }
    qDebug().noquote() << kFunction << step->resumeText;
    // Only the upload depends on the address still being valid. A send stopped at delivery needs
    // just the token and checksum, so it goes on without uploading again.
    if (m_status == DocumentUploading && !uploadAddressUsable()) {
        // Storage would refuse it: one new address for this send, then on from there.
        qDebug().noquote() << kFunction
                           << "The upload address has expired or was refused; asking for a new "
                              "one";
        runStep(DocumentGettingUploadUrl);
        return;
    }
    runStep(m_status);
}

// Opens the file and enters the first step. The file stays open after a failed step, because a
// resumed send reads it again without passing through here.
void Document::freshSend() {
    static const char kFunction[] = "PWG::Document::sendDocument";
    if (!m_caller) {
        qCritical().noquote() << kFunction << "Null webservice manager";
        fail(errorText(ClientError));
        return;
    }
    emit documentSendProgress(DocumentProcessing, 0, 100);
    // An earlier attempt may have left a file or stream behind, and the pointer is about to be
    // overwritten.
    releaseFile();
    m_file = new QFile(m_filePath);
    if (m_file->exists() && m_file->open(QIODevice::ReadOnly)) {
        runStep(DocumentGettingUploadUrl);
        return;
    }
    qCritical().noquote() << kFunction
                          << "Cannot open " + QLatin1Char('"') + m_filePath + QLatin1Char('"') +
                                 " for reading!";
    fail(errorText(ClientError));
}

void Document::runStep(DocumentStatus state) {
    const SendStep* step = stepOf(state);
    if (state == DocumentGettingUploadUrl && m_status == DocumentGettingUploadUrl) {
        qDebug().noquote() << "PWG::Document::initiatePaperwing" << kResumeGetUploadUrl;
    }
    // Set before the checks below, so a failure there is reported under this step and the next
    // sendDocument resumes at it.
    m_status = state;
    if (!m_caller) {
        failInternal("PWG::Document::runStep", "Null webservice manager", false);
        return;
    }
    if (m_file == nullptr || !m_file->isOpen()) {
        failInternal("PWG::Document::runStep", "The document is not open", false);
        return;
    }
    (this->*step->start)();
}

// Common end of all three steps: accept the answer, check the state, let the step's own check keep
// or judge the result, then start the next step. The latency is reported only for an answer that
// passed.
void Document::stepAnswered(DocumentStatus state, int msecs) {
    // Checked before the state: a late answer must not move anything on.
    if (!acceptResponse(msecs)) {
        return;
    }
    if (m_status != state) {
        qWarning().noquote() << "PWG::Document"
                             << (state == DocumentSending ? kInvalidDeliveryTransition
                                                          : kInvalidTransition)
                             << int(m_status);
        return;
    }
    const SendStep* step = stepOf(state);
    // The check has already reported its failure. Returning without touching m_status is what
    // makes a retry repeat this step.
    if (step->check != nullptr && !(this->*step->check)()) {
        return;
    }
    Utils::reportLatency(QLatin1String(step->latencyMetric), msecs);
    // The row order of kSendSteps is the order of the send: the address row leads to the upload
    // row, that to the delivery row, and one past the delivery row is the end, where the document
    // counts as sent.
    const SendStep* next = step + 1;
    if (next == std::end(kSendSteps)) {
        finishSent();
        return;
    }
    runStep(next->state);
}

// Reports the error together with the state it happened in and leaves that state alone, since
// sendDocument resumes from it.
void Document::fail(const QString& text) {
    emit documentSendError(m_status, text);
}

void Document::failInternal(const char* function, const char* logText, bool reportMetric) {
    qCritical().noquote() << function << logText;
    fail(errorText(ClientError));
    if (reportMetric) {
        MetricEvent::report(QStringLiteral("Application"), QStringLiteral("InternalError"), 4,
                            QStringLiteral("TDFError"), QStringLiteral("1"));
    }
}

// Makes the new call the current one and wires its failure signal. Callers connect
// responseComplete themselves and must do so before starting the call, which may end at once.
WebserviceCall* Document::makeCall(const WebRequest& request,
                                   TarvelDevice::Common::WebResponseParser* parser) {
    WebserviceCall* call = m_caller->createCall(request, parser);
    connect(call, &WebserviceCall::serviceError, this, &Document::serviceError);
    m_currentCall = call;
    return call;
}

// Applies the address override from the settings, if there is one, and reports a request that
// could not be built. On false the failure has already been signalled, so the caller just returns.
bool Document::checkRequest(const char* function, WebRequest* webRequest,
                            const char* overrideKeyName, const char* serviceName,
                            const char* nullRequestText) {
    const QString overrideKey = QLatin1String(overrideKeyName);
    UserSettings* settings = UserSettings::instance();
    if (settings != nullptr && settings->contains(overrideKey)) {
        WebserviceCaller::applyUrlOverride(
            function, overrideKey,
            QStringLiteral("Overriding %1 service url with ").arg(QLatin1String(serviceName)),
            webRequest);
        if (webRequest == nullptr) {
            qCritical().noquote() << function
                                  << QStringLiteral("TDF return NULL Webrequest object for %1 "
                                                    "webservice call")
                                         .arg(QLatin1String(serviceName));
        }
    }
    if (webRequest == nullptr) {
        failInternal(function, nullRequestText, true);
        return false;
    }
    return true;
}

void Document::callService(const WebRequest& request,
                           TarvelDevice::Common::WebResponseParser* parser,
                           const QString& metricName, void (Document::*onResponse)(int),
                           DocumentStatus status, qint64 progress) {
    WebserviceCall* call = makeCall(request, parser);
    call->setIgnoreExpiredCertificate(true);
    call->setMetricName(metricName);
    call->setTimeout(m_callTimeout);
    connect(call, &WebserviceCall::responseComplete, this, onResponse);
    // The deletion is deferred to the event loop, so the call is still valid while onResponse runs
    // and starts the next step.
    connect(call, &WebserviceCall::responseComplete, call, &QObject::deleteLater);
    call->call();
    // The call may have ended at once (a request that cannot be sent).
    if (m_currentCall == call) {
        emit documentSendProgress(status, progress, 100);
    }
}

// Decides whether an answer belongs to the call under way, and clears m_currentCall if so, which
// lets the next step or a new send begin. The call object is left to its own deleteLater
// connection.
bool Document::acceptResponse(int msecs) {
    WebserviceCall* from = qobject_cast<WebserviceCall*>(sender());
    if (from != nullptr) {
        if (from != m_currentCall) {
            qWarning().noquote() << "PWG::Document" << kCancelledResponse;
            return false;
        }
        m_currentCall = nullptr;
        return true;
    }
    // Without a WebserviceCall as sender, as in a direct invocation, the answer is matched to
    // whichever call is current. With none current, an elapsed time decides: 250 is discarded as a
    // late answer, 0 is accepted.
    if (m_currentCall) {
        m_currentCall = nullptr;
        return true;
    }
    if (msecs > 0) {
        qWarning().noquote() << "PWG::Document" << kCancelledResponse;
        return false;
    }
    return true;
}

bool Document::uploadAddressUsable() const {
    return !m_uploadUrl.isEmpty() && !m_uploadAddressRefused && !m_uploadAddressLife.hasExpired();
}

void Document::initiatePaperwing() {
    static const char kFunction[] = "PWG::Document::initiatePaperwing";
    GetUploadUrlRequest request;
    // Recorded with the address request, because the upload stream is later built with the same
    // size. A resumed upload that keeps its address keeps this size too.
    m_uploadSize = m_file->size();
    request.setFileSize(m_uploadSize);
    WebRequest* webRequest = request.getWebRequest();
    if (!checkRequest(kFunction, webRequest, SettingsKeys::PwgGetUploadUrlOverrideUrl,
                      "GetUploadUrl", "Null webrequest object for GetUploadURL")) {
        return;
    }
    // Held in a member because the call fills it after this method has returned, and
    // keepUploadAddress reads the response from it.
    m_uploadUrlParser = std::make_unique<GetUploadUrlResponseParser>();
    callService(*webRequest, m_uploadUrlParser.get(), QStringLiteral("PWGGetUploadUrlError"),
                &Document::parseGetUploadUrlResponseComplete, DocumentGettingUploadUrl, 10);
}

void Document::parseGetUploadUrlResponseComplete(int msecs) {
    stepAnswered(DocumentGettingUploadUrl, msecs);
}

// Stores what the later steps need: the address and its lifetime for the upload, the token for the
// delivery. On a failure the previous values stay as they were.
bool Document::keepUploadAddress() {
    static const char kFunction[] = "PWG::Document::parseGetUploadUrlResponseComplete";
    const GetUploadUrlResponse* response =
        m_uploadUrlParser ? m_uploadUrlParser->getResponse() : nullptr;
    if (response == nullptr) {
        qCritical().noquote() << kFunction << "Response is NULL!!";
        fail(errorText(ServiceError));
        return false;
    }
    if (response->getStatusCode() != 0) {
        // No address to upload to: asking again is the only way on.
        qCritical().noquote() << kFunction << "Service returned error code"
                              << response->getStatusCode();
        fail(errorText(ServiceError));
        return false;
    }
    m_uploadUrl = response->getUploadUrl();
    m_uploadToken = response->getToken();
    m_expiryTime = response->getExpiryTime();
    // The address lives as long as the service says, counted from its answer; without a
    // lifetime only a refusal ends it.
    m_uploadAddressLife =
        m_expiryTime > 0 ? QDeadlineTimer(m_expiryTime) : QDeadlineTimer(QDeadlineTimer::Forever);
    // The refusal concerned the previous address; left set, it would make each resumed upload ask
    // for yet another one.
    m_uploadAddressRefused = false;
    qDebug().noquote() << kFunction << "Upload URL "
                       << WebserviceCall::addressForLog(
                              QUrl::fromEncoded(m_uploadUrl.toUtf8(), QUrl::TolerantMode));
    qDebug().noquote() << kFunction << "Expiry time " << m_expiryTime;
    return true;
}

void Document::startUpload() {
    static const char kFunction[] = "PWG::Document::parseGetUploadUrlResponseComplete";
    // An earlier attempt may have left the read position in the middle of the file.
    if (!m_file->seek(0)) {
        failInternal(kFunction, "The document cannot be read from its start", false);
        return;
    }
    // Every upload sums its own bytes: a file changed since the last one is named as it is now.
    releaseUploadStream();
    // Cleared before any byte is sent, so that a failed upload cannot leave an older checksum for
    // the delivery to use.
    m_uploadedCrc.reset();
    m_uploadStream = new UploadStream(m_file, m_uploadSize);
    qDebug().noquote() << kFunction << "Uploading " << m_uploadStream->size() << "bytes";

    // The upload names its own address and body: the request is an empty placeholder.
    WebserviceCall* call = makeCall(WebRequest(), nullptr);
    call->setMetricName(QStringLiteral("ZorbUploadError"));
    connect(call, &WebserviceCall::uploadProgress, this, &Document::onUploadProgress);
    connect(call, &WebserviceCall::responseComplete, this, &Document::onUploadSuccess);
    connect(call, &WebserviceCall::responseComplete, call, &QObject::deleteLater);

    // The upload may take as long as its address lives. The limit is cut to what an int holds: a
    // lifetime of 3000000000 milliseconds becomes 2147483647 instead of overflowing.
    const qint64 timeout = m_expiryTime > 0 ? m_expiryTime : m_callTimeout;
    qDebug().noquote() << kFunction << "Setting upload timeout = " << timeout << " milliseconds";
    call->setTimeout(static_cast<int>(qMin<qint64>(timeout, std::numeric_limits<int>::max())));
    // Reset before the upload starts, since onUploadProgress never reports less than this value
    // and the last attempt may have reached 100.
    m_uploadProgress = 0;
    call->doUpload(m_uploadUrl, QPointer<QIODevice>(m_uploadStream));
    if (m_currentCall == call) {
        emit documentSendProgress(DocumentUploading, 20, 100);
    }
}

// Maps the upload onto the range from 20 to 100 of the whole send. With 50 of 200 bytes sent the
// share is 80 * 50 / 200 = 20, so 40 is reported; a count beyond the total is held at 100.
void Document::onUploadProgress(qint64 sent, qint64 total) {
    // A report of a call that has ended (Qt may send a closing one) is not progress.
    if (sender() != nullptr && sender() != m_currentCall) {
        return;
    }
    qint64 progress = 20;
    if (total > 0) {
        const double share =
            80.0 * static_cast<double>(qBound<qint64>(0, sent, total)) / static_cast<double>(total);
        progress = 20 + static_cast<qint64>(share);
    }
    // A report without a total (Qt's closing one) does not move the bar back.
    progress = qMax(progress, m_uploadProgress);
    m_uploadProgress = progress;
    emit documentSendProgress(m_status, progress, 100);
}

void Document::onUploadSuccess(int msecs) {
    stepAnswered(DocumentUploading, msecs);
}

// Takes the checksum from the stream that fed the upload. Without one the step fails while still
// in DocumentUploading, so the next send uploads the file again from its start.
bool Document::keepUploadedChecksum() {
    // Kept with the address it was uploaded to, for every delivery of those bytes.
    m_uploadedCrc = m_uploadStream ? m_uploadStream->checksum() : std::nullopt;
    if (!m_uploadedCrc) {
        failInternal("PWG::Document::onUploadSuccess",
                     "The upload did not read the document once from its start to its end", false);
        return false;
    }
    return true;
}

// Asks for delivery using only values kept from the earlier steps, which is why a failed delivery
// can be repeated without another upload.
void Document::startDelivery() {
    static const char kFunction[] = "PWG::Document::onUploadSuccess";
    // The checksum of the bytes that were uploaded, not of what the file holds now.
    const std::optional<quint32> crc32 = m_uploadedCrc;
    if (!crc32) {
        failInternal(kFunction, "The checksum of the uploaded document is not known", false);
        return;
    }

    PaperwingRequest request;
    request.setToken(m_uploadToken);
    for (const QString& device : m_targetDevices) {
        request.addTargetDevice(device);
    }
    request.setTitle(m_title);
    request.setAuthor(m_author);
    request.setInputFormat(m_inputFormat);
    request.setArchive(m_archive != 0);
    request.setDeliveryMechanism(m_deliveryMechanism);
    request.setCrc32(*crc32);
    // Only the value 1 selects PDF; every other number gives VELA.
    request.setOutputFormat(m_outputFormat == 1 ? QStringLiteral("PDF") : QStringLiteral("VELA"));
    WebRequest* webRequest = request.getWebRequest();
    if (!checkRequest(kFunction, webRequest, SettingsKeys::PwgPaperwingOverrideUrl, "Paperwing",
                      "Null webrequest object for Paperwing")) {
        return;
    }

    m_paperwingParser = std::make_unique<PaperwingResponseParser>();
    callService(*webRequest, m_paperwingParser.get(), QStringLiteral("PWGPaperwingError"),
                &Document::parsePaperwingResponseComplete, DocumentSending, 100);
}

void Document::parsePaperwingResponseComplete(int msecs) {
    stepAnswered(DocumentSending, msecs);
}

bool Document::checkDelivery() {
    static const char kFunction[] = "PWG::Document::parsePaperwingResponseComplete";
    const PaperwingResponse* response =
        m_paperwingParser ? m_paperwingParser->getResponse() : nullptr;
    if (response == nullptr) {
        qCritical().noquote() << kFunction << "Response is NULL!!";
        fail(errorText(ServiceError));
        return false;
    }
    qDebug().noquote() << kFunction << "Paperwing return status = "
                       << (response->getSuccess() ? "true" : "false");
    if (!response->getSuccess()) {
        // Not delivered: the document stays in its delivery state, so a retry asks again.
        qCritical().noquote() << kFunction << "Service returned error code"
                              << response->getStatusCode();
        fail(errorText(ServiceError));
        return false;
    }
    return true;
}

void Document::finishSent() {
    static const char kFunction[] = "PWG::Document::parsePaperwingResponseComplete";
    // Set before documentSent is emitted, so a slot that calls sendDocument again is turned away
    // instead of starting a second send.
    m_status = DocumentSent;
    // Read now because a print job file may be deleted below, after which its size would be
    // reported as 0. Members are still used after the signal, so a slot must not delete the
    // document directly; deleteLater is fine.
    const qint64 size = getFileSize();
    emit documentSent();

    if (AppGlobals::getLauncher() == LauncherPrinter &&
        m_filePath.toLower().endsWith(QLatin1String(".psz"))) {
        if (isPortMonitorJobFile(m_filePath)) {
            // Windows does not delete a file that is still held open here, so the handle goes
            // first.
            releaseFile();
            if (!QFile::remove(m_filePath)) {
                qWarning().noquote() << kFunction << "Could not delete the print job file";
            }
        } else {
            qWarning().noquote() << kFunction
                                 << "Not deleting a file that the port monitor did not make";
        }
    }
    MetricEvent::report(QStringLiteral("Application"), QStringLiteral("DocumentSendSuccess"), 1,
                        QStringLiteral("DocumentSize"), QString::number(size));
}

// Ends the current step with an error. The call is deleted here because its own deleteLater
// connection covers only responseComplete.
void Document::serviceError(WebserviceErrorType error) {
    WebserviceCall* from = qobject_cast<WebserviceCall*>(sender());
    if (from != nullptr && from != m_currentCall) {
        // A call that was given up: it is only deleted.
        from->deleteLater();
        return;
    }
    if (m_currentCall) {
        // Storage refuses an address that is no longer valid: the next send asks for another.
        if (m_status == DocumentUploading && m_currentCall->getHttpStatus() == 403) {
            m_uploadAddressRefused = true;
        }
        m_currentCall->deleteLater();
        // Cleared before the error is signalled, so a slot may call sendDocument straight away
        // without being told that a send is under way.
        m_currentCall = nullptr;
    }
    fail(errorText(error));
}

// Stops the call without emitting documentSendError. m_status is kept, so a later sendDocument
// resumes at the cancelled step.
void Document::abortSendDocument() {
    static const char kFunction[] = "PWG::Document::abortSendDocument";
    qWarning().noquote() << kFunction << " User cancelled operation at state - " << int(m_status);
    if (m_currentCall) {
        WebserviceCall* call = m_currentCall;
        // Cleared before abort(), so whatever the call emits while ending is seen as coming from a
        // call given up: serviceError only deletes it and acceptResponse discards its answer.
        m_currentCall = nullptr;
        call->abort();
        call->deleteLater();
    } else {
        qWarning().noquote() << kFunction << " Abort called on inactive web request";
    }
}

} // namespace PWG
