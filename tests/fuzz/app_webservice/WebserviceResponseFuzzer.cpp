// A service's answer to one web-service call: its status, its headers (the
// content type, the credential error and warning headers among them) and
// its body, delivered in chunks to the parser the caller gave. The first
// byte chooses the parser (none, a product-service parser, a registration,
// deregistration or to-do parser), whether the request is signed (so the
// authentication handler reads the credential headers) and the chunk size.
// The rest is the answer:
//   <status> [<network error>]\n<name>: <value>\n...\n\n<body>
// A call ends exactly once; an unsigned call without a parser that completes has
// handed on the whole body. Exchanges the call starts besides its own (a
// credentials refresh) are answered 503 with nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <cryptopp/base64.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSqlQuery>
#include <QThreadPool>
#include <QtGlobal>

#include "app/services/Database.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/GetDevicesResponseParser.h"
#include "app/services/GetUploadUrlResponseParser.h"
#include "app/services/INetworkBackend.h"
#include "app/services/NetworkManager.h"
#include "app/services/NetworkModule.h"
#include "app/services/PaperwingResponseParser.h"
#include "app/services/SecureStorage.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/authentication/DeregisterDeviceResponseParser.h"
#include "devicesdk/authentication/RegisterDeviceResponseParser.h"
#include "devicesdk/common/ICollection.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/todo/GetTodoItemsResponseParser.h"
#include "devicesdk/todo/RemoveTodoItemResponseParser.h"
#include "devicesdk/todo/TodoItem.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

namespace {

using fuzzsupport::check;
using PWG::INetworkExchange;
using PWG::INetworkExchangeObserver;

struct Answer {
    QVariant status;
    PWG::RawHeaderList headers;
    QByteArray body;
    int error = 0;
    int step = 1;
};

// The input's answer, taken by the first exchange of the input.
Answer g_answer;
bool g_answerTaken = false;
// Exchanges that have not yet reported their end.
int g_running = 0;

class FakeExchange : public INetworkExchange {
public:
    FakeExchange(Answer answer, INetworkExchangeObserver* observer, const QUrl& url)
        : m_answer(std::move(answer)), m_observer(observer), m_url(url),
          m_guard(std::make_unique<QObject>()) {
        ++g_running;
        next();
    }
    ~FakeExchange() override { end(); }

    bool hasReply() const override { return true; }
    QVariant httpStatus() const override { return m_answer.status; }
    PWG::RawHeaderList rawHeaders() const override { return m_answer.headers; }
    QByteArray readAll() override { return std::exchange(m_available, QByteArray()); }
    int error() const override { return m_error; }
    QString errorString() const override {
        return m_error ? QStringLiteral("Error %1 at %2").arg(m_error).arg(m_url.toString())
                       : QString();
    }
    QUrl url() const override { return m_url; }
    bool isRunning() const override { return !m_ended; }
    void abort() override {
        if (m_ended)
            return;
        m_error = PWG::NetworkErrorCode::OperationCanceledError;
        m_answer.body.clear();
        m_at = 0;
        m_reportedError = false;
        m_answer.error = m_error;
    }
    void stopReporting(unsigned events) override { m_silenced |= events; }
    void ignoreTlsErrors() override {}
    QByteArray peerKeyDigest() const override { return QByteArray(); }
    QByteArray peerKeyPem() const override { return QByteArray(); }
    QDateTime peerExpiryDate() const override { return QDateTime(); }

private:
    // One report a turn of the event loop, as a reply gives them; nothing
    // after the exchange is gone.
    void next() {
        QMetaObject::invokeMethod(
            m_guard.get(), [this] { deliver(); }, Qt::QueuedConnection);
    }
    bool reports(Event event) const { return (m_silenced & event) == 0; }
    void end() {
        if (!m_ended) {
            m_ended = true;
            --g_running;
        }
    }
    void deliver() {
        if (m_ended)
            return;
        if (m_answer.error != 0 && !m_reportedError) {
            m_reportedError = true;
            m_error = m_answer.error;
            if (reports(ErrorEvent))
                m_observer->exchangeErrorOccurred(m_error);
            next();
            return;
        }
        if (m_at < m_answer.body.size()) {
            m_available += m_answer.body.mid(m_at, m_answer.step);
            m_at += m_answer.step;
            if (reports(ReadyReadEvent))
                m_observer->exchangeReadyRead();
            next();
            return;
        }
        end();
        if (reports(FinishedEvent))
            m_observer->exchangeFinished();
    }

