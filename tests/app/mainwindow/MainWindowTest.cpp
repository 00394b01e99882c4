/*
 * Drives the main window through its real widgets: tests put files, a launcher, a title or
 * settings into process-wide state, open the window, click, and then read labels, lists and stored
 * values. What reached the service is read back through deliveries() and standIn(), which also
 * takes the faults and delays that force the failure paths. Order matters: globals and settings
 * are set before openWindow(), a fault before the action that meets it, and waitForDevices() comes
 * before ticking devices, because the device list arrives asynchronously. Checks that something
 * did not happen spin the event loop for a fixed time, since waitUntil() can only prove that
 * something did.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>

#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/Document.h"
#include "app/services/SecureStorage.h"
#include "app/services/Startup.h"
#include "app/services/UserSettings.h"
#include "app/windows/ClickableLabel.h"
#include "app/windows/DragDropWidget.h"
#include "app/windows/MainDialog.h"
#include "app/windows/RegistrationDialog.h"
#include "tests/app/mainwindow/MainWindowFixture.h"

namespace MainWindowTesting {
namespace {

using PWG::Document;
using PwgTest::waitUntil;

// Settings are process-wide: a value written here before openWindow() is there for the window to
// read, and a read after a click shows what the window stored.
UserSettings& settings() {
    return *UserSettings::instance();
}

// Documents are counted as direct QObject children of the window, so one parented deeper would be
// missed. An empty result is how the tests show that a refused drop left nothing behind.
QList<Document*> documentsOf(MainDialog* window) {
    return window->findChildren<Document*>(QString(), Qt::FindDirectChildrenOnly);
}

// Label texts may hold markup. Going through an HTML fragment drops the tags and resolves
// entities, which leaves the text as the user reads it. A null label gives a null string, so a
// lookup that fails shows up as a failed comparison.
QString plain(QLabel* label) {
    return label ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : QString();
}

// The registration dialog among the top-level windows; null when there is none.
RegistrationDialog* registrationDialog() {
    // Dialogs are top-level widgets even when they have a parent, so this finds one whoever owns
    // it. Hidden widgets are in the list too, which is why callers also check isVisible().
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<RegistrationDialog*>(top)) {
            return dialog;
        }
    }
    return nullptr;
}

// Signs in with the stand-in's test account.
void signIn(RegistrationDialog* registration) {
    // The fields are found by object name, so those names are a contract between the dialog and
    // these tests. click() returns before the registration is done: callers then wait for the
    // success dialog.
    registration->findChild<QLineEdit*>(QStringLiteral("emailInput"))
        ->setText(QStringLiteral("reader@example.com"));
    registration->findChild<QLineEdit*>(QStringLiteral("passwordInput"))
        ->setText(QStringLiteral("reading-is-fun"));
    registration->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
}

// Sends a drag over the window and drops the data on it.
void dropOn(QWidget* window, QMimeData* data) {
    // The enter event has to come first, because Qt hands a drop to the widget that accepted the
    // drag. sendEvent() runs the handlers before it returns, and the events keep just a pointer to
    // the data, so the caller's QMimeData must outlive this call.
    QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(20, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

// Asks for the button by its standard role, not its label. The box returns null for a role it does
// not hold, so ask for Cancel during an upload and for OK once it is complete.
QAbstractButton* progressButton(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    return dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

// -----------------------------------------------------------------------------------------
// From a fresh profile to two deliveries

TEST_F(MainWindowTest, FreshProfileRegistersSeesDevicesAndSendsTwoDocumentsToTwoDevices) {
    // The two contents differ so that their checksums differ: a delivery that carried the other
    // document's bytes would fail the comparison below.
    const QByteArray first("first document\n");
    const QByteArray second("%PDF-1.4 second document\n");
    AppGlobals::addFile(makeFile(QStringLiteral("notes.txt"), first));
    AppGlobals::addFile(makeFile(QStringLiteral("paper.pdf"), second));
    AppGlobals::setLauncher(LauncherShellExtension);

    // A new user sees the registration dialog first; the main window's form is built only
    // when the window is shown after it.
    openWindow();
    EXPECT_FALSE(m_window->isVisible());
    // A null lookup is stronger than a visibility check here: findChild() would also find widgets
    // that were built but kept hidden.
    EXPECT_EQ(child<QListWidget>("deviceListWidget"), nullptr);
    EXPECT_EQ(m_window->findChild<QPushButton*>(), nullptr);
    RegistrationDialog* registration = registrationDialog();
    ASSERT_TRUE(registration && registration->isVisible());
    signIn(registration);
    // Declared outside the lambda because the wait fills it in and the click below uses it. The
    // dialog must exist and be visible before its OK button is pressed.
    QDialog* thanks = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        thanks = registration->findChild<QDialog*>(QStringLiteral("RegistrationSuccessDialog"));
        return thanks && thanks->isVisible();
    }));
    thanks->findChild<QPushButton*>(QStringLiteral("okButton"))->click();

    ASSERT_TRUE(waitUntil([&] { return m_window->isVisible(); }));
    ASSERT_NE(child<QListWidget>("deviceListWidget"), nullptr);
    ASSERT_TRUE(waitForDevices(2));
    // The expected order is that of a case-sensitive sort: capital Z (90) comes before small a
    // (97).
    EXPECT_EQ(deviceRows(),
              (QStringList{QStringLiteral("Zeta Reader"), QStringLiteral("alpha reader")}));
    EXPECT_TRUE(child<QRadioButton>("wifiRadioButton")->isChecked());
    EXPECT_EQ(documentRows(),
              (QStringList{QStringLiteral("notes.txt"), QStringLiteral("paper.pdf")}));
    EXPECT_EQ(plain(child<QLabel>("statusLabel")),
              QStringLiteral("Your documents will be sent in Lumora format except PDF files. "));

    // The PDF goes as PDF, so it needs PDF readers: the two of the cellular channel.
    child<QRadioButton>("wanRadioButton")->click();
    // There is no wait after the click, so changing the channel has to refill the list before
    // click() returns, from devices already loaded.
    ASSERT_EQ(deviceRows(),
              (QStringList{QStringLiteral("Travel Reader"), QStringLiteral("Zeta Reader")}));
    selectDevices({QStringLiteral("Travel Reader"), QStringLiteral("Zeta Reader")});
    // Created before the send so that it records the message boxes the send raises. An empty
    // m_seen means that no document was refused and nothing failed.
    BoxWatcher boxes;
    pressSend();
    EXPECT_TRUE(boxes.m_seen.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(progressText(), QStringLiteral("Upload complete."));
    auto* success = progressDialog()->findChild<QLabel*>(QStringLiteral("successText"));
    // Both phrases are checked in the plural, which is the wording for more than one document.
    EXPECT_TRUE(success->text().contains(QLatin1String("your documents.")));
    EXPECT_TRUE(success->text().contains(QLatin1String("deliver your documents")));

    // Two documents to two devices: four deliveries, each with the file's checksum.
    const QJsonArray delivered = deliveries();
    ASSERT_EQ(delivered.size(), 4);
    // The count alone would miss a repeat: one pair sent twice and another left out still makes
    // four entries, but just three distinct pairs in this set.
    QSet<QString> pairs;
    for (const QJsonValue& value : delivered) {
        const QJsonObject entry = value.toObject();
        const QString title = entry[QStringLiteral("title")].toString();
        const QByteArray& bytes = title == QLatin1String("notes.txt") ? first : second;
        // JSON numbers are doubles, which hold any 32-bit value exactly. Reading the checksum with
        // toInt() would lose values above 2147483647, so it is read as a double and then cast.
        EXPECT_EQ(static_cast<quint32>(entry[QStringLiteral("crc32")].toDouble()), crc32Of(bytes))
            << title.toStdString();
        EXPECT_EQ(entry[QStringLiteral("deliveryMechanism")].toString(), QStringLiteral("WAN"));
        pairs.insert(title + QLatin1Char('>') + entry[QStringLiteral("device")].toString());
    }
    EXPECT_EQ(pairs.size(), 4);

    // "Don't show this again" and OK: stored, and the window ends the run accepted.
    progressDialog()
        ->findChild<QCheckBox*>(QStringLiteral("hideUploadCompleteChkBox"))
        ->setChecked(true);
    // OK on the completion view is what closes the main window and sets its result; the ticked box
    // is stored on the same path.
    progressButton(progressDialog(), QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->result(), QDialog::Accepted);
    EXPECT_TRUE(settings().getBool(QLatin1String(SettingsKeys::HideUploadCompleteDlg)));
}

// A new user's database is made once the registration dialog shows: a registration asked for
// before then waits for it, and the send after it goes as it would otherwise.
TEST_F(MainWindowTest, RegistrationAskedForBeforeTheNewDatabaseOpensIsNotLost) {
    // The same directory and file name that startup uses, so the file removed here is the one
    // whose return is checked further down.
    const QString databasePath =
        AppGlobals::getDataDirectory().filePath(QLatin1String(PWG::Startup::DatabaseFileName));
    // The steps depend on their order: close the open database, remove its file, then defer
    // opening. The window thus starts with no database file, and none is made until
    // openDeferredDatabase() is called below.
    PWG::Database::close();
    ASSERT_TRUE(QFile::remove(databasePath));
    PWG::Database::deferOpening();
    const QByteArray content("written before the data store\n");
    AppGlobals::addFile(makeFile(QStringLiteral("early.txt"), content));

    // Starts before the window opens, so that critical messages logged while there is no database
    // are counted as well.
    PwgTest::MessageCapture capture;
    openWindow();
    RegistrationDialog* registration = registrationDialog();
    ASSERT_TRUE(registration && registration->isVisible());
    signIn(registration);
    // A fixed wait gives a premature request time to go out. Without it the empty request list
    // below would prove nothing, since the request could still be on its way.
    PwgTest::spinEventLoop(200);
    EXPECT_TRUE(standIn().requests(QStringLiteral("/VrdsProxy/registerDevice")).isEmpty());
    EXPECT_FALSE(QFile::exists(databasePath));

    // Nobody presses OK again after this call: the sign-in made earlier has to go on by itself
    // once the database is open.
    ASSERT_TRUE(PWG::Startup::openDeferredDatabase());
    QDialog* thanks = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        thanks = registration->findChild<QDialog*>(QStringLiteral("RegistrationSuccessDialog"));
        return thanks && thanks->isVisible();
    }));
    // Exactly one request shows that the waiting registration was neither lost nor sent twice.
    EXPECT_EQ(standIn().requests(QStringLiteral("/VrdsProxy/registerDevice")).size(), 1);
    thanks->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return m_window->isVisible(); }));
    ASSERT_TRUE(waitForDevices(2));
    selectDevices({QStringLiteral("Zeta Reader")});
    BoxWatcher boxes;
    pressSend();
    EXPECT_TRUE(boxes.m_seen.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    const QJsonArray delivered = deliveries();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(static_cast<quint32>(delivered.at(0).toObject()[QStringLiteral("crc32")].toDouble()),
              crc32Of(content));
    EXPECT_EQ(capture.count(QtCriticalMsg), 0) << capture.dump().toStdString();
}

// -----------------------------------------------------------------------------------------
// Documents from the command line

TEST_F(MainWindowTest, SingleDocumentTitleFollowsTheLauncher) {
    registerComputer();
    // The file is added once, before the loop, and serves for all the runs; just the launcher and
    // the title change between them.
    AppGlobals::addFile(makeFile(QStringLiteral("job.tmp.psz"), 64));
    // An empty title falls back to the file name without its last suffix: job.tmp.psz shows as
    // job.tmp. A given title is trimmed and loses its directory and last suffix, so "
    // /some/where/Report.final.docx " becomes Report.final. In the print row nothing is cut but
    // the blanks: the colon and each slash turn into an underscore, so C:/Users/x/ becomes
    // C__Users_x_.
    const struct {
        LauncherType launcher;
        const char* title;
        const char* shown;
        const char* status;
    } cases[] = {
        {LauncherShellExtension, "", "job.tmp", "Your document will be sent in Lumora format."},
        {LauncherShellExtension, "  /some/where/Report.final.docx ", "Report.final",
         "Your document will be sent in Lumora format."},
        {LauncherDragNDrop, "Quarterly.pdf", "Quarterly",
         "Your document will be sent in Lumora format."},
        // A print job keeps its whole title (the document cleans it) and goes as PDF.
        {LauncherPrinter, "  C:/Users/x/Report.final.docx ", "C__Users_x_Report.final.docx",
         "Your document will be sent in PDF format."},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.title);
        // Launcher and title are global state and must be in place before openWindow(), which
        // derives the shown title and the status text from them.
        AppGlobals::setLauncher(run.launcher);
        AppGlobals::setTitle(QLatin1String(run.title));
        openWindow();
        ASSERT_TRUE(m_window->isVisible());
        // A single document is shown by an editable title and its size; the list is for several.
        EXPECT_TRUE(child<QLineEdit>("titleLineEdit")->isVisible());
        EXPECT_FALSE(child<QFrame>("documentListWidgetFrame")->isVisible());
        EXPECT_EQ(child<QLineEdit>("titleLineEdit")->text(), QLatin1String(run.shown));
        EXPECT_EQ(child<QLabel>("statusLabel")->text(), QLatin1String(run.status));
        EXPECT_EQ(child<QLabel>("documentSizeText")->text(), QStringLiteral("64 bytes"));
        // A window that already has its document takes no drops.
        EXPECT_FALSE(m_window->acceptDrops());
        // The window is destroyed before the next run, so that the next one is built from the new
        // launcher and title.
        m_window.reset();
    }
}

// Four paths cover four cases: a name too long for its row, a name that looks like markup, a type
// that cannot be sent, and a file that does not exist.
TEST_F(MainWindowTest, DocumentListShortensEscapesAndMarksUnsupportedFiles) {
    registerComputer();
    AppGlobals::setLauncher(LauncherShellExtension);
    const QString longName =
        QStringLiteral("A very long document name that cannot fit into one row of the list at "
                       "all, not even nearly, however wide the window is drawn on this screen, "
                       "with more words to make quite sure of it.txt");
    // The order here is the order expected in the rows and tool tips, with the missing file last
    // so that the first three paths are the ones that remain.
    const QStringList paths = {makeFile(longName, 10),
                               makeFile(QStringLiteral("a<b>c&amp;.docx"), 10),
                               makeFile(QStringLiteral("tool.exe"), 10),
                               QDir(folder()).filePath(QStringLiteral("missing.txt"))};
    for (const QString& path : paths) {
        AppGlobals::addFile(path);
    }
    openWindow();
    ASSERT_TRUE(m_window->isVisible());

    // The missing file is left out; the others are rows, the tool tips their full paths.
    const QStringList rows = documentRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.at(0).startsWith(QLatin1String("A very long")));
    // The name is cut in its middle part and not at its end, so the file type stays readable after
    // the dots.
    EXPECT_TRUE(rows.at(0).endsWith(QLatin1String("...txt"))) << rows.at(0).toStdString();
    EXPECT_LT(rows.at(0).size(), longName.size());
    // The document cleans its title; what is left of markup is shown as it is named.
    EXPECT_EQ(rows.at(1), QStringLiteral("a_b_c&amp;.docx"));
    EXPECT_EQ(rows.at(2), QStringLiteral("tool.exe"));
    // Tool tips keep the full, unshortened and unescaped paths, in the order the files were added.
    EXPECT_EQ(documentToolTips(), paths.mid(0, 3));
    auto* list = child<QListWidget>("documentListWidget");
    const int width = list->visualItemRect(list->item(0)).width();
    auto* first = qobject_cast<QLabel*>(list->itemWidget(list->item(0)));
    // Measured with the label's own font against the row's real width, so the check holds whatever
    // font or screen the test runs on. The text must leave at least 4 pixels of the row free.
    EXPECT_LT(first->fontMetrics().boundingRect(rows.at(0)).width(), width - 4);
    // The raw label text is read here, because the warning picture exists only in the markup.
    EXPECT_TRUE(qobject_cast<QLabel*>(list->itemWidget(list->item(2)))
                    ->text()
                    .contains(QLatin1String("warningSmall.png")));

    // Just the end is compared, so whatever stands before the count does not matter. One bad file
    // gives the singular "1 file".
    EXPECT_TRUE(plain(child<QLabel>("unsupportedWarningText"))
                    .endsWith(QStringLiteral(" 1 file cannot be sent. Please send documents in "
                                             "file formats such as DOC, DOCX, PDF, TXT and RTF.")));
    EXPECT_TRUE(child<QLabel>("unsupportedWarningText")->isVisible());
    EXPECT_EQ(child<QLabel>("archiveOptionText")->text(),
              QStringLiteral("Archive documents in your Lumora Library"));
    EXPECT_FALSE(child<QLabel>("documentSizeText")->isVisible());
    // The value is the number of unsupported files: tool.exe counts, the missing file does not.
    EXPECT_TRUE(storedMetrics().contains(QStringLiteral("AppUsageError UnsupportedDocument=1")));

    // Closing by the title bar records the run; the Cancel button would not.
    const QStringList before = storedMetrics();
    m_window->close();
    const QStringList after = storedMetrics();
    EXPECT_EQ(after.size() - before.size(), 5);
    // The start metric counts the files asked for, not the rows: four paths were given, though
    // just three are listed.
    EXPECT_TRUE(after.contains(QStringLiteral("AppStarted NumDocuments=4")));
}

// Counterpart of the close by the title bar: the window ends with Rejected, and no AppStarted
// entry is added.
TEST_F(MainWindowTest, CancelButtonEndsTheRunWithoutTheStartMetric) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), 5));
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    // Compared as a count before and after, because entries stored by earlier steps may already be
    // there.
    const int before = storedMetrics().filter(QStringLiteral("AppStarted")).size();
    button("&Cancel")->click();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->result(), QDialog::Rejected);
    EXPECT_EQ(storedMetrics().filter(QStringLiteral("AppStarted")).size(), before);
}

// -----------------------------------------------------------------------------------------
// Drag and drop

TEST_F(MainWindowTest, DropOfSupportedAndUnsupportedFilesFillsTheList) {
    registerComputer();
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    // With no files given, the window starts as a drop target: the overlay covers the middle
    // frame, which is disabled beneath it, and Send is off until a drop is taken.
    auto* overlay = m_window->findChild<DragDropWidget*>();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(m_window->acceptDrops());
    EXPECT_FALSE(child<QFrame>("midFrame")->isEnabled());
    EXPECT_FALSE(button("&Send")->isEnabled());
    EXPECT_EQ(overlay->geometry(), child<QFrame>("midFrame")->geometry());

    // The data is empty on purpose: the overlay reacts to the drag entering the window, before it
    // matters what is dragged.
    QMimeData hover;
    QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, &hover, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    // The overlay's style sheet holds 175 while a drag is over the window and 240 at rest. The
    // test of refused drops uses the 240 to tell that the overlay has gone back to rest.
    EXPECT_TRUE(overlay->styleSheet().contains(QLatin1String("175")));
    QDragLeaveEvent leave;
    QApplication::sendEvent(m_window.get(), &leave);
    EXPECT_TRUE(overlay->styleSheet().contains(QLatin1String("240")));

    QList<QUrl> urls;
    // Twenty-five supported files is the most that one drop may bring; 26 are refused in the next
    // test. The number is padded to two digits, giving doc00.txt to doc24.txt.
    for (int i = 0; i < 25; ++i) {
        urls << QUrl::fromLocalFile(
            makeFile(QStringLiteral("doc%1.txt").arg(i, 2, 10, QLatin1Char('0')), 3));
    }
    // Unsupported files do not count towards the limit, so these ten join the list without a
    // message: 25 + 10 = 35 rows.
    for (int i = 0; i < 10; ++i) {
        urls << QUrl::fromLocalFile(makeFile(QStringLiteral("prog%1.exe").arg(i), 3));
    }
    QMimeData data;
    data.setUrls(urls);
    BoxWatcher boxes;
    dropOn(m_window.get(), &data);
    // Gives a message box that opens after the drop handler has returned time to appear, so that
    // the empty list below means something.
    PwgTest::spinEventLoop(100);
    EXPECT_TRUE(boxes.m_seen.isEmpty());

    EXPECT_EQ(documentRows().size(), 35);
    EXPECT_TRUE(plain(child<QLabel>("unsupportedWarningText"))
                    .contains(QLatin1String("10 files cannot be sent")));
    EXPECT_TRUE(storedMetrics().contains(QStringLiteral("AppUsageError UnsupportedDocument=10")));
    // A drop that is taken ends the drop state: the overlay goes, the frame and Send become
    // usable, and a second drop is not accepted.
    EXPECT_FALSE(m_window->acceptDrops());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(child<QFrame>("midFrame")->isEnabled());
    EXPECT_TRUE(button("&Send")->isEnabled());
    // The drop also fills the global launcher and file list, just as a start from the command line
    // would, with the unsupported files included.
    EXPECT_EQ(AppGlobals::getLauncher(), LauncherDragNDrop);
    EXPECT_EQ(AppGlobals::getFiles().size(), 35);
}

// One window goes through all the refusals in turn and then takes a good drop, so a refusal that
// left it half changed would break the steps after it.
TEST_F(MainWindowTest, RefusedDropsLeaveAWorkingDropTarget) {
    registerComputer();
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    auto* overlay = m_window->findChild<DragDropWidget*>();

    QList<QUrl> tooMany;
    // One more than the limit of 25. The whole drop is refused; it is not cut down to the first
    // 25.
    for (int i = 0; i < 26; ++i) {
        tooMany << QUrl::fromLocalFile(makeFile(QStringLiteral("many%1.pdf").arg(i), 3));
    }
    QDir(folder()).mkdir(QStringLiteral("folder"));
    const QString folderPath = QDir(folder()).filePath(QStringLiteral("folder"));
    const QString limit =
        QStringLiteral("Maximum of 25 supported documents can be sent at a time.");
    const QString nothing = QStringLiteral(
        "Nothing in this drop can be sent. Please drop documents from your computer, such as "
        "DOC, DOCX, PDF, TXT and RTF files.");
    const struct {
        const char* name;
        QList<QUrl> urls;
        // Chooses the kind of data: true puts the URLs into it, false puts in plain text, so that
        // the data has no URLs at all.
        bool urlsOnly;
        QString message;
    } drops[] = {
        {"26 supported files", tooMany, true, limit},
        {"a lone folder", {QUrl::fromLocalFile(folderPath + QLatin1Char('/'))}, true, nothing},
        {"links", {QUrl(QStringLiteral("https://www.tarvel.example/a.pdf"))}, true, nothing},
        {"a missing file",
         {QUrl::fromLocalFile(QDir(folder()).filePath(QStringLiteral("gone.pdf")))},
         true,
         nothing},
        {"text without links", {}, false, nothing},
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.name);
        QMimeData data;
        if (drop.urlsOnly) {
            data.setUrls(drop.urls);
        } else {
            data.setText(QStringLiteral("just text"));
        }
        // A new watcher for each drop, so that first() is the message of this drop and not of an
        // earlier one.
        BoxWatcher boxes;
        dropOn(m_window.get(), &data);
        // The message may open after the drop handler has returned, so it is waited for, not read
        // at once.
        ASSERT_TRUE(waitUntil([&] { return !boxes.m_seen.isEmpty(); }));
        EXPECT_EQ(boxes.m_seen.first().text, drop.message);
        EXPECT_EQ(boxes.m_seen.first().title, QStringLiteral("Paperwing error"));
        EXPECT_TRUE(m_window->acceptDrops());
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_TRUE(overlay->styleSheet().contains(QLatin1String("240")));
        // A refusal must leave neither documents in the window nor files in the globals, or the
        // next drop would add to them.
        EXPECT_TRUE(documentsOf(m_window.get()).isEmpty());
        EXPECT_TRUE(AppGlobals::getFiles().isEmpty());
    }

    // A folder dropped with a file is a row that cannot be sent, named without its slash.
    QMimeData data;
    // The folder that was refused alone is accepted here, because one sendable file is enough for
    // the drop to be taken and for Send to be enabled.
    data.setUrls({QUrl::fromLocalFile(folderPath + QLatin1Char('/')),
                  QUrl::fromLocalFile(makeFile(QStringLiteral("one.rtf"), 4))});
    dropOn(m_window.get(), &data);
    EXPECT_FALSE(m_window->acceptDrops());
    EXPECT_EQ(documentToolTips(),
              (QStringList{folderPath, QDir(folder()).filePath(QStringLiteral("one.rtf"))}));
    EXPECT_TRUE(button("&Send")->isEnabled());
}

// -----------------------------------------------------------------------------------------
// Devices and delivery options

TEST_F(MainWindowTest, DevicesFollowTheChannelAndTheSelectionIsStored) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), 5));
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    EXPECT_EQ(deviceRows(),
              (QStringList{QStringLiteral("Zeta Reader"), QStringLiteral("alpha reader")}));
    // The account has devices on both channels, so the choice is shown and the plain label that
    // replaces it stays hidden.
    EXPECT_TRUE(child<QFrame>("selectWifiWanFrame")->isVisible());
    EXPECT_FALSE(child<QLabel>("wifiLabel")->isVisible());

    // The channel's text clicks its radio button.
    auto* wanText = m_window->findChild<ClickableLabel*>(QStringLiteral("wanClickableLabel"));
    ASSERT_TRUE(wanText && wanText->isVisible());
    // A real mouse event is needed because the label is no button and its reaction to the mouse is
    // what is tested; the assertion above makes sure that it is on screen.
    QTest::mouseClick(wanText, Qt::LeftButton);
    EXPECT_TRUE(child<QRadioButton>("wanRadioButton")->isChecked());
    EXPECT_EQ(deviceRows(),
              (QStringList{QStringLiteral("Travel Reader"), QStringLiteral("Zeta Reader")}));
    // The channel is stored on the click itself, without waiting for a send.
    EXPECT_EQ(settings().getString(QLatin1String(SettingsKeys::DeliveryOption)),
              QStringLiteral("Skylace"));

    selectDevices({QStringLiteral("Zeta Reader")});
    // Builds a new credentials object and loads the owned devices into it, so the answer is what
    // the window has stored and not what it still holds in memory.
    const auto selected = [] {
        QStringList names;
        PWG::DeviceCredentials credentials(nullptr);
        credentials.populateOwnedDevices();
        for (const OwnedDevice& device : credentials.getOwnedDevices()) {
            if (device.isSelected) {
                names << device.deviceName;
            }
        }
        return names;
    };
    // Ticking a device is enough to store it; nothing has been sent at this point.
    EXPECT_EQ(selected(), QStringList{QStringLiteral("Zeta Reader")});

    // A new window (a restart) shows the same channel and the same ticks.
    m_window.reset();
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    EXPECT_TRUE(child<QRadioButton>("wanRadioButton")->isChecked());
    auto* list = child<QListWidget>("deviceListWidget");
    // Rows follow the order checked above for this channel: row 0 is Travel Reader and row 1 is
    // Zeta Reader, the one ticked before the restart.
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    // Clearing the tick is stored at once too, so the last device can be deselected for good.
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(selected().isEmpty());
}

// An account whose one device has no cellular channel leaves nothing to choose, so the window
// falls back to Wi-Fi and hides the options.
TEST_F(MainWindowTest, WifiOnlyAccountHidesTheChannelChoice) {
    // The account has to exist at the service before registerComputer() signs in with it.
    standIn().control(QJsonObject{
        {QStringLiteral("cmd"), QStringLiteral("add_account")},
        {QStringLiteral("email"), QStringLiteral("wifi@example.com")},
        {QStringLiteral("password"), QStringLiteral("pw")},
        {QStringLiteral("devices"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Home Reader")},
                                {QStringLiteral("serial"), QStringLiteral("PWWIFI00000000000001")},
                                {QStringLiteral("pdf"), true},
                                {QStringLiteral("wifi"), true},
                                {QStringLiteral("wan"), false}}}}});
    registerComputer(QStringLiteral("wifi@example.com"));
    // Stores the other channel beforehand, so that the check below shows the window correcting a
    // setting that no longer fits the devices, and not merely using a default.
    settings().setString(QLatin1String(SettingsKeys::DeliveryOption), QStringLiteral("Skylace"));
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), 5));
    openWindow();
    ASSERT_TRUE(waitForDevices(1));
    EXPECT_EQ(deviceRows(), QStringList{QStringLiteral("Home Reader")});
    EXPECT_TRUE(child<QRadioButton>("wifiRadioButton")->isChecked());
    EXPECT_EQ(settings().getString(QLatin1String(SettingsKeys::DeliveryOption)),
              QStringLiteral("Wi-Fi"));
    EXPECT_FALSE(child<QFrame>("selectWifiWanFrame")->isVisible());
    EXPECT_FALSE(child<QLabel>("deliveryOptionsLabel")->isVisible());
}

TEST_F(MainWindowTest, NoDevicesStartsOneRetryChainAndFailuresOfferTryAgain) {
    registerComputer(QStringLiteral("nodevices@example.com"));
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), 5));
    openWindow();
    // Counts running timers and not timer objects: a stopped one may still be a child of the
    // window, but just a running one continues the chain.
    const auto retryTimers = [&] {
        int count = 0;
        for (QTimer* timer : m_window->findChildren<QTimer*>(QStringLiteral("deviceRetryTimer"))) {
            count += timer->isActive() ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return retryTimers() == 1; }));
    // 120000 ms, so the window asks again after two minutes without devices.
    EXPECT_EQ(m_window->findChild<QTimer*>(QStringLiteral("deviceRetryTimer"))->interval(), 120000);
    EXPECT_TRUE(child<QFrame>("emptyDeviceFrame")->isVisible());
    EXPECT_TRUE(child<QLabel>("registerDeviceLabel")->isVisible());
    EXPECT_FALSE(child<QLabel>("loadingDevicesText")->isVisible());

    // A failing refresh shows its error; "Try again" refreshes, and ends empty again without
    // starting a second retry.
    ASSERT_TRUE(standIn().fault(
        QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("/GetListOfOwnedDevices")},
                    {QStringLiteral("status"), 500}}));
    auto* tryAgain = child<QPushButton>("tryAgainButton");
    tryAgain->click();
    ASSERT_TRUE(waitUntil([&] { return child<QFrame>("deviceRefreshErrorFrame")->isVisible(); }));
    EXPECT_EQ(child<QLabel>("deviceRefreshErrorMsg")->text(),
              QStringLiteral("Network error occurred while loading your Lumora devices."));
    EXPECT_FALSE(child<QLabel>("registerDeviceLabel")->isVisible());
    // Noted before the click so that the wait can tell a new request from the earlier ones.
    const int listed = standIn().requests(QStringLiteral("/GetListOfOwnedDevices")).size();
    tryAgain->click();
    EXPECT_TRUE(child<QLabel>("loadingDevicesText")->isVisible());
    // Both conditions are needed: the request count rises before the answer is handled, and the
    // loading text goes once it has been.
    ASSERT_TRUE(waitUntil([&] {
        return standIn().requests(QStringLiteral("/GetListOfOwnedDevices")).size() > listed &&
               !child<QLabel>("loadingDevicesText")->isVisible();
    }));
    // Lets queued work run, so that a second timer started late would be seen by the count that
    // follows.
    PwgTest::spinEventLoop(50);
    EXPECT_EQ(retryTimers(), 1);

    // The retry refreshes and, still without devices, leaves the next single retry.
    m_window->findChild<QTimer*>(QStringLiteral("deviceRetryTimer"))->start(1);
    // "Try again" made one request after the count was taken and this retry makes the second,
    // hence more than listed + 1. With listed at 2, the wait needs a fourth request.
    ASSERT_TRUE(waitUntil([&] {
        return standIn().requests(QStringLiteral("/GetListOfOwnedDevices")).size() > listed + 1 &&
               retryTimers() == 1;
    }));
    PwgTest::spinEventLoop(50);
    EXPECT_EQ(retryTimers(), 1);
}

// -----------------------------------------------------------------------------------------
// Sending

TEST_F(MainWindowTest, SendChecksTitleDeviceAndArchive) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), QByteArray("archive me\n")));
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    auto* title = child<QLineEdit>("titleLineEdit");

    // One watcher serves the whole test, so the list grows by one with each refusal and stays at
    // two once the send goes through.
    BoxWatcher boxes;
    // Blanks alone count as no title. The field is then cleared and given the focus, so that the
    // user can type at once.
    title->setText(QStringLiteral("   "));
    pressSend();
    ASSERT_EQ(boxes.m_seen.size(), 1);
    EXPECT_EQ(boxes.m_seen.at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.m_seen.at(0).text, QStringLiteral("Please enter document title."));
    EXPECT_TRUE(title->text().isEmpty());
    EXPECT_EQ(m_window->focusWidget(), title);

    title->setText(QStringLiteral("My title"));
    // The archive box has to be clear here: with it set, a send without a device is allowed, and
    // the missing device would raise no message.
    child<QCheckBox>("archiveCheckBox")->setChecked(false);
    pressSend();
    ASSERT_EQ(boxes.m_seen.size(), 2);
    EXPECT_EQ(boxes.m_seen.at(1).text,
              QStringLiteral("Please choose Lumora to which you want to send your document(s)"));
    EXPECT_TRUE(deliveries().isEmpty());

    // With the archive box, no device is needed: the document goes to the library only.
    child<QCheckBox>("archiveCheckBox")->setChecked(true);
    pressSend();
    EXPECT_EQ(boxes.m_seen.size(), 2);
    EXPECT_EQ(progressText(), QStringLiteral("Upload complete."));
    const QJsonArray delivered = deliveries();
    ASSERT_EQ(delivered.size(), 1);
    // A null device in the delivery is how a document for the library alone is told from one sent
    // to a reader.
    EXPECT_TRUE(delivered.at(0).toObject()[QStringLiteral("device")].isNull());
    EXPECT_EQ(delivered.at(0).toObject()[QStringLiteral("title")].toString(),
              QStringLiteral("My title"));
    // A send also stores the archive choice and the author, so both are there for the next run.
    EXPECT_TRUE(settings().getBool(QLatin1String(SettingsKeys::ArchiveDocument)));
    EXPECT_EQ(settings().getString(QLatin1String(SettingsKeys::Author)),
              QStringLiteral("Robin Reader"));

    // Closing the completion view with the box clear stores false and ends the run.
    progressDialog()->reject();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->result(), QDialog::Accepted);
    // contains() tells a stored false from a setting that was never written, which getBool() alone
    // cannot show.
    EXPECT_TRUE(settings().contains(QLatin1String(SettingsKeys::HideUploadCompleteDlg)));
    EXPECT_FALSE(settings().getBool(QLatin1String(SettingsKeys::HideUploadCompleteDlg)));
}

// Three of five files fail for different reasons, placed between two good ones, to show that a
// failure costs just its own document and the sending goes on.
TEST_F(MainWindowTest, FilesThatFailTheirChecksAreSkippedOneByOne) {
    registerComputer();
    AppGlobals::setLauncher(LauncherShellExtension);
    // The markup in this name checks that message boxes show file names literally; hence the plain
    // text format expected below.
    const QString empty = makeFile(QStringLiteral("<b>empty.txt"), QByteArray());
    const QString large = makeFile(QStringLiteral("large.txt"), QByteArray());
    {
        // resize() makes a file one byte over the limit without writing its content. The block
        // closes the file before the window looks at it.
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(MainDialog::MaxDocumentSize + 1));
    }
    // This file exists when the window opens, so it gets a row, and it is removed before Send. It
    // therefore fails at sending; a file missing from the start would not be listed at all.
    const QString vanishing = makeFile(QStringLiteral("vanishing.txt"), QByteArray("soon gone"));
    AppGlobals::addFile(makeFile(QStringLiteral("one.txt"), QByteArray("one\n")));
    AppGlobals::addFile(empty);
    AppGlobals::addFile(large);
    AppGlobals::addFile(vanishing);
    AppGlobals::addFile(makeFile(QStringLiteral("two.txt"), QByteArray("two\n")));
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    selectDevices({QStringLiteral("Zeta Reader")});
    ASSERT_TRUE(QFile::remove(vanishing));

    BoxWatcher boxes;
    pressSend();
    ASSERT_EQ(progressText(), QStringLiteral("Upload complete."));
    // The messages come in list order, one for each skipped file, and name the full path.
    EXPECT_EQ(boxes.texts(),
              (QStringList{
                  QStringLiteral("Document %1 is empty and will not be sent.").arg(empty),
                  QStringLiteral("Document %1's size exceeds 50.00 MB limit and will not be sent.")
                      .arg(large),
                  QStringLiteral("Document %1 could not be opened and will not be sent.")
                      .arg(vanishing)}));
    for (const BoxWatcher::Seen& box : boxes.m_seen) {
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_EQ(box.title, QStringLiteral("Paperwing error"));
    }
    QStringList titles;
    for (const QJsonValue& entry : deliveries()) {
        titles << entry.toObject()[QStringLiteral("title")].toString();
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    auto* success = progressDialog()->findChild<QLabel*>(QStringLiteral("successText"));
    EXPECT_TRUE(success->text().contains(QLatin1String("your documents.")));
    // The metric's value is the size that was refused: 0 for the empty file and the limit plus one
    // for the large one.
    EXPECT_TRUE(storedMetrics().contains(QStringLiteral("AppUsageError DocumentSizeInvalid=0")));
    EXPECT_TRUE(storedMetrics().contains(QStringLiteral("AppUsageError DocumentSizeInvalid=%1")
                                             .arg(MainDialog::MaxDocumentSize + 1)));
}

// A server error during the upload must keep the document and its progress, so that pressing Send
// again goes on and does not start over.
TEST_F(MainWindowTest, UploadFailureShowsTheErrorAndSendResumes) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), QByteArray("resume me\n")));
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    selectDevices({QStringLiteral("alpha reader")});
    ASSERT_TRUE(
        standIn().fault(QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("/storage/*")},
                                    {QStringLiteral("status"), 500}}));
    BoxWatcher boxes;
    pressSend();
    ASSERT_TRUE(waitUntil([&] { return !boxes.m_seen.isEmpty(); }));
    EXPECT_EQ(boxes.m_seen.at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.m_seen.at(0).title, QStringLiteral("Paperwing error"));
    EXPECT_EQ(boxes.m_seen.at(0).text, Document::errorText(PWG::NetworkError));
    // The progress dialog goes and the window stays, so the user can press Send again.
    EXPECT_FALSE(progressDialog()->isVisible());
    EXPECT_TRUE(m_window->isVisible());
    ASSERT_EQ(documentsOf(m_window.get()).size(), 1);
    // The status stays at uploading after the error. That is what lets the next Send take up the
    // document at this step.
    EXPECT_EQ(documentsOf(m_window.get()).at(0)->getStatus(), Document::DocumentUploading);

    // The second Send continues with the upload address it already has.
    pressSend();
    EXPECT_EQ(boxes.m_seen.size(), 1);
    EXPECT_EQ(progressText(), QStringLiteral("Upload complete."));
    EXPECT_EQ(deliveries().size(), 1);
    // One address request over two sends shows that the second one resumed; a restart would have
    // asked for another.
    EXPECT_EQ(standIn().requests(QStringLiteral("/GetUploadUrl")).size(), 1);
}

// Cancelling is the user's own choice, so it must end the upload without an error message and
// leave the window ready to send.
TEST_F(MainWindowTest, CancelDuringTheUploadAbortsAndSendStartsAgain) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("slow.txt"), QByteArray("slow upload\n")));
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    selectDevices({QStringLiteral("Zeta Reader")});
    // Holds the upload's answer for 4000 ms, which leaves time to reach the uploading state and
    // press Cancel.
    ASSERT_TRUE(
        standIn().fault(QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("/storage/*")},
                                    {QStringLiteral("delay_ms"), 4000}}));
    BoxWatcher boxes;
    // Clicks the button directly, because pressSend() comes back with the send finished and the
    // test has to act in the middle of it.
    button("&Send")->click();
    ASSERT_TRUE(waitUntil([&] {
        return documentsOf(m_window.get()).at(0)->getStatus() == Document::DocumentUploading;
    }));
    EXPECT_TRUE(progressText().startsWith(QLatin1String("Uploading")));
    EXPECT_TRUE(progressButton(progressDialog(), QDialogButtonBox::Cancel)->isVisible());
    progressButton(progressDialog(), QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(progressDialog()->isVisible());
    EXPECT_TRUE(m_window->isVisible());
    // The aborted request may report back a little later; this wait would let a message box caused
    // by it show up.
    PwgTest::spinEventLoop(200);
    EXPECT_TRUE(boxes.m_seen.isEmpty());

    // The held upload ends at the stand-in first; then Send starts the upload again.
    PwgTest::spinEventLoop(4500);
    pressSend();
    EXPECT_TRUE(boxes.m_seen.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(progressText(), QStringLiteral("Upload complete."));
    EXPECT_EQ(deliveries().size(), 1);
}

// With the completion view turned off nobody presses OK, so the last delivery itself has to close
// the window with Accepted.
TEST_F(MainWindowTest, HiddenCompletionViewEndsTheRunAfterTheLastDocument) {
    registerComputer();
    settings().setBool(QLatin1String(SettingsKeys::HideUploadCompleteDlg), true);
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), QByteArray("quiet\n")));
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    selectDevices({QStringLiteral("Zeta Reader")});
    pressSend();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(progressDialog()->isVisible());
    EXPECT_EQ(m_window->result(), QDialog::Accepted);
    EXPECT_EQ(deliveries().size(), 1);
}

// The delivery's answer marks the credentials stale; the refresh it starts is still under way
// when the user closes the completion view. The service has replaced the credentials once it
// has the request, so the program waits for the answer and keeps what it brings.
TEST_F(MainWindowTest, QuittingWaitsForACredentialsRefreshUnderWay) {
    // Switches the service between revoking and keeping superseded credentials. With it on, a
    // program that missed the refresh's answer would be left with a token that no longer works.
    const auto option = [](bool revoke) {
        return QJsonObject{{QStringLiteral("cmd"), QStringLiteral("set")},
                           {QStringLiteral("revoke_superseded_credentials"), revoke}};
    };
    registerComputer();
    standIn().control(option(true));
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), QByteArray("refresh\n")));
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    selectDevices({QStringLiteral("Zeta Reader")});
    // The two faults build the situation: the first marks the credentials stale in the delivery's
    // answer, the second holds the refresh's answer for 1500 ms so that the window can be closed
    // meanwhile.
    ASSERT_TRUE(
        standIn().fault(QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("/Paperwing")},
                                    {QStringLiteral("stale"), true}}));
    ASSERT_TRUE(standIn().fault(
        QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("/VrdsProxy/getDeviceCredentials")},
                    {QStringLiteral("delay_ms"), 1500}}));
    pressSend();
    ASSERT_EQ(progressText(), QStringLiteral("Upload complete."));
    // Stops the test if no refresh is under way, since the rest would then pass without testing
    // the wait.
    ASSERT_TRUE(m_services->deviceCredentials().isRefreshingCredentials());
    // The service has the refresh request and holds its answer back.
    const auto refreshHeld = [&] {
        return !standIn()
                    .control(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("pending")},
                                         {QStringLiteral("path"),
                                          QStringLiteral("/VrdsProxy/getDeviceCredentials")}})
                    .value(QStringLiteral("pending"))
                    .toArray()
                    .isEmpty();
    };
    // The program can be refreshing before its request has gone out. Waiting for the service to
    // hold it makes sure that the credentials are replaced on that side.
    ASSERT_TRUE(waitUntil(refreshHeld));

    // OK ends the run: the window goes, then what main does before it quits.
    progressButton(progressDialog(), QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(m_window->isVisible());
    // The window goes first, then finishBeforeQuit() waits while the services are still alive, and
    // they are destroyed last. Destroying them earlier would drop the answer that is being waited
    // for.
    m_window.reset();
    m_services->finishBeforeQuit();
    m_services.reset();
    // Whether or not anyone still waits for it, the service has done the refresh by now.
    ASSERT_TRUE(waitUntil([&] { return !refreshHeld(); }));
    standIn().control(option(false));

    // Read through a new storage object after the services are gone, so this is what a next start
    // of the program would find.
    const QString serial =
        PWG::SecureStorage().getValue(QLatin1String(PWG::SecureNames::DeviceSerialNumber));
    const QString token =
        PWG::SecureStorage().getValue(QLatin1String(PWG::SecureNames::DeviceToken));
    QStringList current;
    // Collects the current tokens of this computer's own entry, skipping other serials. The list
    // comparison below then needs exactly one, equal to the stored one; a program that quit too
    // early would still hold the old token.
    for (const QJsonValue& device :
         standIn()
             .control(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("devices")}})
             .value(QStringLiteral("devices"))
             .toArray()) {
        if (device[QStringLiteral("serial")].toString() != serial) {
            continue;
        }
        for (const QJsonValue& entry : device[QStringLiteral("tokens")].toArray()) {
            if (entry[QStringLiteral("current")].toBool()) {
                current << entry[QStringLiteral("token")].toString();
            }
        }
    }
    EXPECT_EQ(current, QStringList{token});
}

TEST_F(MainWindowTest, SendWhileNotRegisteredOffersTheRegistration) {
    registerComputer();
    AppGlobals::addFile(makeFile(QStringLiteral("a.txt"), 5));
    AppGlobals::addFile(makeFile(QStringLiteral("b.txt"), 5));
    openWindow();
    ASSERT_TRUE(waitForDevices(2));
    // Done after the window has opened and loaded its devices, so it is Send that finds the
    // registration missing, not the start.
    forgetRegistration();

    // The names are the buttons to press, in order: the first box is cancelled and the second
    // answered with Register.
    BoxWatcher boxes({QStringLiteral("&Cancel"), QStringLiteral("&Register")});
    button("&Send")->click();
    ASSERT_EQ(boxes.m_seen.size(), 1);
    EXPECT_EQ(boxes.m_seen.at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.m_seen.at(0).text,
              QStringLiteral("Please register Paperwing to send your personal documents."));
    // Cancel leads nowhere: no registration dialog is made, and the send does not get as far as
    // creating its progress dialog.
    EXPECT_TRUE(m_window->findChildren<RegistrationDialog*>().isEmpty());
    EXPECT_FALSE(progressDialog());

    button("&Send")->click();
    ASSERT_EQ(boxes.m_seen.size(), 2);
    EXPECT_EQ(boxes.m_seen.at(1).pressed, QStringLiteral("&Register"));
    // A QPointer turns null when its object is deleted, so the wait below proves that the rejected
    // dialog is destroyed and not merely hidden.
    QPointer<RegistrationDialog> registration = m_window->findChild<RegistrationDialog*>();
    ASSERT_TRUE(registration && registration->isVisible());
    registration->reject();
    ASSERT_TRUE(waitUntil([&] { return registration.isNull(); }));
    EXPECT_TRUE(m_window->isVisible());
}

// A resumed run takes its files and launcher from the stored arguments, as if they had been on the
// command line.
TEST_F(MainWindowTest, ResumeRunReplaysTheStoredSend) {
    registerComputer();
    const QString first = makeFile(QStringLiteral("first.txt"), 5);
    const QString second = makeFile(QStringLiteral("second.pdf"), 5);
    AppGlobals::setCommand(CommandResume);
    // The list has the form of a command line, with -file repeated for each document; the order of
    // the files is kept in the window.
    settings().setStringList(QLatin1String(SettingsKeys::ResumeSendArguments),
                             {QStringLiteral("-launcher"), QStringLiteral("shellextension"),
                              QStringLiteral("-title"), QStringLiteral("Stored"),
                              QStringLiteral("-file"), first, QStringLiteral("-file"), second});
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    EXPECT_EQ(documentToolTips(), (QStringList{first, second}));
    EXPECT_EQ(AppGlobals::getLauncher(), LauncherShellExtension);
    // The stored arguments are removed once used, so that a later resume does not send the same
    // documents again.
    EXPECT_FALSE(settings().contains(QLatin1String(SettingsKeys::ResumeSendArguments)));
    EXPECT_TRUE(storedMetrics().contains(QStringLiteral("AppInstalled Build237=1")));
}

// A window torn down while its service calls are being signed, sent or answered ends them
// all: nothing calls back into what has gone (the repeated-run script runs this under
// AddressSanitizer).
TEST_F(MainWindowTest, WindowTeardownDuringServiceCallsEndsCleanly) {
    registerComputer();
    // The 300 ms delay keeps the device request open across most of the lifetimes below. The -1
    // for times keeps the fault in force for every window until clear_faults at the end.
    ASSERT_TRUE(standIn().fault(
        QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("/GetListOfOwnedDevices")},
                    {QStringLiteral("delay_ms"), 300},
                    {QStringLiteral("times"), -1}}));
    // The lifetimes move the teardown through the course of a call: right after opening, at
    // several points within the 300 ms hold, and at 400 ms, beyond it.
    for (const int lifetime : {0, 1, 5, 20, 60, 150, 400}) {
        SCOPED_TRACE(lifetime);
        openWindow();
        PwgTest::spinEventLoop(lifetime);
        // The window first, then its services, as the program ends.
        m_window.reset();
        // Varies the gap between the end of the window and that of its services from 0 to 6 ms: 20
        // gives 6, 60 gives 4 and 150 gives 3.
        PwgTest::spinEventLoop(lifetime % 7);
        m_services.reset();
        PwgTest::spinEventLoop(10);
    }
    // Longer than the 300 ms delay, so answers still held from the last rounds fall due while the
    // test is running and not in a later one.
    PwgTest::spinEventLoop(500);
    standIn().control(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("clear_faults")}});
}

} // namespace
} // namespace MainWindowTesting
