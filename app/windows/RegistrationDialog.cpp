/*
 * Shows the registration form, sends the entered e-mail address and password to the device
 * credentials object, and reports the outcome. A successful registration is followed by a refresh
 * of the owned devices, and only when that has ended, well or badly, does a second window announce
 * success. Closing that window emits registrationSuccess, which also accepts this dialog. Signal
 * connections to the credentials are made just before each call and removed when its answer
 * arrives, so the dialog reacts only to calls it is waiting for.
 */
#include "app/windows/RegistrationDialog.h"

#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include "app/services/UserSettings.h"
#include "app/windows/WebLinks.h"
#include "app/windows/WidgetUtils.h"
#include "ui_RegistrationDialog.h"
#include "ui_RegistrationSuccessDialog.h"

using PWG::DeviceCredentials;
using TarvelDevice::Authentication::RegisterDeviceErrorType;

RegistrationDialog::RegistrationDialog(QPointer<DeviceCredentials> deviceCredentials,
                                       QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::RegistrationDialog>()),
      m_deviceCredentials(deviceCredentials) {
    m_ui->setupUi(this);
    setWindowFlags(PWG::Utils::dialogWindowFlags());
    setWindowModality(Qt::ApplicationModal);

    // The label texts come from the form and hold a place marker that arg() fills with the
    // address, so these lines must follow setupUi.
    m_ui->forgotPwdLabel->setText(
        m_ui->forgotPwdLabel->text().arg(PWG::WebLinks::forgotPasswordPage()));
    m_ui->eulaLabel->setText(m_ui->eulaLabel->text().arg(PWG::WebLinks::termsOfUsePage()));
    m_ui->createAccountLabel->setText(
        m_ui->createAccountLabel->text().arg(PWG::WebLinks::signInPage()));

    connect(this, &RegistrationDialog::registrationSuccess, this, &QDialog::accept);
}

// Defined here because destroying the owned form objects needs their complete types, which the ui_
// headers above supply.
RegistrationDialog::~RegistrationDialog() = default;

void RegistrationDialog::showDialog() {
    // Unique: the main window shows its one dialog again after a deregistration.
    connect(m_ui->okButton, &QPushButton::clicked, this, &RegistrationDialog::registerUser,
            Qt::UniqueConnection);
    bringToFront();
    show();
    m_ui->okButton->setFocus(Qt::OtherFocusReason);
}

void RegistrationDialog::showEvent(QShowEvent* event) {
    PWG::Utils::centerWidget(this);
    event->accept();
}

void RegistrationDialog::bringToFront() {
    PWG::Utils::bringToFront(this);
}

// Only empty fields are stopped here; an address of spaces, for instance, goes on to the service.
// Each check returns before the busy state is set, and the focus moves to the field at fault once
// the message box is closed.
void RegistrationDialog::registerUser() {
    const QString email = m_ui->emailInput->text();
    if (email.isEmpty()) {
        showErrorMessage(tr("Please enter your e-mail address and try again."));
        m_ui->emailInput->setFocus();
        return;
    }
    const QString password = m_ui->passwordInput->text();
    if (password.isEmpty()) {
        showErrorMessage(QStringLiteral("Please enter your password and try again."));
        m_ui->passwordInput->setFocus();
        return;
    }

    // The disabled button keeps a second click from starting another call while one is pending.
    // Every way out must undo both settings: showErrorMessage does it on failure,
    // showRegistrationSuccessDialog on success.
    setCursor(Qt::BusyCursor);
    m_ui->okButton->setEnabled(false);
    if (!m_deviceCredentials) {
        qCritical().noquote() << "RegistrationDialog::registerUser"
                              << "No device credentials to register with";
        // Takes the same path as a failed call, so the user gets the general registration error
        // and the button is enabled again.
        onDeviceRegistrationServiceError(PWG::ClientError);
        return;
    }
    // Connected before the call, so that an answer emitted while registerDevice is still running
    // is not missed.
    connectRegistrationCallSignals();
    m_deviceCredentials->registerDevice(email, password);
}

void RegistrationDialog::onDeviceRegistered() {
    qDebug().noquote() << "RegistrationDialog::onDeviceRegistered"
                       << "Registration successful, now refreshing devices";
    disconnectRegistrationCallSignals();
    // The device is already registered at this point, so losing the credentials object only skips
    // the refresh.
    if (!m_deviceCredentials) {
        showRegistrationSuccessDialog();
        return;
    }
    connectRefreshDevicesCallSignals();
    m_deviceCredentials->refreshOwnedDevices();
}

void RegistrationDialog::onRegisterFailure(RegisterDeviceErrorType errorType) {
    disconnectRegistrationCallSignals();
    QString message;
    switch (errorType) {
    case TarvelDevice::Authentication::RegisterCustomerNotFound:
        message = tr("There was an error with your e-mail address and password combination. "
                     "Please try again.");
        break;
    case TarvelDevice::Authentication::RegisterDeviceAlreadyRegistered:
        message = tr("This application is already registered to another customer.");
        break;
    default:
        message = tr("An error occurred during registration.");
        break;
    }
    showErrorMessageLater(message);
}

// Also called directly by registerUser when there are no credentials: ClientError then gives "An
// error occurred during registration."
void RegistrationDialog::onDeviceRegistrationServiceError(PWG::WebserviceErrorType error) {
    disconnectRegistrationCallSignals();
    QString message;
    switch (error) {
    case PWG::NetworkError:
        message = tr("Network error occurred.");
        break;
    case PWG::TimeoutError:
        message = tr("Service timed out during registration.");
        break;
    case PWG::ClientError:
    case PWG::ServiceError:
        message = tr("An error occurred during registration.");
        break;
    case PWG::AuthenticationError:
    default:
        message = tr("Unknown error");
        break;
    }
    showErrorMessageLater(message);
}

