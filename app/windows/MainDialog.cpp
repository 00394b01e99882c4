/*
 * Runs the window that sends personal documents to a user's Lumora devices, from start-up to the
 * end of the upload. Start-up first settles registration and the command, then fills the form in a
 * fixed order: documents, sendable subset, format text, devices. The file paths live in
 * AppGlobals, whether given at start or dropped on the window, and a drop goes through the same
 * steps again. Send passes through a row of checks to the send queue, which calls back into the
 * window to check and prepare documents and signals progress, failure and the end. Device data
 * comes from DeviceCredentials; the window works on its own copies and writes ticks back. The form
 * does not exist until the user is registered, so code that can run earlier must not touch it.
 */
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

// Used both to register and to remove the URL handler, so the constructor and the destructor stay
// in step.
const char kUrlScheme[] = "pwg";
// The marker takes either a count such as "3 files" or the words "This file"; see
// populateDocumentView.
const char kUnsupportedWarning[] =
    "<img src=\":/Images/resources/images/warningSmall.png\" /><span style=\" "
    "font-size:11px;\"> %1 cannot be sent. Please send documents in file formats such as DOC, "
    "DOCX, PDF, TXT and RTF.</span>";
// Markup, so it may only be added to text that is already HTML-escaped and shown by a rich-text
// label.
const char kUnsupportedMark[] = " <img src=\":/Images/resources/images/warningSmall.png\"/>";
const char kShorteningMark[] = "...";
// These two words are stored in the user settings as the delivery option. restoreOwnedDevices
// compares the stored word with kWanOption and treats every other value as Wi-Fi, so a changed
// word would make earlier stored choices of it go unrecognised.
const char kWifiOption[] = "Wi-Fi";
const char kWanOption[] = "Skylace";

// The texts of the status line and the archive option, made once.
const QString& statusTemplate() {
    // Filled in two stages: populateDocumentView replaces %1 with the plural ending, and
    // applyDeliveryFormat later replaces %2 with the format name. This works because QString::arg
    // replaces the lowest-numbered marker still present.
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

// The empty result matters too: it still uses up the placeholder, which would otherwise show in
// the text.
QString plural(bool several) {
    return several ? QStringLiteral("s") : QString();
}

void reportAppInstalled() {
    PWG::MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AppInstalled"), 1,
                             QStringLiteral("Build%1").arg(PWG::Utils::getBuildNumber()),
                             QStringLiteral("1"));
}

} // namespace

// Wires the window to the services but builds no widgets: m_ui stays null until buildForm, so a
// run that only registers or deregisters never creates the form. The service pointers and
// references are borrowed and must stay valid as long as the window does.
MainDialog::MainDialog(PWG::AppServices& services, QWidget* parent)
    : QDialog(parent, PWG::Utils::dialogWindowFlags()),
      m_networkManager(&services.networkManager()),
      m_webserviceCaller(&services.webserviceCaller()),
      m_deviceCredentials(&services.deviceCredentials()), m_todoQueue(services.todoQueue()),
      m_updateHandler(services.updateHandler()), m_metricsHandler(services.metricsHandler()),
      m_sendQueue(services.sendQueue()), m_userSettings(UserSettings::instance()),
      m_deliveryButtons(new QButtonGroup(this)),
      m_updates(std::make_unique<UpdateController>(this, m_webserviceCaller)) {
    // The documents go one after another through the send queue; the window checks each
    // before it goes, gives it what the window holds, and shows how far it has got.
    m_sendQueue.setDocumentCheck([this](Document*) { return isDocumentSizeValid(); });
    m_sendQueue.setPreparation([this](Document* document) { prepareDocument(document); });
    // Connected once for the window's lifetime. Only the progress dialog's cancel is connected and
    // disconnected around a send.
    connect(&m_sendQueue, &PWG::SendQueue::progress, this, &MainDialog::setProgress);
    connect(&m_sendQueue, &PWG::SendQueue::failed, this, &MainDialog::showErrorMessage);
    connect(&m_sendQueue, &PWG::SendQueue::finished, this, &MainDialog::sendSuccess);

    // The update controller gets two functions to call when it needs them: whether a send is
    // running, and which arguments would let a later run take up the remaining work.
    m_updates->setSendState([this] { return m_sendQueue.isSending(); },
                            [this] {
                                // An update may ask for this list before the form is built, hence
                                // the test of m_ui; the title is then empty.
                                return UpdateController::buildResumeList(
                                    AppGlobals::getLauncher(),
                                    m_ui ? m_ui->titleLineEdit->text() : QString(),
                                    m_sendableDocuments, m_sendQueue.currentIndex());
                            });
    connect(m_updates.get(), &UpdateController::closeWindow, this, &QWidget::close);
    // Update messages are shown as rich text, while errors from the send queue go through
    // showErrorMessage and leave the detection to Qt.
    connect(m_updates.get(), &UpdateController::errorMessage, this,
            [this](const QString& text) { reportError(text, Qt::RichText); });
    // Qt calls the handler by its name at run time, so checkUpdateUrl must stay an invokable slot
    // taking a QUrl; the compiler does not notice a renamed slot.
    QDesktopServices::setUrlHandler(QLatin1String(kUrlScheme), this, "checkUpdateUrl");
}

// Creates the widgets on the first call and does nothing on later ones. A second pass would set
// the widgets up again and repeat the connections below.
void MainDialog::buildForm() {
    if (m_ui) {
        return;
    }
    m_ui = std::make_unique<Ui::MainDialog>();
    m_ui->setupUi(this);

    m_sendButton = new QPushButton(tr("&Send"), this);
    m_cancelButton = new QPushButton(tr("&Cancel"), this);
    // The roles decide which signal of the button box a click emits: Send gives accepted, Cancel
    // gives rejected. Both are connected below.
    m_ui->buttonBox->addButton(m_sendButton, QDialogButtonBox::AcceptRole);
    m_ui->buttonBox->addButton(m_cancelButton, QDialogButtonBox::RejectRole);
    m_sendButton->setDefault(true);

    // The group emits buttonClicked for clicks but not for setChecked, so code that selects a
    // delivery option itself must also call onWifiWanChanged.
    m_deliveryButtons->setExclusive(true);
    m_deliveryButtons->addButton(m_ui->wifiRadioButton);
    m_deliveryButtons->addButton(m_ui->wanRadioButton);

    m_ui->emptyDeviceFrame->setAutoFillBackground(true);
    m_ui->emptyDeviceFrame->setBackgroundRole(QPalette::Base);

    // The label texts from the form carry a placeholder for the link. Filling it uses it up, so
    // this can be done once per built form.
    m_ui->chargesMayApplyLabel->setText(
        m_ui->chargesMayApplyLabel->text().arg(PWG::WebLinks::feesHelpPage()));
    m_ui->registerDeviceLabel->setText(
        m_ui->registerDeviceLabel->text().arg(PWG::WebLinks::deviceManagementPage()));
    m_ui->helpLabel->setText(m_ui->helpLabel->text().arg(PWG::WebLinks::helpPage()));
    m_ui->manageDevicesLabel->setText(
        m_ui->manageDevicesLabel->text().arg(PWG::WebLinks::personalDocumentSettingsPage()));

    auto* loadingMovie =
        new QMovie(QStringLiteral(":/Images/resources/images/loading.gif"), QByteArray(), this);
    m_ui->loadingDevicesAnimation->setMovie(loadingMovie);
    loadingMovie->start();
    // The loading and error widgets start hidden; the onRefreshDevices slots switch between them.
    m_ui->loadingDevicesAnimation->hide();
    m_ui->loadingDevicesText->hide();
    m_ui->deviceRefreshErrorFrame->hide();

    restoreArchiveOption();

    // Accepting the button box leads to onSubmit, not to accept(): the window stays open during
    // the upload, and accept() follows once the queue has finished.
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &MainDialog::onSubmit);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &MainDialog::cancel);
    connect(m_ui->settingsButton, &QAbstractButton::clicked, this, &MainDialog::showSettingsDialog);
    connect(m_deliveryButtons, &QButtonGroup::buttonClicked, this, &MainDialog::onWifiWanChanged);
    connect(this, &MainDialog::refreshDevicesStart, this, &MainDialog::onRefreshDevicesStart);
    connect(this, &MainDialog::refreshDevicesStop, this, &MainDialog::onRefreshDevicesStop);
    // Both slots hang on the same click and run in the order of connection: the loading display
    // appears first, then the refresh is requested.
    connect(m_ui->tryAgainButton, &QAbstractButton::clicked, this,
            &MainDialog::refreshDevicesStart);
    connect(m_ui->tryAgainButton, &QAbstractButton::clicked, m_deviceCredentials,
            &PWG::DeviceCredentials::refreshOwnedDevices);
}

