// The stored update state, as the main window acts on it. The input is split at zero bytes:
// first the settings a profile holds, a line each, "key=value" (the terms and build number, the
// announced update's values, the download's limits, a waiting send); then the user's answers,
// a byte each, to the boxes and the update dialog as they come up (accept or refuse the terms;
// remind later, skip, download, or download and cancel); then the installer the update's
// address serves. The first answer byte also says whether the check is the user's own.
//
// The window's controller runs the terms check and the prompt, or the user's check, and the
// outcome is checked against the stored state: the dialog shows exactly when an update of a
// newer build is due and the terms are accepted; a stale announcement leaves no update value
// behind; a download goes only into the data folder's update folder, under the file name the
// address gives, and since no served installer carries the product's signature, whatever was
// downloaded is gone at the end and nothing was started. No file outside the update folder is
// touched.
#include <cstddef>
#include <cstdint>

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QtGlobal>

#include "app/services/AppGlobals.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/windows/UpdateController.h"
#include "app/windows/UpdateInstaller.h"
#include "tests/fuzz/support/FakeNetwork.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemorySettings.h"
#include "tests/fuzz/support/WidgetApplication.h"

namespace {

using fuzzsupport::check;

fuzzsupport::FakeServices* g_services = nullptr;
QByteArray g_installer;
int g_downloads = 0;

fuzzsupport::FakeAnswer serveInstaller(const PWG::NetworkRequest&, const QByteArray&) {
    ++g_downloads;
    fuzzsupport::FakeAnswer answer;
    answer.status = 200;
    answer.body = g_installer;
    answer.step = 4096;
    return answer;
}

QDir dataFolder() {
    return QDir(QString::fromStdString(fuzzsupport::memoryFolder()) + QStringLiteral("/data"));
}

// Answers the modal boxes and the update dialog as they show, one answer byte each.
class User : public QObject {
public:
    User(UpdateController* controller, QByteArray answers)
        : m_controller(controller), m_answers(std::move(answers)) {
        qApp->installEventFilter(this);
    }
    ~User() override { qApp->removeEventFilter(this); }
    int dialogsShown = 0;
    int termsAsked = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            QTimer::singleShot(0, box, [this, box] { answer(box); });
        } else if (watched == m_controller->updateDialog()) {
            ++dialogsShown;
            QTimer::singleShot(0, m_controller->updateDialog(), [this] { answerDialog(); });
        }
        return false;
    }

