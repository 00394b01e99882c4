#include "app/windows/MainDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoopLocker>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "app/services/AppGlobals.h"
#include "app/services/AppServices.h"
#include "app/services/ClientInfo.h"
#include "app/services/CommandLine.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/MetricEvent.h"
#include "app/services/NetworkManager.h"
#include "app/services/SendQueue.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/services/WebserviceCaller.h"
#include "app/windows/ClickableLabel.h"
#include "app/windows/DragDropWidget.h"
#include "app/windows/RegistrationDialog.h"
#include "app/windows/SettingsDialog.h"
#include "app/windows/UpdateController.h"
#include "app/windows/WebLinks.h"
#include "app/windows/WidgetUtils.h"
#include "ui_MainDialog.h"
#include "ui_ProgressDialog.h"

using PWG::Document;

namespace {

const char kUrlScheme[] = "pwg";
const char kUnsupportedWarning[] =
    "<img src=\":/Images/resources/images/warningSmall.png\" /><span style=\" "
    "font-size:11px;\"> %1 cannot be sent. Please send documents in file formats such as DOC, "
    "DOCX, PDF, TXT and RTF.</span>";
const char kUnsupportedMark[] = " <img src=\":/Images/resources/images/warningSmall.png\"/>";
const char kShorteningMark[] = "...";
const char kWifiOption[] = "Wi-Fi";
const char kWanOption[] = "Skylace";

// The texts of the status line and the archive option, made once.
const QString& statusTemplate() {
    static const QString text = QObject::tr("Your document%1 will be sent in %2 format.");
    return text;
}

const QString& archiveTemplate() {
    static const QString text = QObject::tr("Archive document%1 in your Lumora Library");
    return text;
}

const QString& uploadingText() {
    static const QString text = QObject::tr("Uploading document(s)...");
    return text;
}

const QString& uploadCompleteText() {
    static const QString text = QObject::tr("Upload complete.");
    return text;
}

QString plural(bool several) {
    return several ? QStringLiteral("s") : QString();
}

void reportAppInstalled() {
    PWG::MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AppInstalled"), 1,
                             QStringLiteral("Build%1").arg(PWG::Utils::getBuildNumber()),
                             QStringLiteral("1"));
}

} // namespace

MainDialog::MainDialog(PWG::AppServices& services, QWidget* parent)
    : QDialog(parent, PWG::Utils::dialogWindowFlags()), deliveryButtons(new QButtonGroup(this)),
      networkManager(&services.networkManager()), webserviceCaller(&services.webserviceCaller()),
      deviceCredentials(&services.deviceCredentials()), todoQueue(services.todoQueue()),
      updateHandler(services.updateHandler()), metricsHandler(services.metricsHandler()),
      sendQueue(services.sendQueue()), userSettings(UserSettings::instance()) {
    // The documents go one after another through the send queue; the window checks each
    // before it goes, gives it what the window holds, and shows how far it has got.
    sendQueue.setDocumentCheck([this](Document*) { return isDocumentSizeValid(); });
    sendQueue.setPreparation([this](Document* document) { prepareDocument(document); });
    connect(&sendQueue, &PWG::SendQueue::progress, this, &MainDialog::setProgress);
    connect(&sendQueue, &PWG::SendQueue::failed, this, &MainDialog::showErrorMessage);
    connect(&sendQueue, &PWG::SendQueue::finished, this, &MainDialog::sendSuccess);

    updates = new UpdateController(this, webserviceCaller, this);
    updates->setSendState([this] { return sendQueue.isSending(); },
                          [this] {
                              return UpdateController::buildResumeList(
                                  AppGlobals::getLauncher(),
                                  ui ? ui->titleLineEdit->text() : QString(), sendableDocuments,
                                  sendQueue.currentIndex());
                          });
    connect(updates, &UpdateController::closeWindow, this, &QWidget::close);
    connect(updates, &UpdateController::errorMessage, this,
            [this](const QString& text) { reportError(text, Qt::RichText); });
    QDesktopServices::setUrlHandler(QLatin1String(kUrlScheme), this, "checkUpdateUrl");
}

void MainDialog::buildForm() {
    if (ui) {
        return;
    }
    ui = new Ui::MainDialog;
    ui->setupUi(this);

    sendButton = new QPushButton(tr("&Send"), this);
    cancelButton = new QPushButton(tr("&Cancel"), this);
    ui->buttonBox->addButton(sendButton, QDialogButtonBox::AcceptRole);
    ui->buttonBox->addButton(cancelButton, QDialogButtonBox::RejectRole);
    sendButton->setDefault(true);

    deliveryButtons->setExclusive(true);
    deliveryButtons->addButton(ui->wifiRadioButton);
    deliveryButtons->addButton(ui->wanRadioButton);

    ui->emptyDeviceFrame->setAutoFillBackground(true);
    ui->emptyDeviceFrame->setBackgroundRole(QPalette::Base);

    ui->chargesMayApplyLabel->setText(
        ui->chargesMayApplyLabel->text().arg(PWG::WebLinks::feesHelpPage()));
    ui->registerDeviceLabel->setText(
        ui->registerDeviceLabel->text().arg(PWG::WebLinks::deviceManagementPage()));
    ui->helpLabel->setText(ui->helpLabel->text().arg(PWG::WebLinks::helpPage()));
    ui->manageDevicesLabel->setText(
        ui->manageDevicesLabel->text().arg(PWG::WebLinks::personalDocumentSettingsPage()));

    auto* loadingMovie =
        new QMovie(QStringLiteral(":/Images/resources/images/loading.gif"), QByteArray(), this);
    ui->loadingDevicesAnimation->setMovie(loadingMovie);
    loadingMovie->start();
    ui->loadingDevicesAnimation->hide();
    ui->loadingDevicesText->hide();
    ui->deviceRefreshErrorFrame->hide();

    restoreArchiveOption();

    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &MainDialog::onSubmit);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &MainDialog::cancel);
    connect(ui->settingsButton, &QAbstractButton::clicked, this, &MainDialog::showSettingsDialog);
    connect(deliveryButtons, &QButtonGroup::buttonClicked, this, &MainDialog::onWifiWanChanged);
    connect(this, &MainDialog::refreshDevicesStart, this, &MainDialog::onRefreshDevicesStart);
    connect(this, &MainDialog::refreshDevicesStop, this, &MainDialog::onRefreshDevicesStop);
    connect(ui->tryAgainButton, &QAbstractButton::clicked, this, &MainDialog::refreshDevicesStart);
    connect(ui->tryAgainButton, &QAbstractButton::clicked, deviceCredentials,
            &PWG::DeviceCredentials::refreshOwnedDevices);
}

