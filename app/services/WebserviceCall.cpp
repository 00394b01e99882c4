/*
 * Carries one web request from its start to its outcome. call() signs the request first if it asks
 * for that, doUpload() sends a device's content unsigned, and both end in makeNetworkCall(), which
 * hands the request to the network backend. The exchange then reports back through the exchange...
 * methods, which feed the body to a parser or pass it on as raw data. The outcome is one signal,
 * responseComplete or serviceError, guarded by m_ended; a cancellation asked for through abort()
 * is dropped silently. Options must be set before the start, and an object serves one call only.
 */
#include "app/services/WebserviceCall.h"

#include <cstring>

#include <QDebug>
#include <QFutureWatcher>
#include <QTimer>

#include "app/services/ClientInfo.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/MetricEvent.h"
#include "app/services/NetworkManager.h"
#include "app/services/Utils.h"
#include "devicesdk/authentication/AuthenticatedResponseHandler.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "devicesdk/common/WebResponseParser.h"

namespace PWG {

using TarvelDevice::Authentication::AuthenticatedResponseHandler;
using TarvelDevice::Authentication::CredentialStatus;
using TarvelDevice::Common::WebRequest;

namespace {

// The request holds its address already encoded, so it is parsed as encoded text; existing percent
// escapes are not escaped again.
QUrl urlOf(const WebRequest& request) {
    return QUrl::fromEncoded(QByteArray(request.getUrl()), QUrl::TolerantMode);
}

// The request target Qt puts on the request line for this address: what the signature must
// cover byte for byte.
QByteArray wireTarget(const QUrl& url) {
    QUrl copy = url;
    QUrl::FormattingOptions format(QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                                   QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (copy.path().isEmpty()) {
        copy.setPath(QStringLiteral("/"));
    } else {
        format |= QUrl::NormalizePathSegments;
    }
    return copy.toEncoded(format);
}

// Without a status toInt() gives 0, which is outside the range as well; any code from 300 to 399
// counts, 304 included.
bool isRedirection(const QVariant& status) {
    const int code = status.toInt();
    return status.isValid() && code >= 300 && code <= 399;
}

} // namespace

// The request is copied, so the caller's own may go away. The parser is kept twice: call() may
// point m_parser at an authentication handler, while m_creatorParser keeps telling whether the
// caller gave a parser at all.
WebserviceCall::WebserviceCall(const WebRequest& request,
                               TarvelDevice::Common::WebResponseParser* parser,
                               NetworkManager* networkManager, DeviceCredentials* credentials,
                               const WebserviceTlsSettings& tlsSettings)
    : m_request(std::make_unique<WebRequest>(request)), m_deviceCredentials(credentials),
      m_networkManager(networkManager), m_creatorParser(parser), m_parser(parser),
      m_startTime(QDateTime::currentDateTime()), m_tlsSettings(tlsSettings) {}

WebserviceCall::~WebserviceCall() {
    // First, so that the exchange reports nothing more: it stops its reports, aborts a reply
    // still running and lets it go later, since the call may be deleted from inside one of the
    // reply's reports.
    m_exchange.reset();
}

bool WebserviceCall::hasReply() const {
    return m_exchange && m_exchange->hasReply();
}

// Read when the request is sent. The time runs from the sending, without the signing before it; a
// negative value means no timer.
void WebserviceCall::setTimeout(int milliseconds) {
    m_timeout = milliseconds;
}

// Allows the check in shouldIgnoreSslErrors() but does not decide it: the other conditions there
// must hold too.
void WebserviceCall::setIgnoreExpiredCertificate(bool ignore) {
    m_ignoreExpiredCertificate = ignore;
}

// With an empty name recordMetric() records nothing.
void WebserviceCall::setMetricName(const QString& name) {
    m_metricName = name;
}

// When redirections are not followed and the caller gave no parser, a 3xx answer ends in
// NetworkError; see exchangeFinished().
void WebserviceCall::setFollowRedirects(bool follow) {
    m_followRedirects = follow;
}

// 0 stands both for "no reply yet" and for a reply that carries no HTTP status.
int WebserviceCall::getHttpStatus() const {
    return hasReply() ? m_exchange->httpStatus().toInt() : 0;
}

const WebRequest& WebserviceCall::getRequest() const {
    return *m_request;
}

QString WebserviceCall::addressForLog(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

QString WebserviceCall::logAddress() const {
    QUrl url;
    // The exchange knows the address actually in use. Before there is one, an upload has its own
    // address, which is not the one in m_request.
    if (hasReply()) {
        url = m_exchange->url();
    } else if (m_sendMode == SendPut) {
        url = m_uploadUrl;
    } else {
        url = urlOf(*m_request);
    }
    return QLatin1Char('"') + addressForLog(url) + QLatin1Char('"');
}

QString WebserviceCall::replyErrorForLog() const {
    if (!hasReply()) {
        return QString();
    }
    QString text = m_exchange->errorString();
    const QUrl url = m_exchange->url();
    const QString shown = addressForLog(url);
    // The error text may quote the address in any of several encodings, so each form is replaced
    // by the shortened one.
    for (const QString& form :
         {url.toString(), url.toDisplayString(), QString::fromUtf8(url.toEncoded()),
          url.toString(QUrl::FullyDecoded)}) {
        // Replacing an empty text would insert the address between all characters.
        if (!form.isEmpty()) {
            text.replace(form, shown);
        }
    }
    // Whatever form Qt used, the query never reaches the log.
    const QString query = url.query(QUrl::FullyDecoded);
    // The query may still stand in the text apart from the full address; then the whole text is
    // dropped. The test for empty is needed because every string contains the empty one.
    if (!query.isEmpty() && (text.contains(query) || text.contains(url.query()))) {
        return QStringLiteral("(error text left out: it names the address with its query)");
    }
    return text;
}

void WebserviceCall::recordMetric(const QString& key, const QString& value) const {
    if (!m_metricName.isEmpty()) {
        MetricEvent::report(QStringLiteral("Webservice"), m_metricName, 3, key, value);
    }
}

// The single way to a serviceError. Only the first outcome counts; later ones return at once.
// Since a receiver of the signal may delete the call, callers must return right after this without
// touching a member.
void WebserviceCall::fail(WebserviceErrorType error, const QString& metricValue) {
    if (m_ended) {
        return;
    }
    m_ended = true;
    if (m_timer) {
        m_timer->stop();
    }
    // Recorded before the signal: a receiver may delete the call.
    recordMetric(webserviceErrorKey(error), metricValue);
    emit serviceError(error);
}

void WebserviceCall::call() {
    static const char kFunction[] = "PWG::WebserviceCall::call";
    qDebug() << kFunction;
    // Covers all three stages: a reply exists, the signing is still running, or the call has
    // already ended. A second start is only logged and does not disturb the first.
    if (hasReply() || m_signingRunning || m_ended) {
        qWarning().noquote() << kFunction << "Call already started for" << logAddress();
        return;
    }
    switch (m_request->getVerb()) {
    case TarvelDevice::Common::GET:
        m_sendMode = SendGet;
        break;
    case TarvelDevice::Common::POST:
        m_sendMode = SendPost;
        break;
    // Other verbs leave m_sendMode as it is; while that is SendNone, makeNetworkCall() ends the
    // call with a ClientError.
    default:
        break;
    }
    if (!m_request->getAuthenticationRequired()) {
        makeNetworkCall();
        return;
    }
    if (!prepareForSigning()) {
        return;
    }

    // The handler wraps the caller's parser and takes its place, so it sees the headers and the
    // body first and can judge the answer's authentication. m_parser points into it, so it has to
    // live as long as the parsing goes on.
    m_authenticationHandler = std::make_unique<AuthenticatedResponseHandler>(m_creatorParser);
    m_parser = m_authenticationHandler.get();

    // Set before the task starts, so that a second start is refused and abort() knows there is
    // something to cancel.
    m_signingRunning = true;
    // As a child of the call the watcher dies with it, and a signing that ends later then reports
    // to nobody.
    auto* watcher = new QFutureWatcher<std::shared_ptr<WebRequest>>(this);
    // deleteLater waits for the event loop, so the handler connected next can still use the
    // watcher.
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher]() {
        const QFuture<std::shared_ptr<WebRequest>> future = watcher->future();
        // A cancelled task finishes without a result; asking for one would be invalid, so null
        // stands for "not signed".
        onSigningFinished(future.resultCount() > 0 ? future.result() : nullptr);
    });
    // Set after the connections, so that a task that is already finished is not missed.
    watcher->setFuture(m_deviceCredentials->signRequest(*m_request));
}

// Checks that the request can be signed and brings its address into the form that will be sent.
// False means fail() has already reported the outcome, so the caller has only to return.
bool WebserviceCall::prepareForSigning() {
    static const char kFunction[] = "PWG::WebserviceCall::call";
    // An exact comparison: only the lower-case "https" is accepted.
    if (std::strcmp(m_request->getProtocol(), "https") != 0) {
        qCritical().noquote() << kFunction << "Refusing to send a signed request without TLS to"
                              << logAddress();
        fail(ClientError, QStringLiteral("1"));
        return false;
    }
    if (!m_deviceCredentials) {
        qCritical().noquote() << kFunction << "No device credentials to sign the request to"
                              << logAddress();
        fail(ClientError, QStringLiteral("1"));
        return false;
    }
    // The signature covers the path and query as the request holds them; Qt sends them in its
    // own normal form. Where the two differ the request takes Qt's form before it is signed.
    const QUrl url = urlOf(*m_request);
    const QByteArray target = wireTarget(url);
    if (target != QByteArray(m_request->getPathAndQueryString())) {
        QByteArray normal = m_request->getProtocol() + QByteArray("://") + m_request->getHost();
        // An empty port means none was named, and then no ":" may be added.
        if (*m_request->getPort() != '\0') {
            normal += ':' + QByteArray(m_request->getPort());
        }
        normal += target;
        // Compared again after setUrl(), since the request may store the address in yet another
        // form. A lasting difference would make the signature cover something other than what is
        // sent, so the call fails instead.
        if (!url.isValid() || !m_request->setUrl(normal.constData()) ||
            target != QByteArray(m_request->getPathAndQueryString())) {
            qCritical().noquote() << kFunction
                                  << "The address cannot be sent as signed:" << logAddress();
            fail(ClientError, QStringLiteral("1"));
            return false;
        }
    }
    return true;
}

void WebserviceCall::onSigningFinished(const std::shared_ptr<WebRequest>& signedRequest) {
    m_signingRunning = false;
    // An abort during the signing takes effect here: nothing is sent and no signal is emitted.
    if (m_aborted || m_ended) {
        return;
    }
    if (!signedRequest) {
        qCritical().noquote() << "PWG::WebserviceCall::makeNetworkCall"
                              << "The request could not be signed, not sending it to"
                              << logAddress();
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    // The signed copy comes back to this thread; the task keeps nothing of the call's.
    *m_request = *signedRequest;
    makeNetworkCall();
}

// The common last step of GET, POST and PUT. It must run after the signing, because address,
// headers and body are all taken from m_request as it stands now.
void WebserviceCall::makeNetworkCall() {
    static const char kFunction[] = "PWG::WebserviceCall::makeNetworkCall";
    if (m_aborted || m_ended || hasReply()) {
        return;
    }
    // Without the network module there is no backend: the call fails as one without a manager.
    INetworkBackend* backend = m_networkManager ? m_networkManager->backend() : nullptr;
    if (backend == nullptr) {
        qCritical().noquote() << kFunction << "No network access manager for" << logAddress();
        fail(ClientError, QStringLiteral("1"));
        return;
    }

    NetworkRequest request;
    request.url = urlOf(*m_request);
    // After a signing these include the headers the signature added.
    for (int i = 0; i < m_request->getNumHeaders(); ++i) {
        request.rawHeaders.append(
            {QByteArray(m_request->getHeaderName(i)), QByteArray(m_request->getHeaderValue(i))});
    }
    request.followRedirects = m_followRedirects;
    request.extraCaCertificates = m_tlsSettings.extraCaCertificates;
    request.expiredCertificateTolerance = m_ignoreExpiredCertificate;

    std::unique_ptr<INetworkExchange> exchange;
    switch (m_sendMode) {
    case SendGet:
        exchange = backend->get(request, this);
        break;
    case SendPost:
        // The body is copied into a byte array by its length, so zero bytes inside it are kept.
        exchange =
            backend->post(request,
                          QByteArray(reinterpret_cast<const char*>(m_request->getBodyBytes()),
                                     static_cast<int>(m_request->getBodyLength())),
                          this);
        break;
    case SendPut:
        // The pointer turns null by itself when the device is deleted, so it is tested again just
        // before use.
        if (!m_uploadData) {
            qCritical().noquote() << kFunction << "Null data during upload";
            fail(ClientError, QStringLiteral("1"));
            return;
        }
        // Only the address is replaced; the headers of m_request still go along with the upload.
        request.url = m_uploadUrl;
        exchange = backend->put(request, m_uploadData.data(), this);
        break;
    case SendNone:
        qWarning().noquote() << kFunction << "Invalid http verb";
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    if (!exchange) {
        qCritical().noquote() << kFunction << "Qt returned null reply!!";
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    m_exchange = std::move(exchange);

    // One shot over the whole exchange: progress does not restart it, so a long transfer has to
    // fit into the timeout as well.
    if (m_timeout >= 0) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        m_timer->setInterval(m_timeout);
        connect(m_timer.get(), &QTimer::timeout, this, &WebserviceCall::onTimeout);
        m_timer->start();
    }
    // Replaces the time set by the constructor, so the duration given by responseComplete leaves
    // out the signing.
    m_startTime = QDateTime::currentDateTime();
}

void WebserviceCall::exchangeDownloadProgress(qint64 received, qint64 total) {
    emit downloadProgress(received, total);
}

void WebserviceCall::exchangeUploadProgress(qint64 sent, qint64 total) {
    emit uploadProgress(sent, total);
}

// Runs for each arrival of data and once more from exchangeFinished(), so that an answer without a
// body still gets its headers parsed.
void WebserviceCall::exchangeReadyRead() {
    static const char kFunction[] = "PWG::WebserviceCall::replyReceivedData";
    if (!hasReply()) {
        return;
    }
    // Headers are handled once, before the first body data; m_responseHeaders also serves as the
    // mark that this is done.
    if (!m_responseHeaders) {
        m_responseHeaders = std::make_unique<TarvelDevice::Common::WebResponseHeaders>();
        const QVariant status = m_exchange->httpStatus();
        // 0 tells the parser that there was no HTTP status.
        m_responseHeaders->setStatusCode(status.isValid() ? status.toUInt() : 0);
        for (const auto& header : m_exchange->rawHeaders()) {
            m_responseHeaders->addHeader(header.first.constData(), header.second.constData());
        }
        if (m_parser) {
            m_parser->beginParse(*m_responseHeaders);
        }
        if (m_authenticationHandler) {
            // Asked only after beginParse(), which gives the handler the headers it judges by.
            const CredentialStatus credentialStatus =
                m_authenticationHandler->getCredentialStatus();
            if (credentialStatus == TarvelDevice::Authentication::CredentialStatusStale ||
                credentialStatus == TarvelDevice::Authentication::CredentialStatusOtherWarning) {
                qWarning().noquote()
                    << kFunction << " Service response indicate the user's credentials are stale.."
                    << " SHOULD UPDATE user's credentials";
                // The update is for later requests; this answer is still read to its end.
                if (m_deviceCredentials) {
                    m_deviceCredentials->updateCredentials();
                }
            } else if (credentialStatus == TarvelDevice::Authentication::CredentialStatusInvalid ||
                       credentialStatus ==
                           TarvelDevice::Authentication::CredentialStatusOtherError) {
                // Only logged. Whether this call fails is decided in exchangeFinished() by
                // authenticationSucceeded().
                qWarning().noquote()
                    << kFunction
                    << " Service response indicate the user's credentials are Invalid/Unknown"
                    << " SHOULD CLEAR USER's CREDENTIALS";
            }
        }
    }
    readAvailableData();
}

// Reads until nothing is left. The parser is asked again for every chunk; whatever it does not
// want, or all of it when there is no parser, goes out as dataReceived.
void WebserviceCall::readAvailableData() {
    QByteArray chunk = hasReply() ? m_exchange->readAll() : QByteArray();
    while (!chunk.isEmpty()) {
        if (m_parser && m_parser->shouldParseBody()) {
            // A parser keeps the whole body: no real answer comes near the limit.
            m_parsedBodyBytes += chunk.size();
            // The sum includes the chunk at hand, so a body of exactly the limit is still parsed.
            // Data passed on through dataReceived is not counted and has no limit.
            if (m_parsedBodyBytes > MaxParsedBodyBytes) {
                refuseLargeBody();
                return;
            }
            const TarvelDevice::Common::ParseError error =
                m_parser->parseBodyChunk(chunk.constData(), static_cast<uint32_t>(chunk.size()));
            // Only logged here. Reading goes on, and exchangeFinished() asks the parser for its
            // final error.
            if (error != TarvelDevice::Common::ParseErrorNone) {
                qDebug().noquote() << "PWG::WebserviceCall::readAvailableData"
                                   << "=== The following body generated a parse error "
                                   << static_cast<int>(error) << " ===";
            }
        } else {
            emit dataReceived(chunk);
        }
        // Asked anew, since handling the last chunk can change the exchange.
        chunk = hasReply() ? m_exchange->readAll() : QByteArray();
    }
}

void WebserviceCall::refuseLargeBody() {
    qCritical().noquote() << "PWG::WebserviceCall::readAvailableData"
                          << "The answer of" << logAddress() << "is larger than"
                          << MaxParsedBodyBytes << "bytes; it is not read";
    // The reports stop first, so that the abort below cannot come back as a network error and take
    // the place of the ServiceError. fail() comes last because its receiver may delete the call.
    disconnectReply();
    if (m_timer) {
        m_timer->stop();
    }
    m_aborted = true;
    m_exchange->abort();
    fail(ServiceError, QString::number(TarvelDevice::Common::ParseErrorMalformedResponse));
}

// Decides the outcome in a fixed order: authentication, parser, network, redirection, success. The
// first that applies wins, so a parser's view of an HTTP error goes before the plain network code.
void WebserviceCall::exchangeFinished() {
    static const char kFunction[] = "PWG::WebserviceCall::finished";
    if (m_ended || !hasReply()) {
        return;
    }
    // The last data may end the call (a body too large), and its receiver may delete it.
    const QPointer<WebserviceCall> self(this);
    exchangeReadyRead();
    if (!self || m_ended) {
        return;
    }
    // Has to come before the questions below: only now does the parser know that the body is
    // complete.
    if (m_parser) {
        m_parser->endParse();
    }
    if (m_timer) {
        m_timer->stop();
    }

    // Applies to signed calls only, since just those have a handler.
    if (m_authenticationHandler && !m_authenticationHandler->authenticationSucceeded()) {
        qCritical().noquote() << kFunction << "Authentication failed for the webservice - "
                              << logAddress();
        fail(AuthenticationError, QStringLiteral("1"));
        return;
    }

    const QVariant status = m_exchange->httpStatus();
    if (m_parser && m_parser->getParseError() != TarvelDevice::Common::ParseErrorNone) {
        const int error = static_cast<int>(m_parser->getParseError());
        if (error == TarvelDevice::Common::ParseErrorHttpStatus && status.isValid()) {
            qCritical().noquote() << kFunction
                                  << "Service returned HTTP status code = " << status.toInt();
            // 403 is reported as an authentication problem, other statuses the parser refuses as
            // ServiceError: 500 leads to ServiceError with the parser's error number as its metric
            // value.
            if (status.toInt() == 403) {
                fail(AuthenticationError, QStringLiteral("1"));
                return;
            }
        }
        qWarning().noquote() << kFunction
                             << "=== The following body generated a parse error: " << error
                             << " ===";
        fail(ServiceError, QString::number(error));
        return;
    }

    // Reached when the parser is content or there is none, so a call without a parser learns here
    // of an error that came along with an HTTP status.
    const int code = m_exchange->error();
    if (code != NetworkErrorCode::NoError) {
        fail(NetworkError, QString::number(code));
        return;
    }
    // Tests the caller's parser and not m_parser, which is also set for a signed call whose caller
    // gave none.
    if (m_creatorParser == nullptr && !m_followRedirects && isRedirection(status)) {
        // Nothing was delivered where it was meant to go: a redirection that is not followed
        // is no success for a call whose caller judges it by the status alone.
        qCritical().noquote() << kFunction
                              << "Redirection not followed, HTTP status code = " << status.toInt()
                              << "for" << logAddress();
        fail(NetworkError, QString::number(NetworkErrorCode::ProtocolFailure));
        return;
    }
    const int milliseconds = static_cast<int>(m_startTime.msecsTo(QDateTime::currentDateTime()));
    qDebug().noquote() << kFunction << " Operation " << logAddress() << " completed successfully"
                       << "in " << milliseconds << " milli seconds";
    // Set before the signal, so that a late error or timeout cannot add a second outcome.
    m_ended = true;
    emit responseComplete(milliseconds);
}

void WebserviceCall::disconnectReply() {
    if (!hasReply()) {
        return;
    }
    // All but the TLS errors, which end in the handshake's own error.
    m_exchange->stopReporting(INetworkExchange::ErrorEvent | INetworkExchange::ReadyReadEvent |
                              INetworkExchange::DownloadProgressEvent |
                              INetworkExchange::UploadProgressEvent |
                              INetworkExchange::FinishedEvent);
}

// Separates two cases. With a status, say 500, the server answered and the body may explain the
// error, so exchangeFinished() decides. Without one, as when the connection is refused, the call
// fails at once with the network code.
void WebserviceCall::exchangeErrorOccurred(int code) {
    static const char kFunction[] = "PWG::WebserviceCall::onNetworkError";
    if (!hasReply()) {
        return;
    }
    qCritical().noquote() << kFunction << "Network error - " << replyErrorForLog()
                          << " - occurred while calling " << logAddress();
    if (m_timer) {
        m_timer->stop();
    }
    const QVariant status = m_exchange->httpStatus();
    if (status.isValid() && code != NetworkErrorCode::OperationCanceledError) {
        // The server answered: the outcome is decided when the reply has finished.
        qDebug().noquote() << kFunction << "HTTP status code = " << status.toInt();
        m_exchange->stopReporting(INetworkExchange::ErrorEvent);
        return;
    }
    // Also stops the finished report, which would otherwise follow the error and be judged a
    // second time.
    disconnectReply();
    // Whoever set m_aborted deals with the outcome: onTimeout() and refuseLargeBody() report their
    // own error, and a plain abort() reports none.
    if (code == NetworkErrorCode::OperationCanceledError && m_aborted) {
        return;
    }
    // A cancellation that nobody asked for (the manager went away) still ends the call.
    fail(NetworkError, QString::number(code));
}

void WebserviceCall::abort() {
    static const char kFunction[] = "PWG::WebserviceCall::abort";
    if (hasReply()) {
        qDebug().noquote() << kFunction << "Aborting " << logAddress();
        // Set before the exchange is aborted, because the cancellation may be reported from inside
        // that call and exchangeErrorOccurred() looks at this flag.
        m_aborted = true;
        m_exchange->abort();
        if (m_timer) {
            m_timer->stop();
        }
    } else if (m_signingRunning) {
        // Nothing is sent once the signing has ended.
        qDebug().noquote() << kFunction << "Aborting " << logAddress();
        m_aborted = true;
    } else {
        qWarning().noquote() << kFunction << "Abort called on an inactive request";
    }
}

void WebserviceCall::onTimeout() {
    qCritical().noquote() << "PWG::WebserviceCall::onTimeout"
                          << "Webservice call - " << logAddress() << " timed out!!";
    // abort() marks the cancellation as asked for, so it stays silent and TimeoutError is the one
    // outcome. With fail() first, a receiver could have deleted the call before the abort.
    abort();
    fail(TimeoutError, QStringLiteral("1"));
}

// Starts an upload in place of call(), without signing. The device is not owned: it has to stay
// open and alive until the call ends.
void WebserviceCall::doUpload(const QString& url, QPointer<QIODevice> data) {
    static const char kFunction[] = "PWG::WebserviceCall::doUpload";
    if (hasReply() || m_signingRunning || m_ended) {
        qWarning().noquote() << kFunction << "Call already started for" << logAddress();
        return;
    }
    // Fails the call, unlike the case above: here nothing has been started, so the caller needs an
    // outcome.
    if (!data) {
        qCritical().noquote() << kFunction << "Null data during upload";
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    const QUrl address = QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode);
    // The upload is unsigned and carries the whole document: it goes over TLS or not at all.
    if (!address.isValid() || address.scheme() != QLatin1String("https") ||
        address.host().isEmpty()) {
        qCritical().noquote() << kFunction << '"' + addressForLog(address) + '"'
                              << " is not valid, aborting upload";
        fail(ClientError, QStringLiteral("1"));
        return;
    }
    // All three are set before the sending, which picks PUT, the address and the device from them.
    m_uploadUrl = address;
    m_uploadData = data;
    m_sendMode = SendPut;
    makeNetworkCall();
}

void WebserviceCall::exchangeTlsErrors(const TlsErrorReport& report) {
    static const char kFunction[] = "PWG::WebserviceCall::onSslErrors";
    qWarning().noquote() << kFunction << "SSL errors while calling " << logAddress();
    for (int i = 0; i < report.descriptions.size(); ++i) {
        qWarning().noquote() << kFunction << " SSL error [" << i << "] - "
                             << report.descriptions.at(i);
    }
    // If the errors are not ignored here, the handshake fails and the call ends through
    // exchangeErrorOccurred().
    if (hasReply() && shouldIgnoreSslErrors(report)) {
        m_exchange->ignoreTlsErrors();
    }
}

// Says yes only when all four conditions hold: the caller allowed it, the backend calls the expiry
// forgivable, the peer has the pinned key, and the peer's own certificate has not run out.
// Anything else leaves the errors standing.
bool WebserviceCall::shouldIgnoreSslErrors(const TlsErrorReport& report) {
    static const char kFunction[] = "PWG::WebserviceCall::shouldIgnoreSslErrors";
    if (!m_ignoreExpiredCertificate) {
        return false;
    }
    // The module decides with the system's authorities and the call's extra ones.
    if (!report.forgivableExpiry) {
        return false;
    }
    // Compared as the key itself (the SHA-256 of its DER form), not as any text rendering; empty
    // without a peer certificate.
    const QByteArray peerKey = m_exchange->peerKeyDigest();
    // An empty digest on either side is a refusal; without these tests two empty values would
    // compare as equal.
    if (peerKey.isEmpty() || m_tlsSettings.pinnedServiceKeyDigest.isEmpty() ||
        peerKey != m_tlsSettings.pinnedServiceKeyDigest) {
        qCritical().noquote() << kFunction << "Peer's public key does not match PWG public key!";
        qDebug().noquote() << kFunction << "Peer certificate public key = "
                           << QString::fromLatin1(m_exchange->peerKeyPem());
        return false;
    }
    const QDateTime expiry = m_exchange->peerExpiryDate();
    // The date of the peer's certificate is checked against this computer's clock; the very moment
    // of expiry already counts as expired.
    if (QDateTime::currentDateTime() >= expiry) {
        qCritical().noquote() << kFunction << "Certificate has really expired!";
        qDebug().noquote() << kFunction
                           << "Certificate expiry date = " << expiry.toString(Qt::ISODate);
        return false;
    }
    // Recorded even without a metric name, unlike recordMetric(). The counts are kept by system
    // and by build, the latter under "Build237" for build 237.
    MetricEvent event;
    event.setComponent(QStringLiteral("Webservice"));
    event.setName(QStringLiteral("IgnoredExpiredCertificateError"));
    event.setLevel(2);
    event.addExtendedData(ClientInfo::getOs(), QStringLiteral("1"));
    event.addExtendedData(QStringLiteral("Build%1").arg(Utils::getBuildNumber()),
                          QStringLiteral("1"));
    event.reportMetric();
    qWarning().noquote() << kFunction << "Ignoring \"Certificate Expired\" SSL error for"
                         << logAddress();
    return true;
}

} // namespace PWG
