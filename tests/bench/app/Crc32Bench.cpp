// CRC-32 of a document through PWG::Utils::getCrc32 (streamed from the file in fixed-size
// chunks) against zlib's crc32 over the same bytes already in memory.
//
// The figure is the ratio of the two times: the goal is within 10 % of zlib in memory, with
// memory use that does not grow with the file (the "peak_rss_growth_kb" counter stays near
// the chunk size whatever the file's size).

#include <sys/resource.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "app/services/Utils.h"

namespace {

constexpr qint64 kFileSize = 50 * 1024 * 1024;

// The file is written chunk by chunk and read into memory only for the zlib run, which
// comes second, so the file run's peak memory shows what the checksum itself needs.
struct Document {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;

    Document() {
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
    }
    const QByteArray& inMemory() {
        if (bytes.isEmpty()) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            bytes = file.readAll();
        }
        return bytes;
    }
};

Document& document() {
    static Document s_document;
    return s_document;
}

long peakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ZlibCrc32InMemory(benchmark::State& state) {
    const QByteArray& bytes = document().inMemory();
    for (auto _ : state) {
        uLong crc = crc32(0L, Z_NULL, 0);
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.constData()),
                      static_cast<z_size_t>(bytes.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_UtilsCrc32FromFile(benchmark::State& state) {
    const QString path = document().path;
    const long before = peakRssKb();
    for (auto _ : state) {
        std::optional<quint32> crc = PWG::Utils::getCrc32(path);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_rss_growth_kb"] = static_cast<double>(peakRssKb() - before);
}

} // namespace

// The file is made before either runs, so neither pays for it.
static const bool s_prepared = (document(), true);

BENCHMARK(BM_UtilsCrc32FromFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZlibCrc32InMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