MainDialog::~MainDialog() {
    QDesktopServices::unsetUrlHandler(QLatin1String(kUrlScheme));
    // The send queue outlives the window: it lets go of the documents and of the window's
    // functions first.
    m_sendQueue.setDocuments({});
    m_sendQueue.setDocumentCheck(nullptr);
    m_sendQueue.setPreparation(nullptr);
    // What the window owns goes with its members and its Qt children; the services outlive it,
    // and what it connected to them goes with it.
}

// ---------------------------------------------------------------------------------------------
// The run

void MainDialog::showDialog() {
    static const char kFunction[] = "MainDialog::showDialog";
    // With a registration in place the run goes straight on. Otherwise the registration dialog
    // comes first, and its success signal leads to the same showRegistered.
    if (m_deviceCredentials->isRegistered()) {
        showRegistered();
        return;
    }
    if (AppGlobals::getCommand() == CommandDeregister) {
        // Nothing to deregister: registering first only to deregister at once helps nobody.
        qDebug().noquote() << kFunction << "Not registered, nothing to deregister. Exiting...";
        // The window has not been shown, so closeEvent ends the program through
        // endRunIfNeverShown.
        close();
        return;
    }
    // Made once and kept, so that its signals are connected once. It has no parent widget; the
    // unique_ptr alone owns it.
    if (!m_registrationDialog) {
        m_registrationDialog = std::make_unique<RegistrationDialog>(
            QPointer<PWG::DeviceCredentials>(m_deviceCredentials), nullptr);
        connect(m_registrationDialog.get(), &RegistrationDialog::registrationSuccess, this,
                &MainDialog::showRegistered);
        // Giving up registration rejects this window as well, which goes through done() and ends a
        // run whose window was never shown.
        connect(m_registrationDialog.get(), &QDialog::rejected, this, &QDialog::reject);
    }
    m_registrationDialog->showDialog();
}

// Lets a run without a main window last for CloseDelayMs and then closes it. The event loop lock
// keeps the application from quitting when the registration dialog, possibly the last open window,
// goes away; endRunIfNeverShown releases it.
void MainDialog::startCloseTimer() {
    if (!m_runLock) {
        m_runLock = std::make_unique<QEventLoopLocker>();
    }
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("closeTimer"));
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5% early: the run must last its full delay.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &QWidget::close);
    timer->start(CloseDelayMs);
}

// Carries on once the device is registered, either directly from showDialog or after the
// registration dialog succeeds. Register and deregister runs return early without showing the
// window. Resume first swaps in the saved arguments and then joins the normal send path, which
// builds and shows the form.
void MainDialog::showRegistered() {
    static const char kFunction[] = "MainDialog::showRegistered";
    switch (AppGlobals::getCommand()) {
    case CommandRegister:
        reportAppInstalled();
        startCloseTimer();
        return;
    case CommandDeregister:
        // Deregistration answers later, and no window is open meanwhile; the lock keeps the event
        // loop alive until close() runs.
        if (!m_runLock) {
            m_runLock = std::make_unique<QEventLoopLocker>();
        }
        // The connections come before the request so that an immediate answer is not missed.
        // Success and both kinds of error close the window, so the run ends whatever the outcome.
        connect(m_deviceCredentials, &PWG::DeviceCredentials::deviceDeregistered, this,
                &QWidget::close, Qt::UniqueConnection);
        connect(m_deviceCredentials, &PWG::DeviceCredentials::deregistrationError, this,
                &QWidget::close, Qt::UniqueConnection);
        connect(m_deviceCredentials, &PWG::DeviceCredentials::deregistrationServiceError, this,
                &QWidget::close, Qt::UniqueConnection);
        m_deviceCredentials->deregisterDevice();
        return;
    case CommandResume: {
        reportAppInstalled();
        const QString key = QLatin1String(SettingsKeys::ResumeSendArguments);
        const QStringList arguments = m_userSettings->getStringList(key);
        if (arguments.isEmpty()) {
            qCritical().noquote() << kFunction
                                  << "Resume mode registry has no arguments. Exiting...";
            // The key is removed on this path as well, so an empty entry does not stay behind in
            // the settings.
            m_userSettings->remove(key);
            startCloseTimer();
            return;
        }
        qDebug().noquote() << kFunction << "Arguments : " << arguments.join(QLatin1Char(' '));
        // Must come before buildDocumentList, which takes the files, the title and the launcher
        // from AppGlobals.
        PWG::Utils::parseArgumentList(arguments);
        // A saved argument list serves one resume; left in the settings, it would be used again by
        // the next resume run.
        m_userSettings->remove(key);
        break;
    }
    case CommandSend:
    case CommandInvalid:
        break;
    }

    buildForm();
    // The author stored by an earlier send comes first, then the account's user name. It is set
    // before buildDocumentList because a single book with its own author overwrites the field
    // there.
    QString author = m_userSettings->getString(QLatin1String(SettingsKeys::Author));
    if (author.isEmpty()) {
        author = m_deviceCredentials->getUserName();
    }
    m_ui->authorLineEdit->setText(PWG::Utils::sanitizeFileName(author));

    // Each step needs the one before it: buildDocumentList fills m_documents, populateDocumentView
    // picks the sendable ones and writes the status text with its format marker still open, and
    // applyDeliveryFormat fills that marker and sets the output formats. dropEvent keeps the same
    // dependencies.
    buildDocumentList();
    populateDocumentView();
    m_sendQueue.setDocuments(m_sendableDocuments);
    applyDeliveryFormat();
    makeDeliveryLabelsClickable();
    // Shows the devices that are already known before the refresh further down has an answer.
    restoreOwnedDevices();

    // The handlers are registered before the items are requested, so that an item arriving at once
    // finds its handler.
    m_todoQueue.registerHandler(HandlerUpdate, &m_updateHandler);
    m_todoQueue.registerHandler(HandlerUploadMetrics, &m_metricsHandler);
    m_updates->watchAnnouncements(&m_updateHandler);
    m_todoQueue.getTodoItems();

    connect(m_deviceCredentials, &PWG::DeviceCredentials::ownedDevicesRefreshServiceError, this,
            &MainDialog::onRefreshDevicesError, Qt::UniqueConnection);
    // Slots run in the order of connection: the loading display is cleared first, then
    // restoreOwnedDevices picks the frame to show. showSettingsDialog makes the second connection
    // too, and the unique flag keeps it from running twice per refresh.
    connect(m_deviceCredentials, &PWG::DeviceCredentials::ownedDevicesRefereshed, this,
            &MainDialog::onRefreshDevicesStop, Qt::UniqueConnection);
    connect(m_deviceCredentials, &PWG::DeviceCredentials::ownedDevicesRefereshed, this,
            &MainDialog::restoreOwnedDevices, Qt::UniqueConnection);
    // The loading face first: a refresh that cannot be sent answers at once, and its error
    // face must not be covered by the loading face afterwards.
    emit refreshDevicesStart();
    m_deviceCredentials->refreshOwnedDevices();

    PWG::Utils::bringToFront(this);
    qDebug().noquote() << kFunction << "Initialization time = "
                       << AppGlobals::getStartTime().msecsTo(QDateTime::currentDateTime())
                       << " msecs.";

    // With no documents, prepareDropTarget takes the focus away again and disables the button.
    m_sendButton->setFocus(Qt::OtherFocusReason);
    prepareDropTarget();
    show();
    // Titles can be fitted only now: the row widths are not final until the window has been shown
    // and laid out.
    readjustDocumentListUI();
    setupTabOrder();
    // restoreOwnedDevices already asked for this, but hideDeliverViaOptions does nothing while the
    // window is hidden. The call is repeated here, after show(), to take effect.
    if (m_wanDevices.isEmpty()) {
        hideDeliverViaOptions();
    }
    QTimer::singleShot(BackgroundCallsDelayMs, this, &MainDialog::backgroundCalls);
}