// Reached after a refresh that worked, one that failed, or none at all. Disconnecting first
// matters: a later device refresh would otherwise open the success window again.
void RegistrationDialog::showRegistrationSuccessDialog() {
    disconnectRefreshDevicesCallSignals();
    setCursor(Qt::ArrowCursor);
    m_ui->okButton->setEnabled(true);
    // This dialog object is reused, so the entries would still be there the next time it is shown.
    m_ui->emailInput->clear();
    m_ui->passwordInput->clear();

    // A window of an earlier registration goes, with its connections.
    if (m_successDialog) {
        m_successDialog->disconnect(this);
        m_successDialog->hide();
        m_successDialog->deleteLater();
    }
    auto* successDialog = new QDialog(this);
    auto successUi = std::make_unique<Ui::RegistrationSuccessDialog>();
    successUi->setupUi(successDialog);
    successDialog->setWindowFlags(PWG::Utils::dialogWindowFlags());
    successUi->learnMoreLabel->setText(
        successUi->learnMoreLabel->text().arg(PWG::WebLinks::helpPage()));
    successUi->dragDropLabel->hide();
    successUi->printMacLabel->hide();
    successUi->finderContextMenuLabel->hide();

    // Registering counts as accepting the terms of use, as the form says.
    if (UserSettings* settings = UserSettings::instance()) {
        settings->setBool(QLatin1String(SettingsKeys::EulaAccepted), true);
    }

    connect(successUi->okButton, &QPushButton::clicked, this,
            &RegistrationDialog::registrationSuccess);
    // Covers Esc and the window's close button. The OK button ends in accept(), which does not
    // emit rejected, so either way registrationSuccess is emitted once.
    connect(successDialog, &QDialog::rejected, this, &RegistrationDialog::registrationSuccess);
    connect(successUi->okButton, &QPushButton::clicked, successDialog, &QDialog::accept);

    m_successDialog = successDialog;
    m_successUi = std::move(successUi);
    // Shown before this dialog hides, so that a window stays visible throughout; as a window of
    // its own, it is not hidden along with its parent.
    successDialog->show();
    hide();
}

// The warning box blocks until it is dismissed, so the button is enabled only afterwards, while
// the cursor is restored beforehand.
void RegistrationDialog::showErrorMessage(QString message) {
    setCursor(Qt::ArrowCursor);
    QMessageBox::warning(this, tr("Registration Error"), message, QMessageBox::Ok);
    m_ui->okButton->setEnabled(true);
}

void RegistrationDialog::showErrorMessageLater(const QString& message) {
    // Queued, so the credentials' signal has finished before the box starts its own event loop.
    // The message is captured by value because the caller's string is gone by then, and the call
    // is dropped if this dialog is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, message] { showErrorMessage(message); }, Qt::QueuedConnection);
}

void RegistrationDialog::connectRegistrationCallSignals() {
    if (!m_deviceCredentials) {
        return;
    }
    DeviceCredentials* credentials = m_deviceCredentials.data();
    connect(credentials, &DeviceCredentials::deviceRegistered, this,
            &RegistrationDialog::onDeviceRegistered, Qt::UniqueConnection);
    connect(credentials, &DeviceCredentials::deviceRegistrationError, this,
            &RegistrationDialog::onRegisterFailure, Qt::UniqueConnection);
    connect(credentials, &DeviceCredentials::deviceRegistrationServiceError, this,
            &RegistrationDialog::onDeviceRegistrationServiceError, Qt::UniqueConnection);
}

// With the credentials gone there is nothing to undo, since Qt removes an object's connections
// when it is destroyed.
void RegistrationDialog::disconnectRegistrationCallSignals() {
    if (!m_deviceCredentials) {
        return;
    }
    DeviceCredentials* credentials = m_deviceCredentials.data();
    disconnect(credentials, &DeviceCredentials::deviceRegistered, this,
               &RegistrationDialog::onDeviceRegistered);
    disconnect(credentials, &DeviceCredentials::deviceRegistrationError, this,
               &RegistrationDialog::onRegisterFailure);
    disconnect(credentials, &DeviceCredentials::deviceRegistrationServiceError, this,
               &RegistrationDialog::onDeviceRegistrationServiceError);
}

// Both outcomes lead to the same slot, because a failed refresh does not undo the registration.
void RegistrationDialog::connectRefreshDevicesCallSignals() {
    if (!m_deviceCredentials) {
        return;
    }
    DeviceCredentials* credentials = m_deviceCredentials.data();
    connect(credentials, &DeviceCredentials::ownedDevicesRefereshed, this,
            &RegistrationDialog::showRegistrationSuccessDialog, Qt::UniqueConnection);
    connect(credentials, &DeviceCredentials::ownedDevicesRefreshServiceError, this,
            &RegistrationDialog::showRegistrationSuccessDialog, Qt::UniqueConnection);
}

void RegistrationDialog::disconnectRefreshDevicesCallSignals() {
    if (!m_deviceCredentials) {
        return;
    }
    DeviceCredentials* credentials = m_deviceCredentials.data();
    disconnect(credentials, &DeviceCredentials::ownedDevicesRefereshed, this,
               &RegistrationDialog::showRegistrationSuccessDialog);
    disconnect(credentials, &DeviceCredentials::ownedDevicesRefreshServiceError, this,
               &RegistrationDialog::showRegistrationSuccessDialog);
}
