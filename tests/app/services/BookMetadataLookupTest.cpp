// The document list's metadata lookup on a real VELA file: the registry's
// VELA type answers the title from the EXTH block and the authors joined. The
// lookup reaches the engine through its module, loaded by the first lookup of
// a process, so these also run it in fresh processes of a program that does
// not link the engine.

#include <atomic>
#include <thread>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "LoadedModules.h"
#include "TestSupport.h"
#include "app/services/BookEngineModule.h"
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

QString writeBook(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    return path;
}

// How many copies of the module the process holds.
int loadedModules() {
    return moduletest::loadedCopies(QLatin1String(PWG::BookEngineModule::FileName));
}

using moduletest::canonical;

struct ChildRun {
    int exitCode = -1;
    QStringList out; // one entry a line
    QString err;
};

// Runs the metadata program (or a copy of it) on the books, with the module's file variable
// set to moduleFile, or removed when that is empty.
ChildRun runChild(const QString& program, const QStringList& books,
                  const QString& moduleFile = QString()) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(PWG::BookEngineModule::PathVariable));
    if (!moduleFile.isEmpty()) {
        environment.insert(QLatin1String(PWG::BookEngineModule::PathVariable), moduleFile);
    }
    process.setProcessEnvironment(environment);
    process.start(program, books);
    ChildRun run;
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << program.toStdString()
                      << " did not end normally: " << process.errorString().toStdString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(BookMetadataLookupTest, TitleAndAuthorOfAGeneratedVelaBook) {
    QTemporaryDir dir;
    const QString path = writeBook(dir, QStringLiteral("book.vela"),
                                   velaBook("The Lookup Title", {"First Author", "Second Author"}));

    EXPECT_EQ(PWG::Utils::getVelaMetadata(path, QStringLiteral("Title")),
              QStringLiteral("The Lookup Title"));
    EXPECT_EQ(PWG::Utils::getVelaMetadata(path, QStringLiteral("Author")),
              QStringLiteral("First Author; Second Author"));
    EXPECT_TRUE(PWG::Utils::getVelaMetadata(path, QStringLiteral("publisher")).isEmpty());
}

TEST(BookMetadataLookupTest, LooksUpRepeatedlyFromTwoThreadsAtOnceWithOneModule) {
    QTemporaryDir dir;
    const QString first =
        writeBook(dir, QStringLiteral("first.vela"), velaBook("First Title", {"Ann Author"}));
    const QString second =
        writeBook(dir, QStringLiteral("second.vela"), velaBook("Second Title", {"Bob Writer"}));

    // Both threads start their first lookup together, so both may race to load the module.
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    auto lookUp = [&](const QString& path, const QString& title, const QString& author) {
        ++ready;
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 25; ++i) {
            const PWG::Utils::BookMetadata metadata = PWG::Utils::getVelaMetadata(path);
            if (metadata.title != title || metadata.author != author) {
                ++wrong;
            }
        }
    };
    std::thread one(lookUp, first, QStringLiteral("First Title"), QStringLiteral("Ann Author"));
    std::thread two(lookUp, second, QStringLiteral("Second Title"), QStringLiteral("Bob Writer"));
    one.join();
    two.join();
    EXPECT_EQ(wrong.load(), 0);

    EXPECT_EQ(loadedModules(), 1);
    PWG::BookEngineModule& module = PWG::BookEngineModule::instance();
    ASSERT_TRUE(module.isAvailable());
    EXPECT_EQ(canonical(QString::fromStdString(module.loadedFile())),
              canonical(QStringLiteral(PWG_BOOKENGINE_MODULE_FILE)));
}

TEST(BookMetadataLookupTest, AProgramWithoutTheEngineReadsBooksThroughTheModule) {
    QTemporaryDir dir;
    const QString book =
        writeBook(dir, QStringLiteral("book.vela"), velaBook("Child Title", {"Carol Child"}));
    const QString notABook = writeBook(dir, QStringLiteral("plain.vela"), "not a book");

    const ChildRun run = runChild(QStringLiteral(PWG_BOOK_METADATA_CHILD), {book, notABook, book});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(
        run.out.mid(0, 6),
        QStringList({QStringLiteral("title=Child Title"), QStringLiteral("author=Carol Child"),
                     QStringLiteral("title="), QStringLiteral("author="),
                     QStringLiteral("title=Child Title"), QStringLiteral("author=Carol Child")}))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("PWG::BookEngineModule"))) << run.err.toStdString();
}

TEST(BookMetadataLookupTest, AMissingModuleIsReportedOnceAndEveryLookupAnswersNothing) {
    QTemporaryDir dir;
    const QString book =
        writeBook(dir, QStringLiteral("book.vela"), velaBook("Unread Title", {"Nobody"}));
    const QString missing = dir.filePath(QStringLiteral("gone/libpwgbookengine.so"));

    const ChildRun run = runChild(QStringLiteral(PWG_BOOK_METADATA_CHILD), {book, book}, missing);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.mid(0, 5), QStringList({QStringLiteral("title="), QStringLiteral("author="),
                                              QStringLiteral("title="), QStringLiteral("author="),
                                              QStringLiteral("module=")}));
    // One report of the module, naming the file dlopen was given; then each lookup is as for a
    // file no book type opens.
    EXPECT_EQ(run.err.count(QLatin1String("PWG::BookEngineModule::load")), 1)
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(missing), 1) << run.err.toStdString();
    EXPECT_EQ(run.err.count(QLatin1String("Error -  2  - reading metadata for")), 2)
        << run.err.toStdString();
}

TEST(BookMetadataLookupTest, TheModuleBesideTheProgramIsTakenFirst) {
    // A copy of the program in a folder of its own, with a copy of the module in the lib folder
    // beside it and later in its own folder; the run path still names the build's lib folder.
    QTemporaryDir dir;
    const QString book =
        writeBook(dir, QStringLiteral("book.vela"), velaBook("Copied Title", {"Dee Copy"}));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("lib")));
    const QString program = dir.filePath(QStringLiteral("bin/metadata"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PWG_BOOK_METADATA_CHILD), program));
    const QString besideLib = dir.filePath(QStringLiteral("lib/libpwgbookengine.so"));
    const QString besideProgram = dir.filePath(QStringLiteral("bin/libpwgbookengine.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PWG_BOOKENGINE_MODULE_FILE), besideLib));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PWG_BOOKENGINE_MODULE_FILE), besideProgram));

    ChildRun run = runChild(program, {book});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(run.out.size(), 4) << run.err.toStdString();
    EXPECT_EQ(run.out[0], QStringLiteral("title=Copied Title"));
    EXPECT_EQ(canonical(run.out[2].mid(7)), canonical(besideLib));

    ASSERT_TRUE(QFile::remove(besideLib));
    run = runChild(program, {book});
    ASSERT_EQ(run.out.size(), 4) << run.err.toStdString();
    EXPECT_EQ(run.out[0], QStringLiteral("title=Copied Title"));
    EXPECT_EQ(canonical(run.out[2].mid(7)), canonical(besideProgram));
}

} // namespace
