#include "app/services/Utils.h"

#include <memory>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "app/services/MetricEvent.h"
#include "bookengine/base/BookTypeRegistry.h"
#include "bookengine/base/IBookInfo.h"

namespace PWG {
namespace Utils {

namespace {

constexpr int kBuildNumber = 237;
constexpr int kMajor = 1;
constexpr int kMinor = 0;
constexpr int kRevision = 1;

QString fromWide(const char16_t* text) {
    return text != nullptr ? QString::fromUtf16(text) : QString();
}

// How long a stream may stay silent before its checksum is given up.
constexpr int SequentialWaitMs = 30000;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PWG_CRC32_FOLD 1

// CRC-32 (reflected, polynomial 0xEDB88320) by carry-less multiplication: four
// 16-byte lanes folded 64 bytes at a time, then into one lane, then reduced to
// 32 bits (Barrett). The constants are x^k mod P for the fold distances (bit
// reflected, shifted by one) and P with its quotient for the reduction.
__attribute__((target("pclmul,sse4.1"))) inline __m128i foldLane(__m128i lane, __m128i next,
                                                                  __m128i k) {
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The raw register (not inverted) over length bytes, length >= 64 and a
// multiple of 16.
__attribute__((target("pclmul,sse4.1"))) quint32 foldCrc(quint32 state, const uchar* p,
                                                          size_t length) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const auto load = [](const uchar* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    length -= 64;
    while (length >= 64) {
        x1 = foldLane(x1, load(p), k1k2);
        x2 = foldLane(x2, load(p + 16), k1k2);
        x3 = foldLane(x3, load(p + 32), k1k2);
        x4 = foldLane(x4, load(p + 48), k1k2);
        p += 64;
        length -= 64;
    }
    x1 = foldLane(x1, x2, k3k4);
    x1 = foldLane(x1, x3, k3k4);
    x1 = foldLane(x1, x4, k3k4);
    for (; length >= 16; p += 16, length -= 16) {
        x1 = foldLane(x1, load(p), k3k4);
    }
    // 128 to 64 bits, then 64 to 32 (appending the 32 zero bits of the CRC).
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), t);
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<quint32>(_mm_extract_epi32(x1, 1));
}

bool canFold() {
    static const bool s_can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return s_can;
}
#endif

// zlib's crc32 of the bytes; the bulk by folding where the processor can (more than
// twice as fast as zlib's tables), the last bytes below 16 through zlib.
uLong crcOf(uLong crc, const QByteArray& buffer, qint64 size) {
    const auto* p = reinterpret_cast<const uchar*>(buffer.constData());
    auto length = static_cast<size_t>(size);
#ifdef PWG_CRC32_FOLD
    if (length >= 64 && canFold()) {
        const size_t bulk = length & ~size_t(15);
        crc = ~foldCrc(~static_cast<quint32>(crc), p, bulk) & 0xFFFFFFFFu;
        p += bulk;
        length -= bulk;
    }
#endif
    return crc32_z(crc, p, length);
}

// Reads from where the device stands to its end, one chunk at a time (a chunk stays in
// the processor's cache between the copy and the sum). False on a read error.
bool crcToEnd(QIODevice& device, quint32& crc, qint64& total) {
    QByteArray buffer(static_cast<int>(Crc32ChunkSize), Qt::Uninitialized);
    uLong value = crc32(0L, Z_NULL, 0);
    total = 0;
    for (;;) {
        const qint64 got = device.read(buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            // A file is at its end; a stream may only be waiting for more.
            if (!device.isSequential() || device.atEnd()) {
                break;
            }
            if (!device.waitForReadyRead(SequentialWaitMs)) {
                return false;
            }
            continue;
        }
        value = crcOf(value, buffer, got);
        total += got;
    }
    crc = static_cast<quint32>(value);
    return true;
}

} // namespace

int getBuildNumber() { return kBuildNumber; }

QString getVersion() {
    return QStringList{QString::number(kMajor), QString::number(kMinor),
                       QString::number(kRevision)}
        .join(QLatin1Char('.'));
}

QString getFullVersion() { return getVersion() + QLatin1Char('.') + QString::number(kBuildNumber); }

std::optional<quint32> getCrc32(QIODevice& device) {
    if (!device.isOpen() || !device.isReadable()) {
        qCritical() << "PWG::Utils::getCrc32" << "Device is not open for reading";
        return std::nullopt;
    }
    const bool sequential = device.isSequential();
    const qint64 start = sequential ? 0 : device.pos();
    const qint64 size = sequential ? -1 : device.size();
    if (!sequential && !device.seek(0)) {
        qCritical() << "PWG::Utils::getCrc32" << "Error reading file";
        return std::nullopt;
    }
    quint32 crc = 0;
    qint64 total = 0;
    const bool read = crcToEnd(device, crc, total);
    if (!sequential) {
        device.seek(start);
    }
    // A file that grows or shrinks while it is read has no single checksum.
    if (!read || (size >= 0 && total != size)) {
        qCritical() << "PWG::Utils::getCrc32" << "Error reading file";
        return std::nullopt;
    }
    qDebug() << "PWG::Utils::getCrc32" << "CRC32 = " << crc;
    return crc;
}

std::optional<quint32> getCrc32(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        qCritical() << "PWG::Utils::getCrc32" << "Cannot open " << path << " for reading";
        return std::nullopt;
    }
    return getCrc32(file);
}