MainDialog::~MainDialog() {
    QDesktopServices::unsetUrlHandler(QLatin1String(kUrlScheme));
    // The send queue outlives the window: it lets go of the documents and of the window's
    // functions first.
    sendQueue.setDocuments({});
    sendQueue.setDocumentCheck(nullptr);
    sendQueue.setPreparation(nullptr);
    // A download still under way ends, and its partial file goes, while the caller lives.
    delete updates;
    updates = nullptr;
    delete ui;
    ui = nullptr;
    delete registrationDialog;
    delete progressForm;
    delete progressDialog;
    qDeleteAll(documents);
    documents.clear();
    sendableDocuments.clear();
    clearOwnedDeviceCopies();
    // The services outlive the window: what it connected to them goes with it.
}

// ---------------------------------------------------------------------------------------------
// The run

void MainDialog::showDialog() {
    static const char kFunction[] = "MainDialog::showDialog";
    if (deviceCredentials->isRegistered()) {
        showRegistered();
        return;
    }
    if (AppGlobals::getCommand() == CommandDeregister) {
        // Nothing to deregister: registering first only to deregister at once helps nobody.
        qDebug().noquote() << kFunction << "Not registered, nothing to deregister. Exiting...";
        close();
        return;
    }
    if (!registrationDialog) {
        registrationDialog =
            new RegistrationDialog(QPointer<PWG::DeviceCredentials>(deviceCredentials), nullptr);
        connect(registrationDialog, &RegistrationDialog::registrationSuccess, this,
                &MainDialog::showRegistered);
        connect(registrationDialog, &QDialog::rejected, this, &QDialog::reject);
    }
    registrationDialog->showDialog();
}

void MainDialog::startCloseTimer() {
    if (!runLock) {
        runLock = std::make_unique<QEventLoopLocker>();
    }
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("closeTimer"));
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5% early: the run must last its full delay.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &QWidget::close);
    timer->start(CloseDelayMs);
}

void MainDialog::showRegistered() {
    static const char kFunction[] = "MainDialog::showRegistered";
    switch (AppGlobals::getCommand()) {
    case CommandRegister:
        reportAppInstalled();
        startCloseTimer();
        return;
    case CommandDeregister:
        if (!runLock) {
            runLock = std::make_unique<QEventLoopLocker>();
        }
        connect(deviceCredentials, &PWG::DeviceCredentials::deviceDeregistered, this,
                &QWidget::close, Qt::UniqueConnection);
        connect(deviceCredentials, &PWG::DeviceCredentials::deregistrationError, this,
                &QWidget::close, Qt::UniqueConnection);
        connect(deviceCredentials, &PWG::DeviceCredentials::deregistrationServiceError, this,
                &QWidget::close, Qt::UniqueConnection);
        deviceCredentials->deregisterDevice();
        return;
    case CommandResume: {
        reportAppInstalled();
        const QString key = QLatin1String(SettingsKeys::ResumeSendArguments);
        const QStringList arguments = userSettings->getStringList(key);
        if (arguments.isEmpty()) {
            qCritical().noquote() << kFunction
                                  << "Resume mode registry has no arguments. Exiting...";
            userSettings->remove(key);
            startCloseTimer();
            return;
        }
        qDebug().noquote() << kFunction << "Arguments : " << arguments.join(QLatin1Char(' '));
        PWG::Utils::parseArgumentList(arguments);
        userSettings->remove(key);
        break;
    }
    case CommandSend:
    case CommandInvalid:
        break;
    }

    buildForm();
    QString author = userSettings->getString(QLatin1String(SettingsKeys::Author));
    if (author.isEmpty()) {
        author = deviceCredentials->getUserName();
    }
    ui->authorLineEdit->setText(PWG::Utils::sanitizeFileName(author));

    buildDocumentList();
    populateDocumentView();
    sendQueue.setDocuments(sendableDocuments);
    applyDeliveryFormat();
    makeDeliveryLabelsClickable();
    restoreOwnedDevices();

    todoQueue.registerHandler(HandlerUpdate, &updateHandler);
    todoQueue.registerHandler(HandlerUploadMetrics, &metricsHandler);
    updates->watchAnnouncements(&updateHandler);
    todoQueue.getTodoItems();

    connect(deviceCredentials, &PWG::DeviceCredentials::ownedDevicesRefreshServiceError, this,
            &MainDialog::onRefreshDevicesError, Qt::UniqueConnection);
    connect(deviceCredentials, &PWG::DeviceCredentials::ownedDevicesRefereshed, this,
            &MainDialog::onRefreshDevicesStop, Qt::UniqueConnection);
    connect(deviceCredentials, &PWG::DeviceCredentials::ownedDevicesRefereshed, this,
            &MainDialog::restoreOwnedDevices, Qt::UniqueConnection);
    // The loading face first: a refresh that cannot be sent answers at once, and its error
    // face must not be covered by the loading face afterwards.
    emit refreshDevicesStart();
    deviceCredentials->refreshOwnedDevices();

    PWG::Utils::bringToFront(this);
    qDebug().noquote() << kFunction << "Initialization time = "
                       << AppGlobals::getStartTime().msecsTo(QDateTime::currentDateTime())
                       << " msecs.";

    sendButton->setFocus(Qt::OtherFocusReason);
    prepareDropTarget();
    show();
    readjustDocumentListUI();
    setupTabOrder();
    if (wanDevices.isEmpty()) {
        hideDeliverViaOptions();
    }
    QTimer::singleShot(BackgroundCallsDelayMs, this, &MainDialog::backgroundCalls);
}

