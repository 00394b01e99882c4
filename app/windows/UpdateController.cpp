/*
 * Takes the user from the terms of use through the update prompt and the download to the start of
 * the installer, and then asks for the window to be closed. What is known about an update is read
 * from the user settings, which also carry the installer's path and the arguments of an unfinished
 * send from one step to the next. The download is driven by the signals of a single web call, with
 * a stall timer watching for silence. Failures and cancellation meet in onUpdateCancelled, which
 * drops the call, deletes a partial file and releases the prompt for next time.
 */
#include "app/windows/UpdateController.h"

#include <limits>

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/services/MetricEvent.h"
#include "app/services/TodoQueue.h"
#include "app/services/UpdateTodoHandler.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "app/windows/UpdateInstaller.h"
#include "app/windows/WebLinks.h"
#include "devicesdk/common/WebRequest.h"
#include "ui_UpdateDialog.h"

namespace {

// Can be null; the methods below either give up early or test it at each use.
UserSettings* settings() {
    return UserSettings::instance();
}
QString key(const char* name) {
    return QLatin1String(name);
}

QString updateUrlText() {
    return settings() ? settings()->getString(key(SettingsKeys::UpdateUrl)) : QString();
}

// Stops a call without hearing from it again; it goes away once its reply is done with.
void dropCall(QPointer<PWG::WebserviceCall>& current, QObject* listener) {
    if (!current) {
        return;
    }
    PWG::WebserviceCall* call = current;
    // Cleared before abort, so code that runs during the abort already finds no current call. The
    // listener is disconnected first for the same reason: the abort's own signals do not reach it.
    current = nullptr;
    call->disconnect(listener);
    call->abort();
    call->deleteLater();
}

} // namespace

UpdateController::UpdateController(QWidget* window, PWG::WebserviceCaller* caller, QObject* parent)
    : QObject(parent), m_window(window), m_caller(caller), m_sendInProgress([] { return false; }),
      m_waitingSend([] { return QStringList(); }) {
    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    // Every piece of data and every progress report restarts this timer, so it fires only after a
    // full stretch of silence, however long the download takes altogether.
    connect(m_stallTimer, &QTimer::timeout, this, [this] {
        qWarning().noquote() << "MainDialog::onUpdateDownload"
                             << "No data arrived for" << PWG::UpdateInstaller::stallSeconds()
                             << "seconds; the download is stopped";
        failDownload(PWG::TimeoutError);
    });
}

UpdateController::~UpdateController() {
    // The call goes first, so no more data arrives for the file that is discarded next. The form
    // is a plain struct without a QObject parent and has to be deleted by hand.
    dropCall(m_downloadCall, this);
    discardDownloadFile();
    delete m_updateForm;
}

void UpdateController::setSendState(std::function<bool()> sendInProgress,
                                    std::function<QStringList()> waitingSend) {
    // An empty function is ignored and the one already set stays, which keeps both members
    // callable.
    if (sendInProgress) {
        m_sendInProgress = std::move(sendInProgress);
    }
    if (waitingSend) {
        m_waitingSend = std::move(waitingSend);
    }
}

QString UpdateController::launcherText(LauncherType launcher) {
    switch (launcher) {
    case LauncherPrinter:
        return QStringLiteral("printer");
    case LauncherShellExtension:
        return QStringLiteral("shellextension");
    case LauncherOfficePlugin:
        return QStringLiteral("officeplugin");
    case LauncherDragNDrop:
        // Stored as what it is, so that a resumed dropped PDF keeps its drop rules.
        return QStringLiteral("dragndrop");
    default:
        return QStringLiteral("invalidlauncher");
    }
}