    Answer m_answer;
    INetworkExchangeObserver* m_observer;
    QUrl m_url;
    std::unique_ptr<QObject> m_guard;
    QByteArray m_available;
    qsizetype m_at = 0;
    int m_error = 0;
    bool m_reportedError = false;
    bool m_ended = false;
    unsigned m_silenced = 0;
};

class FakeBackend : public PWG::INetworkBackend {
public:
    std::unique_ptr<INetworkExchange> get(const PWG::NetworkRequest& request,
                                          INetworkExchangeObserver* observer) override {
        return exchange(request, observer);
    }
    std::unique_ptr<INetworkExchange> post(const PWG::NetworkRequest& request, const QByteArray&,
                                           INetworkExchangeObserver* observer) override {
        return exchange(request, observer);
    }
    std::unique_ptr<INetworkExchange> put(const PWG::NetworkRequest& request, QIODevice*,
                                          INetworkExchangeObserver* observer) override {
        return exchange(request, observer);
    }
    void setProxy(const PWG::NetworkProxy& proxy) override { m_proxy = proxy; }
    PWG::NetworkProxy proxy() const override { return m_proxy; }
    QList<QByteArray> readCertificates(const QString&) const override { return {}; }
    QByteArray publicKeyDigest(const QByteArray&) const override { return QByteArray(); }

private:
    std::unique_ptr<INetworkExchange> exchange(const PWG::NetworkRequest& request,
                                               INetworkExchangeObserver* observer) {
        Answer answer;
        if (!g_answerTaken) {
            g_answerTaken = true;
            answer = g_answer;
        } else {
            answer.status = 503;
        }
        return std::make_unique<FakeExchange>(answer, observer, request.url);
    }
    PWG::NetworkProxy m_proxy;
};

// A registration of the device with a key made for the process.
std::string newKeyText() {
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::RSA::PrivateKey key;
    key.GenerateRandomWithKeySize(random, 1024);
    std::string der;
    CryptoPP::StringSink sink(der);
    key.Save(sink);
    std::string text;
    CryptoPP::StringSource(der, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true));
    return "-----BEGIN PRIVATE KEY-----\n" + text + "-----END PRIVATE KEY-----\n";
}

struct Setup {
    QDir folder{QString::fromStdString(fuzzsupport::memoryFolder())};
    std::unique_ptr<PWG::NetworkModule> module;
    std::unique_ptr<PWG::NetworkManager> manager;
    std::unique_ptr<PWG::WebserviceCaller> caller;
    std::unique_ptr<PWG::DeviceCredentials> credentials;
    std::unique_ptr<PWG::SecureStorage> storage;
    QString key;

    Setup() {
        qputenv("PWG_DATAPROTECTION_DIR", QFile::encodeName(folder.filePath("key")));
        PWG::Database::setScriptPrefix(QStringLiteral(":/SQL/"));
        check(PWG::Database::initialize(folder.filePath("pwg.db"), true) ==
              PWG::Database::DatabaseReady);
        // Closed at the end as the program closes it, so that nothing of the
        // connection is left for the leak check.
        std::atexit([] { PWG::Database::close(); });
        QSqlQuery(PWG::Database::connection()).exec(QStringLiteral("PRAGMA synchronous = OFF"));
        // The program itself is the network module: "" opens it.
        module = std::make_unique<PWG::NetworkModule>(std::vector<std::string>{""});
        check(module->isAvailable());
        manager = std::make_unique<PWG::NetworkManager>(*module);
        caller = std::make_unique<PWG::WebserviceCaller>(manager.get());
        credentials = std::make_unique<PWG::DeviceCredentials>(caller.get());
        caller->setDeviceCredentials(credentials.get());
        storage = std::make_unique<PWG::SecureStorage>();
        key = QString::fromStdString(newKeyText());
        storeRegistration();
    }

    void storeRegistration() {
        using namespace PWG::SecureNames;
        const std::pair<const char*, QString> values[] = {
            {DeviceSerialNumber, QStringLiteral("SERIAL0123456789")},
            {DeviceName, QStringLiteral("Fuzz's computer")},
            {UserName, QStringLiteral("Fuzz")},
            {DeviceToken, QStringLiteral("device-token-1")},
            {SigningKey, key},
            {RegistrationTime, QStringLiteral("2010-11-25 12:00:00")}};
        for (const auto& [name, value] : values)
            check(storage->setValue(QLatin1String(name), value));
    }
};

Setup* g_setup = nullptr;

