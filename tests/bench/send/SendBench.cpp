// Sending a 50 MiB document to the local services over loopback: the upload step of
// PWG::Document (from the start of the upload to the delivery request, which includes the
// checksum pass over the same file) against `curl -T` of the same file to an upload address of
// the same services. The two run in pairs, in alternating order, so that both see the same
// machine; a ratio is the median of the pairs' ratios, a time the median over the pairs.
//
// Goals: the upload within 1.5 times curl's time, and the sending process's peak memory less
// than 64 MiB above its idle size (the file is streamed, never held whole). Since the local
// services are the slower end of the pipe, the CPU time per MiB of each sender is printed
// beside the times: the program's (the whole process during its upload step) and curl's.
// Counters: "upload_ms" and "curl_ms" (wall time), "cpu_ms_per_mib" and "curl_cpu_ms_per_mib",
// "peak_growth_mib" (the peak resident size during the send above the resident size just
// before it).

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/services/Database.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/Document.h"
#include "app/services/GetUploadUrlRequest.h"
#include "app/services/GetUploadUrlResponseParser.h"
#include "app/services/NetworkManager.h"
#include "app/services/SecureStorage.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/bench/support/ProcessMemory.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

constexpr qint64 kFileSize = 50 * 1024 * 1024;

struct Setup {
    PwgTest::ServicesStandIn standIn;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<PWG::NetworkManager> network;
    std::unique_ptr<PWG::WebserviceCaller> caller;
    std::unique_ptr<PWG::DeviceCredentials> credentials;
    bool ready = false;

    Setup() {
        if (!standIn.start()) {
            std::fprintf(stderr, "services did not start: %s\n", qPrintable(standIn.errorString()));
            return;
        }
        standIn.applyOverrideUrls();
        network = std::make_unique<PWG::NetworkManager>();
        caller = std::make_unique<PWG::WebserviceCaller>(network.get());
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

// Sleeps in the event loop until an event comes (a time limit would make it return at once
// when nothing is pending, and spin).
void runUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU time of the children that have ended and been waited for.
double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr double kFileMib = double(kFileSize) / (1024.0 * 1024.0);

struct Upload {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
    double sendMs = 0;
    double growthMib = 0;
};

Upload documentUpload() {
    Upload result;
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
    double cpuStart = 0;
    double cpuEnd = 0;
    bool ended = false;
    bool failed = false;
    QObject::connect(&document, &PWG::Document::documentSendProgress,
                     [&](PWG::Document::DocumentStatus status, qint64, qint64) {
                         if (status == PWG::Document::DocumentUploading && uploadStart < 0) {
                             uploadStart = clock.nsecsElapsed();
                             cpuStart = processCpuSeconds();
                         } else if (status == PWG::Document::DocumentSending && uploadEnd < 0) {
                             uploadEnd = clock.nsecsElapsed();
                             cpuEnd = processCpuSeconds();
                         }
                     });
    QObject::connect(&document, &PWG::Document::documentSent, [&] { ended = true; });
    QObject::connect(&document, &PWG::Document::documentSendError,
                     [&](PWG::Document::DocumentStatus, const QString& text) {
                         std::fprintf(stderr, "send failed: %s\n", qPrintable(text));
                         ended = failed = true;
                     });
    const long idle = benchsupport::statusKb("VmRSS:");
    benchsupport::resetPeakResident();
    clock.start();
    document.sendDocument(QPointer<PWG::WebserviceCaller>(s_setup->caller.get()));
    runUntil([&] { return ended; });
    const double elapsed = double(clock.nsecsElapsed());
    const long peak = benchsupport::statusKb("VmHWM:");
    if (failed || uploadStart < 0 || uploadEnd < 0) {
        return result;
    }
    result.ok = true;
    result.wallMs = double(uploadEnd - uploadStart) / 1e6;
    result.cpuMs = (cpuEnd - cpuStart) * 1e3;
    result.sendMs = elapsed / 1e6;
    result.growthMib = double(peak - idle) / 1024.0;
    return result;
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

Upload curlUpload() {
    Upload result;
    const QString address = uploadAddress();
    if (address.isEmpty()) {
        std::fprintf(stderr, "no upload address\n");
        return result;
    }
    QProcess curl;
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-T"),
                s_setup->path, QStringLiteral("--cacert"), s_setup->standIn.caFile(),
                QStringLiteral("-o"), QStringLiteral("/dev/null"), address});
    // Blocks in the kernel until curl ends (no event loop is needed meanwhile).
    const bool finished = curl.waitForFinished(120000);
    const qint64 elapsed = clock.nsecsElapsed();
    if (!finished || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return result;
    }
    result.ok = true;
    result.wallMs = double(elapsed) / 1e6;
    result.cpuMs = (childrenCpuSeconds() - cpuBefore) * 1e3;
    return result;
}

// One iteration is one pair: the program's upload and curl's, first one then the other in
// turn. The manual time is the program's upload time.
void BM_UploadAgainstCurl(benchmark::State& state) {
    if (s_setup == nullptr || !s_setup->ready) {
        state.SkipWithError("no services");
        return;
    }
    std::vector<double> ours, theirs, ourCpu, theirCpu, send;
    double growthMib = 0;
    bool curlFirst = false;
    for (auto _ : state) {
        Upload mine;
        Upload peer;
        if (curlFirst) {
            peer = curlUpload();
            mine = documentUpload();
        } else {
            mine = documentUpload();
            peer = curlUpload();
        }
        curlFirst = !curlFirst;
        if (!mine.ok || !peer.ok) {
            state.SkipWithError(mine.ok ? "curl failed" : "send failed");
            return;
        }
        state.SetIterationTime(mine.wallMs / 1e3);
        ours.push_back(mine.wallMs);
        theirs.push_back(peer.wallMs);
        ourCpu.push_back(mine.cpuMs / kFileMib);
        theirCpu.push_back(peer.cpuMs / kFileMib);
        send.push_back(mine.sendMs);
        growthMib = std::max(growthMib, mine.growthMib);
    }
    const auto median = [](const std::vector<double>& values) {
        return benchsupport::spreadOf(values).median;
    };
    state.counters["upload_ms"] = median(ours);
    state.counters["curl_ms"] = median(theirs);
    state.counters["send_ms"] = median(send);
    state.counters["cpu_ms_per_mib"] = median(ourCpu);
    state.counters["curl_cpu_ms_per_mib"] = median(theirCpu);
    state.counters["peak_growth_mib"] = growthMib;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
    benchsupport::printRatio("upload time / curl time", benchsupport::pairRatios(ours, theirs),
                             benchsupport::Goal::atMost(1.5));
    std::printf("CPU per MiB: program %.2f ms, curl %.2f ms\n", median(ourCpu), median(theirCpu));
    benchsupport::printRatio("CPU per MiB, program / curl",
                             benchsupport::pairRatios(ourCpu, theirCpu),
                             benchsupport::Goal::reported());
    std::printf("peak resident growth: %.1f MiB (goal: at most 64)\n", growthMib);
}

BENCHMARK(BM_UploadAgainstCurl)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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