QStringList UpdateController::buildResumeList(LauncherType launcher, const QString& title,
                                              const QVector<PWG::Document*>& documents,
                                              int currentIndex) {
    QStringList files;
    // Starts at the document being sent, and a negative index counts as 0. With index 1 and
    // documents a, b and c, of which b is already sent, only "-file" and the path of c are added.
    for (int i = qMax(0, currentIndex); i < documents.size(); ++i) {
        const PWG::Document* document = documents.at(i);
        if (document && document->getStatus() != PWG::Document::DocumentSent) {
            files << QStringLiteral("-file") << document->getFilePath();
        }
    }
    // An empty list, without even the launcher and title, is how buildResumeSendArguments
    // recognises that nothing is left to resume.
    if (files.isEmpty()) {
        return {};
    }
    return QStringList{QStringLiteral("-launcher"), launcherText(launcher),
                       QStringLiteral("-title"), title.trimmed()} +
           files;
}

QString UpdateController::downloadErrorText(const QString& reason, const QString& urlText,
                                            const char* action) {
    // The result is markup. The reason "An internal error occurred" with the action "installing"
    // begins "An internal error occurred while installing update.<br>".
    QString text = reason + tr(" while %1 update.<br>").arg(QLatin1String(action)) +
                   tr("Please download and install Paperwing update from - <br>");
    const QString escaped = urlText.toHtmlEscaped();
    // Only an address that passes the installer's own test becomes a link; another one is shown as
    // text that cannot be clicked. It is escaped in both cases because it comes from the settings
    // and lands in markup.
    if (PWG::UpdateInstaller::isAllowedUrl(QUrl(urlText, QUrl::StrictMode))) {
        text += QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped);
    } else {
        text += escaped;
    }
    return text;
}

void UpdateController::watchAnnouncements(PWG::UpdateTodoHandler* handler) {
    // Only a different handler is disconnected. Passing the current one again is allowed and
    // restores a connection that checkUpdateUrl took away, while UniqueConnection prevents a
    // second one if it is still there. Null ends the watch.
    if (m_announcements && m_announcements != handler) {
        disconnect(m_announcements, &PWG::UpdateTodoHandler::updateAvailable, this,
                   &UpdateController::onUpdateDetected);
    }
    m_announcements = handler;
    if (handler) {
        connect(handler, &PWG::UpdateTodoHandler::updateAvailable, this,
                &UpdateController::onUpdateDetected, Qt::UniqueConnection);
    }
}

void UpdateController::backgroundCalls() {
    // The terms come before the prompt. Refusing them closes the window, and so does a missing
    // settings store, for which the check also returns false.
    if (checkEulaAcceptance()) {
        promptForUpdate(false);
        return;
    }
    qWarning().noquote() << "MainDialog::backgroundCalls"
                         << " User cancelled EULA, quitting application";
    endWindow();
}