void MainDialog::setupTabOrder() {
    QWidget* first = multipleDocuments ? static_cast<QWidget*>(ui->documentListWidget)
                                       : static_cast<QWidget*>(ui->titleLineEdit);
    const QList<QWidget*> order = {first,
                                   ui->authorLineEdit,
                                   ui->wifiRadioButton,
                                   ui->wanRadioButton,
                                   ui->deviceListWidget,
                                   ui->archiveCheckBox,
                                   sendButton,
                                   cancelButton,
                                   ui->settingsButton};
    for (int i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
    }
}

void MainDialog::showEvent(QShowEvent* event) {
    everShown = true;
    PWG::Utils::centerWidget(this);
    event->accept();
}

void MainDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (dropOverlay && acceptDrops()) {
        dropOverlay->setGeometry(ui->midFrame->geometry());
    }
    event->accept();
}

void MainDialog::closeEvent(QCloseEvent* event) {
    PWG::MetricEvent metric;
    metric.setComponent(QStringLiteral("Application"));
    metric.setName(QStringLiteral("AppStarted"));
    metric.setLevel(1);
    const QString one = QStringLiteral("1");
    metric.addExtendedData(ClientInfo::getAppName(), one);
    metric.addExtendedData(QStringLiteral("NumDocuments"),
                           QString::number(AppGlobals::getFiles().size()));
    metric.addExtendedData(ClientInfo::getOs(), one);
    metric.addExtendedData(QLocale::system().name(), one);
    metric.addExtendedData(QStringLiteral("Build%1").arg(PWG::Utils::getBuildNumber()), one);
    metric.reportMetric();
    event->accept();
    if (progressDialog && progressDialog->isVisible()) {
        progressDialog->hide();
    }
    endRunIfNeverShown();
}

void MainDialog::done(int result) {
    // The progress dialog is a window of its own: left open it would keep the program alive.
    if (progressDialog && progressDialog->isVisible()) {
        progressDialog->hide();
    }
    QDialog::done(result);
    endRunIfNeverShown();
}

void MainDialog::endRunIfNeverShown() {
    runLock.reset();
    if (!everShown) {
        // Queued, so that a run ending before the event loop starts still ends it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
}

void MainDialog::accept() {
    qDebug().noquote() << "MainDialog::accept"
                       << "Successful PWG operation";
    if (progressForm && !progressForm->hideUploadCompleteChkBox->isHidden()) {
        userSettings->setBool(QLatin1String(SettingsKeys::HideUploadCompleteDlg),
                              progressForm->hideUploadCompleteChkBox->isChecked());
    }
    QDialog::accept();
}

void MainDialog::cancel() {
    qDebug().noquote() << "MainDialog::cancel"
                       << " Cancelled";
    reject();
}

void MainDialog::showSettingsDialog() {
    qDebug().noquote() << "MainDialog::showSettingsDialog"
                       << " Inside showSettingsDialog";
    // Whatever the settings dialog changes about the devices rebuilds the device area, once
    // per change however often the dialog is opened.
    connect(deviceCredentials, &PWG::DeviceCredentials::ownedDevicesRefereshed, this,
            &MainDialog::restoreOwnedDevices, Qt::UniqueConnection);
    connect(deviceCredentials, &PWG::DeviceCredentials::deviceDeregistered, this,
            &MainDialog::restoreOwnedDevices, Qt::UniqueConnection);
    if (!settingsDialog) {
        settingsDialog = new SettingsDialog(QPointer<PWG::DeviceCredentials>(deviceCredentials),
                                            QPointer<PWG::NetworkManager>(networkManager), this);
        connect(settingsDialog, &SettingsDialog::deliveryFormatChanged, this,
                &MainDialog::onDeliveryFormatChanged);
    }
    settingsDialog->showDialog();
}

// ---------------------------------------------------------------------------------------------
// Terms, updates and the update check

void MainDialog::backgroundCalls() {
    if (updates) {
        updates->backgroundCalls();
    }
}

void MainDialog::onUpdateDetected() {
    if (updates) {
        updates->onUpdateDetected();
    }
}

void MainDialog::checkUpdateUrl(QUrl url) {
    if (updates) {
        updates->checkUpdateUrl(url);
    }
}

// ---------------------------------------------------------------------------------------------
// The document list

void MainDialog::buildDocumentList() {
    documents.clear();
    const QStringList paths = AppGlobals::getFiles();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isReadable()) {
            qWarning().noquote() << "MainDialog::buildDocumentList"
                                 << QLatin1Char('"') + path + QLatin1Char('"')
                                 << " is either not a readable file";
            continue;
        }
        auto* document = new Document(this);
        document->setFilePath(info.absoluteFilePath());
        document->setInputFormat(info.suffix());
        document->setTitle(info.fileName());
        documents.append(document);
    }
    if (documents.size() > 1) {
        multipleDocuments = true;
    }
    if (documents.size() != 1) {
        return;
    }
    Document* document = documents.first();
    const QString path = document->getFilePath();
    const QString title = AppGlobals::getTitle().trimmed();
    if (title.isEmpty()) {
        document->setTitle(QFileInfo(path).completeBaseName());
    } else if (AppGlobals::getLauncher() == LauncherPrinter) {
        document->setTitle(title);
    } else {
        document->setTitle(QFileInfo(title).completeBaseName());
    }

    const QString format = document->getInputFormat().toLower();
    if (format == QLatin1String("vela") || format == QLatin1String("zbk") ||
        format == QLatin1String("prc")) {
        // One opening of the book gives both.
        const PWG::Utils::BookMetadata metadata = PWG::Utils::getVelaMetadata(path);
        const QString author = PWG::Utils::sanitizeFileName(metadata.author);
        if (!author.isEmpty()) {
            ui->authorLineEdit->setText(author);
            saveAuthor = false;
        }
        if (!metadata.title.isEmpty()) {
            document->setTitle(metadata.title);
        }
    }
}