private:
    uint8_t next() { return m_at < m_answers.size() ? uint8_t(m_answers.at(m_at++)) : 0; }

    void answer(QMessageBox* box) {
        if (box->icon() == QMessageBox::Question) {
            ++termsAsked;
            const bool accept = (next() & 1) == 0;
            for (QAbstractButton* button : box->buttons()) {
                if ((box->buttonRole(button) == QMessageBox::AcceptRole) == accept) {
                    button->click();
                    return;
                }
            }
        }
        box->done(0);
    }

    void press(const char* name) {
        QDialog* dialog = m_controller->updateDialog();
        auto* button = dialog ? dialog->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
        if (button && button->isVisible() && button->isEnabled())
            button->click();
    }

    void answerDialog() {
        switch (next() % 4) {
        case 0:
            return press("cancelButton");
        case 1:
            // Hidden for a forced update: then the dialog is closed instead.
            press("skipButton");
            if (m_controller->updateDialog()->isVisible())
                m_controller->updateDialog()->reject();
            return;
        case 2:
            return press("actionButton");
        default:
            press("actionButton");
            // Cancelled before the installer has come.
            QTimer::singleShot(0, m_controller->updateDialog(), [this] { press("cancelButton"); });
            return;
        }
    }

    UpdateController* m_controller;
    QByteArray m_answers;
    qsizetype m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::makeWidgetApplication(argc, argv);
    fuzzsupport::useMemorySettings();
    g_services = new fuzzsupport::FakeServices();
    fuzzsupport::fakeAnswerer() = serveInstaller;
    // No installer a served body makes is started: none carries the product's signature.
    qunsetenv(PWG::UpdateSettingsKeys::SigningKeyEnvironment);
    AppGlobals::setDataDirectory(dataFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\0');
    const QByteArray answers = parts.value(1);
    const bool userInitiated = !answers.isEmpty() && (answers.at(0) & 0x80) != 0;
    g_installer = parts.mid(2).join('\0');
    g_downloads = 0;

    UserSettings* store = UserSettings::instance();
    store->clear();
    for (const QByteArray& line : parts.value(0).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            store->setString(QString::fromUtf8(line.left(equals)),
                             QString::fromUtf8(line.mid(equals + 1)));
    }
    // A file beside the update folder, which nothing may touch.
    QDir folder = dataFolder();
    folder.mkpath(QStringLiteral("update"));
    QFile bystander(folder.filePath(QStringLiteral("pwg.keep")));
    check(bystander.open(QIODevice::WriteOnly) && bystander.write("keep") == 4);
    bystander.close();

    const int running = PWG::Utils::getBuildNumber();
    const bool storedBuild = store->contains(QStringLiteral("BuildNumber"));
    const bool termsKept =
        (!storedBuild || store->getInt(QStringLiteral("BuildNumber")) == running) &&
        store->getBool(QStringLiteral("EulaAccepted"));
    const bool available = store->getBool(QStringLiteral("Update.available"));
    const int build = store->getInt(QStringLiteral("Update.buildNumber"));
    const bool forced = store->getBool(QStringLiteral("Update.forced"));
    const bool skip = store->getBool(QStringLiteral("Update.skip"));
    const QString url = store->getString(QStringLiteral("Update.url"));

    int closes = 0;
    int shown = 0;
    int terms = 0;
    {
        QWidget window;
        UpdateController controller(&window, g_services->caller.get());
        QObject::connect(&controller, &UpdateController::closeWindow, [&] { ++closes; });
        User user(&controller, answers.mid(userInitiated ? 1 : 0));
        if (userInitiated)
            controller.promptForUpdate(true);
        else
            controller.backgroundCalls();
        for (int turn = 0; turn < 100 || (controller.isDownloading() && turn < 100000); ++turn)
            fuzzsupport::FakeServices::settle();
        check(!controller.isDownloading());
        shown = user.dialogsShown;
        terms = user.termsAsked;
    }
    for (int turn = 0; turn < 100000 && !g_services->settled(); ++turn)
        fuzzsupport::FakeServices::settle();
    check(g_services->settled());

    const bool termsAccepted =
        userInitiated || termsKept || store->getBool(QStringLiteral("EulaAccepted"));
    check(terms == (userInitiated || termsKept ? 0 : 1));
    const bool due = available && build > running && (!skip || forced || userInitiated);
    check(shown == ((termsAccepted && due) ? 1 : 0));
    if (!termsAccepted)
        check(closes == 1);
    if (termsAccepted && available && build <= running) {
        check(!store->getBool(QStringLiteral("Update.available")));
        for (const char* key : {"Update.buildNumber", "Update.description", "Update.url",
                                "Update.forced", "Update.skip", "Update.updateFile"})
            check(!store->contains(QLatin1String(key)));
    }
    // Whatever was downloaded went into the update folder under the address's name, and is
    // gone: it did not verify.
    if (g_downloads > 0) {
        check(store->getString(QStringLiteral("Update.updateFile")) ==
              folder.filePath(QStringLiteral("update/")) +
                  PWG::UpdateInstaller::fileNameFor(QUrl(url, QUrl::StrictMode)));
    }
    check(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
          (QStringList{QStringLiteral("pwg.keep"), QStringLiteral("update")}));
    check(QDir(folder.filePath(QStringLiteral("update")))
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
              .isEmpty());
    QFile kept(folder.filePath(QStringLiteral("pwg.keep")));
    check(kept.open(QIODevice::ReadOnly) && kept.readAll() == "keep");
    g_services->restoreRegistration();
    g_services->endInput();
    fuzzsupport::endApplicationAtExit();
    return 0;
}