bool UpdateController::checkEulaAcceptance() {
    UserSettings* store = settings();
    if (!store) {
        return false;
    }
    const int running = PWG::Utils::getBuildNumber();
    // On a first start the running build is recorded at once, so the comparison below finds no
    // change and reports no update.
    if (!store->contains(key(SettingsKeys::BuildNumber))) {
        store->setInt(key(SettingsKeys::BuildNumber), running);
    }
    const int stored = store->getInt(key(SettingsKeys::BuildNumber));
    // Any change of build asks for the terms again, but only an increase is reported. From 120 to
    // 125 the report reads "From120To125"; from 125 back to 120 nothing is reported, yet the flag
    // is still reset.
    if (stored != running) {
        qDebug().noquote() << "MainDialog::checkEulaAcceptance"
                           << "Version change detected, resetting Eula flag";
        if (stored < running) {
            PWG::MetricEvent::report(QStringLiteral("Update"), QStringLiteral("AppUpdated"), 1,
                                     QStringLiteral("From%1To%2").arg(stored).arg(running),
                                     QStringLiteral("1"));
        }
        // Both are stored before the question is asked. If the user refuses, the next start sees
        // the same build with the flag still false and asks again, without a second report.
        store->setBool(key(SettingsKeys::EulaAccepted), false);
        store->setInt(key(SettingsKeys::BuildNumber), running);
    }
    if (store->getBool(key(SettingsKeys::EulaAccepted))) {
        m_termsAccepted = true;
        return true;
    }
    QMessageBox box(m_window);
    box.setTextFormat(Qt::RichText);
    box.setText(tr("Do you agree to Paperwing <a href=\"%1\">Terms of Use</a>?")
                    .arg(PWG::WebLinks::termsOfUsePage().toHtmlEscaped()));
    box.setWindowTitle(tr("Paperwing"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(QMessageBox::Question);
    QPushButton* accept = box.addButton(tr("Accept"), QMessageBox::AcceptRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(accept);
    accept->setFocus();
    box.exec();
    // Anything but the Accept button counts as a refusal, including Escape and closing the box.
    if (box.clickedButton() != accept) {
        return false;
    }
    store->setBool(key(SettingsKeys::EulaAccepted), true);
    // promptForUpdate reads this member, so announcements that arrived before the terms were
    // accepted opened no dialog.
    m_termsAccepted = true;
    return true;
}

void UpdateController::onUpdateDetected() {
    promptForUpdate(false);
}

// A check the user asked for passes the tests for a running send, unaccepted terms and a skipped
// update, and it also reports when there is nothing new. Automatic prompts stay silent in those
// cases.
void UpdateController::promptForUpdate(bool userInitiated) {
    const char* const function = "MainDialog::promptForUpdate";
    UserSettings* store = settings();
    if (!store) {
        return;
    }
    if (m_sendInProgress() && !userInitiated) {
        qDebug().noquote() << function << "Update will be prompted later.";
        return;
    }
    if (!m_termsAccepted && !userInitiated) {
        // The terms come first: the check that accepts them prompts for the update next.
        qDebug().noquote() << function << "Update will be prompted once the terms are accepted.";
        return;
    }
    const bool available = store->getBool(key(SettingsKeys::UpdateAvailable));
    const int build = store->getInt(key(SettingsKeys::UpdateBuildNumber));
    const int running = PWG::Utils::getBuildNumber();
    // The comparison is strict: with build 125 running, an announced 126 is offered and an
    // announced 125 is not.
    if (available && build > running) {
        qDebug().noquote() << function << " Update detected with build number " << build;
        const QString description = store->getString(key(SettingsKeys::UpdateDescription));
        const bool forced = store->getBool(key(SettingsKeys::UpdateForced));
        const bool skip = store->getBool(key(SettingsKeys::UpdateSkip));
        // A forced update overrides an earlier skip.
        if (skip && !forced && !userInitiated) {
            qDebug().noquote() << function << " Skipping this update";
            return;
        }
        // exec below runs an event loop in which another announcement can arrive, and this stops
        // it from opening the dialog twice. onUpdateSkip and onUpdateCancelled clear the mark.
        if (m_updatePromptShown) {
            qDebug().noquote()
                << function << "User is already being prompted for update, skipping current prompt";
            return;
        }
        m_updatePromptShown = 1;
        makeUpdateDialog();
        // The dialog is reused, and an earlier download may have left the top frame hidden, the
        // action button disabled and Skip hidden. So every part is first put back to the optional
        // form and then adjusted for a forced update.
        m_updateForm->downloadFrame->hide();
        m_updateForm->topFrame->show();
        m_updateForm->actionButton->setEnabled(true);
        m_updateForm->skipButton->show();
        m_updateForm->cancelButton->setText(tr("&Remind Later"));
        m_updateForm->infoIconLabel->show();
        m_updateForm->warnIconLabel->show();
        // A forced update offers no Skip and no Remind Later, and Cancel closes the whole window
        // through onUpdateCancelled.
        if (forced) {
            m_updateForm->infoIconLabel->hide();
            m_updateForm->skipButton->hide();
            m_updateForm->cancelButton->setText(tr("&Cancel"));
        } else {
            m_updateForm->warnIconLabel->hide();
        }
        // The service's text is shown as it stands, never interpreted as markup.
        m_updateForm->updateTextLabel->setTextFormat(Qt::PlainText);
        m_updateForm->updateTextLabel->setText(description);
        m_updateDialog->setWindowModality(Qt::ApplicationModal);
        m_updateDialog->setCursor(Qt::ArrowCursor);
        // Blocks until the dialog is hidden. The download and the start of the installer take
        // place inside this call.
        m_updateDialog->exec();
        return;
    }
    // What was announced is now installed or older, for example 125 announced and 125 running. The
    // details are removed so that they are not looked at on every start, and the user who asked is
    // then told the program is up to date.
    if (available) {
        qWarning().noquote() << function << "Update detected with build number: " << build
                             << " less than equal to the current build number: " << running
                             << ". Resetting the update available flag and removing values.";
        store->setBool(key(SettingsKeys::UpdateAvailable), false);
        for (const char* name : {SettingsKeys::UpdateBuildNumber, SettingsKeys::UpdateDescription,
                                 SettingsKeys::UpdateUrl, SettingsKeys::UpdateForced,
                                 SettingsKeys::UpdateSkip, SettingsKeys::UpdateUpdateFile}) {
            store->remove(key(name));
        }
    }
    qDebug().noquote() << function << " Update not detected.";
    if (userInitiated) {
        QMessageBox::information(
            m_window, tr("Paperwing"),
            tr("Paperwing is up to date (%1)").arg(PWG::Utils::getFullVersion()), QMessageBox::Ok);
    }
}

void UpdateController::makeUpdateDialog() {
    // Dialog and form are kept between prompts. The connections belong to the creation of the
    // form, so a button click does not run its slot twice after a second prompt.
    if (!m_updateDialog) {
        m_updateDialog =
            new QDialog(m_window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                      Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    }
    if (!m_updateForm) {
        m_updateForm = new Ui::UpdateDialog;
        m_updateForm->setupUi(m_updateDialog);
        connect(m_updateForm->cancelButton, &QPushButton::clicked, this,
                &UpdateController::onUpdateCancelled);
        // Escape and the title bar's close button end in rejected, which makes them equal to the
        // cancel button.
        connect(m_updateDialog, &QDialog::rejected, this, &UpdateController::onUpdateCancelled);
        connect(m_updateForm->actionButton, &QPushButton::clicked, this,
                &UpdateController::onUpdateDownload);
        connect(m_updateForm->skipButton, &QPushButton::clicked, this,
                &UpdateController::onUpdateSkip);
    }
}

void UpdateController::checkUpdateUrl(QUrl) {
    if (!m_caller) {
        return;
    }
    // A queue of its own, with an update handler of its own, for this one check.
    auto* queue = new PWG::TodoQueue(m_caller, m_window ? static_cast<QObject*>(m_window.data())
                                                        : static_cast<QObject*>(this));
    auto* handler = new PWG::UpdateTodoHandler;
    // The handler is a child of the queue, so deleting the queue in finish removes both.
    handler->setParent(queue);
    queue->registerHandler(HandlerUpdate, handler);
    // Until this check has ended, the shared handler's announcements open no prompt here.
    // onUpdateChecked and onUpdateCheckError both connect it again.
    if (m_announcements) {
        disconnect(m_announcements, &PWG::UpdateTodoHandler::updateAvailable, this,
                   &UpdateController::onUpdateDetected);
    }
    // finish is called from within one of the queue's own signals, so the queue is deleted later
    // and not on the spot. Disconnecting first means that only one of the two outcomes is handled.
    QPointer<PWG::TodoQueue> guarded(queue);
    auto finish = [this, guarded] {
        if (guarded) {
            guarded->disconnect(this);
            guarded->deleteLater();
        }
    };
    connect(queue, &PWG::TodoQueue::queueProcessingComplete, this, [this, finish] {
        finish();
        onUpdateChecked();
    });
    connect(queue, &PWG::TodoQueue::getTodoItemsServiceError, this,
            [this, finish](PWG::WebserviceErrorType error) {
                finish();
                onUpdateCheckError(error);
            });
    queue->getTodoItems();
}

void UpdateController::onUpdateChecked() {
    // Returns only when the prompt has been closed, so the shared handler is connected again after
    // the user has decided.
    promptForUpdate(true);
    watchAnnouncements(m_announcements);
}

void UpdateController::onUpdateCheckError(PWG::WebserviceErrorType error) {
    // Done before the message box, which blocks until the user closes it.
    watchAnnouncements(m_announcements);
    QString text;
    switch (error) {
    case PWG::NetworkError:
        text = tr("Network error occurred");
        break;
    case PWG::AuthenticationError:
        text = tr("An authentication failure occurred");
        break;
    case PWG::TimeoutError:
        text = tr("Time out");
        break;
    case PWG::ClientError:
        text = tr("An internal error occurred");
        break;
    case PWG::ServiceError:
        text = tr("Service returned error");
        break;
    default:
        text = tr("Unknown error occured");
        break;
    }
    text += tr(" while checking Paperwing update.");
    qWarning().noquote() << "MainDialog::onUpdateCheckError" << text;
    QMessageBox::critical(m_window, tr("Check update error"), text, QMessageBox::Ok);
}

void UpdateController::buildResumeSendArguments() {
    const QStringList arguments = m_waitingSend();
    if (arguments.isEmpty()) {
        // Nothing waits now: a list of an earlier download must not be replayed.
        removeResumeArguments();
        return;
    }
    qDebug().noquote() << "MainDialog::buildResumeSendArguments"
                       << "Resume arguments: " << arguments;
    // The store is used without a test here; onUpdateDownload, which calls this, has already
    // returned if there is none.
    settings()->setStringList(key(SettingsKeys::ResumeSendArguments), arguments);
}

void UpdateController::removeResumeArguments() {
    // The key has to disappear, not just become empty: onUpdateInstall looks at its presence to
    // decide whether the installer gets /enableResume.
    if (settings() && settings()->contains(key(SettingsKeys::ResumeSendArguments))) {
        settings()->remove(key(SettingsKeys::ResumeSendArguments));
    }
}

void UpdateController::onUpdateDownload() {
    const char* const function = "MainDialog::onUpdateDownload";
    // A call still in progress means this download is already running, so another click changes
    // nothing.
    if (!settings() || !m_updateForm || m_downloadCall) {
        return;
    }
    // Taken at the moment of the click, so the list reflects what is still unsent now. The failure
    // paths below remove it again, since no installer will pick it up.
    buildResumeSendArguments();
    m_updateForm->topFrame->hide();
    m_updateForm->downloadProgressBar->setValue(0);
    m_updateForm->downloadFrame->show();
    m_updateForm->actionButton->setEnabled(false);
    m_updateForm->skipButton->hide();
    m_updateForm->cancelButton->setText(tr("&Cancel"));
    PWG::MetricEvent::report(QStringLiteral("Update"), QStringLiteral("UpdateDownloadClicked"), 1,
                             QStringLiteral("Build%1").arg(PWG::Utils::getBuildNumber()),
                             QStringLiteral("1"));

    const QString urlText = updateUrlText();
    // Strict parsing makes a malformed address invalid instead of having it repaired.
    const QUrl url(urlText, QUrl::StrictMode);
    if (!PWG::UpdateInstaller::isAllowedUrl(url)) {
        qWarning().noquote() << function << "Update URL is not an http or https address";
        emit errorMessage(downloadErrorText(tr("An internal error occurred"), urlText));
        removeResumeArguments();
        onUpdateCancelled();
        return;
    }
    bool fellBack = false;
    const QString fileName = PWG::UpdateInstaller::fileNameFor(url, &fellBack);
    // Only logged: the download goes on under the substitute name.
    if (fellBack) {
        qWarning().noquote() << function << "Update URL may be incorrect!";
    }
    const QString folder = AppGlobals::getDataDirectory().absolutePath() + QDir::separator() +
                           QStringLiteral("update");
    // If the folder cannot be made, opening the file below fails and reports it.
    QDir().mkpath(folder);
    const QString path = folder + QDir::separator() + fileName;
    qDebug().noquote() << function << "Update will be downloaded at " << ("\"" + path + "\"");

    delete m_updateDownloadFile;
    // A new file of our own: whatever had the name (a link included) is removed first, and
    // the file is created exclusively.
    QFile::remove(path);
    m_updateDownloadFile = new QFile(path, this);
    // The count and the flag belong to one download. The flag is reset before the file is opened,
    // so every failure from here on lets onUpdateCancelled discard the file.
    m_downloaded = 0;
    m_downloadFinished = false;
    if (!m_updateDownloadFile->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qWarning().noquote() << function << "Could not open download file for writing!";
        const QString text = downloadErrorText(tr("An internal error occurred"), urlText);
        qWarning().noquote() << function << text;
        emit errorMessage(text);
        removeResumeArguments();
        onUpdateCancelled();
        return;
    }
    // onUpdateInstall takes the path from here and not from the file object.
    settings()->setString(key(SettingsKeys::UpdateUpdateFile), path);

    TarvelDevice::Common::WebRequest request;
    request.setVerb(TarvelDevice::Common::GET);
    request.setUrl(url.toString(QUrl::FullyEncoded).toUtf8().constData());
    PWG::WebserviceCall* call = m_caller ? m_caller->createCall(request) : nullptr;
    // Without a call there is nothing to drop, and failDownload goes straight on to report the
    // error and delete the empty file.
    if (!call) {
        failDownload(PWG::ClientError);
        return;
    }
    m_downloadCall = call;
    connect(call, &PWG::WebserviceCall::dataReceived, this,
            &UpdateController::onUpdateDownloadDataReceived);
    connect(call, &PWG::WebserviceCall::downloadProgress, this,
            &UpdateController::updateDownloadProgress);
    connect(call, &PWG::WebserviceCall::serviceError, this,
            &UpdateController::onUpdateDownloadError);
    connect(call, &PWG::WebserviceCall::responseComplete, this,
            &UpdateController::onUpdateDownloadComplete);
    // The call deletes itself after either outcome. That is why the two slots above only clear
    // m_downloadCall and leave the object alone.
    connect(call, &PWG::WebserviceCall::responseComplete, call, &QObject::deleteLater);
    connect(call, &PWG::WebserviceCall::serviceError, call, &QObject::deleteLater);
    // Both connections end at the call and vanish with it, so repeated downloads do not pile them
    // up.
    connect(m_updateForm->cancelButton, &QPushButton::clicked, call, &PWG::WebserviceCall::abort);
    connect(m_updateDialog, &QDialog::rejected, call, &PWG::WebserviceCall::abort);
    call->setTimeout(-1);
    call->setFollowRedirects(true);
    // Started before the call, so a server that does not answer at all also ends in a timeout.
    m_stallTimer->start(PWG::UpdateInstaller::stallSeconds() * 1000);
    call->call();
}

void UpdateController::onUpdateDownloadDataReceived(QByteArray data) {
    // Data that comes after the file was closed or discarded is ignored.
    if (!m_updateDownloadFile || !m_updateDownloadFile->isOpen()) {
        return;
    }
    m_stallTimer->start(PWG::UpdateInstaller::stallSeconds() * 1000);
    // Checked before writing, so the file does not grow past the limit. With a limit of 100 bytes,
    // 90 written and 20 arriving, the sum of 110 stops the download; 10 arriving would just fit.
    if (m_downloaded + data.size() > PWG::UpdateInstaller::maxDownloadBytes()) {
        qWarning().noquote() << "MainDialog::onUpdateDownloadDataReceived"
                             << "The installer is larger than"
                             << PWG::UpdateInstaller::maxDownloadBytes() << "bytes";
        failDownload(PWG::ClientError);
        return;
    }
    // Flushing each piece brings a full disk to light here, where it can stop the download, rather
    // than at the end.
    if (m_updateDownloadFile->write(data) != data.size() || !m_updateDownloadFile->flush()) {
        qWarning().noquote() << "MainDialog::onUpdateDownloadDataReceived"
                             << "Could not write the download file";
        failDownload(PWG::ClientError);
        return;
    }
    m_downloaded += data.size();
}

void UpdateController::updateDownloadProgress(qint64 received, qint64 total) {
    if (!m_updateForm) {
        return;
    }
    m_stallTimer->start(PWG::UpdateInstaller::stallSeconds() * 1000);
    // An announced size over the limit ends the download early. The count in
    // onUpdateDownloadDataReceived still applies when the announced size is absent or wrong.
    if (total > PWG::UpdateInstaller::maxDownloadBytes()) {
        qWarning().noquote() << "MainDialog::updateDownloadProgress"
                             << "The installer is larger than"
                             << PWG::UpdateInstaller::maxDownloadBytes() << "bytes";
        failDownload(PWG::ClientError);
        return;
    }
    // Kept within int by scaling a large total down.
    int shift = 0;
    // Both numbers are shifted alike, so the ratio holds. A total of 3,000,000,000 exceeds the int
    // maximum of 2,147,483,647 and is halved once to 1,500,000,000; 1,000,000,000 received becomes
    // 500,000,000, still one third.
    while ((total >> shift) > std::numeric_limits<int>::max()) {
        ++shift;
    }
    m_updateForm->downloadProgressBar->setMaximum(static_cast<int>(total >> shift));
    m_updateForm->downloadProgressBar->setValue(static_cast<int>(received >> shift));
}

void UpdateController::onUpdateDownloadComplete() {
    m_stallTimer->stop();
    m_downloadCall = nullptr;
    if (m_updateDownloadFile && m_updateDownloadFile->isOpen()) {
        m_updateDownloadFile->flush();
        // Closed before onUpdateInstall, because the installer is checked and started from this
        // file and our write handle would be in the way.
        m_updateDownloadFile->close();
    }
    // From here on the file is kept: discardDownloadFile and onUpdateCancelled leave a finished,
    // closed download alone.
    m_downloadFinished = true;
    if (m_updateForm) {
        m_updateForm->downloadTextLabel->setText(
            tr("Update successfully downloaded. Installing..."));
    }
    onUpdateInstall();
}

// For failures noticed on this side. Dropping the call first keeps its abort from reporting a
// second error; failures reported by the call itself go directly to onUpdateDownloadError.
void UpdateController::failDownload(PWG::WebserviceErrorType error) {
    dropCall(m_downloadCall, this);
    onUpdateDownloadError(error);
}

void UpdateController::onUpdateDownloadError(PWG::WebserviceErrorType error) {
    m_stallTimer->stop();
    m_downloadCall = nullptr;
    QString reason;
    switch (error) {
    case PWG::NetworkError:
        reason = tr("Network error occurred ");
        break;
    case PWG::AuthenticationError:
        reason = tr("An authentication failure occurred ");
        break;
    case PWG::TimeoutError:
        reason = tr("Timed out ");
        break;
    case PWG::ClientError:
        reason = tr("An internal error occurred ");
        break;
    case PWG::ServiceError:
        reason = tr("Service returned error ");
        break;
    default:
        reason = tr("Unknown error ");
        break;
    }
    // The address is included so that the user can fetch the update by hand.
    const QString text = downloadErrorText(reason, updateUrlText());
    qWarning().noquote() << "MainDialog::onUpdateDownloadError" << text;
    emit errorMessage(text);
    removeResumeArguments();
    // Closes the dialog and deletes the partial file. If the update is forced, the window closes
    // as well.
    onUpdateCancelled();
}

void UpdateController::discardDownloadFile() {
    if (!m_updateDownloadFile) {
        return;
    }
    // A finished file that is closed stays on disk, as the installer may be running from it. The
    // QFile object also stays and is replaced by the next download or deleted with this
    // controller.
    if (m_updateDownloadFile->isOpen() || !m_downloadFinished) {
        m_updateDownloadFile->close();
        m_updateDownloadFile->remove();
    }
}

void UpdateController::onUpdateSkip() {
    if (settings() && settings()->getBool(key(SettingsKeys::UpdateForced))) {
        endWindow();
    } else {
        if (settings()) {
            // Silences later automatic prompts while the update is not forced; a check the user
            // starts still offers it.
            settings()->setBool(key(SettingsKeys::UpdateSkip), true);
        }
        if (m_updateDialog) {
            m_updateDialog->hide();
        }
    }
    m_updatePromptShown = 0;
}

void UpdateController::onUpdateCancelled() {
    // Hiding the dialog below must not come back here through its rejection.
    if (m_cancelling) {
        return;
    }
    m_cancelling = true;
    m_stallTimer->stop();
    dropCall(m_downloadCall, this);
    // With no download begun, as after Remind Later, there is no file and this is passed over.
    // UpdateSkip is not set either, so the next automatic check prompts again.
    if (m_updateDownloadFile && !m_downloadFinished) {
        discardDownloadFile();
        // No installer will resume that send.
        removeResumeArguments();
    }
    if (settings() && settings()->getBool(key(SettingsKeys::UpdateForced))) {
        // The program is not to be used without a forced update, so refusing it or failing to get
        // it ends the window.
        endWindow();
    } else if (m_updateDialog) {
        m_updateDialog->hide();
    }
    m_updatePromptShown = 0;
    m_cancelling = false;
}

void UpdateController::onUpdateInstall() {
    const char* const function = "MainDialog::onUpdateInstall";
    const QString path =
        settings() ? settings()->getString(key(SettingsKeys::UpdateUpdateFile)) : QString();
    QStringList arguments;
    // Tells the installer that a send is waiting; the list itself stays in the settings.
    if (settings() && settings()->contains(key(SettingsKeys::ResumeSendArguments))) {
        arguments << QStringLiteral("/enableResume");
    }
    qDebug().noquote() << function << "Installing update from file " << path << " with "
                       << arguments << "arguments";
    QString reason;
    const PWG::UpdateInstaller::Result result =
        PWG::UpdateInstaller::verifyAndStart(path, arguments, &reason);
    if (result == PWG::UpdateInstaller::VerificationFailed) {
        qWarning().noquote() << function << "The installer" << path
                             << "is not trusted and was deleted:" << reason;
        emit errorMessage(downloadErrorText(tr("An internal error occurred"), updateUrlText()));
        // Needed here because the download counts as finished, so onUpdateCancelled will not
        // remove the arguments itself.
        removeResumeArguments();
        onUpdateCancelled();
        return;
    }
    if (result == PWG::UpdateInstaller::StartFailed) {
        qWarning().noquote() << function << " Could not start the install process from the file "
                             << path;
        const QString text =
            downloadErrorText(tr("An internal error occurred"), updateUrlText(), "installing");
        qWarning().noquote() << function << text;
        emit errorMessage(text);
        // No installer will resume the send. After a successful start the arguments are left in
        // place, and in both cases the window closes.
        removeResumeArguments();
    }
    endWindow();
}

void UpdateController::endWindow() {
    if (m_updateDialog) {
        // Hiding the dialog also ends the exec in promptForUpdate, so that its nested loop does
        // not outlast the window.
        m_updateDialog->hide();
    }
    emit closeWindow();
}