// Chains the widgets for the Tab key. The first one depends on the mode, because the title field
// is hidden when there are several documents and the list is hidden when there is one.
void MainDialog::setupTabOrder() {
    QWidget* first = m_multipleDocuments ? static_cast<QWidget*>(m_ui->documentListWidget)
                                         : static_cast<QWidget*>(m_ui->titleLineEdit);
    const QList<QWidget*> order = {first,
                                   m_ui->authorLineEdit,
                                   m_ui->wifiRadioButton,
                                   m_ui->wanRadioButton,
                                   m_ui->deviceListWidget,
                                   m_ui->archiveCheckBox,
                                   m_sendButton,
                                   m_cancelButton,
                                   m_ui->settingsButton};
    // Qt builds the chain from pairs, which must be given in sequence: first and author, then
    // author and Wi-Fi, and so on down to the settings button.
    for (int i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
    }
}

// Records that a window has been on screen. From then on endRunIfNeverShown no longer quits by
// itself, since closing the last window ends the program.
void MainDialog::showEvent(QShowEvent* event) {
    m_everShown = true;
    PWG::Utils::centerWidget(this);
    event->accept();
}

void MainDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The overlay is not managed by a layout, so it has to follow the frame it covers by hand.
    // Once a drop has been taken, drops are off and the overlay is hidden, so its geometry no
    // longer matters. An existing overlay also implies a built form, which makes m_ui usable here.
    if (m_dropOverlay && acceptDrops()) {
        m_dropOverlay->setGeometry(m_ui->midFrame->geometry());
    }
    event->accept();
}

// Reports the usage metric and ends the run. The base class handler is not called, so closing does
// not go through reject() and done() from here; the progress dialog and the run lock therefore
// have to be dealt with here as well as in done().
void MainDialog::closeEvent(QCloseEvent* event) {
    PWG::MetricEvent metric;
    metric.setComponent(QStringLiteral("Application"));
    metric.setName(QStringLiteral("AppStarted"));
    metric.setLevel(1);
    const QString one = QStringLiteral("1");
    metric.addExtendedData(ClientInfo::getAppName(), one);
    // Counts the files handed to the program, including the unreadable or unsupported ones that
    // buildDocumentList or populateDocumentView leave out.
    metric.addExtendedData(QStringLiteral("NumDocuments"),
                           QString::number(AppGlobals::getFiles().size()));
    metric.addExtendedData(ClientInfo::getOs(), one);
    metric.addExtendedData(QLocale::system().name(), one);
    metric.addExtendedData(QStringLiteral("Build%1").arg(PWG::Utils::getBuildNumber()), one);
    metric.reportMetric();
    event->accept();
    if (m_progressDialog && m_progressDialog->isVisible()) {
        m_progressDialog->hide();
    }
    endRunIfNeverShown();
}

void MainDialog::done(int result) {
    // The progress dialog is a window of its own: left open it would keep the program alive.
    if (m_progressDialog && m_progressDialog->isVisible()) {
        m_progressDialog->hide();
    }
    QDialog::done(result);
    // accept() and reject() both arrive here, so a run rejected from the registration dialog also
    // ends although the window was never shown.
    endRunIfNeverShown();
}

// Releases the event loop lock and, if no window was ever on screen, quits explicitly, because
// then there may be no closing window to end the program.
void MainDialog::endRunIfNeverShown() {
    m_runLock.reset();
    if (!m_everShown) {
        // Queued, so that a run ending before the event loop starts still ends it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
}

void MainDialog::accept() {
    qDebug().noquote() << "MainDialog::accept"
                       << "Successful PWG operation";
    // Saves the check box only if showCompletionView has shown it. isHidden() tells whether the
    // box itself was hidden, so it gives the right answer although the progress dialog is already
    // closed; isVisible() would be false by then. When the completion view was skipped, the box is
    // still hidden and the stored setting stays as it is.
    if (m_progressForm && !m_progressForm->hideUploadCompleteChkBox->isHidden()) {
        m_userSettings->setBool(QLatin1String(SettingsKeys::HideUploadCompleteDlg),
                                m_progressForm->hideUploadCompleteChkBox->isChecked());
    }
    QDialog::accept();
}

// Leaves the whole window. Stopping a running upload while keeping the window is the part of
// cancelSend.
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
    connect(m_deviceCredentials, &PWG::DeviceCredentials::ownedDevicesRefereshed, this,
            &MainDialog::restoreOwnedDevices, Qt::UniqueConnection);
    connect(m_deviceCredentials, &PWG::DeviceCredentials::deviceDeregistered, this,
            &MainDialog::restoreOwnedDevices, Qt::UniqueConnection);
    // Created on first use and reused after that, so the format signal below is connected once.
    // The window owns it as its parent.
    if (!m_settingsDialog) {
        m_settingsDialog =
            new SettingsDialog(QPointer<PWG::DeviceCredentials>(m_deviceCredentials),
                               QPointer<PWG::NetworkManager>(m_networkManager), this);
        connect(m_settingsDialog, &SettingsDialog::deliveryFormatChanged, this,
                &MainDialog::onDeliveryFormatChanged);
    }
    m_settingsDialog->showDialog();
}

// ---------------------------------------------------------------------------------------------
// Terms, updates and the update check

void MainDialog::backgroundCalls() {
    if (m_updates) {
        m_updates->backgroundCalls();
    }
}

void MainDialog::onUpdateDetected() {
    if (m_updates) {
        m_updates->onUpdateDetected();
    }
}

void MainDialog::checkUpdateUrl(QUrl url) {
    if (m_updates) {
        m_updates->checkUpdateUrl(url);
    }
}

// ---------------------------------------------------------------------------------------------
// The document list