void MainDialog::populateDocumentView() {
    ui->statusLabel->setText(statusTemplate());
    sendableDocuments.clear();

    if (multipleDocuments) {
        ui->statusLabel->setText(statusTemplate().arg(plural(true)));
        ui->archiveOptionText->setText(archiveTemplate().arg(plural(true)));
        // The plural image is the "s" beside the singular one.
        ui->yourDocumentsLabel->show();
        ui->titleLineEdit->hide();
        ui->documentListWidgetFrame->setMinimumSize(ui->deviceListFrame->width(), 100);
        ui->documentListWidget->clear();

        int unsupported = 0;
        for (Document* document : qAsConst(documents)) {
            auto* item = new QListWidgetItem(ui->documentListWidget);
            QString text = document->getTitle().toHtmlEscaped();
            if (document->isSupported()) {
                sendableDocuments.append(document);
            } else {
                ++unsupported;
                text += QLatin1String(kUnsupportedMark);
            }
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::RichText);
            label->setText(text);
            label->setToolTip(Qt::convertFromPlainText(document->getFilePath()));
            ui->documentListWidget->setItemWidget(item, label);
        }

        ui->documentSizeLabel->hide();
        ui->documentSizeText->hide();
        ui->formLayout->removeWidget(ui->documentSizeLabel);
        ui->formLayout->removeWidget(ui->documentSizeText);
        ui->documentListWidgetFrame->show();

        if (unsupported > 0) {
            const QString count = QStringLiteral("%1 file%2")
                                      .arg(QString::number(unsupported), plural(unsupported > 1));
            ui->unsupportedWarningText->setText(QLatin1String(kUnsupportedWarning).arg(count));
            ui->unsupportedWarningText->show();
            PWG::MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AppUsageError"),
                                     2, QStringLiteral("UnsupportedDocument"),
                                     QString::number(unsupported));
        } else {
            ui->unsupportedWarningText->hide();
        }
        return;
    }

    ui->titleLineEdit->show();
    ui->documentListWidgetFrame->hide();
    ui->unsupportedWarningText->hide();
    ui->yourDocumentsLabel->hide();
    ui->statusLabel->setText(statusTemplate().arg(QString()));
    ui->archiveOptionText->setText(archiveTemplate().arg(QString()));
    if (documents.isEmpty()) {
        return;
    }
    Document* document = documents.first();
    ui->titleLineEdit->setText(document->getTitle());
    if (document->isSupported()) {
        sendableDocuments.append(document);
        ui->documentSizeText->setText(
            PWG::Utils::formatFileSize(QFileInfo(document->getFilePath()).size()));
    } else {
        ui->titleLineEdit->setText(document->getFilePath());
        ui->unsupportedWarningText->setText(
            QLatin1String(kUnsupportedWarning).arg(QStringLiteral("This file")));
        ui->unsupportedWarningText->show();
    }
}

void MainDialog::readjustDocumentListUI() {
    static const char kFunction[] = "MainDialog::readjustDocumentListUI";
    if (!multipleDocuments) {
        return;
    }
    // The rows take their width from the layout, which may not have run since the list filled.
    if (layout()) {
        layout()->activate();
    }
    for (int index = 0; index < documents.size(); ++index) {
        Document* document = documents.at(index);
        QListWidgetItem* item = ui->documentListWidget->item(index);
        auto* label =
            item ? qobject_cast<QLabel*>(ui->documentListWidget->itemWidget(item)) : nullptr;
        if (!document || !item || !label) {
            qCritical().noquote() << kFunction << " Null document or list item at index " << index;
            return;
        }
        const QRect rowRect = ui->documentListWidget->visualItemRect(item);
        const int available = rowRect.right() - rowRect.left() - 4;
        const bool supported = document->isSupported();
        const QFontMetrics metrics(label->font());
        auto measure = [&](const QString& text) {
            return supported ? metrics.boundingRect(text).width()
                             : metrics.boundingRect(text + QLatin1Char(' ')).width() + 12;
        };

        QString title = document->getTitle();
        if (measure(title) > available) {
            const QFileInfo info(document->getFilePath());
            QString base = info.completeBaseName();
            const QString suffix = info.suffix();
            base.chop(3);
            title = base + QLatin1String(kShorteningMark) + suffix;
            // Ends once the base name is used up: "..." and the suffix are then shown as they are.
            while (measure(title) >= available && !base.isEmpty()) {
                base.chop(1);
                title = base + QLatin1String(kShorteningMark) + suffix;
            }
        }
        QString text = title.toHtmlEscaped();
        if (!supported) {
            text += QLatin1String(kUnsupportedMark);
        }
        label->setText(text);
    }
}

void MainDialog::prepareDropTarget() {
    if (!documents.isEmpty()) {
        setAcceptDrops(false);
        return;
    }
    ui->midFrame->setEnabled(false);
    setAcceptDrops(true);
    if (!dropOverlay) {
        dropOverlay = new DragDropWidget(this);
    }
    dropOverlay->setGeometry(ui->midFrame->geometry());
    dropOverlay->show();
    dropOverlay->raise();
    ui->buttonBox->setFocus(Qt::OtherFocusReason);
    sendButton->setEnabled(false);
    cancelButton->clearFocus();
}

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (dropOverlay) {
        dropOverlay->setDragOverStyle();
    }
    event->acceptProposedAction();
}

void MainDialog::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void MainDialog::dragLeaveEvent(QDragLeaveEvent* event) {
    if (dropOverlay) {
        dropOverlay->setNormalStyle();
    }
    event->accept();
}

