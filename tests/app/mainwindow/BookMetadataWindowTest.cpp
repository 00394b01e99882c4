// A VELA book in the main window: named on the command line, and dropped on
// an empty window, its title and author appear in the title and author
// fields (read through the book engine's registry).

#include <QApplication>
#include <QByteArray>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "app/services/AppGlobals.h"
#include "app/windows/MainDialog.h"
#include "tests/app/mainwindow/MainWindowFixture.h"

namespace MainWindowTesting {
namespace {

// Appends the low 16 bits of v, high byte first: 4096 becomes 0x10 0x00. Higher bits are dropped
// silently, so larger values need be32.
void be16(QByteArray& out, quint32 v) {
    out.append(char(v >> 8)).append(char(v));
}
void be32(QByteArray& out, quint32 v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

QByteArray exthRecord(quint32 type, const QByteArray& value) {
    QByteArray r;
    be32(r, type);
    // The length counts the record's own 8 bytes of type and length: a 10-byte author gives 18.
    be32(r, quint32(value.size() + 8));
    return r + value;
}

// A record database of record 0 (text header, version-6 VELA header, EXTH
// title and authors) and one plain text record.
QByteArray velaBook(const QByteArray& title, const QList<QByteArray>& authors) {
    const QByteArray text = "<html><body>Chapter one.</body></html>";
    QByteArray records;
    for (const QByteArray& author : authors)
        records += exthRecord(100, author);
    records += exthRecord(503, title);
    QByteArray exth = "EXTH";
    // 12 covers the tag, this length and the count that follows; the count is the authors plus the
    // one title.
    be32(exth, quint32(12 + records.size()));
    be32(exth, quint32(authors.size() + 1));
    exth += records;
    QByteArray zero;
    be16(zero, 1);
    be16(zero, 0);
    be32(zero, quint32(text.size()));
    be16(zero, 1);
    be16(zero, 4096);
    // Ends the 16-byte text header, so the VELA header starts at offset 16 of record 0.
    be32(zero, 0);
    QByteArray header = "VELA";
    be32(header, 232);
    be32(header, 2);
    be32(header, 65001);
    be32(header, 9);
    be32(header, 6);
    // 24 bytes are written so far; filling up to 112 puts the next value at a fixed offset, 112 in
    // this header and 128 in record 0.
    while (header.size() < 112)
        be32(header, 0xFFFFFFFF);
    be32(header, 0x40);
    // Pads to the 232 bytes declared as the header's length above. The EXTH block must start right
    // there, so both numbers change together.
    while (header.size() < 232)
        be32(header, 0);
    zero += header + exth;
    QByteArray file(32, '\0');
    file.replace(0, 6, QByteArray("Window"));
    be16(file, 0);
    be16(file, 1);
    for (int i = 0; i < 6; ++i)
        be32(file, 0);
    file += "BOOKVELA";
    be32(file, 4);
    be32(file, 0);
    be16(file, 2);
    // Offset of record 0: 78 bytes up to and including the record count, 8 bytes for each of two
    // list entries, and 2 padding bytes, so 96. Another record moves it by 8.
    const quint32 first = 78 + 2 * 8 + 2;
    be32(file, first);
    be32(file, 0);
    be32(file, first + quint32(zero.size()));
    be32(file, 2);
    be16(file, 0);
    return file + zero + text;
}

TEST_F(MainWindowTest, VelaBookOnTheCommandLineShowsItsTitleAndAuthor) {
    registerComputer();
    const QString book = makeFile(QStringLiteral("novel.vela"),
                                  velaBook("The Window Title", {"Ann Author", "Bo Author"}));
    // The run values must be in place before openWindow, which shows the window that takes them
    // up.
    AppGlobals::setLauncher(LauncherShellExtension);
    AppGlobals::setTitle(QString());
    AppGlobals::addFile(book);
    // Capturing starts before the window opens, or the counted message would be missed.
    PwgTest::MessageCapture messages;
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    EXPECT_EQ(child<QLineEdit>("titleLineEdit")->text(), QStringLiteral("The Window Title"));
    EXPECT_EQ(child<QLineEdit>("authorLineEdit")->text(), QStringLiteral("Ann Author; Bo Author"));
    // The book is opened once for both.
    EXPECT_EQ(messages.count(QtDebugMsg, QStringLiteral("Reading the metadata of")), 1)
        << messages.dump().toStdString();
}

TEST_F(MainWindowTest, VelaBookDroppedOnAnEmptyWindowShowsItsTitleAndAuthor) {
    registerComputer();
    const QString dropped =
        makeFile(QStringLiteral("dropped.vela"), velaBook("Dropped Title", {"Cy Author"}));
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    QMimeData data;
    // The events keep only a pointer to data, so it has to outlive both sendEvent calls.
    data.setUrls({QUrl::fromLocalFile(dropped)});
    QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QDropEvent drop(QPointF(20, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    // Lets queued work run before the fields are read.
    PwgTest::spinEventLoop(100);
    EXPECT_EQ(child<QLineEdit>("titleLineEdit")->text(), QStringLiteral("Dropped Title"));
    EXPECT_EQ(child<QLineEdit>("authorLineEdit")->text(), QStringLiteral("Cy Author"));
}

} // namespace
} // namespace MainWindowTesting
