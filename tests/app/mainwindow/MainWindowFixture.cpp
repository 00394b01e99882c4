#include "tests/app/mainwindow/MainWindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextDocumentFragment>
#include <zlib.h>

#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/MetricEvent.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/services/WebserviceCaller.h"
#include "app/windows/MainDialog.h"

namespace MainWindowTesting {

// Null outside a running suite; SetUp checks it before use.
PwgTest::ServicesStandIn* MainWindowTest::s_standIn = nullptr;

// A box run with exec() blocks its caller but still spins an event loop, so this timer keeps
// firing and poll can answer it. The member-pointer connect works without Q_OBJECT, which the
// class does not declare.
BoxWatcher::BoxWatcher(QStringList answers) : m_answers(std::move(answers)) {
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
    m_timer.start();
}

QStringList BoxWatcher::texts() const {
    QStringList result;
    for (const Seen& box : m_seen) {
        result.append(box.text);
    }
    return result;
}

void BoxWatcher::poll() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // The click is queued, so an answered box can still be visible at a later poll; the
        // property keeps it from being answered twice and using up another answer.
        if (!box || !box->isVisible() || box->property("pwgAnswered").toBool()) {
            continue;
        }
        box->setProperty("pwgAnswered", true);
        QAbstractButton* button = nullptr;
        if (!m_answers.isEmpty()) {
            // The answer is used up even when no button matches, and the default button is then
            // pressed. Texts must match exactly, including any "&" of a shortcut.
            const QString wanted = m_answers.takeFirst();
            for (QAbstractButton* candidate : box->buttons()) {
                if (candidate->text() == wanted) {
                    button = candidate;
                }
            }
        }
        if (!button) {
            // value(0) gives null for a box without buttons; such a box is recorded with an empty
            // pressed text and left open.
            button = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
        }
        // Recorded before the click, since the box may be destroyed once it closes.
        m_seen.append({box->icon(), box->windowTitle(), box->text(), box->textFormat(),
                       button ? button->text() : QString()});
        if (button) {
            // Clicking from the event loop lets this pass over the windows finish first. With the
            // button as context, the click is dropped if the button is deleted before then.
            QTimer::singleShot(0, button, &QAbstractButton::click);
        }
    }
}

void MainWindowTest::SetUpTestSuite() {
    s_standIn = new PwgTest::ServicesStandIn;
    // If the start fails, the pointer stays set but isRunning() is false, so SetUp stops each
    // test.
    ASSERT_TRUE(s_standIn->start()) << s_standIn->errorString().toStdString();
    // The program's own way of trusting the stand-in; child processes inherit it.
    qputenv(PWG::WebserviceSettingsKeys::ServicesCaFileEnvironment,
            QFile::encodeName(s_standIn->caFile()));
    qputenv(PWG::WebserviceSettingsKeys::PinnedServiceKeyEnvironment,
            QFile::encodeName(s_standIn->pinnedKeyFile()));
}

void MainWindowTest::TearDownTestSuite() {
    delete s_standIn;
    s_standIn = nullptr;
}

void MainWindowTest::SetUp() {
    ASSERT_TRUE(s_standIn && s_standIn->isRunning());
    ASSERT_TRUE(m_files.isValid());
    // Each test starts from a new profile and a new run: no registration, setting, metric or
    // record of an earlier test, and no command, launcher, title or file of its run.
    forgetRegistration();
    UserSettings::instance()->clear();
    PWG::MetricEvent::clearMetrics();
    AppGlobals::resetRunValues();
    s_standIn->control(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("clear_faults")}});
    s_standIn->control(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("clear_records")}});
    s_standIn->applyOverrideUrls();
    // The terms were accepted at an earlier start of this build, so the registered window
    // asks nothing; the tests of the terms box set their own state.
    UserSettings::instance()->setBool(QLatin1String(SettingsKeys::EulaAccepted), true);
    // Both values have to be written after clear() above, which would remove them.
    UserSettings::instance()->setInt(QLatin1String(SettingsKeys::BuildNumber),
                                     PWG::Utils::getBuildNumber());
}

// The window holds a reference to the services, so it is destroyed first. The short spin then
// handles events still queued, before the next test starts.
void MainWindowTest::TearDown() {
    m_window.reset();
    m_services.reset();
    PwgTest::spinEventLoop(20);
}

void MainWindowTest::registerComputer(const QString& email) {
    // An empty string means success; otherwise it is the reason, shown in the test's output.
    const QString failure =
        s_standIn->registerAndStoreDevice(QJsonObject{{QStringLiteral("email"), email}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
}

void MainWindowTest::forgetRegistration() {
    PWG::SecureStorage storage;
    // A credential newly stored by registration has to be added to this list, or it carries over
    // into the next test.
    for (const char* name : {PWG::SecureNames::DeviceSerialNumber, PWG::SecureNames::DeviceName,
                             PWG::SecureNames::UserName, PWG::SecureNames::DeviceToken,
                             PWG::SecureNames::SigningKey, PWG::SecureNames::RegistrationTime}) {
        storage.remove(QLatin1String(name));
    }
}

QString MainWindowTest::makeFile(const QString& name, qint64 size) {
    const QString path = m_files.filePath(name);
    QFile file(path);
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    QByteArray chunk(4096, 'x');
    for (qint64 written = 0; written < size; written += chunk.size()) {
        // The last write is cut to what remains: 10000 bytes go out as 4096, 4096 and 1808. Size 0
        // leaves an empty file.
        file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written));
    }
    return path;
}