void MainDialog::buildDocumentList() {
    // Clearing drops the pointers; the Document objects are children of the window, which deletes
    // them.
    m_documents.clear();
    const QStringList paths = AppGlobals::getFiles();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Missing and unreadable paths are dropped, but a readable folder passes this test and
        // becomes a row that is not sendable.
        if (!info.isReadable()) {
            qWarning().noquote() << "MainDialog::buildDocumentList"
                                 << QLatin1Char('"') + path + QLatin1Char('"')
                                 << " is either not a readable file";
            continue;
        }
        auto* document = new Document(this);
        document->setFilePath(info.absoluteFilePath());
        document->setInputFormat(info.suffix());
        // The full file name is the title when there are several documents. A single document gets
        // a better one below.
        document->setTitle(info.fileName());
        m_documents.append(document);
    }
    // The count is taken after unreadable files were skipped: two paths of which one cannot be
    // read make a single document, with an editable title.
    if (m_documents.size() > 1) {
        m_multipleDocuments = true;
    }
    if (m_documents.size() != 1) {
        return;
    }
    Document* document = m_documents.first();
    const QString path = document->getFilePath();
    const QString title = AppGlobals::getTitle().trimmed();
    if (title.isEmpty()) {
        document->setTitle(QFileInfo(path).completeBaseName());
    } else if (AppGlobals::getLauncher() == LauncherPrinter) {
        // A print job's title is not a file name and is kept whole. Cutting at the last dot would
        // turn "Report v1.2" into "Report v1".
        document->setTitle(title);
    } else {
        // Here the given title is treated as a file name and loses its last suffix only:
        // "plan.final.pdf" becomes "plan.final".
        document->setTitle(QFileInfo(title).completeBaseName());
    }

    const QString format = document->getInputFormat().toLower();
    if (format == QLatin1String("vela") || format == QLatin1String("zbk") ||
        format == QLatin1String("prc")) {
        // One opening of the book gives both.
        const PWG::Utils::BookMetadata metadata = PWG::Utils::getVelaMetadata(path);
        const QString author = PWG::Utils::sanitizeFileName(metadata.author);
        if (!author.isEmpty()) {
            m_ui->authorLineEdit->setText(author);
            // The author now comes from the book, not from the user. This keeps saveUserSettings
            // from storing it as the default author for later documents.
            m_saveAuthor = false;
        }
        if (!metadata.title.isEmpty()) {
            // A title found inside the book wins over the file name and over a title passed at
            // start.
            document->setTitle(metadata.title);
        }
    }
}

void MainDialog::populateDocumentView() {
    m_ui->statusLabel->setText(statusTemplate());
    // Refilled below with the supported documents in their original order. The send queue holds
    // its own list, so callers hand it the new one afterwards.
    m_sendableDocuments.clear();

    if (m_multipleDocuments) {
        // Replaces %1 and leaves %2 open, giving "Your documents will be sent in %2 format." until
        // applyDeliveryFormat runs.
        m_ui->statusLabel->setText(statusTemplate().arg(plural(true)));
        m_ui->archiveOptionText->setText(archiveTemplate().arg(plural(true)));
        // The plural image is the "s" beside the singular one.
        m_ui->yourDocumentsLabel->show();
        m_ui->titleLineEdit->hide();
        m_ui->documentListWidgetFrame->setMinimumSize(m_ui->deviceListFrame->width(), 100);
        m_ui->documentListWidget->clear();

        int unsupported = 0;
        for (Document* document : qAsConst(m_documents)) {
            // Giving the list as parent appends the row, so row numbers equal positions in
            // m_documents. readjustDocumentListUI relies on that match.
            auto* item = new QListWidgetItem(m_ui->documentListWidget);
            // The label renders rich text. Without escaping, a file called "a<b>c.txt" would lose
            // part of its name to a tag.
            QString text = document->getTitle().toHtmlEscaped();
            if (document->isSupported()) {
                m_sendableDocuments.append(document);
            } else {
                ++unsupported;
                text += QLatin1String(kUnsupportedMark);
            }
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::RichText);
            label->setText(text);
            label->setToolTip(Qt::convertFromPlainText(document->getFilePath()));
            m_ui->documentListWidget->setItemWidget(item, label);
        }

        m_ui->documentSizeLabel->hide();
        m_ui->documentSizeText->hide();
        m_ui->formLayout->removeWidget(m_ui->documentSizeLabel);
        m_ui->formLayout->removeWidget(m_ui->documentSizeText);
        m_ui->documentListWidgetFrame->show();

        if (unsupported > 0) {
            // One unsupported document gives "1 file", three give "3 files".
            const QString count = QStringLiteral("%1 file%2")
                                      .arg(QString::number(unsupported), plural(unsupported > 1));
            m_ui->unsupportedWarningText->setText(QLatin1String(kUnsupportedWarning).arg(count));
            m_ui->unsupportedWarningText->show();
            PWG::MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AppUsageError"),
                                     2, QStringLiteral("UnsupportedDocument"),
                                     QString::number(unsupported));
        } else {
            m_ui->unsupportedWarningText->hide();
        }
        return;
    }

    m_ui->titleLineEdit->show();
    m_ui->documentListWidgetFrame->hide();
    m_ui->unsupportedWarningText->hide();
    m_ui->yourDocumentsLabel->hide();
    m_ui->statusLabel->setText(statusTemplate().arg(QString()));
    m_ui->archiveOptionText->setText(archiveTemplate().arg(QString()));
    // With no documents the form stays empty, and prepareDropTarget later turns the window into a
    // drop target.
    if (m_documents.isEmpty()) {
        return;
    }
    Document* document = m_documents.first();
    m_ui->titleLineEdit->setText(document->getTitle());
    if (document->isSupported()) {
        m_sendableDocuments.append(document);
        m_ui->documentSizeText->setText(
            PWG::Utils::formatFileSize(QFileInfo(document->getFilePath()).size()));
    } else {
        // An unsupported single file shows its full path instead of a title. It is not added to
        // the sendable list, which makes applyDeliveryFormat disable Send.
        m_ui->titleLineEdit->setText(document->getFilePath());
        m_ui->unsupportedWarningText->setText(
            QLatin1String(kUnsupportedWarning).arg(QStringLiteral("This file")));
        m_ui->unsupportedWarningText->show();
    }
}

// Shortens titles that are wider than their row. It is safe to call repeatedly, since it starts
// from the document's title each time and not from the label's possibly shortened text.
void MainDialog::readjustDocumentListUI() {
    static const char kFunction[] = "MainDialog::readjustDocumentListUI";
    if (!m_multipleDocuments) {
        return;
    }
    // The rows take their width from the layout, which may not have run since the list filled.
    if (layout()) {
        layout()->activate();
    }
    for (int index = 0; index < m_documents.size(); ++index) {
        Document* document = m_documents.at(index);
        QListWidgetItem* item = m_ui->documentListWidget->item(index);
        auto* label =
            item ? qobject_cast<QLabel*>(m_ui->documentListWidget->itemWidget(item)) : nullptr;
        if (!document || !item || !label) {
            qCritical().noquote() << kFunction << " Null document or list item at index " << index;
            return;
        }
        const QRect rowRect = m_ui->documentListWidget->visualItemRect(item);
        // QRect::right() is one less than left plus width, so a row 200 pixels wide starting at 0
        // gives 199 - 0 - 4 = 195.
        const int available = rowRect.right() - rowRect.left() - 4;
        const bool supported = document->isSupported();
        const QFontMetrics metrics(label->font());
        // Measures the plain text as the reader sees it, before escaping. An unsupported row also
        // needs room for the warning mark, hence the added space and 12 pixels.
        auto measure = [&](const QString& text) {
            return supported ? metrics.boundingRect(text).width()
                             : metrics.boundingRect(text + QLatin1Char(' ')).width() + 12;
        };

        QString title = document->getTitle();
        if (measure(title) > available) {
            const QFileInfo info(document->getFilePath());
            QString base = info.completeBaseName();
            const QString suffix = info.suffix();
            // Makes room for the three dots, which also stand in for the dot before the suffix:
            // "quarterly-report.docx" becomes "quarterly-rep...docx". If that is still too wide,
            // the loop takes one more character off the base name at a time.
            base.chop(3);
            title = base + QLatin1String(kShorteningMark) + suffix;
            // Ends once the base name is used up: "..." and the suffix are then shown as they are.
            while (measure(title) >= available && !base.isEmpty()) {
                base.chop(1);
                title = base + QLatin1String(kShorteningMark) + suffix;
            }
        }
        // Escaped after shortening, because cutting escaped text could split an entity such as
        // "&amp;".
        QString text = title.toHtmlEscaped();
        if (!supported) {
            text += QLatin1String(kUnsupportedMark);
        }
        label->setText(text);
    }
}