QString getVelaMetadata(const QString& path, const QString& field) {
    QString result;
    const std::u16string widePath = path.toStdU16String();
    auto registry = std::make_unique<BookTypeRegistry>();
    int32_t status = 0;
    std::unique_ptr<IBookInfo> book(registry->openBook(widePath.c_str(), &status));
    if (status != 0 && status != 1) {
        qWarning() << "PWG::Utils::getVelaMetadata"
                   << "Error - " << status << " - reading metadata for " << path;
        return result;
    }
    if (!book) {
        return result;
    }
    const QString key = field.toLower();
    if (key == QLatin1String("title")) {
        result = fromWide(book->title());
        qDebug() << "PWG::Utils::getVelaMetadata" << " Document title " << result;
    } else if (key == QLatin1String("author")) {
        result = fromWide(book->author());
        qDebug() << "PWG::Utils::getVelaMetadata" << " Document author " << result;
    }
    // The book goes before the registry that made it.
    book.reset();
    registry.reset();
    return result;
}

bool isSupportedFormat(const QString& extension) {
    static const QStringList supported = {
        QStringLiteral("txt"), QStringLiteral("doc"),  QStringLiteral("docx"),
        QStringLiteral("rtf"), QStringLiteral("pdf"),  QStringLiteral("png"),
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("zbk"),  QStringLiteral("vela"),
        QStringLiteral("prc"), QStringLiteral("psz")};
    return supported.contains(extension.toLower());
}

QString sanitizeFileName(const QString& text) {
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString result = text;
    return result.replace(unsafe, QStringLiteral("_"));
}

QString formatFileSize(qint64 size) {
    if (size < 1024) {
        return QString::number(size) + QStringLiteral(" bytes");
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double number = static_cast<double>(size);
    QString unit = QStringLiteral("bytes");
    for (const char* next : units) {
        if (number < 1024.0) {
            break;
        }
        unit = QLatin1String(next);
        number /= 1024.0;
    }
    return QString::number(number, 'f', 2) + QLatin1Char(' ') + unit;
}

void reportLatency(const QString& name, qint64 milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    MetricEvent event;
    event.setComponent(QStringLiteral("Webservice"));
    event.setName(name);
    event.setLevel(1);
    event.addExtendedData(QStringLiteral("Latency"), QString::number(milliseconds));
    event.reportMetric();
}

} // namespace Utils
} // namespace PWG
