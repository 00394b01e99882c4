#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include "app/services/AppGlobals.h"
#include "app/services/Document.h"
#include "app/services/WebserviceErrorType.h"

class QDialog;
class QFile;
class QTimer;
class QWidget;

namespace Ui {
class UpdateDialog;
} // namespace Ui

namespace PWG {
class TodoQueue;
class UpdateTodoHandler;
class WebserviceCall;
class WebserviceCaller;
} // namespace PWG

// The main window's work around a send: the terms check, the prompt for an announced update,
// the user's update check, the download of the installer with its progress, limits and
// cancellation, the verified start of the installer, and the waiting send stored for the run
// that resumes it. The window keeps one controller; it shows the controller's error texts
// and closes itself when the controller asks.
class UpdateController : public QObject {
    Q_OBJECT

public:
    // Neither the window nor the caller are owned; the update dialog is made as a child of
    // the window.
    UpdateController(QWidget* window, PWG::WebserviceCaller* caller, QObject* parent = nullptr);
    ~UpdateController() override;

    // Whether a send is running, and the send still waiting (the resume list; empty when
    // nothing waits).
    void setSendState(std::function<bool()> sendInProgress,
                      std::function<QStringList()> waitingSend);

    // The resume list of a run: "-launcher", the launcher's text, "-title", the trimmed
    // title, then "-file" and the path of every document from currentIndex on that is not
    // sent. Empty when no document waits.
    static QStringList buildResumeList(LauncherType launcher, const QString& title,
                                       const QVector<PWG::Document*>& documents, int currentIndex);
    // The command-line text of a launcher ("dragndrop" for a drop).
    static QString launcherText(LauncherType launcher);
    // The error text of a failed download: the reason, the hint and the address, as a link
    // only for http and https, escaped in every case.
    static QString downloadErrorText(const QString& reason, const QString& urlText,
                                     const char* action = "downloading");

    // The announcements of the window's own to-do queue prompt through this controller.
    void watchAnnouncements(PWG::UpdateTodoHandler* handler);

    QDialog* updateDialog() const { return m_updateDialog; }
    bool isDownloading() const { return !m_downloadCall.isNull(); }

signals:
    // The main window must close: the program ends.
    void closeWindow();
    // A failure text for the window's critical box (rich text).
    void errorMessage(QString text);

public slots:
    void backgroundCalls();
    bool checkEulaAcceptance();
    void promptForUpdate(bool userInitiated);
    void onUpdateDetected();
    void checkUpdateUrl(QUrl url);
    void onUpdateChecked();
    void onUpdateCheckError(PWG::WebserviceErrorType error);
    void onUpdateDownload();
    void onUpdateSkip();
    void onUpdateCancelled();
    void onUpdateDownloadDataReceived(QByteArray data);
    void updateDownloadProgress(qint64 received, qint64 total);
    void onUpdateDownloadComplete();
    void onUpdateDownloadError(PWG::WebserviceErrorType error);
    void onUpdateInstall();

private:
    void buildResumeSendArguments();
    void makeUpdateDialog();
    // Stops the download as a failure with the text of the error type.
    void failDownload(PWG::WebserviceErrorType error);
    void removeResumeArguments();
    void discardDownloadFile();
    void endWindow();

    QPointer<QWidget> m_window;
    QPointer<PWG::WebserviceCaller> m_caller;
    QPointer<PWG::UpdateTodoHandler> m_announcements;
    std::function<bool()> m_sendInProgress;
    std::function<QStringList()> m_waitingSend;

    Ui::UpdateDialog* m_updateForm = nullptr;
    QDialog* m_updateDialog = nullptr;
    QFile* m_updateDownloadFile = nullptr;
    int m_updatePromptShown = 0;
    // The terms have been accepted in this run; an announcement waits for it.
    bool m_termsAccepted = false;

    QPointer<PWG::WebserviceCall> m_downloadCall;
    QTimer* m_stallTimer = nullptr;
    qint64 m_downloaded = 0;
    bool m_downloadFinished = false;
    bool m_cancelling = false;
};
