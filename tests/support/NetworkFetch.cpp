/*
 * Runs a single GET through a network backend and turns its callbacks into a plain result. fetch
 * hands the backend a Collector on its own stack, turns the event loop until the finished callback
 * sets the flag, and returns a copy of what was gathered.
 */
#include "tests/support/NetworkFetch.h"

#include <memory>

#include "app/services/INetworkBackend.h"
#include "tests/support/ProgramSandbox.h"

namespace PwgTest {

namespace {

class Collector : public PWG::INetworkExchangeObserver {
public:
    void exchangeReadyRead() override { m_result.body += m_exchange->readAll(); }
    void exchangeDownloadProgress(qint64, qint64) override {}
    void exchangeUploadProgress(qint64, qint64) override {}
    void exchangeErrorOccurred(int) override {}
    void exchangeTlsErrors(const PWG::TlsErrorReport&) override {}
    void exchangeFinished() override {
        // Takes the bytes still unread, so the body is whole before the flag ends the wait.
        m_result.body += m_exchange->readAll();
        m_result.status = m_exchange->httpStatus();
        m_result.error = m_exchange->error();
        m_result.finished = true;
    }

    std::unique_ptr<PWG::INetworkExchange> m_exchange;
    FetchResult m_result;
};

} // namespace

FetchResult fetch(PWG::INetworkBackend* backend, const QUrl& url, int timeoutMs) {
    if (backend == nullptr) {
        return FetchResult();
    }
    Collector collector;
    PWG::NetworkRequest request;
    request.url = url;
    collector.m_exchange = backend->get(request, &collector);
    if (!collector.m_exchange) {
        return FetchResult();
    }
    // On a timeout finished stays false and body keeps whatever had arrived.
    waitUntil([&] { return collector.m_result.finished; }, timeoutMs);
    return collector.m_result;
}

} // namespace PwgTest