// Offers the window as a drop target when it has no documents. The middle frame is disabled under
// the overlay and Send is switched off; endDragNDrop undoes both.
void MainDialog::prepareDropTarget() {
    if (!m_documents.isEmpty()) {
        setAcceptDrops(false);
        return;
    }
    m_ui->midFrame->setEnabled(false);
    setAcceptDrops(true);
    if (!m_dropOverlay) {
        m_dropOverlay = new DragDropWidget(this);
    }
    m_dropOverlay->setGeometry(m_ui->midFrame->geometry());
    m_dropOverlay->show();
    m_dropOverlay->raise();
    m_ui->buttonBox->setFocus(Qt::OtherFocusReason);
    m_sendButton->setEnabled(false);
    m_cancelButton->clearFocus();
}

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (m_dropOverlay) {
        m_dropOverlay->setDragOverStyle();
    }
    // Accepts whatever is dragged in, since the contents are checked in dropEvent. If the enter
    // event were refused, Qt would deliver no move or drop events for this drag.
    event->acceptProposedAction();
}

void MainDialog::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void MainDialog::dragLeaveEvent(QDragLeaveEvent* event) {
    if (m_dropOverlay) {
        m_dropOverlay->setNormalStyle();
    }
    event->accept();
}

// Collects the local paths and checks them as a whole before anything is changed. A refused drop
// leaves AppGlobals and the document list as they were, and the window still accepts another drop.
void MainDialog::dropEvent(QDropEvent* event) {
    static const char kFunction[] = "MainDialog::dropEvent";
    QStringList paths;
    bool anyFile = false;
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls) {
            if (!url.isLocalFile()) {
                // The query and the user information are left out of the logged address, so a
                // password or token in a remote URL does not reach the log.
                qWarning().noquote()
                    << kFunction << " not a local file: "
                    << url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
                continue;
            }
            QString path = url.toLocalFile();
            qDebug().noquote() << kFunction << " url = " << path;
            const QFileInfo info(path);
            // QFileInfo::fileName() is empty for a path ending in a slash, which would give the
            // folder a blank row. "/home/docs/" is cut to "/home/docs", while the root "/" is kept
            // because of the length test.
            if (info.isDir() && path.endsWith(QLatin1Char('/')) && path.size() > 1) {
                path.chop(1);
            }
            if (info.isFile()) {
                anyFile = true;
            }
            paths.append(path);
        }
    }

    if (m_dropOverlay) {
        m_dropOverlay->setNormalStyle();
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

    // Reached only after both checks have passed. buildDocumentList reads its paths back from
    // AppGlobals, so they must be stored first.
    for (const QString& path : qAsConst(paths)) {
        AppGlobals::addFile(path);
    }
    AppGlobals::setCommand(CommandSend);
    // applyDeliveryFormat chooses its rules by launcher, so this has to be set before the formats
    // are worked out.
    AppGlobals::setLauncher(LauncherDragNDrop);

    buildDocumentList();
    populateDocumentView();
    // The queue must get the new list before Send is enabled in endDragNDrop, since onSubmit
    // compares the queue's position with m_sendableDocuments.
    m_sendQueue.setDocuments(m_sendableDocuments);
    readjustDocumentListUI();
    applyDeliveryFormat();
    event->acceptProposedAction();
    endDragNDrop();
}

// Turns the drop target back into the normal form. Send comes on only if something can be sent:
// applyDeliveryFormat disables the button but does not enable it, so after a drop of unsupported
// files alone it stays off.
void MainDialog::endDragNDrop() {
    setAcceptDrops(false);
    if (m_dropOverlay) {
        m_dropOverlay->hide();
    }
    m_ui->midFrame->setEnabled(true);
    if (!m_sendableDocuments.isEmpty()) {
        m_sendButton->setEnabled(true);
        m_sendButton->setFocus(Qt::OtherFocusReason);
    }
    raise();
    readjustDocumentListUI();
}

// Counts supported files only; folders and unsupported files do not use up the limit. Exactly
// MaxDocuments supported files still pass, whatever else lies beside them.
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