void MainDialog::dropEvent(QDropEvent* event) {
    static const char kFunction[] = "MainDialog::dropEvent";
    QStringList paths;
    bool anyFile = false;
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls) {
            if (!url.isLocalFile()) {
                qWarning().noquote()
                    << kFunction << " not a local file: "
                    << url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
                continue;
            }
            QString path = url.toLocalFile();
            qDebug().noquote() << kFunction << " url = " << path;
            const QFileInfo info(path);
            if (info.isDir() && path.endsWith(QLatin1Char('/')) && path.size() > 1) {
                path.chop(1);
            }
            if (info.isFile()) {
                anyFile = true;
            }
            paths.append(path);
        }
    }

    if (dropOverlay) {
        dropOverlay->setNormalStyle();
    }
    // Folders come along with files as rows that cannot be sent, but a drop that holds no
    // file at all leaves nothing to send: the window stays a drop target.
    if (paths.isEmpty() || !anyFile) {
        qWarning().noquote() << kFunction << "Number of dropped files = " << paths.size();
        event->acceptProposedAction();
        showWarningLater(tr("Nothing in this drop can be sent. Please drop documents from your "
                            "computer, such as DOC, DOCX, PDF, TXT and RTF files."),
                         true);
        return;
    }
    if (!checkMaxDocumentsLimit(paths)) {
        qWarning().noquote() << kFunction << "Number of dropped files = " << paths.size();
        event->acceptProposedAction();
        return;
    }

    for (const QString& path : qAsConst(paths)) {
        AppGlobals::addFile(path);
    }
    AppGlobals::setCommand(CommandSend);
    AppGlobals::setLauncher(LauncherDragNDrop);

    buildDocumentList();
    populateDocumentView();
    sendQueue.setDocuments(sendableDocuments);
    readjustDocumentListUI();
    applyDeliveryFormat();
    event->acceptProposedAction();
    endDragNDrop();
}

void MainDialog::endDragNDrop() {
    setAcceptDrops(false);
    if (dropOverlay) {
        dropOverlay->hide();
    }
    ui->midFrame->setEnabled(true);
    if (!sendableDocuments.isEmpty()) {
        sendButton->setEnabled(true);
        sendButton->setFocus(Qt::OtherFocusReason);
    }
    raise();
    readjustDocumentListUI();
}

bool MainDialog::checkMaxDocumentsLimit(const QStringList& paths) {
    int count = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile() && PWG::Utils::isSupportedFormat(info.suffix())) {
            ++count;
        }
    }
    if (count <= MaxDocuments) {
        return true;
    }
    qWarning().noquote() << "MainDialog::checkMaxDocumentsLimit"
                         << "Number of files " << count << " exceeds 25";
    showWarningLater(tr("Maximum of 25 supported documents can be sent at a time."), false);
    return false;
}

void MainDialog::showWarningLater(const QString& message, bool withParent) {
    const QString title = tr("Paperwing error");
    QPointer<MainDialog> self(this);
    QTimer::singleShot(0, this, [self, title, message, withParent] {
        QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok,
                        withParent ? self.data() : nullptr);
        box.exec();
    });
}

