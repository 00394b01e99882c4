// The document list's metadata lookup on a real VELA file: the registry's
// VELA type answers the title from the EXTH block and the authors joined.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/Utils.h"

namespace {

void be16(QByteArray& out, quint32 v) {
    out.append(char(v >> 8)).append(char(v));
}
void be32(QByteArray& out, quint32 v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

QByteArray exthRecord(quint32 type, const QByteArray& value) {
    QByteArray r;
    be32(r, type);
    be32(r, quint32(value.size() + 8));
    return r + value;
}

// A record database of two records: record 0 (text header, a version-6
// VELA header of 232 bytes, an EXTH block) and one plain text record.
QByteArray velaBook(const QByteArray& title, const QList<QByteArray>& authors) {
    const QByteArray text = "Once upon a time.";
    QByteArray records;
    for (const QByteArray& author : authors)
        records += exthRecord(100, author);
    records += exthRecord(503, title);
    QByteArray exth = "EXTH";
    be32(exth, quint32(12 + records.size()));
    be32(exth, quint32(authors.size() + 1));
    exth += records;

    QByteArray zero;
    be16(zero, 1); // no compression
    be16(zero, 0);
    be32(zero, quint32(text.size()));
    be16(zero, 1);    // text records
    be16(zero, 4096); // text record size
    be32(zero, 0);
    QByteArray header = "VELA";
    be32(header, 232);
    be32(header, 2);     // book kind
    be32(header, 65001); // text encoding
    be32(header, 7);     // unique id
    be32(header, 6);     // file version
    while (header.size() < 112)
        be32(header, 0xFFFFFFFF);
    be32(header, 0x40); // EXTH present
    while (header.size() < 232)
        be32(header, 0);
    zero += header + exth;

    QByteArray file(32, '\0');
    file.replace(0, 6, QByteArray("Lookup"));
    be16(file, 0);
    be16(file, 1);
    for (int i = 0; i < 6; ++i)
        be32(file, 0);
    file += "BOOKVELA";
    be32(file, 4);
    be32(file, 0);
    be16(file, 2);
    const quint32 first = 78 + 2 * 8 + 2;
    be32(file, first);
    be32(file, 0);
    be32(file, first + quint32(zero.size()));
    be32(file, 2);
    be16(file, 0);
    return file + zero + text;
}

TEST(BookMetadataLookupTest, TitleAndAuthorOfAGeneratedVelaBook) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.vela"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(velaBook("The Lookup Title", {"First Author", "Second Author"}));
    file.close();

    EXPECT_EQ(PWG::Utils::getVelaMetadata(path, QStringLiteral("Title")),
              QStringLiteral("The Lookup Title"));
    EXPECT_EQ(PWG::Utils::getVelaMetadata(path, QStringLiteral("Author")),
              QStringLiteral("First Author; Second Author"));
    EXPECT_TRUE(PWG::Utils::getVelaMetadata(path, QStringLiteral("publisher")).isEmpty());
}

} // namespace
