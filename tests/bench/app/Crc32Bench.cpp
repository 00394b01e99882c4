// CRC-32 of a 50 MiB document through PWG::Utils::getCrc32 (streamed from the file in
// fixed-size chunks) against zlib's crc32_z over the same bytes already in memory, with
// libdeflate's sum over the same bytes in memory beside them.
//
// The file is written twice, in 1 MiB pieces and in 4 KiB pieces: the page cache keeps a
// file written in small pieces in small pages, which read slower, so both are reported.
// Goal: the checksum from the file at least 1.2 times zlib's speed in memory, with memory
// that does not grow with the file: "peak_rss_growth_kb" is the growth of the process's
// peak resident size during the timed loop (the peak is reset just before it), and stays
// about the chunk size whatever the file's size.

#include <cstdio>
#include <cstdlib>

#include <malloc.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include "app/services/Utils.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/bench/support/ProcessMemory.h"

namespace {

constexpr qint64 kFileSize = 50 * 1024 * 1024;
constexpr qint64 kLargePiece = 1024 * 1024;
constexpr qint64 kSmallPiece = 4096;

struct Document {
    QTemporaryDir dir;
    QString largePieces;
    QString smallPieces;
    QByteArray bytes;

    Document() {
        bytes = QByteArray(kFileSize, Qt::Uninitialized);
        QRandomGenerator generator(237);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size() / 4));
        largePieces = write(QStringLiteral("large.pdf"), kLargePiece);
        smallPieces = write(QStringLiteral("small.pdf"), kSmallPiece);
    }
    QString write(const QString& name, qint64 piece) const {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        for (qint64 at = 0; at < kFileSize; at += piece)
            file.write(bytes.constData() + at, piece);
        return path;
    }
};

Document& document() {
    static Document s_document;
    return s_document;
}

void BM_ZlibCrc32InMemory(benchmark::State& state) {
    const QByteArray& bytes = document().bytes;
    for (auto _ : state) {
        uLong crc = crc32(0L, Z_NULL, 0);
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.constData()),
                      static_cast<z_size_t>(bytes.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_LibdeflateCrc32InMemory(benchmark::State& state) {
    const QByteArray& bytes = document().bytes;
    for (auto _ : state) {
        const uint32_t crc =
            libdeflate_crc32(0, bytes.constData(), static_cast<size_t>(bytes.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Argument 0: the file written in large pieces; 1: in small pieces.
void BM_UtilsCrc32FromFile(benchmark::State& state) {
    const Document& d = document();
    const QString path = state.range(0) == 0 ? d.largePieces : d.smallPieces;
    const quint32 expected = libdeflate_crc32(0, d.bytes.constData(), kFileSize);
    // Free heap memory goes back to the system first, so that what the checksum allocates
    // is counted rather than found already resident.
    malloc_trim(0);
    if (!benchsupport::resetPeakResident()) {
        state.SkipWithError("the peak resident size cannot be reset");
        return;
    }
    const long before = benchsupport::statusKb("VmHWM:");
    for (auto _ : state) {
        const std::optional<quint32> crc = PWG::Utils::getCrc32(path);
        if (crc != expected) {
            state.SkipWithError("wrong checksum");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_rss_growth_kb"] =
        static_cast<double>(benchsupport::statusKb("VmHWM:") - before);
}

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

BENCHMARK(BM_UtilsCrc32FromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32InMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateCrc32InMemory)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The checksum logs each result at debug level.
    qInstallMessageHandler(quietHandler);
    // The files are made before anything runs, so no benchmark pays for them.
    document();
    using benchsupport::Comparison;
    using benchsupport::Goal;
    const std::string zlib = "BM_ZlibCrc32InMemory";
    const std::vector<Comparison> comparisons = {
        {"getCrc32 from the file (1 MiB pieces) / zlib in memory", "BM_UtilsCrc32FromFile/0", zlib,
         Comparison::kSpeed, Goal::atLeast(1.2)},
        {"getCrc32 from the file (4 KiB pieces) / zlib in memory", "BM_UtilsCrc32FromFile/1", zlib,
         Comparison::kSpeed, Goal::reported()},
        {"libdeflate in memory / zlib in memory", "BM_LibdeflateCrc32InMemory", zlib,
         Comparison::kSpeed, Goal::reported()},
    };
    return benchsupport::runPairs(argc, argv, comparisons, [](const benchsupport::PairReporter& r) {
        for (const char* file : {"BM_UtilsCrc32FromFile/0", "BM_UtilsCrc32FromFile/1"})
            std::printf("%s peak resident growth: %.0f KiB (goal: about the %lld KiB chunk)\n",
                        file, r.medianCounter(file, "peak_rss_growth_kb"),
                        static_cast<long long>(PWG::Utils::Crc32ChunkSize / 1024));
    });
}
