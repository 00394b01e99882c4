#pragma once
// The program's web-service calls without a network, for the fuzz targets that drive them. A
// target that includes this header (once: it defines the module's entry) is its own network
// module: it exports PwgCreateNetworkBackend answering a new FakeBackend (and is built with
// ENABLE_EXPORTS), so a NetworkModule opened on the program ("") finds it. Each exchange is
// answered with what the target's answerer gives for its request, one report a turn of the event
// loop as a reply gives them. FakeServices holds the services a call needs, over the database and
// data-protection key in memory and a registered device whose key is made for the process, so that
// signed calls are signed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThreadPool>
#include <QtGlobal>

#include "app/services/DeviceCredentials.h"
#include "app/services/INetworkBackend.h"
#include "app/services/NetworkManager.h"
#include "app/services/NetworkModule.h"
#include "app/services/SecureStorage.h"
#include "app/services/WebserviceCaller.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryDatabase.h"

namespace fuzzsupport {

struct FakeAnswer {
    QVariant status;
    PWG::RawHeaderList headers;
    QByteArray body;
    int error = 0;
    // Bytes a report.
    int step = 1;
};

// The answer of each exchange, from its request and the body it sent (empty for a GET or a
// PUT); 503 without a body when not set.
inline std::function<FakeAnswer(const PWG::NetworkRequest&, const QByteArray&)>& fakeAnswerer() {
    static std::function<FakeAnswer(const PWG::NetworkRequest&, const QByteArray&)> answerer;
    return answerer;
}

// Exchanges that have not yet reported their end.
inline int& runningExchanges() {
    static int running = 0;
    return running;
}

class FakeExchange : public PWG::INetworkExchange {
public:
    FakeExchange(FakeAnswer answer, PWG::INetworkExchangeObserver* observer, const QUrl& url)
        : m_answer(std::move(answer)), m_observer(observer), m_url(url),
          m_guard(std::make_unique<QObject>()) {
        ++runningExchanges();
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
            --runningExchanges();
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

    FakeAnswer m_answer;
    PWG::INetworkExchangeObserver* m_observer;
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
    std::unique_ptr<PWG::INetworkExchange> get(const PWG::NetworkRequest& request,
                                               PWG::INetworkExchangeObserver* observer) override {
        return exchange(request, QByteArray(), observer);
    }
    std::unique_ptr<PWG::INetworkExchange> post(const PWG::NetworkRequest& request,
                                                const QByteArray& body,
                                                PWG::INetworkExchangeObserver* observer) override {
        return exchange(request, body, observer);
    }
    std::unique_ptr<PWG::INetworkExchange> put(const PWG::NetworkRequest& request, QIODevice*,
                                               PWG::INetworkExchangeObserver* observer) override {
        return exchange(request, QByteArray(), observer);
    }
    void setProxy(const PWG::NetworkProxy& proxy) override { m_proxy = proxy; }
    PWG::NetworkProxy proxy() const override { return m_proxy; }
    QList<QByteArray> readCertificates(const QString&) const override { return {}; }
    QByteArray publicKeyDigest(const QByteArray&) const override { return QByteArray(); }

private:
    std::unique_ptr<PWG::INetworkExchange> exchange(const PWG::NetworkRequest& request,
                                                    const QByteArray& body,
                                                    PWG::INetworkExchangeObserver* observer) {
        FakeAnswer answer;
        if (fakeAnswerer())
            answer = fakeAnswerer()(request, body);
        else
            answer.status = 503;
        return std::make_unique<FakeExchange>(answer, observer, request.url);
    }
    PWG::NetworkProxy m_proxy;
};

// A private key for the process, as the registration service gives one.
inline std::string newSigningKeyText() {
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

struct FakeServices {
    std::unique_ptr<PWG::NetworkModule> module;
    std::unique_ptr<PWG::NetworkManager> manager;
    std::unique_ptr<PWG::WebserviceCaller> caller;
    std::unique_ptr<PWG::DeviceCredentials> credentials;
    std::unique_ptr<PWG::SecureStorage> storage;
    QString key;

    FakeServices() {
        useMemoryDatabase();
        // The program itself is the network module: "" opens it.
        module = std::make_unique<PWG::NetworkModule>(std::vector<std::string>{""});
        check(module->isAvailable());
        manager = std::make_unique<PWG::NetworkManager>(*module);
        caller = std::make_unique<PWG::WebserviceCaller>(manager.get());
        credentials = std::make_unique<PWG::DeviceCredentials>(caller.get());
        caller->setDeviceCredentials(credentials.get());
        storage = std::make_unique<PWG::SecureStorage>();
        key = QString::fromStdString(newSigningKeyText());
        storeRegistration();
    }

    void storeRegistration() { fuzzsupport::storeRegistration(key); }

    // Nothing of an input is under way any more: no exchange, no credentials refresh, no
    // signing on the pool.
    bool settled() const {
        return runningExchanges() == 0 && !credentials->isRefreshingCredentials() &&
               QThreadPool::globalInstance()->activeThreadCount() == 0;
    }

    // One turn of the event loop, after the signing on the pool when there is one.
    static void settle() {
        if (QThreadPool::globalInstance()->activeThreadCount() > 0)
            QThreadPool::globalInstance()->waitForDone(1);
        QCoreApplication::processEvents();
    }

    // The calls that went away with deleteLater are deleted (outside an event loop nothing
    // else deletes them), and what the input posted besides is dropped.
    static void endInput() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::removePostedEvents(nullptr);
    }

    // A refresh that came back changes nothing stored; the registration is put back if it
    // did, so that every input starts from the same state.
    void restoreRegistration() {
        if (!credentials->isRegistered() ||
            storage->getValue(QLatin1String(PWG::SecureNames::SigningKey)) != key)
            storeRegistration();
    }
};

} // namespace fuzzsupport

extern "C" PWG::INetworkBackend* PwgCreateNetworkBackend(int32_t) {
    return new fuzzsupport::FakeBackend();
}
