#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

#include "app/services/CommandLine.h"

class QIODevice;

// Small stateless helpers of the services and the windows. The command-line parser of the
// same namespace is in CommandLine.h; centerWidget is with the windows.
namespace PWG {
namespace Utils {

int getBuildNumber();
// "1.0.1"
QString getVersion();
// The version, "." and the build number.
QString getFullVersion();

// The CRC-32 (zlib's, starting value 0, computed by libdeflate) of the whole file, read in
// fixed-size chunks so memory use does not grow with the file. Empty when the file cannot be opened
// or read, or changes size while it is read; 0 is the valid checksum of an empty file.
std::optional<quint32> getCrc32(const QString& path);
// The same over a device already open for reading, from its start; a random-access
// device is put back at the position it had.
std::optional<quint32> getCrc32(QIODevice& device);
// The bytes read per chunk.
inline constexpr qint64 Crc32ChunkSize = 256 * 1024;

// A book's title and author, each empty when the book names none.
struct BookMetadata {
    QString title;
    QString author;
};
// The book's title and author through the book engine, the book opened once; both empty when
// no book type opens the file. The engine's module is loaded by the process's first lookup
// (BookEngineModule); when it cannot be, every lookup answers as for a file no type opens.
BookMetadata getVelaMetadata(const QString& path);
// The book's "title" or "author" (field compared in lower case); empty when no book type
// opens the file, the book names none, or the field is another.
QString getVelaMetadata(const QString& path, const QString& field);

// True when the lower-cased extension (without the dot) is a document the program sends.
bool isSupportedFormat(const QString& extension);

// Every character of \ / : * ? " < > | replaced by "_".
QString sanitizeFileName(const QString& text);

// "<n> bytes" below 1024; otherwise two decimals and KB, MB, GB or TB.
QString formatFileSize(qint64 size);

// Records the "Webservice" latency metric of the named operation; nothing for 0 or less.
void reportLatency(const QString& name, qint64 milliseconds);

} // namespace Utils
} // namespace PWG
