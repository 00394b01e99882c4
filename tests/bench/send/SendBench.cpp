// Sending a 50 MiB document to the local services over loopback: the upload step of
// PWG::Document (from the start of the upload to the delivery request, which includes the
// checksum pass over the same file) against `curl -T` of the same file to an upload address of
// the same services, in the same run.
//
// Goals: the upload within 1.5 times curl's time, and the sending process's peak memory less
// than 64 MiB above its idle size (the file is streamed, never held whole). The counters:
// "upload_ms" and "send_ms" (wall time), "peak_growth_mib" (the peak resident size during the
// send above the resident size just before it).

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/services/Database.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/Document.h"
#include "app/services/GetUploadUrlRequest.h"
#include "app/services/GetUploadUrlResponseParser.h"
#include "app/services/SecureStorage.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

constexpr qint64 kFileSize = 50 * 1024 * 1024;

struct Setup {
    PwgTest::ServicesStandIn standIn;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<QNetworkAccessManager> manager;
    std::unique_ptr<PWG::WebserviceCaller> caller;
    std::unique_ptr<PWG::DeviceCredentials> credentials;
    bool ready = false;

    Setup() {
        if (!standIn.start()) {
            std::fprintf(stderr, "services did not start: %s\n", qPrintable(standIn.errorString()));
            return;
        }
        standIn.applyOverrideUrls();
        manager = std::make_unique<QNetworkAccessManager>();
        caller = std::make_unique<PWG::WebserviceCaller>(manager.get());
        caller->setTlsSettings(standIn.tlsSettings());
        credentials = std::make_unique<PWG::DeviceCredentials>(caller.get());
        caller->setDeviceCredentials(credentials.get());
        const QJsonObject device = standIn.registerDevice();
        PWG::SecureStorage storage;
        storage.setValue(QLatin1String(PWG::SecureNames::DeviceToken), device["token"].toString());
        storage.setValue(QLatin1String(PWG::SecureNames::SigningKey),
                         device["private_key"].toString());

        path = dir.filePath(QStringLiteral("document.pdf"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QRandomGenerator generator(237);
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < kFileSize; written += chunk.size()) {
            generator.fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                static_cast<qsizetype>(chunk.size() / 4));
            file.write(chunk);
        }
        ready = file.size() == kFileSize;
    }
};

Setup* s_setup = nullptr;

long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Starts a new peak: the kernel's high-water mark goes back to the current size.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

void runUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_DocumentUpload(benchmark::State& state) {
    if (s_setup == nullptr || !s_setup->ready) {
        state.SkipWithError("no services");
        return;
    }
    double uploadMs = 0;
    double sendMs = 0;
    double growthMib = 0;
    for (auto _ : state) {
        PWG::Document document;
        document.setFilePath(s_setup->path);
        document.setTitle(QStringLiteral("Bench"));
        document.setAuthor(QStringLiteral("Bench"));
        document.setInputFormat(QStringLiteral("pdf"));
        document.setOutputFormat(1);
        document.setDeliveryMechanism(QStringLiteral("WIFI"));
        document.setTargetDevices({QStringLiteral("PWRD0000000000000001")});
        QElapsedTimer clock;
        qint64 uploadStart = -1;
        qint64 uploadEnd = -1;
        bool ended = false;
        bool failed = false;
        QObject::connect(&document, &PWG::Document::documentSendProgress,
                         [&](PWG::Document::DocumentStatus status, qint64, qint64) {
                             if (status == PWG::Document::DocumentUploading && uploadStart < 0) {
                                 uploadStart = clock.nsecsElapsed();
                             } else if (status == PWG::Document::DocumentSending && uploadEnd < 0) {
                                 uploadEnd = clock.nsecsElapsed();
                             }
                         });
        QObject::connect(&document, &PWG::Document::documentSent, [&] { ended = true; });
        QObject::connect(&document, &PWG::Document::documentSendError,
                         [&](PWG::Document::DocumentStatus, const QString& text) {
                             std::fprintf(stderr, "send failed: %s\n", qPrintable(text));
                             ended = failed = true;
                         });
        const long idle = statusKb("VmRSS:");
        resetPeak();
        clock.start();
        document.sendDocument(QPointer<PWG::WebserviceCaller>(s_setup->caller.get()));
        runUntil([&] { return ended; });
        const double elapsed = double(clock.nsecsElapsed());
        const long peak = statusKb("VmHWM:");
        if (failed || uploadStart < 0 || uploadEnd < 0) {
            state.SkipWithError("send failed");
            return;
        }
        state.SetIterationTime(double(uploadEnd - uploadStart) / 1e9);
        uploadMs += double(uploadEnd - uploadStart) / 1e6;
        sendMs += elapsed / 1e6;
        growthMib = std::max(growthMib, double(peak - idle) / 1024.0);
    }
    state.counters["upload_ms"] = uploadMs / double(state.iterations());
    state.counters["send_ms"] = sendMs / double(state.iterations());
    state.counters["peak_growth_mib"] = growthMib;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

// An upload address from the services, as the document asks for one.
QString uploadAddress() {
    PWG::GetUploadUrlRequest request;
    request.setFileSize(kFileSize);
    PWG::GetUploadUrlResponseParser parser;
    TarvelDevice::Common::WebRequest copy(*request.getWebRequest());
    copy.setUrl(s_setup->standIn.url(QStringLiteral("/GetUploadUrl")).toUtf8().constData());
    std::unique_ptr<PWG::WebserviceCall> call(s_setup->caller->createCall(copy, &parser));
    call->setIgnoreExpiredCertificate();
    bool ended = false;
    QObject::connect(call.get(), &PWG::WebserviceCall::responseComplete, [&] { ended = true; });
    QObject::connect(call.get(), &PWG::WebserviceCall::serviceError, [&] { ended = true; });
    call->call();
    runUntil([&] { return ended; });
    return parser.getResponse() ? parser.getResponse()->getUploadUrl() : QString();
}

void BM_CurlUpload(benchmark::State& state) {
    if (s_setup == nullptr || !s_setup->ready) {
        state.SkipWithError("no services");
        return;
    }
    double uploadMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString address = uploadAddress();
        state.ResumeTiming();
        if (address.isEmpty()) {
            state.SkipWithError("no upload address");
            return;
        }
        QProcess curl;
        QElapsedTimer clock;
        clock.start();
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-T"),
                    s_setup->path, QStringLiteral("--cacert"), s_setup->standIn.caFile(),
                    QStringLiteral("-o"), QStringLiteral("/dev/null"), address});
        const bool finished = curl.waitForFinished(120000);
        const qint64 elapsed = clock.nsecsElapsed();
        if (!finished || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
        uploadMs += double(elapsed) / 1e6;
    }
    state.counters["upload_ms"] = uploadMs / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

BENCHMARK(BM_DocumentUpload)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlUpload)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(quietHandler);
    PwgTest::ProgramSandbox sandbox("bench_send");
    if (!sandbox.openDatabase()) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    {
        Setup setup;
        s_setup = &setup;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        s_setup = nullptr;
    }
    PWG::Database::close();
    return 0;
}