class Items : public TarvelDevice::Common::ICollection<TarvelDevice::Todo::TodoItem> {
public:
    bool add(TarvelDevice::Todo::TodoItem) override { return true; }
    bool remove(TarvelDevice::Todo::TodoItem) override { return false; }
    void clear() override {}
};

std::unique_ptr<TarvelDevice::Common::WebResponseParser> parserOf(unsigned kind, Items* items) {
    switch (kind) {
    case 1:
        return std::make_unique<PWG::GetDevicesResponseParser>();
    case 2:
        return std::make_unique<PWG::GetUploadUrlResponseParser>();
    case 3:
        return std::make_unique<PWG::PaperwingResponseParser>();
    case 4:
        return std::make_unique<TarvelDevice::Authentication::RegisterDeviceResponseParser>();
    case 5:
        return std::make_unique<TarvelDevice::Authentication::DeregisterDeviceResponseParser>();
    case 6:
        return std::make_unique<TarvelDevice::Todo::GetTodoItemsResponseParser>(items);
    case 7:
        return std::make_unique<TarvelDevice::Todo::RemoveTodoItemResponseParser>();
    default:
        return nullptr;
    }
}

Answer answerOf(const QByteArray& text, int step) {
    Answer answer;
    answer.step = step;
    qsizetype at = text.indexOf("\n\n");
    const QByteArray head = at < 0 ? text : text.left(at);
    answer.body = at < 0 ? QByteArray() : text.mid(at + 2);
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.takeFirst().trimmed().split(' ');
    bool ok = false;
    const int status = first.value(0).toInt(&ok);
    if (ok)
        answer.status = status;
    answer.error = first.value(1).toInt();
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            answer.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return answer;
}

// Nothing of an input is under way any more.
bool settled() {
    return g_running == 0 && !g_setup->credentials->isRefreshingCredentials() &&
           QThreadPool::globalInstance()->activeThreadCount() == 0;
}

// One turn of the event loop, after the signing on the pool when there is one.
void settle() {
    if (QThreadPool::globalInstance()->activeThreadCount() > 0)
        QThreadPool::globalInstance()->waitForDone(1);
    QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    g_setup = new Setup();
    return 0;
}

extern "C" PWG::INetworkBackend* PwgCreateNetworkBackend(int32_t) {
    return new FakeBackend();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned kind = data[0] & 7;
    const bool signedCall = (data[0] & 8) != 0;
    g_answer = answerOf(
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)),
        1 + (data[0] >> 4) * 17);
    g_answerTaken = false;

    Items items;
    std::unique_ptr<TarvelDevice::Common::WebResponseParser> parser = parserOf(kind, &items);
    TarvelDevice::Common::WebRequest request;
    request.setProtocol(TarvelDevice::Common::https);
    request.setHost("example.test");
    request.setPath("/GetUploadUrl");
    request.setVerb(TarvelDevice::Common::POST);
    request.setBody("{}");
    request.setAuthenticationRequired(signedCall);

    int ends = 0;
    bool completed = false;
    QByteArray handedOn;
    {
        PWG::WebserviceCall call(request, parser.get(), g_setup->manager.get(),
                                 g_setup->credentials.get(), PWG::WebserviceTlsSettings());
        call.setTimeout(-1);
        QObject::connect(&call, &PWG::WebserviceCall::serviceError, [&] { ++ends; });
        QObject::connect(&call, &PWG::WebserviceCall::responseComplete, [&] {
            ++ends;
            completed = true;
        });
        QObject::connect(&call, &PWG::WebserviceCall::dataReceived,
                         [&](const QByteArray& chunk) { handedOn += chunk; });
        call.call();
        // Until the call has ended and everything it started has: every exchange (a refresh
        // included), the credentials refresh, and the signings on the pool.
        for (int turn = 0; turn < 100000 && !(ends > 0 && settled()); ++turn)
            settle();
        check(ends == 1);
        // A signed call hands its body to its authentication parser, which wraps even a null
        // parser: only an unsigned call without one hands the body on.
        if (completed && !parser && !signedCall)
            check(handedOn == g_answer.body);
    }
    for (int turn = 0; turn < 100000 && !settled(); ++turn)
        settle();
    check(settled());
    // A refresh that came back changes nothing stored; put the registration
    // back if it did, so that every input starts from the same state.
    if (!g_setup->credentials->isRegistered() ||
        g_setup->storage->getValue(QLatin1String(PWG::SecureNames::SigningKey)) != g_setup->key)
        g_setup->storeRegistration();
    return 0;
}