// A zero timer shows the box after the current event handler has returned, so the drop is finished
// before the box starts its own event loop. The timer is bound to the window, so nothing is shown
// if the window is destroyed first.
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
    // The messages contain file paths, which must appear literally even if a name looks like
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Serves as the send queue's check before a document goes. It asks the queue for the current
// document, so the queue's position must already point to the one being checked. On refusal of an
// existing document it shows the warning itself, and callers need not add one.
bool MainDialog::isDocumentSizeValid() {
    static const char kFunction[] = "MainDialog::isDocumentSizeValid";
    Document* currentDocument = m_sendQueue.currentDocument();
    if (!currentDocument) {
        qDebug().noquote() << kFunction << "Current docuement is NULL";
        return false;
    }
    const QString path = currentDocument->getFilePath();
    // Opens the file only to find out whether it can be read at this moment; the size below comes
    // from the document.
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
    // Zero or a negative size counts as empty, and a document of exactly MaxDocumentSize is still
    // accepted.
    const qint64 size = currentDocument->getFileSize();
    QString message;
    if (size <= 0) {
        // For a print job the path is left out of the message.
        message = tr("Document %1 is empty and will not be sent.").arg(printJob ? QString() : path);
    } else if (size > MaxDocumentSize) {
        // Both values are passed to a single arg() call, which fills the markers in one pass. With
        // chained calls, a "%2" inside the path would be taken for the second marker.
        message = tr("Document %1 size exceeds %2 limit and will not be sent.")
                      .arg(printJob ? QString() : path + QStringLiteral("'s"),
                           PWG::Utils::formatFileSize(MaxDocumentSize));
    } else {
        return true;
    }
    qWarning().noquote() << kFunction << message;
    showDocumentWarning(message);
    // Reports refused sizes only; a file that could not be opened returned earlier without a
    // metric.
    PWG::MetricEvent::report(QStringLiteral("Application"), QStringLiteral("AppUsageError"), 2,
                             QStringLiteral("DocumentSizeInvalid"), QString::number(size));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Devices and delivery options

void MainDialog::clearOwnedDeviceCopies() {
    // The two delivery lists hold bare pointers into m_ownedDevices, so the three must be emptied
    // together.
    m_ownedDevices.clear();
    m_wifiDevices.clear();
    m_wanDevices.clear();
}

// Follows the radio buttons at the moment of the call. The pointers in the returned list are valid
// until restoreOwnedDevices next rebuilds the copies.
const QVector<OwnedDevice*>& MainDialog::chosenDevices() const {
    return m_ui->wifiRadioButton->isChecked() ? m_wifiDevices : m_wanDevices;
}

// Rebuilds the device copies and the whole device area from what DeviceCredentials holds now.
// Pointers taken from the earlier lists are dead after this.
void MainDialog::restoreOwnedDevices() {
    static const char kFunction[] = "MainDialog::restoreOwnedDevices";
    // prepareDocument reads the selected devices for each document as it goes out, so the copies
    // must not change during a send.
    if (m_sendQueue.isSending()) {
        qDebug().noquote() << kFunction
                           << "Send operation is active, devices will be refreshed later.";
        return;
    }
    m_ui->deviceListWidgetFrame->hide();
    m_ui->emptyDeviceFrame->hide();
    clearOwnedDeviceCopies();

    const QVector<OwnedDevice> devices = m_deviceCredentials->getOwnedDevices();
    for (const OwnedDevice& device : devices) {
        // Each copy lives in its own allocation, so the pointers in the delivery lists stay valid
        // while m_ownedDevices grows. A device capable of both appears in both lists as one object
        // and shares its selection.
        auto copy = std::make_unique<OwnedDevice>(device);
        if (copy->isWifiCapable) {
            m_wifiDevices.append(copy.get());
        }
        if (copy->isWanCapable) {
            m_wanDevices.append(copy.get());
        }
        m_ownedDevices.push_back(std::move(copy));
    }
    qDebug().noquote() << kFunction << "Number of devices = " << m_ownedDevices.size();

    QWidget* face = m_ui->emptyDeviceFrame;
    if (m_ownedDevices.empty()) {
        // A registered user without devices keeps whatever the refresh slots show at present, such
        // as the loading display or an error.
        if (!m_deviceCredentials->isRegistered()) {
            m_ui->loadingDevicesText->hide();
            m_ui->loadingDevicesAnimation->hide();
            m_ui->deviceRefreshErrorFrame->hide();
            m_ui->registerDeviceLabel->show();
            qDebug().noquote() << kFunction << " Show emptyDeviceFrame";
        }
    } else {
        QAbstractButton* chosen = nullptr;
        // The stored option is used if it has devices; otherwise the other one is taken. With
        // "Skylace" stored but no such devices present, the Wi-Fi button is chosen.
        if (m_userSettings->getString(QLatin1String(SettingsKeys::DeliveryOption)) ==
            QLatin1String(kWanOption)) {
            chosen = m_wanDevices.isEmpty() ? m_ui->wifiRadioButton : m_ui->wanRadioButton;
        } else {
            chosen = m_wifiDevices.isEmpty() ? m_ui->wanRadioButton : m_ui->wifiRadioButton;
        }
        // Called directly because setChecked() does not make the button group emit buttonClicked.
        // It fills the list and also stores the option, so a fallback replaces the stored choice.
        onWifiWanChanged(chosen);
        chosen->setChecked(true);
        face = m_ui->deviceListWidgetFrame;
    }
    face->show();
    setupTabOrder();

    if (m_wanDevices.isEmpty()) {
        hideDeliverViaOptions();
    } else {
        m_ui->deliveryOptionsLabel->show();
        m_ui->selectWifiWanFrame->show();
    }
}

// Fills the device list for one delivery option, with rows in the same order as the matching
// pointer list, and remembers the option in the settings.
void MainDialog::onWifiWanChanged(QAbstractButton* button) {
    const bool wifi = button == m_ui->wifiRadioButton;
    qDebug().noquote() << "MainDialog::onWifiWanChanged"
                       << (wifi ? "Wifi selected" : "Wan selected");
    // Setting check states and flags emits itemChanged. Disconnected during the filling, the slot
    // does not react to a half-built list.
    disconnect(m_ui->deviceListWidget, &QListWidget::itemChanged, this,
               &MainDialog::onDeviceSelectionChanged);
    m_ui->deviceListWidget->clear();
    for (const OwnedDevice* device : (wifi ? m_wifiDevices : m_wanDevices)) {
        auto* item = new QListWidgetItem(device->deviceName, m_ui->deviceListWidget);
        item->setCheckState(device->isSelected ? Qt::Checked : Qt::Unchecked);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    }
    connect(m_ui->deviceListWidget, &QListWidget::itemChanged, this,
            &MainDialog::onDeviceSelectionChanged);
    m_userSettings->setString(QLatin1String(SettingsKeys::DeliveryOption),
                              QLatin1String(wifi ? kWifiOption : kWanOption));
}

// Copies the ticks of every row back, not just the changed one, and passes them on to
// DeviceCredentials, from which the next rebuild reads them.
void MainDialog::onDeviceSelectionChanged(QListWidgetItem* item) {
    Q_UNUSED(item);
    const QVector<OwnedDevice*>& devices = chosenDevices();
    // Rows and devices are matched by index alone. If the counts differ, a tick could land on the
    // wrong device, so nothing is stored.
    if (devices.size() != m_ui->deviceListWidget->count()) {
        qWarning().noquote() << "MainDialog::onDeviceSelectionChanged"
                             << "Mismatch in number of devices and the widgets";
        return;
    }
    for (int index = 0; index < devices.size(); ++index) {
        QListWidgetItem* row = m_ui->deviceListWidget->item(index);
        OwnedDevice* device = devices.at(index);
        device->isSelected = row && row->checkState() == Qt::Checked;
        m_deviceCredentials->updateDeviceSelection(*device);
    }
}

// Shows the loading display. For an unregistered user the area belongs to restoreOwnedDevices,
// which shows the request to register instead.
void MainDialog::onRefreshDevicesStart() {
    if (!m_deviceCredentials->isRegistered()) {
        qDebug().noquote() << "MainDialog::onRefreshDevicesStart"
                           << "User is not registered, returning";
        return;
    }
    m_ui->registerDeviceLabel->hide();
    m_ui->deviceRefreshErrorFrame->hide();
    m_ui->loadingDevicesText->show();
    m_ui->loadingDevicesAnimation->show();
}

void MainDialog::onRefreshDevicesStop() {
    if (!m_deviceCredentials->isRegistered()) {
        qDebug().noquote() << "MainDialog::onRefreshDevicesStop"
                           << "User is not registered, returning";
        return;
    }
    m_ui->registerDeviceLabel->show();
    m_ui->loadingDevicesText->hide();
    m_ui->loadingDevicesAnimation->hide();
    m_ui->deviceRefreshErrorFrame->hide();
    // With devices present the polling ends here. An empty answer starts a single-shot timer whose
    // refresh leads back to this slot, so the window keeps asking at intervals until a device
    // appears.
    if (!m_deviceCredentials->getOwnedDevices().isEmpty() || m_deviceRetryTimer) {
        return;
    }
    // One pending retry at most, whatever else asked for a refresh meanwhile.
    m_deviceRetryTimer = new QTimer(this);
    m_deviceRetryTimer->setObjectName(QStringLiteral("deviceRetryTimer"));
    m_deviceRetryTimer->setSingleShot(true);
    connect(m_deviceRetryTimer, &QTimer::timeout, this, [this] {
        // The member is cleared before the refresh: an empty answer arriving at once would
        // otherwise find a timer still set and plan no further retry. deleteLater() is needed
        // because this code runs inside the timer's own signal.
        QTimer* timer = m_deviceRetryTimer;
        m_deviceRetryTimer = nullptr;
        if (timer) {
            timer->deleteLater();
        }
        emit refreshDevicesStart();
        m_deviceCredentials->refreshOwnedDevices();
    });
    m_deviceRetryTimer->start(DeviceRetryMs);
}

// Explains a failed refresh in the device area. No retry timer is started here; the try-again
// button asks anew.
void MainDialog::onRefreshDevicesError(PWG::WebserviceErrorType error) {
    static const char kFunction[] = "MainDialog::onRefreshDevicesError";
    if (!m_deviceCredentials->isRegistered()) {
        qDebug().noquote() << kFunction << "User is not registered, returning";
        return;
    }
    // Devices already on display stay usable, so a failed refresh does not replace them with an
    // error.
    if (!m_deviceCredentials->getOwnedDevices().isEmpty()) {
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
    m_ui->deviceRefreshErrorMsg->setText(message);
    m_ui->loadingDevicesText->hide();
    m_ui->loadingDevicesAnimation->hide();
    m_ui->registerDeviceLabel->hide();
    m_ui->deviceRefreshErrorFrame->show();
}

void MainDialog::hideDeliverViaOptions() {
    static const char kFunction[] = "MainDialog::hideDeliverViaOptions";
    qDebug().noquote() << kFunction << " called";
    qDebug().noquote() << kFunction
                       << " this->acceptDrops() : " << (acceptDrops() ? "true" : "false");
    // isVisible() is false as long as a parent is hidden, so calls made before the window is shown
    // return here and must be repeated later.
    if (!m_ui->selectWifiWanFrame->isVisible()) {
        return;
    }
    const int width = m_ui->contentFrame->width();
    qDebug().noquote() << kFunction << "currContentFrameWidth : " << width;
    // Fixes the present width before the options disappear; otherwise the layout could let the
    // frame become narrower.
    m_ui->contentFrame->setMinimumWidth(width);
    m_ui->deliveryOptionsLabel->hide();
    m_ui->selectWifiWanFrame->hide();
}

// Replaces the form's two plain labels with ones that react to a click. The flag makes this happen
// once, even if showRegistered runs again.
void MainDialog::makeDeliveryLabelsClickable() {
    if (m_deliveryLabelsMade) {
        return;
    }
    m_deliveryLabelsMade = true;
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
    // click() acts like a press on the radio button itself, so the group emits buttonClicked and
    // onWifiWanChanged follows.
    connect(wifiText, &ClickableLabel::clicked, m_ui->wifiRadioButton, &QAbstractButton::click);
    connect(wanText, &ClickableLabel::clicked, m_ui->wanRadioButton, &QAbstractButton::click);

    auto* grid = qobject_cast<QGridLayout*>(m_ui->selectWifiWanFrame->layout());
    if (!grid) {
        return;
    }
    m_ui->wifiLabel->hide();
    m_ui->wanLabel->hide();
    // The old entries are taken out because a grid cell can hold several items, and the new labels
    // would lie over the old ones. removeItem() hands the layout item to the caller, who deletes
    // it; the label widget itself survives and was hidden above.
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

// Sets the output format of the documents and completes the status text to match. The label must
// still contain the open format marker, so the text has to be rebuilt before another call, as
// onDeliveryFormatChanged does.
void MainDialog::applyDeliveryFormat() {
    if (m_sendableDocuments.isEmpty()) {
        m_ui->statusLabel->setText(tr("No valid document is selected to send."));
        m_sendButton->setEnabled(false);
        return;
    }
    const QString lumora = tr("Lumora");
    const QString pdf = tr("PDF");
    QString text = m_ui->statusLabel->text();
    switch (AppGlobals::getLauncher()) {
    case LauncherPrinter: {
        Document* job = m_sendableDocuments.first();
        // Replaces the format taken from the file suffix; a print job is handled as this format
        // whatever the file is called.
        job->setInputFormat(QStringLiteral("gzipps"));
        const bool toVela = m_userSettings->getBool(QLatin1String(SettingsKeys::EnablePrintToVela));
        // In this method 0 goes with the Lumora format in the status text and 1 with PDF.
        job->setOutputFormat(toVela ? 0 : 1);
        text = text.arg(toVela ? lumora : pdf);
        break;
    }
    case LauncherShellExtension:
    case LauncherDragNDrop: {
        // The setting affects PDF files only; other documents go out as 0 regardless. With "a.pdf"
        // and "b.docx" and conversion off, the formats are 1 and 0.
        const bool convert = m_userSettings->getBool(QLatin1String(SettingsKeys::ConvertPdfToVela));
        bool anyPdf = false;
        bool anyOther = false;
        for (Document* document : qAsConst(m_sendableDocuments)) {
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
                // Takes off the full stop before adding the exception: "...in Lumora format."
                // becomes "...in Lumora format except PDF files. ".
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
        // Other launchers get the text alone; the documents keep the output format they already
        // have.
        text = text.arg(lumora);
        break;
    }
    m_ui->statusLabel->setText(text);
}

void MainDialog::onDeliveryFormatChanged() {
    // Starts again from the template, because the text on the label no longer has a marker to
    // fill.
    m_ui->statusLabel->setText(statusTemplate().arg(plural(m_multipleDocuments)));
    applyDeliveryFormat();
}

void MainDialog::restoreArchiveOption() {
    const QString key = QLatin1String(SettingsKeys::ArchiveDocument);
    // Archiving is on until the user has stored a choice of their own.
    m_ui->archiveCheckBox->setChecked(!m_userSettings->contains(key) ||
                                      m_userSettings->getBool(key));
}

// Called from onSubmit after the checks have passed, so changes made in a window that is cancelled
// are not kept.
void MainDialog::saveUserSettings() {
    m_userSettings->setBool(QLatin1String(SettingsKeys::ArchiveDocument),
                            m_ui->archiveCheckBox->isChecked());
    if (m_saveAuthor) {
        m_userSettings->setString(
            QLatin1String(SettingsKeys::Author),
            PWG::Utils::sanitizeFileName(m_ui->authorLineEdit->text().trimmed()));
    }
}

// ---------------------------------------------------------------------------------------------
// Sending and progress

void MainDialog::onSubmit() {
    // The checks run from registration through documents and title to devices, and the first
    // failure ends the attempt with a message. Settings are saved and the queue started only after
    // the last one.
    static const char kFunction[] = "MainDialog::onSubmit";
    if (m_sendQueue.isSending()) {
        // The progress dialog is window-modal, so only a stray activation gets here.
        qDebug().noquote() << kFunction << "A send is already in progress";
        return;
    }
    if (!m_deviceCredentials->isRegistered()) {
        const QString text = tr("Please register Paperwing to send your personal document%1.")
                                 .arg(plural(m_multipleDocuments));
        qWarning().noquote() << kFunction << text;
        QMessageBox box(QMessageBox::Warning, tr("Paperwing error"), text, QMessageBox::NoButton,
                        this);
        QPushButton* registerButton = box.addButton(tr("&Register"), QMessageBox::AcceptRole);
        box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(registerButton);
        registerButton->setFocus(Qt::OtherFocusReason);
        box.exec();
        if (box.clickedButton() == registerButton) {
            // The dialog deletes itself on closing. Registering does not continue this attempt:
            // the method returns either way, and the user presses Send again.
            auto* dialog =
                new RegistrationDialog(QPointer<PWG::DeviceCredentials>(m_deviceCredentials), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->showDialog();
        }
        return;
    }
    const QString nothingToSend = tr("No valid document is selected to send.");
    // The queue's position can also lie past the last document, in which case nothing is left to
    // send.
    if (m_sendableDocuments.isEmpty() || m_sendQueue.currentIndex() >= m_sendableDocuments.size()) {
        showErrorMessage(Document::DocumentNew, nothingToSend);
        return;
    }
    // Refused documents are passed by one by one when there are several (each with its
    // warning); one refused document stops the send.
    if (!m_sendQueue.findSendable(m_multipleDocuments)) {
        // For a single document the check has already shown its own warning, so a second message
        // is left out.
        if (m_multipleDocuments) {
            showErrorMessage(Document::DocumentNew, nothingToSend);
        }
        return;
    }

    // Only a single document takes its title from the field. Several documents keep the titles set
    // in buildDocumentList.
    if (!m_multipleDocuments && m_ui->titleLineEdit->text().trimmed().isEmpty()) {
        showErrorMessage(Document::DocumentNew, tr("Please enter document title."));
        m_ui->titleLineEdit->clear();
        m_ui->titleLineEdit->setFocus(Qt::OtherFocusReason);
        return;
    }

    const QVector<OwnedDevice*>& devices = chosenDevices();
    const bool anySelected =
        std::any_of(devices.cbegin(), devices.cend(),
                    [](const OwnedDevice* device) { return device->isSelected; });
    // A send without a ticked device is allowed if the user owns a device and archiving is on.
    // With one unticked device and archiving on, the document goes; with archiving off, or with no
    // devices at all, the message appears.
    if (!anySelected && !(!m_ownedDevices.empty() && m_ui->archiveCheckBox->isChecked())) {
        showErrorMessage(Document::DocumentNew,
                         tr("Please choose Lumora to which you want to send your document(s)"));
        return;
    }

    saveUserSettings();
    sendDocument();
}

void MainDialog::sendDocument() {
    m_sendQueue.sendCurrent();
}

// Called by the send queue before a document goes. It reads the form at that moment, so the title,
// author, archive choice and devices are those on screen then.
void MainDialog::prepareDocument(Document* document) {
    if (!m_multipleDocuments) {
        document->setTitle(m_ui->titleLineEdit->text());
    }
    QString author = m_ui->authorLineEdit->text().trimmed();
    // An author field left blank falls back to the account's user name, as it does when the form
    // is first filled.
    if (author.isEmpty()) {
        author = m_deviceCredentials->getUserName();
    }
    document->setAuthor(author);
    document->setArchive(m_ui->archiveCheckBox->isChecked() ? 1 : 0);

    const bool wifi = m_ui->wifiRadioButton->isChecked();
    QStringList serialNumbers;
    for (const OwnedDevice* device : (wifi ? m_wifiDevices : m_wanDevices)) {
        if (device->isSelected) {
            serialNumbers.append(device->deviceSerialNumber);
        }
    }
    // The list is empty when nothing is ticked and the document is only to be archived.
    document->setTargetDevices(serialNumbers);
    document->setDeliveryMechanism(wifi ? QStringLiteral("WIFI") : QStringLiteral("WAN"));

    // Made for the first document and reused for the next ones. The cancel connection is renewed
    // each time, because an earlier end, error or cancel has removed it.
    if (!m_progressDialog) {
        makeProgressDialog();
    }
    connectSendSignals();
    // Set before show(), since Qt does not apply a change of modality to a window that is already
    // visible.
    m_progressDialog->setWindowModality(Qt::WindowModal);
    m_progressDialog->show();
}

void MainDialog::makeProgressDialog() {
    m_progressDialog = new QDialog(this, PWG::Utils::dialogWindowFlags());
    m_progressForm = std::make_unique<Ui::ProgressDialog>();
    m_progressForm->setupUi(m_progressDialog);
    m_progressForm->progressBar->setValue(0);
    m_progressDialog->setCursor(Qt::ArrowCursor);
    m_progressForm->buttonBox->setCenterButtons(true);
    // Cancel is offered during the upload; showCompletionView swaps it for Ok and reveals the
    // texts hidden below.
    m_progressForm->buttonBox->button(QDialogButtonBox::Ok)->hide();
    m_progressForm->buttonBox->button(QDialogButtonBox::Cancel)->show();
    m_progressForm->feedbackLabel->hide();
    m_progressForm->successText->hide();
    m_progressForm->hideUploadCompleteChkBox->hide();
    m_progressForm->progressText->setText(uploadingText());
    m_progressForm->feedbackLabel->setText(m_progressForm->feedbackLabel->text().arg(
        PWG::WebLinks::feedbackMailbox(), PWG::WebLinks::helpPage()));
}

void MainDialog::connectSendSignals() {
    // The queue reports the documents' progress, errors and end; the window adds the
    // progress dialog's cancel.
    if (m_progressDialog) {
        connect(m_progressDialog, &QDialog::rejected, this, &MainDialog::cancelSend,
                Qt::UniqueConnection);
    }
}

// Must run before the dialog is closed by code, or given its completion meaning, since its
// rejected signal would otherwise still cancel the queue.
void MainDialog::disconnectSendSignals() {
    if (m_progressDialog) {
        disconnect(m_progressDialog, &QDialog::rejected, this, &MainDialog::cancelSend);
    }
}

void MainDialog::setProgress(Document::DocumentStatus status, qint64 progress, qint64 total) {
    if (!m_progressDialog) {
        return;
    }
    QString text;
    // Tells how many markers the chosen text has, so that arg() is not given a value without a
    // place.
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
    if (m_multipleDocuments) {
        // For the second of three documents this gives "Uploading <b>2/3</b> of your
        // documents...", and once sent "Document <b>2/3</b> uploaded successfully." The queue
        // counts from 0, hence the + 1.
        position = QStringLiteral("<b>%1/%2</b>")
                       .arg(QString::number(m_sendQueue.currentIndex() + 1),
                            QString::number(m_sendableDocuments.size()));
        if (status != Document::DocumentSent) {
            position += tr(" of");
        }
        suffix = QStringLiteral("s");
    }
    text = twoPlaceholders ? text.arg(position, suffix) : text.arg(position);
    m_progressForm->progressText->setText(text);
    // The maximum is set before the value because QProgressBar ignores a value outside its range.
    // A total of 0 makes the bar show a busy state instead of a percentage.
    m_progressForm->progressBar->setMaximum(static_cast<int>(total));
    m_progressForm->progressBar->setValue(static_cast<int>(progress));
}

void MainDialog::sendSuccess() {
    // Every document has been sent or passed by.
    disconnectSendSignals();
    // If the user has switched the completion view off, the window closes at once, and done()
    // hides the progress dialog with it.
    if (m_userSettings->getBool(QLatin1String(SettingsKeys::HideUploadCompleteDlg))) {
        accept();
        return;
    }
    showCompletionView();
}

void MainDialog::showCompletionView() {
    // Documents that were passed by do not count, so the wording is plural only if at least two
    // were really sent.
    int sent = 0;
    for (const Document* document : qAsConst(m_sendableDocuments)) {
        if (document->getStatus() == Document::DocumentSent) {
            ++sent;
        }
    }
    const QString ending = plural(sent >= 2);
    m_progressForm->successText->setText(m_progressForm->successText->text().arg(ending, ending));
    m_progressForm->progressText->setText(uploadCompleteText());
    m_progressForm->progressBar->close();
    m_progressForm->progressBarFrame->hide();
    m_progressForm->buttonBox->setCenterButtons(false);
    m_progressForm->buttonBox->button(QDialogButtonBox::Cancel)->hide();
    m_progressForm->buttonBox->button(QDialogButtonBox::Ok)->show();
    m_progressForm->successText->show();
    m_progressForm->feedbackLabel->show();
    m_progressForm->hideUploadCompleteChkBox->show();
    // Ok, Esc and the close button mean the same by now: the upload is over, so both signals
    // finish the window through accept(), which also saves the check box.
    connect(m_progressDialog, &QDialog::accepted, this, &MainDialog::accept, Qt::UniqueConnection);
    connect(m_progressDialog, &QDialog::rejected, this, &MainDialog::accept, Qt::UniqueConnection);
    m_progressDialog->setCursor(Qt::ArrowCursor);
}

// The status is needed only to match the queue's signal. Checks in onSubmit call this too, with
// DocumentNew, to show their messages.
void MainDialog::showErrorMessage(Document::DocumentStatus docStatus, QString error) {
    Q_UNUSED(docStatus);
    reportError(error, Qt::AutoText);
}

void MainDialog::reportError(const QString& error, Qt::TextFormat format) {
    // Comes first so that rejecting the progress dialog below closes it without being taken for
    // the user's cancel.
    disconnectSendSignals();
    if (m_progressDialog) {
        // Closed before the message box opens, so the progress display does not remain behind the
        // error.
        m_progressDialog->reject();
    }
    QMessageBox box(QMessageBox::Critical, tr("Paperwing error"), error, QMessageBox::Ok, this);
    box.setTextFormat(format);
    box.exec();
}

// Runs when the user rejects the progress dialog, which has closed itself by then. Only the queue
// is stopped; the main window stays open, and prepareDocument connects the cancel again for the
// next send.
void MainDialog::cancelSend() {
    disconnectSendSignals();
    m_sendQueue.cancel();
}
