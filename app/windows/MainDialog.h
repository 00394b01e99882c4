#pragma once

#include <memory>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "app/services/Document.h"
#include "app/services/OwnedDevice.h"
#include "app/services/TodoQueue.h"
#include "app/services/UpdateTodoHandler.h"
#include "app/services/UploadMetricsTodoItemHandler.h"
#include "app/services/WebserviceErrorType.h"

class DragDropWidget;
class QAbstractButton;
class QButtonGroup;
class QCloseEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QEventLoopLocker;
class QListWidgetItem;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QTimer;
class QUrl;
class RegistrationDialog;
class SettingsDialog;
class UpdateController;
class UserSettings;

namespace Ui {
class MainDialog;
class ProgressDialog;
} // namespace Ui

namespace PWG {
class AppServices;
class DeviceCredentials;
class NetworkManager;
class SendQueue;
class WebserviceCaller;
} // namespace PWG

// The program's main window, a view over the service objects it is given (network manager,
// caller, device credentials, the to-do queue with its handlers), which outlive it; it owns
// the listed documents. From the registration state and the run's command it shows the
// registration dialog, the registered state (documents, devices, delivery options, Send) or
// nothing at all.
class MainDialog : public QDialog {
    Q_OBJECT

public:
    explicit MainDialog(PWG::AppServices& services, QWidget* parent = nullptr);
    ~MainDialog() override;

    // Limits of the document list and the run's timers.
    static constexpr int MaxDocuments = 25;
    static constexpr qint64 MaxDocumentSize = 52428800;
    static constexpr int CloseDelayMs = 2000;
    static constexpr int DeviceRetryMs = 120000;
    static constexpr int BackgroundCallsDelayMs = 100;

signals:
    void refreshDevicesStart();
    void refreshDevicesStop();

public slots:
    void showDialog();
    void onSubmit();
    void cancel();
    void showSettingsDialog();
    void showRegistered();
    void setProgress(PWG::Document::DocumentStatus status, qint64 progress, qint64 total);
    void showErrorMessage(PWG::Document::DocumentStatus docStatus, QString error);
    void sendSuccess();
    void onUpdateDetected();
    void restoreOwnedDevices();
    void backgroundCalls();
    void saveUserSettings();
    void sendDocument();
    void cancelSend();
    void connectSendSignals();
    void disconnectSendSignals();
    void onDeviceSelectionChanged(QListWidgetItem* item);
    void onWifiWanChanged(QAbstractButton* button);
    void checkUpdateUrl(QUrl url);
    bool isDocumentSizeValid();
    void onRefreshDevicesStart();
    void onRefreshDevicesStop();
    void onRefreshDevicesError(PWG::WebserviceErrorType error);
    void onDeliveryFormatChanged();
    void endDragNDrop();

    // Saves the completion view's check box, then closes the window (the run ends).
    void accept() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // The form with its buttons, link texts and connections, made once, when the registered
    // state is first shown: a new user sees the registration dialog first, and the register and
    // deregister runs show no window at all.
    void buildForm();
    void buildDocumentList();
    void populateDocumentView();
    void readjustDocumentListUI();
    void prepareDropTarget();
    bool checkMaxDocumentsLimit(const QStringList& paths);
    void restoreArchiveOption();
    void applyDeliveryFormat();
    void makeDeliveryLabelsClickable();
    void hideDeliverViaOptions();
    void setupTabOrder();
    void makeProgressDialog();
    // What a document is sent with (title, author, archive, devices) from the window, and
    // the progress dialog shown.
    void prepareDocument(PWG::Document* document);
    void showCompletionView();
    void startCloseTimer();
    // The ways a run ends when the window was never shown: nothing else would end it, since
    // only a shown window counts as the last window closing.
    void endRunIfNeverShown();
    // A warning box over the window, its text shown as it is (a file name is never markup).
    void showDocumentWarning(const QString& message);
    // A warning box shown once control is back in the event loop, so that no modal loop runs
    // inside a drop.
    void showWarningLater(const QString& message, bool withParent);
    void clearOwnedDeviceCopies();
    const QVector<OwnedDevice*>& chosenDevices() const;
    // The critical box of a failure, after the send is stopped; the update texts are rich
    // text (line breaks and the installer's address as a link).
    void reportError(const QString& error, Qt::TextFormat format);

    // The services, made in main, outlive the window.
    PWG::NetworkManager* m_networkManager = nullptr;
    PWG::WebserviceCaller* m_webserviceCaller = nullptr;
    PWG::DeviceCredentials* m_deviceCredentials = nullptr;
    PWG::TodoQueue& m_todoQueue;
    PWG::UpdateTodoHandler& m_updateHandler;
    UploadMetricsTodoItemHandler& m_metricsHandler;
    PWG::SendQueue& m_sendQueue;
    // The process-wide store, owned by start-up.
    UserSettings* m_userSettings = nullptr;

    // The forms' widget pointers, null until buildForm and the first send; the widgets
    // themselves belong to the window and to the progress dialog.
    std::unique_ptr<Ui::MainDialog> m_ui;
    std::unique_ptr<Ui::ProgressDialog> m_progressForm;
    // Children of the window (their Qt parent), null until made.
    QDialog* m_progressDialog = nullptr;
    QButtonGroup* m_deliveryButtons = nullptr;
    SettingsDialog* m_settingsDialog = nullptr;
    DragDropWidget* m_dropOverlay = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // The one pending device-list retry: a second one would start a second chain.
    QPointer<QTimer> m_deviceRetryTimer;
    // A window of its own (it is shown while the main window stays hidden), null until needed.
    std::unique_ptr<RegistrationDialog> m_registrationDialog;

    // Copies of the user's devices; the Wi-Fi and WAN lists point into them.
    std::vector<std::unique_ptr<OwnedDevice>> m_ownedDevices;
    QVector<OwnedDevice*> m_wanDevices;
    QVector<OwnedDevice*> m_wifiDevices;
    // The listed documents, in list order, children of the window (their Qt parent); the
    // sendable ones (handed to the send queue) are among them.
    QVector<PWG::Document*> m_documents;
    QVector<PWG::Document*> m_sendableDocuments;
    bool m_multipleDocuments = false;
    bool m_saveAuthor = true;
    // The window has been shown at least once.
    bool m_everShown = false;
    bool m_deliveryLabelsMade = false;
    // Held while a run that shows no window waits to end, so that a dialog closing meanwhile
    // does not end the program early.
    std::unique_ptr<QEventLoopLocker> m_runLock;

    // The terms check, the update prompt, download and install, and the waiting send kept
    // for the resume run; it owns the update dialog's form and the installer file. Last, so
    // that it goes first: a download still under way ends, and its partial file goes, while
    // the window it reads the send state from is whole.
    std::unique_ptr<UpdateController> m_updates;
};