void MainDialog::showDocumentWarning(const QString& message) {
    QMessageBox box(QMessageBox::Warning, tr("Paperwing error"), message, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool MainDialog::isDocumentSizeValid() {
    static const char kFunction[] = "MainDialog::isDocumentSizeValid";
    Document* currentDocument = sendQueue.currentDocument();
    if (!currentDocument) {
        qDebug().noquote() << kFunction << "Current docuement is NULL";
        return false;
    }
    const QString path = currentDocument->getFilePath();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        const QString message =
            tr("Document %1 could not be opened and will not be sent.").arg(path);
        qWarning().noquote() << kFunction << message;
        showDocumentWarning(message);
        return false;
    }
    file.close();

    const bool printJob = AppGlobals::getLauncher() == LauncherPrinter;
    const qint64 size = currentDocument->getFileSize();
    QString message;
    if (size <= 0) {
        message = tr("Document %1 is empty and will not be sent.").arg(printJob ? QString() : path);
    } else if (size > MaxDocumentSize) {
        message = tr("Document %1 size exceeds %2 limit and will not be sent.")
                      .arg(printJob ? QString() : path + QStringLiteral("'s"),
                           PWG::Utils::formatFileSize(MaxDocumentSize));
    } else {
        return true;
    }
    qWarning().noquote() << kFunction << message;
    showDocumentWarning(message);
    PWG::MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AppUsageError"), 2,
                             QStringLiteral("DocumentSizeInvalid"), QString::number(size));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Devices and delivery options

void MainDialog::clearOwnedDeviceCopies() {
    qDeleteAll(ownedDevices);
    ownedDevices.clear();
    wifiDevices.clear();
    wanDevices.clear();
}

const QVector<OwnedDevice*>& MainDialog::chosenDevices() const {
    return ui->wifiRadioButton->isChecked() ? wifiDevices : wanDevices;
}

void MainDialog::restoreOwnedDevices() {
    static const char kFunction[] = "MainDialog::restoreOwnedDevices";
    if (sendQueue.isSending()) {
        qDebug().noquote() << kFunction
                           << "Send operation is active, devices will be refreshed later.";
        return;
    }
    ui->deviceListWidgetFrame->hide();
    ui->emptyDeviceFrame->hide();
    clearOwnedDeviceCopies();

    const QVector<OwnedDevice> devices = deviceCredentials->getOwnedDevices();
    for (const OwnedDevice& device : devices) {
        auto* copy = new OwnedDevice(device);
        ownedDevices.append(copy);
        if (copy->isWifiCapable) {
            wifiDevices.append(copy);
        }
        if (copy->isWanCapable) {
            wanDevices.append(copy);
        }
    }
    qDebug().noquote() << kFunction << "Number of devices = " << ownedDevices.size();

    QWidget* face = ui->emptyDeviceFrame;
    if (ownedDevices.isEmpty()) {
        if (!deviceCredentials->isRegistered()) {
            ui->loadingDevicesText->hide();
            ui->loadingDevicesAnimation->hide();
            ui->deviceRefreshErrorFrame->hide();
            ui->registerDeviceLabel->show();
            qDebug().noquote() << kFunction << " Show emptyDeviceFrame";
        }
    } else {
        QAbstractButton* chosen = nullptr;
        if (userSettings->getString(QLatin1String(SettingsKeys::DeliveryOption)) ==
            QLatin1String(kWanOption)) {
            chosen = wanDevices.isEmpty() ? ui->wifiRadioButton : ui->wanRadioButton;
        } else {
            chosen = wifiDevices.isEmpty() ? ui->wanRadioButton : ui->wifiRadioButton;
        }
        onWifiWanChanged(chosen);
        chosen->setChecked(true);
        face = ui->deviceListWidgetFrame;
    }
    face->show();
    setupTabOrder();

    if (wanDevices.isEmpty()) {
        hideDeliverViaOptions();
    } else {
        ui->deliveryOptionsLabel->show();
        ui->selectWifiWanFrame->show();
    }
}

void MainDialog::onWifiWanChanged(QAbstractButton* button) {
    const bool wifi = button == ui->wifiRadioButton;
    qDebug().noquote() << "MainDialog::onWifiWanChanged"
                       << (wifi ? "Wifi selected" : "Wan selected");
    disconnect(ui->deviceListWidget, &QListWidget::itemChanged, this,
               &MainDialog::onDeviceSelectionChanged);
    ui->deviceListWidget->clear();
    for (const OwnedDevice* device : (wifi ? wifiDevices : wanDevices)) {
        auto* item = new QListWidgetItem(device->deviceName, ui->deviceListWidget);
        item->setCheckState(device->isSelected ? Qt::Checked : Qt::Unchecked);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    }
    connect(ui->deviceListWidget, &QListWidget::itemChanged, this,
            &MainDialog::onDeviceSelectionChanged);
    userSettings->setString(QLatin1String(SettingsKeys::DeliveryOption),
                            QLatin1String(wifi ? kWifiOption : kWanOption));
}

void MainDialog::onDeviceSelectionChanged(QListWidgetItem* item) {
    Q_UNUSED(item);
    const QVector<OwnedDevice*>& devices = chosenDevices();
    if (devices.size() != ui->deviceListWidget->count()) {
        qWarning().noquote() << "MainDialog::onDeviceSelectionChanged"
                             << "Mismatch in number of devices and the widgets";
        return;
    }
    for (int index = 0; index < devices.size(); ++index) {
        QListWidgetItem* row = ui->deviceListWidget->item(index);
        OwnedDevice* device = devices.at(index);
        device->isSelected = row && row->checkState() == Qt::Checked;
        deviceCredentials->updateDeviceSelection(*device);
    }
}

void MainDialog::onRefreshDevicesStart() {
    if (!deviceCredentials->isRegistered()) {
        qDebug().noquote() << "MainDialog::onRefreshDevicesStart"
                           << "User is not registered, returning";
        return;
    }
    ui->registerDeviceLabel->hide();
    ui->deviceRefreshErrorFrame->hide();
    ui->loadingDevicesText->show();
    ui->loadingDevicesAnimation->show();
}

void MainDialog::onRefreshDevicesStop() {
    if (!deviceCredentials->isRegistered()) {
        qDebug().noquote() << "MainDialog::onRefreshDevicesStop"
                           << "User is not registered, returning";
        return;
    }
    ui->registerDeviceLabel->show();
    ui->loadingDevicesText->hide();
    ui->loadingDevicesAnimation->hide();
    ui->deviceRefreshErrorFrame->hide();
    if (!deviceCredentials->getOwnedDevices().isEmpty() || deviceRetryTimer) {
        return;
    }
    // One pending retry at most, whatever else asked for a refresh meanwhile.
    deviceRetryTimer = new QTimer(this);
    deviceRetryTimer->setObjectName(QStringLiteral("deviceRetryTimer"));
    deviceRetryTimer->setSingleShot(true);
    connect(deviceRetryTimer, &QTimer::timeout, this, [this] {
        QTimer* timer = deviceRetryTimer;
        deviceRetryTimer = nullptr;
        if (timer) {
            timer->deleteLater();
        }
        emit refreshDevicesStart();
        deviceCredentials->refreshOwnedDevices();
    });
    deviceRetryTimer->start(DeviceRetryMs);
}

void MainDialog::onRefreshDevicesError(PWG::WebserviceErrorType error) {
    static const char kFunction[] = "MainDialog::onRefreshDevicesError";
    if (!deviceCredentials->isRegistered()) {
        qDebug().noquote() << kFunction << "User is not registered, returning";
        return;
    }
    if (!deviceCredentials->getOwnedDevices().isEmpty()) {
        return;
    }
    QString message;
    switch (error) {
    case PWG::NetworkError:
        message = tr("Network error occurred");
        break;
    case PWG::AuthenticationError:
        message = tr("An authentication failure occurred");
        break;
    case PWG::TimeoutError:
        message = tr("Time out");
        break;
    case PWG::ClientError:
        message = tr("An internal error occurred");
        break;
    case PWG::ServiceError:
        message = tr("Service returned error");
        break;
    default:
        message = tr("Unknown error occured");
        break;
    }
    message += tr(" while loading your Lumora devices.");
    qWarning().noquote() << kFunction << message;
    ui->deviceRefreshErrorMsg->setText(message);
    ui->loadingDevicesText->hide();
    ui->loadingDevicesAnimation->hide();
    ui->registerDeviceLabel->hide();
    ui->deviceRefreshErrorFrame->show();
}

void MainDialog::hideDeliverViaOptions() {
    static const char kFunction[] = "MainDialog::hideDeliverViaOptions";
    qDebug().noquote() << kFunction << " called";
    qDebug().noquote() << kFunction
                       << " this->acceptDrops() : " << (acceptDrops() ? "true" : "false");
    if (!ui->selectWifiWanFrame->isVisible()) {
        return;
    }
    const int width = ui->contentFrame->width();
    qDebug().noquote() << kFunction << "currContentFrameWidth : " << width;
    ui->contentFrame->setMinimumWidth(width);
    ui->deliveryOptionsLabel->hide();
    ui->selectWifiWanFrame->hide();
}

void MainDialog::makeDeliveryLabelsClickable() {
    if (deliveryLabelsMade) {
        return;
    }
    deliveryLabelsMade = true;
    const QString style =
        QStringLiteral("font-weight: bold; font-size: 13px; color: rgb(51,51,51);");
    auto* wifiText = new ClickableLabel(this);
    wifiText->setObjectName(QStringLiteral("wifiClickableLabel"));
    wifiText->setText(tr("Wi-Fi (FREE)"));
    wifiText->setStyleSheet(style);
    auto* wanText = new ClickableLabel(this);
    wanText->setObjectName(QStringLiteral("wanClickableLabel"));
    wanText->setText(tr("Skylace"));
    wanText->setStyleSheet(style);
    connect(wifiText, &ClickableLabel::clicked, ui->wifiRadioButton, &QAbstractButton::click);
    connect(wanText, &ClickableLabel::clicked, ui->wanRadioButton, &QAbstractButton::click);

    auto* grid = qobject_cast<QGridLayout*>(ui->selectWifiWanFrame->layout());
    if (!grid) {
        return;
    }
    ui->wifiLabel->hide();
    ui->wanLabel->hide();
    for (int column : {4, 1}) {
        QLayoutItem* item = grid->itemAtPosition(0, column);
        if (item) {
            grid->removeItem(item);
            delete item;
        }
    }
    grid->addWidget(wifiText, 0, 1);
    grid->addWidget(wanText, 0, 4);
}

void MainDialog::applyDeliveryFormat() {
    if (sendableDocuments.isEmpty()) {
        ui->statusLabel->setText(tr("No valid document is selected to send."));
        sendButton->setEnabled(false);
        return;
    }
    const QString lumora = tr("Lumora");
    const QString pdf = tr("PDF");
    QString text = ui->statusLabel->text();
    switch (AppGlobals::getLauncher()) {
    case LauncherPrinter: {
        Document* job = sendableDocuments.first();
        job->setInputFormat(QStringLiteral("gzipps"));
        const bool toVela = userSettings->getBool(QLatin1String(SettingsKeys::EnablePrintToVela));
        job->setOutputFormat(toVela ? 0 : 1);
        text = text.arg(toVela ? lumora : pdf);
        break;
    }
    case LauncherShellExtension:
    case LauncherDragNDrop: {
        const bool convert = userSettings->getBool(QLatin1String(SettingsKeys::ConvertPdfToVela));
        bool anyPdf = false;
        bool anyOther = false;
        for (Document* document : qAsConst(sendableDocuments)) {
            if (document->getInputFormat().toLower() == QLatin1String("pdf")) {
                anyPdf = true;
                document->setOutputFormat(convert ? 0 : 1);
            } else {
                anyOther = true;
                document->setOutputFormat(0);
            }
        }
        if (anyPdf && anyOther) {
            text = text.arg(lumora);
            if (!convert) {
                text.chop(1);
                text += tr(" except PDF files. ");
            }
        } else if (anyPdf) {
            text = text.arg(convert ? lumora : pdf);
        } else {
            text = text.arg(lumora);
        }
        break;
    }
    default:
        text = text.arg(lumora);
        break;
    }
    ui->statusLabel->setText(text);
}

void MainDialog::onDeliveryFormatChanged() {
    ui->statusLabel->setText(statusTemplate().arg(plural(multipleDocuments)));
    applyDeliveryFormat();
}

void MainDialog::restoreArchiveOption() {
    const QString key = QLatin1String(SettingsKeys::ArchiveDocument);
    ui->archiveCheckBox->setChecked(!userSettings->contains(key) || userSettings->getBool(key));
}

void MainDialog::saveUserSettings() {
    userSettings->setBool(QLatin1String(SettingsKeys::ArchiveDocument),
                          ui->archiveCheckBox->isChecked());
    if (saveAuthor) {
        userSettings->setString(QLatin1String(SettingsKeys::Author),
                                PWG::Utils::sanitizeFileName(ui->authorLineEdit->text().trimmed()));
    }
}

// ---------------------------------------------------------------------------------------------
// Sending and progress

void MainDialog::onSubmit() {
    static const char kFunction[] = "MainDialog::onSubmit";
    if (sendQueue.isSending()) {
        // The progress dialog is window-modal, so only a stray activation gets here.
        qDebug().noquote() << kFunction << "A send is already in progress";
        return;
    }
    if (!deviceCredentials->isRegistered()) {
        const QString text = tr("Please register Paperwing to send your personal document%1.")
                                 .arg(plural(multipleDocuments));
        qWarning().noquote() << kFunction << text;
        QMessageBox box(QMessageBox::Warning, tr("Paperwing error"), text, QMessageBox::NoButton,
                        this);
        QPushButton* registerButton = box.addButton(tr("&Register"), QMessageBox::AcceptRole);
        box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(registerButton);
        registerButton->setFocus(Qt::OtherFocusReason);
        box.exec();
        if (box.clickedButton() == registerButton) {
            auto* dialog =
                new RegistrationDialog(QPointer<PWG::DeviceCredentials>(deviceCredentials), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->showDialog();
        }
        return;
    }
    const QString nothingToSend = tr("No valid document is selected to send.");
    if (sendableDocuments.isEmpty() || sendQueue.currentIndex() >= sendableDocuments.size()) {
        showErrorMessage(Document::DocumentNew, nothingToSend);
        return;
    }
    // Refused documents are passed by one by one when there are several (each with its
    // warning); one refused document stops the send.
    if (!sendQueue.findSendable(multipleDocuments)) {
        if (multipleDocuments) {
            showErrorMessage(Document::DocumentNew, nothingToSend);
        }
        return;
    }

    if (!multipleDocuments && ui->titleLineEdit->text().trimmed().isEmpty()) {
        showErrorMessage(Document::DocumentNew, tr("Please enter document title."));
        ui->titleLineEdit->clear();
        ui->titleLineEdit->setFocus(Qt::OtherFocusReason);
        return;
    }

    const QVector<OwnedDevice*>& devices = chosenDevices();
    const bool anySelected =
        std::any_of(devices.cbegin(), devices.cend(),
                    [](const OwnedDevice* device) { return device->isSelected; });
    if (!anySelected && !(!ownedDevices.isEmpty() && ui->archiveCheckBox->isChecked())) {
        showErrorMessage(Document::DocumentNew,
                         tr("Please choose Lumora to which you want to send your document(s)"));
        return;
    }

    saveUserSettings();
    sendDocument();
}

void MainDialog::sendDocument() {
    sendQueue.sendCurrent();
}

void MainDialog::prepareDocument(Document* document) {
    if (!multipleDocuments) {
        document->setTitle(ui->titleLineEdit->text());
    }
    QString author = ui->authorLineEdit->text().trimmed();
    if (author.isEmpty()) {
        author = deviceCredentials->getUserName();
    }
    document->setAuthor(author);
    document->setArchive(ui->archiveCheckBox->isChecked() ? 1 : 0);

    const bool wifi = ui->wifiRadioButton->isChecked();
    QStringList serialNumbers;
    for (const OwnedDevice* device : (wifi ? wifiDevices : wanDevices)) {
        if (device->isSelected) {
            serialNumbers.append(device->deviceSerialNumber);
        }
    }
    document->setTargetDevices(serialNumbers);
    document->setDeliveryMechanism(wifi ? QStringLiteral("WIFI") : QStringLiteral("WAN"));

    if (!progressDialog) {
        makeProgressDialog();
    }
    connectSendSignals();
    progressDialog->setWindowModality(Qt::WindowModal);
    progressDialog->show();
}

void MainDialog::makeProgressDialog() {
    progressDialog = new QDialog(this, PWG::Utils::dialogWindowFlags());
    progressForm = new Ui::ProgressDialog;
    progressForm->setupUi(progressDialog);
    progressForm->progressBar->setValue(0);
    progressDialog->setCursor(Qt::ArrowCursor);
    progressForm->buttonBox->setCenterButtons(true);
    progressForm->buttonBox->button(QDialogButtonBox::Ok)->hide();
    progressForm->buttonBox->button(QDialogButtonBox::Cancel)->show();
    progressForm->feedbackLabel->hide();
    progressForm->successText->hide();
    progressForm->hideUploadCompleteChkBox->hide();
    progressForm->progressText->setText(uploadingText());
    progressForm->feedbackLabel->setText(progressForm->feedbackLabel->text().arg(
        PWG::WebLinks::feedbackMailbox(), PWG::WebLinks::helpPage()));
}

void MainDialog::connectSendSignals() {
    // The queue reports the documents' progress, errors and end; the window adds the
    // progress dialog's cancel.
    if (progressDialog) {
        connect(progressDialog, &QDialog::rejected, this, &MainDialog::cancelSend,
                Qt::UniqueConnection);
    }
}

void MainDialog::disconnectSendSignals() {
    if (progressDialog) {
        disconnect(progressDialog, &QDialog::rejected, this, &MainDialog::cancelSend);
    }
}

void MainDialog::setProgress(Document::DocumentStatus status, qint64 progress, qint64 total) {
    if (!progressDialog) {
        return;
    }
    QString text;
    bool twoPlaceholders = true;
    switch (status) {
    case Document::DocumentProcessing:
        text = tr("Preparing %1 your document%2 for upload...");
        break;
    case Document::DocumentGettingUploadUrl:
    case Document::DocumentUploading:
    case Document::DocumentSending:
        text = tr("Uploading %1 your document%2...");
        break;
    case Document::DocumentSent:
        text = tr("Document %1 uploaded successfully.");
        twoPlaceholders = false;
        break;
    default:
        text = QStringLiteral("%1");
        twoPlaceholders = false;
        break;
    }
    QString position;
    QString suffix;
    if (multipleDocuments) {
        position = QStringLiteral("<b>%1/%2</b>")
                       .arg(QString::number(sendQueue.currentIndex() + 1),
                            QString::number(sendableDocuments.size()));
        if (status != Document::DocumentSent) {
            position += tr(" of");
        }
        suffix = QStringLiteral("s");
    }
    text = twoPlaceholders ? text.arg(position, suffix) : text.arg(position);
    progressForm->progressText->setText(text);
    progressForm->progressBar->setMaximum(static_cast<int>(total));
    progressForm->progressBar->setValue(static_cast<int>(progress));
}

void MainDialog::sendSuccess() {
    // Every document has been sent or passed by.
    disconnectSendSignals();
    if (userSettings->getBool(QLatin1String(SettingsKeys::HideUploadCompleteDlg))) {
        accept();
        return;
    }
    showCompletionView();
}

void MainDialog::showCompletionView() {
    int sent = 0;
    for (const Document* document : qAsConst(sendableDocuments)) {
        if (document->getStatus() == Document::DocumentSent) {
            ++sent;
        }
    }
    const QString ending = plural(sent >= 2);
    progressForm->successText->setText(progressForm->successText->text().arg(ending, ending));
    progressForm->progressText->setText(uploadCompleteText());
    progressForm->progressBar->close();
    progressForm->progressBarFrame->hide();
    progressForm->buttonBox->setCenterButtons(false);
    progressForm->buttonBox->button(QDialogButtonBox::Cancel)->hide();
    progressForm->buttonBox->button(QDialogButtonBox::Ok)->show();
    progressForm->successText->show();
    progressForm->feedbackLabel->show();
    progressForm->hideUploadCompleteChkBox->show();
    connect(progressDialog, &QDialog::accepted, this, &MainDialog::accept, Qt::UniqueConnection);
    connect(progressDialog, &QDialog::rejected, this, &MainDialog::accept, Qt::UniqueConnection);
    progressDialog->setCursor(Qt::ArrowCursor);
}

void MainDialog::showErrorMessage(Document::DocumentStatus docStatus, QString error) {
    Q_UNUSED(docStatus);
    reportError(error, Qt::AutoText);
}

void MainDialog::reportError(const QString& error, Qt::TextFormat format) {
    disconnectSendSignals();
    if (progressDialog) {
        progressDialog->reject();
    }
    QMessageBox box(QMessageBox::Critical, tr("Paperwing error"), error, QMessageBox::Ok, this);
    box.setTextFormat(format);
    box.exec();
}

void MainDialog::cancelSend() {
    disconnectSendSignals();
    sendQueue.cancel();
}
