#include "app/services/UploadStream.h"

#include <QFile>
#include <libdeflate.h>

namespace PWG {

UploadStream::UploadStream(QFile* file, qint64 size, QObject* parent)
    : QIODevice(parent), m_file(file), m_size(qMax<qint64>(0, size)) {
    // Unbuffered: every byte the upload takes is read, and summed, exactly when it is taken.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool UploadStream::seek(qint64 position) {
    if (position < 0 || position > m_size || !QIODevice::seek(position)) {
        return false;
    }
    m_position = position;
    if (position == 0) {
        m_summed = 0;
        m_crc = 0;
    }
    return true;
}

std::optional<quint32> UploadStream::checksum() const {
    if (m_summed != m_size) {
        return std::nullopt;
    }
    return m_crc;
}

qint64 UploadStream::readData(char* data, qint64 maxSize) {
    const qint64 wanted = qMin(maxSize, m_size - m_position);
    if (wanted <= 0) {
        return 0;
    }
    if (!m_file || !m_file->isOpen() || !m_file->seek(m_position)) {
        return -1;
    }
    const qint64 got = m_file->read(data, wanted);
    if (got <= 0) {
        // The file is shorter than the upload announced: its end is an error, not the end.
        return -1;
    }
    if (m_position == m_summed) {
        m_crc = libdeflate_crc32(m_crc, data, static_cast<size_t>(got));
        m_summed += got;
    }
    m_position += got;
    return got;
}

qint64 UploadStream::writeData(const char*, qint64) {
    return -1;
}

} // namespace PWG