QString MainWindowTest::makeFile(const QString& name, const QByteArray& content) {
    const QString path = m_files.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    // Leaving the function closes and flushes the file, so the caller can read it at once.
    return path;
}

MainDialog* MainWindowTest::makeWindow() {
    // The old window has to go before m_services is replaced, as it still refers to the old
    // services. The returned pointer stays owned by m_window and is valid until the next
    // makeWindow or TearDown.
    m_window.reset();
    m_services = std::make_unique<PWG::AppServices>();
    m_window = std::make_unique<MainDialog>(*m_services);
    return m_window.get();
}

MainDialog* MainWindowTest::openWindow() {
    makeWindow()->showDialog();
    return m_window.get();
}

bool MainWindowTest::waitForDevices(int rows) {
    // No list at all when the window never built its registered state.
    return PwgTest::waitUntil([&] {
        // Looked up again on each try, since the list may be created while waiting.
        auto* list = child<QListWidget>("deviceListWidget");
        return list && list->count() >= rows;
    });
}

QStringList MainWindowTest::deviceRows() const {
    QStringList rows;
    auto* list = child<QListWidget>("deviceListWidget");
    for (int i = 0; list && i < list->count(); ++i) {
        rows.append(list->item(i)->text());
    }
    return rows;
}

void MainWindowTest::selectDevices(const QStringList& names) {
    auto* list = child<QListWidget>("deviceListWidget");
    for (int i = 0; list && i < list->count(); ++i) {
        // Rows not named keep their state, and a name without a row is ignored, so compare with
        // deviceRows first if it matters.
        if (names.contains(list->item(i)->text())) {
            list->item(i)->setCheckState(Qt::Checked);
        }
    }
}

QStringList MainWindowTest::documentRows() const {
    QStringList rows;
    auto* list = child<QListWidget>("documentListWidget");
    for (int i = 0; list && i < list->count(); ++i) {
        // The row's text is rich text in a label set as item widget, not in the item. A row
        // without a label still adds an empty string, so indexes match the rows and
        // documentToolTips.
        auto* label = qobject_cast<QLabel*>(list->itemWidget(list->item(i)));
        // The warning mark is an image: its object character is left out.
        rows.append(label ? QTextDocumentFragment::fromHtml(label->text())
                                .toPlainText()
                                .remove(QChar::ObjectReplacementCharacter)
                                .trimmed()
                          : QString());
    }
    return rows;
}

QStringList MainWindowTest::documentToolTips() const {
    QStringList tips;
    auto* list = child<QListWidget>("documentListWidget");
    for (int i = 0; list && i < list->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(list->itemWidget(list->item(i)));
        tips.append(label ? QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText()
                          : QString());
    }
    return tips;
}

QWidget* MainWindowTest::windowWidget() const {
    return m_window.get();
}

QPushButton* MainWindowTest::button(const char* text) const {
    if (!m_window) {
        return nullptr;
    }
    const auto buttons = m_window->findChildren<QPushButton*>();
    for (QPushButton* candidate : buttons) {
        // The text is compared with its shortcut mark, as in "&Send"; the first match wins.
        if (candidate->text() == QLatin1String(text)) {
            return candidate;
        }
    }
    return nullptr;
}

QDialog* MainWindowTest::progressDialog() const {
    return m_window ? m_window->findChild<QDialog*>(QStringLiteral("ProgressDialog")) : nullptr;
}

QString MainWindowTest::progressText() const {
    QDialog* dialog = progressDialog();
    auto* label = dialog ? dialog->findChild<QLabel*>(QStringLiteral("progressText")) : nullptr;
    return label ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : QString();
}

void MainWindowTest::pressSend() {
    QPushButton* send = button("&Send");
    ASSERT_TRUE(send);
    send->click();
    EXPECT_TRUE(PwgTest::waitUntil(
        [&] {
            // Fetched on every try, since the dialog may be deleted in between; the null test must
            // stay ahead of isVisible().
            QDialog* dialog = progressDialog();
            return !m_window->isVisible() || !dialog || !dialog->isVisible() ||
                   progressText() == QStringLiteral("Upload complete.");
        },
        60000));
}

QJsonArray MainWindowTest::deliveries() {
    // A reply without this key gives an empty array.
    return s_standIn->control(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("deliveries")}})
        .value(QStringLiteral("deliveries"))
        .toArray();
}

QStringList MainWindowTest::storedMetrics() {
    QSqlQuery query(PWG::Database::connection());
    // The LEFT JOIN keeps metrics that have no data; they appear as "name =". A metric with two
    // pairs gives two rows, whose order within the event is not fixed.
    query.exec(QStringLiteral(
        "SELECT metrics.name, metricsdata.key, metricsdata.value FROM metrics LEFT JOIN "
        "metricsdata ON metrics.eventId = metricsdata.eventId ORDER BY metrics.eventId"));
    QStringList rows;
    while (query.next()) {
        rows << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString() +
                    QLatin1Char('=') + query.value(2).toString();
    }
    return rows;
}

quint32 crc32Of(const QByteArray& bytes) {
    // Starts from zlib's initial value 0, so empty content gives 0.
    return static_cast<quint32>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                                        static_cast<uInt>(bytes.size())));
}

} // namespace MainWindowTesting
