#pragma once

#include <optional>

#include <QIODevice>
#include <QPointer>
#include <QtGlobal>

class QFile;

namespace PWG {

// The body of one upload: the first bytes of an open file, as many as the upload address was
// asked for, read from the file as the upload takes them. It sums the CRC-32 of what it hands
// out, so the delivery names the bytes that were really uploaded, whatever happens to the file
// meanwhile. A rewind to the start (the network layer may send the body again) starts the sum
// again. The file is not owned; reads fail once it is gone.
class UploadStream : public QIODevice {
public:
    UploadStream(QFile* file, qint64 size, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 position) override;

    // The checksum of all the bytes, once they have been read in order from the start; empty
    // before that.
    std::optional<quint32> checksum() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QPointer<QFile> m_file;
    qint64 m_size;
    // Where the next read starts, and how far the checksum covers the bytes from the start.
    qint64 m_position = 0;
    qint64 m_summed = 0;
    quint32 m_crc = 0;
};

} // namespace PWG
