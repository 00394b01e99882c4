#pragma once

#include <memory>

#include <QDialog>
#include <QPointer>
#include <QString>

#include "app/services/DeviceCredentials.h"
#include "app/services/NetworkManager.h"
#include "app/services/WebserviceErrorType.h"
#include "devicesdk/authentication/DeregisterDeviceResponse.h"

namespace Ui {
class SettingsDialog;
class SettingsGeneral;
class SettingsRegistration;
class SettingsLanguage;
class SettingsNetwork;
class SettingsAbout;
class SettingsFeedback;
} // namespace Ui

// The options window: a list of six pages on the left, the chosen page on the right under its
// title, OK and Cancel below. Each page is made the first time it is chosen and kept; OK saves
// the pages that were opened, Cancel saves nothing. The window is made once and shown again on
// every request, always on the General page.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // The list rows.
    enum Page {
        GeneralPage = 0,
        RegistrationPage,
        LanguagePage,
        NetworkPage,
        FeedbackPage,
        AboutPage
    };

    // Neither the credentials nor the network manager are owned.
    SettingsDialog(QPointer<PWG::DeviceCredentials> deviceCredentials,
                   QPointer<PWG::NetworkManager> networkManager, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    virtual void showDialog();

signals:
    void deliveryFormatChanged();

public slots:
    void onClickGeneralOption();
    void onClickRegistrationOption();
    void onClickLanguageOption();
    void onClickNetworkOption();
    void onClickAboutOption();
    void onClickFeedbackOption();
    void onSaveChanges();
    void onListSelection(int row);
    void updateNetworkDisplay(int option);
    void updateRegistrationDisplay();
    void onRegisterOrDeregister();
    void onDeregistrationServiceError(PWG::WebserviceErrorType error);
    void onDeregistrationError(TarvelDevice::Authentication::DeregisterDeviceErrorType errorType);
    void onDeviceDeregistered();

private:
    // Hides the page shown and takes it out of the page area; false (and nothing done) when
    // the page is the one shown.
    bool leaveCurrentPage(QWidget* page);
    // Puts the page into the page area under its title, as the page shown.
    void enterPage(QWidget* page, const QString& title);
    void showDeregistrationError(const QString& message);
    // Ends the watch on one deregistration: none of its three outcomes reaches this dialog
    // again, so a later deregistration from elsewhere shows no box here.
    void disconnectDeregistration();
    void showRegistrationDialog();

    QPointer<PWG::DeviceCredentials> m_deviceCredentials;
    QPointer<PWG::NetworkManager> m_networkManager;
    std::unique_ptr<Ui::SettingsDialog> m_ui;

    QWidget* m_generalPage = nullptr;
    std::unique_ptr<Ui::SettingsGeneral> m_generalForm;
    QWidget* m_registrationPage = nullptr;
    std::unique_ptr<Ui::SettingsRegistration> m_registrationForm;
    QWidget* m_languagePage = nullptr;
    std::unique_ptr<Ui::SettingsLanguage> m_languageForm;
    QWidget* m_networkPage = nullptr;
    std::unique_ptr<Ui::SettingsNetwork> m_networkForm;
    QWidget* m_aboutPage = nullptr;
    std::unique_ptr<Ui::SettingsAbout> m_aboutForm;
    QWidget* m_feedbackPage = nullptr;
    std::unique_ptr<Ui::SettingsFeedback> m_feedbackForm;

    int m_chosenRow = -1;
    QWidget* m_currentPage = nullptr;
    // The password field starts empty, whatever is stored; only a typed password replaces
    // the stored one.
    bool m_passwordEdited = false;

    QString m_generalTitle;
    QString m_registrationTitle;
    QString m_languageTitle;
    QString m_networkTitle;
    QString m_aboutTitle;
    QString m_feedbackTitle;
};
