#pragma once

#include <memory>

#include <QDialog>
#include <QPointer>
#include <QString>

#include "app/services/DeviceCredentials.h"
#include "app/services/WebserviceErrorType.h"
#include "devicesdk/authentication/RegisterDeviceError.h"

class QShowEvent;

namespace Ui {
class RegistrationDialog;
class RegistrationSuccessDialog;
} // namespace Ui

// The sign-in window that registers this computer as a device of the user's account. After
// the registration and the following refresh of the owned devices it hides itself and shows
// the thank-you window (the form RegistrationSuccessDialog on a plain QDialog, a child of this
// one); closing that window in any way emits registrationSuccess once and accepts both.
class RegistrationDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog never owns the device credentials.
    explicit RegistrationDialog(QPointer<PWG::DeviceCredentials> deviceCredentials,
                                QWidget* parent = nullptr);
    ~RegistrationDialog() override;

    // Brings the dialog to the front, shows it and gives the Register button the focus.
    virtual void showDialog();

signals:
    void registrationSuccess();

public slots:
    void registerUser();
    void onDeviceRegistered();
    void onRegisterFailure(TarvelDevice::Authentication::RegisterDeviceErrorType errorType);
    void onDeviceRegistrationServiceError(PWG::WebserviceErrorType error);
    void showRegistrationSuccessDialog();
    void showErrorMessage(QString message);
    void connectRegistrationCallSignals();
    void disconnectRegistrationCallSignals();
    void connectRefreshDevicesCallSignals();
    void disconnectRefreshDevicesCallSignals();

protected:
    // Centres the window on the available area of the primary screen.
    void showEvent(QShowEvent* event) override;

private:
    void bringToFront();
    // Shows the message once control is back in the event loop, so that the message box's own
    // loop never runs inside the device credentials' signal.
    void showErrorMessageLater(const QString& message);

    std::unique_ptr<Ui::RegistrationDialog> m_ui;
    QPointer<PWG::DeviceCredentials> m_deviceCredentials;
    std::unique_ptr<Ui::RegistrationSuccessDialog> m_successUi;
    QPointer<QDialog> m_successDialog;
};
