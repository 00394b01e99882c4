/*
 * Builds the options window's pages on demand and moves values between their forms and the stored
 * user settings, the network manager and the device credentials. Picking a list row leads to that
 * page's onClick method, which creates the form if needed, takes the old page out with
 * leaveCurrentPage, loads the values and puts the new page in with enterPage; the caller then
 * shows it. Accepting the dialog runs onSaveChanges, which writes back the forms that exist.
 * Deregistration runs apart from that: a button starts it, credential signals answer it, and a
 * message box posted to the event loop ends it.
 */
#include "app/windows/SettingsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include "app/services/AppGlobals.h"
#include "app/services/ProxyPassword.h"
#include "app/services/ProxySettings.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/windows/RegistrationDialog.h"
#include "app/windows/WebLinks.h"
#include "ui_SettingsAbout.h"
#include "ui_SettingsDialog.h"
#include "ui_SettingsFeedback.h"
#include "ui_SettingsGeneral.h"
#include "ui_SettingsLanguage.h"
#include "ui_SettingsNetwork.h"
#include "ui_SettingsRegistration.h"

namespace {

// The instance can be null, so the code below tests it before using it and has a fallback value
// ready.
UserSettings* settings() {
    return UserSettings::instance();
}

// Without a store the answer is false, so a check box filled from here starts unticked.
bool storedBool(const char* key) {
    return settings() && settings()->getBool(QLatin1String(key));
}

} // namespace

SettingsDialog::SettingsDialog(QPointer<PWG::DeviceCredentials> deviceCredentials,
                               QPointer<PWG::NetworkManager> networkManager, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_deviceCredentials(deviceCredentials), m_networkManager(networkManager),
      m_ui(std::make_unique<Ui::SettingsDialog>()) {
    m_ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    // With this constraint the window follows its layout's size hint, so it grows and shrinks as
    // pages of different sizes are swapped in.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    hide();

    // The titles are translated once, here, so a translator installed later does not change them.
    m_generalTitle = tr("General");
    m_registrationTitle = tr("Registration");
    m_languageTitle = tr("Language");
    m_networkTitle = tr("Network");
    m_aboutTitle = tr("About Paperwing");
    m_feedbackTitle = tr("Send Feedback");

    // QDialog emits accepted only when it is accepted, so Escape and the title bar's close button
    // bypass the saving as well.
    connect(this, &QDialog::accepted, this, &SettingsDialog::onSaveChanges);
    // Connected after setupUi, so a row selected while the form is being built does not create a
    // page early.
    connect(m_ui->optionsList, &QListWidget::currentRowChanged, this,
            &SettingsDialog::onListSelection);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::showDialog() {
    repaint();
    raise();
    show();
    // If another row was current, this emits currentRowChanged and onListSelection opens the
    // General page. If row 0 was already current there is no signal, and the direct call below is
    // what opens or reloads the page. After a signal that call merely loads the check boxes again,
    // because leaveCurrentPage returns false.
    m_ui->optionsList->setCurrentRow(GeneralPage);
    m_chosenRow = GeneralPage;
    onClickGeneralOption();
    if (m_currentPage) {
        m_currentPage->show();
    }
}

void SettingsDialog::onListSelection(int row) {
    qDebug().noquote() << "SettingsDialog::onListSelection"
                       << "Selected row " << row;
    // m_chosenRow starts at -1, so the first real row gets through. A repeat of the same row stops
    // here.
    if (row == m_chosenRow) {
        return;
    }
    m_chosenRow = row;
    switch (row) {
    case GeneralPage:
        onClickGeneralOption();
        break;
    case RegistrationPage:
        onClickRegistrationOption();
        break;
    case LanguagePage:
        onClickLanguageOption();
        break;
    case NetworkPage:
        onClickNetworkOption();
        break;
    case FeedbackPage:
        onClickFeedbackOption();
        break;
    case AboutPage:
        onClickAboutOption();
        break;
    default:
        break;
    }
    // enterPage leaves the page hidden, so it is made visible here, in one place for all rows. A
    // row outside the enum, such as the -1 Qt sends when nothing is selected, changes no page and
    // the old one stays.
    if (m_currentPage) {
        m_currentPage->show();
    }
}

bool SettingsDialog::leaveCurrentPage(QWidget* page) {
    // Callers swap pages only on a true result. For the Language and Network pages the loading
    // depends on it too, so asking for the page already shown does not overwrite unsaved input.
    if (page == m_currentPage) {
        return false;
    }
    if (m_currentPage) {
        m_currentPage->hide();
        QLayout* area = m_ui->selectedSettingFrame->layout();
        if (area->count() > 0) {
            // removeWidget only takes the page out of the layout. It neither deletes nor reparents
            // it, so the same widget can be added again on the next visit.
            area->removeWidget(m_currentPage);
        }
        m_currentPage = nullptr;
    }
    return true;
}

void SettingsDialog::enterPage(QWidget* page, const QString& title) {
    m_ui->pageTitleLabel->setText(title);
    m_currentPage = page;
    // Adding the page to the layout makes it a child of the frame, which owns it from then on. The
    // layout does not show a widget that was hidden explicitly, so the page stays invisible until
    // the caller shows it.
    m_ui->selectedSettingFrame->layout()->addWidget(page);
}

void SettingsDialog::onClickGeneralOption() {
    qDebug().noquote() << "SettingsDialog::onClickGeneralOption";
    if (!m_generalPage) {
        m_generalPage = new QWidget(this);
        // Hidden explicitly, because the page is a plain child of the dialog until enterPage
        // places it and must not appear outside the page area.
        m_generalPage->hide();
        m_generalForm = std::make_unique<Ui::SettingsGeneral>();
        m_generalForm->setupUi(m_generalPage);
        if (AppGlobals::getLauncher() == LauncherPrinter) {
            // A printed document is already converted; there is no PDF to convert.
            m_generalForm->conversionOptionsLabel->hide();
            m_generalForm->conversionOptionsFrame->hide();
        }
    }
    // Loaded on every call, outside the leaveCurrentPage test. When showDialog finds General still
    // the current page from last time, this puts the stored values back over ticks that were
    // abandoned.
    m_generalForm->hideUploadCompleteChkBox->setChecked(
        storedBool(SettingsKeys::HideUploadCompleteDlg));
    m_generalForm->convertPdfToVelaChkBox->setChecked(storedBool(SettingsKeys::ConvertPdfToVela));
    if (leaveCurrentPage(m_generalPage)) {
        enterPage(m_generalPage, m_generalTitle);
    }
}

void SettingsDialog::onClickLanguageOption() {
    qDebug().noquote() << "SettingsDialog::onClickLanguageOption";
    if (!m_languagePage) {
        m_languagePage = new QWidget(this);
        m_languagePage->hide();
        m_languageForm = std::make_unique<Ui::SettingsLanguage>();
        m_languageForm->setupUi(m_languagePage);
    }
    if (leaveCurrentPage(m_languagePage)) {
        const QString language =
            settings() ? settings()->getString(QLatin1String(SettingsKeys::Language)) : QString();
        // The match is on the whole text, case included. If the stored language is empty or not in
        // the list, the index is -1 and the box keeps the entry it has, which onSaveChanges then
        // takes as the choice.
        const int index = m_languageForm->ui_lang_combo_box->findText(language, Qt::MatchExactly);
        if (index >= 0) {
            m_languageForm->ui_lang_combo_box->setCurrentIndex(index);
        }
        enterPage(m_languagePage, m_languageTitle);
        setTabOrder(m_ui->optionsList, m_languageForm->ui_lang_combo_box);
    }
}

void SettingsDialog::onClickNetworkOption() {
    qDebug().noquote() << "SettingsDialog::onClickNetworkOption";
    if (!m_networkPage) {
        m_networkPage = new QWidget(this);
        m_networkPage->hide();
        m_networkForm = std::make_unique<Ui::SettingsNetwork>();
        m_networkForm->setupUi(m_networkPage);
        QButtonGroup* group = m_networkForm->proxySettingsButtonGroup;
        // The ids are the ProxyOption values themselves, so idClicked hands updateNetworkDisplay
        // an option directly and onSaveChanges can cast checkedId back to one.
        group->setId(m_networkForm->noProxyButton, PWG::ProxyNone);
        group->setId(m_networkForm->autoDetectProxyButton, PWG::ProxySystem);
        group->setId(m_networkForm->manualConfigProxyButton, PWG::ProxyCustom);
        // idClicked comes from clicks and not from setChecked, so updateNetworkDisplay can set the
        // buttons without being called again.
        connect(group, &QButtonGroup::idClicked, this, &SettingsDialog::updateNetworkDisplay);
        // textEdited is emitted for typing but not for clear() or setText(), so emptying the field
        // in code does not count as an edited password.
        connect(m_networkForm->passwordLineEdit, &QLineEdit::textEdited, this,
                [this] { m_passwordEdited = true; });
    }
    if (leaveCurrentPage(m_networkPage)) {
        // With no stored option the system proxy is assumed. A stored number below ProxyNone or
        // above ProxyCustom is treated the same way, which relies on those two being the lowest
        // and highest values of the enum.
        int option = PWG::ProxySystem;
        const QString key = QLatin1String(SettingsKeys::NetworkProxyOption);
        if (settings() && settings()->contains(key)) {
            option = settings()->getInt(key);
            if (option < PWG::ProxyNone || option > PWG::ProxyCustom) {
                option = PWG::ProxySystem;
            }
        }
        updateNetworkDisplay(option);
        enterPage(m_networkPage, m_networkTitle);
        setTabOrder(m_ui->optionsList, m_networkForm->noProxyButton);
        setTabOrder(m_networkForm->passwordLineEdit, m_ui->buttonBox);
    }
}

// Runs when the page is entered and again on each click on an option. Every run reloads the fields
// from the store, so host, port, user or password text typed but not saved is replaced when the
// option is clicked.
void SettingsDialog::updateNetworkDisplay(int option) {
    Ui::SettingsNetwork* form = m_networkForm.get();
    if (!form) {
        return;
    }
    UserSettings* store = settings();
    form->httpLineEdit->setText(
        store ? store->getString(QLatin1String(SettingsKeys::NetworkProxyHost)) : QString());
    form->httpPortSpinBox->setValue(
        store ? store->getInt(QLatin1String(SettingsKeys::NetworkProxyPort)) : 0);
    form->usernameLineEdit->setText(
        store ? store->getString(QLatin1String(SettingsKeys::NetworkProxyUser)) : QString());
    // The stored password never goes into the field: it stays empty, and says whether a
    // password is kept.
    form->passwordLineEdit->clear();
    form->passwordLineEdit->setPlaceholderText(
        PWG::ProxyPassword::read().isEmpty() ? QString() : tr("(saved)"));
    // Must go with the clearing above: a flag left true would make onSaveChanges store the now
    // empty field as the new password.
    m_passwordEdited = false;

    // In an exclusive group setChecked(false) has no effect on the checked button; the one
    // setChecked(true) moves the choice. Going from none to manual, the first call is ignored, the
    // second changes nothing, and the third checks manual and thereby unchecks none.
    form->noProxyButton->setChecked(option == PWG::ProxyNone);
    form->autoDetectProxyButton->setChecked(option == PWG::ProxySystem);
    form->manualConfigProxyButton->setChecked(option == PWG::ProxyCustom);

    const bool manual = option == PWG::ProxyCustom;
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* widget :
         {static_cast<QWidget*>(form->httpLineEdit), static_cast<QWidget*>(form->httpPortSpinBox),
          static_cast<QWidget*>(form->usernameLineEdit),
          static_cast<QWidget*>(form->passwordLineEdit), static_cast<QWidget*>(form->httpLabel),
          static_cast<QWidget*>(form->httpPortLabel), static_cast<QWidget*>(form->usernameLabel),
          static_cast<QWidget*>(form->passwordLabel)}) {
        widget->setEnabled(manual);
    }
}

void SettingsDialog::onSaveChanges() {
    qDebug().noquote() << "SettingsDialog::onSaveChanges";
    hide();
    UserSettings* store = settings();
    // Without a store nothing is applied either: the network manager keeps the proxy it has.
    if (!store) {
        return;
    }
    // A form exists only once its page has been opened, so the null tests here and below leave the
    // settings of unopened pages untouched.
    if (m_languageForm) {
        const QString language = m_languageForm->ui_lang_combo_box->currentText();
        if (language != store->getString(QLatin1String(SettingsKeys::Language))) {
            store->setString(QLatin1String(SettingsKeys::Language), language);
        }
    }
    if (m_networkForm) {
        PWG::ProxySettings proxy;
        // checkedId is -1 when no button is checked; that falls outside the range and becomes the
        // system proxy.
        const int checked = m_networkForm->proxySettingsButtonGroup->checkedId();
        proxy.setOption(checked >= PWG::ProxyNone && checked <= PWG::ProxyCustom
                            ? static_cast<PWG::ProxyOption>(checked)
                            : PWG::ProxySystem);
        // For the other two options host, port, user and password stay as a new ProxySettings has
        // them.
        if (m_networkForm->manualConfigProxyButton->isChecked()) {
            proxy.setHost(m_networkForm->httpLineEdit->text());
            proxy.setPort(static_cast<quint16>(m_networkForm->httpPortSpinBox->value()));
            proxy.setUser(m_networkForm->usernameLineEdit->text());
            // The field shows no stored password, so an empty unedited field does not mean "no
            // password": the kept one is read back into the new settings. A field that was edited
            // and left empty does pass on an empty password.
            proxy.setPassword(m_passwordEdited ? m_networkForm->passwordLineEdit->text()
                                               : PWG::ProxyPassword::read());
        }
        // The running manager gets the proxy directly, while writeStored below keeps it in
        // storage. The QPointer is null once the manager is gone, and the settings are still
        // stored then.
        if (m_networkManager) {
            m_networkManager->setProxy(proxy);
        }
        PWG::ProxySettings::writeStored(proxy);
        // The field is empty again: what was typed is stored now.
        m_networkForm->passwordLineEdit->clear();
        m_passwordEdited = false;
    }
    if (m_generalForm) {
        store->setBool(QLatin1String(SettingsKeys::HideUploadCompleteDlg),
                       m_generalForm->hideUploadCompleteChkBox->isChecked());
        // Read before the write, or the comparison would see the new value twice. With false
        // stored and the box ticked, before is false and now is true, so the signal goes out;
        // saving again unchanged emits nothing. Listeners are told after the store holds the new
        // value.
        const bool before = store->getBool(QLatin1String(SettingsKeys::ConvertPdfToVela));
        const bool now = m_generalForm->convertPdfToVelaChkBox->isChecked();
        store->setBool(QLatin1String(SettingsKeys::ConvertPdfToVela), now);
        if (before != now) {
            emit deliveryFormatChanged();
        }
    }
}

void SettingsDialog::onClickRegistrationOption() {
    qDebug().noquote() << "SettingsDialog::onClickRegistrationOption";
    if (!m_registrationPage) {
        m_registrationPage = new QWidget(this);
        m_registrationPage->hide();
        m_registrationForm = std::make_unique<Ui::SettingsRegistration>();
        m_registrationForm->setupUi(m_registrationPage);
        connect(m_registrationForm->registerButton, &QPushButton::clicked, this,
                &SettingsDialog::onRegisterOrDeregister);
        // These connections last as long as both objects do and keep the page current even when
        // registration changes elsewhere. They are separate from the three that
        // onRegisterOrDeregister makes for a single attempt.
        if (m_deviceCredentials) {
            PWG::DeviceCredentials* credentials = m_deviceCredentials.data();
            connect(credentials, &PWG::DeviceCredentials::deviceRegistered, this,
                    &SettingsDialog::updateRegistrationDisplay, Qt::UniqueConnection);
            connect(credentials, &PWG::DeviceCredentials::deviceDeregistered, this,
                    &SettingsDialog::updateRegistrationDisplay, Qt::UniqueConnection);
            connect(credentials, &PWG::DeviceCredentials::credentialsUpdated, this,
                    &SettingsDialog::updateRegistrationDisplay, Qt::UniqueConnection);
        }
    }
    if (leaveCurrentPage(m_registrationPage)) {
        updateRegistrationDisplay();
        enterPage(m_registrationPage, m_registrationTitle);
        setTabOrder(m_ui->optionsList, m_registrationForm->registerButton);
    }
}

void SettingsDialog::updateRegistrationDisplay() {
    if (!m_registrationForm) {
        return;
    }
    Ui::SettingsRegistration* form = m_registrationForm.get();
    if (m_deviceCredentials && m_deviceCredentials->isRegistered()) {
        form->registerButton->setText(tr("Deregister"));
        form->registeredUserText->setText(m_deviceCredentials->getUserName());
        form->registeredOnText->setText(m_deviceCredentials->getRegistrationTime());
    } else {
        form->registerButton->setText(tr("Register"));
        form->registeredUserText->setText(tr("Unregistered"));
        form->registeredOnText->setText(tr("N/A"));
    }
    // onRegisterOrDeregister disables the button for the length of an attempt. A successful
    // deregistration arrives here through deviceDeregistered and enables it again; a failed one is
    // handled in showDeregistrationError.
    form->registerButton->setEnabled(true);
}

void SettingsDialog::onRegisterOrDeregister() {
    qDebug().noquote() << "SettingsDialog::onRegisterOrDeregister";
    if (!m_deviceCredentials || !m_registrationForm) {
        return;
    }
    // The state is asked for at the moment of the click, not taken from the button's text.
    if (m_deviceCredentials->isRegistered()) {
        m_registrationForm->registerButton->setEnabled(false);
        PWG::DeviceCredentials* credentials = m_deviceCredentials.data();
        // Connected before deregisterDevice, so that an outcome reported during that call is not
        // missed. Whichever outcome comes first removes all three through
        // disconnectDeregistration.
        connect(credentials, &PWG::DeviceCredentials::deviceDeregistered, this,
                &SettingsDialog::onDeviceDeregistered, Qt::UniqueConnection);
        connect(credentials, &PWG::DeviceCredentials::deregistrationError, this,
                &SettingsDialog::onDeregistrationError, Qt::UniqueConnection);
        connect(credentials, &PWG::DeviceCredentials::deregistrationServiceError, this,
                &SettingsDialog::onDeregistrationServiceError, Qt::UniqueConnection);
        credentials->deregisterDevice();
    } else {
        showRegistrationDialog();
    }
}

void SettingsDialog::showRegistrationDialog() {
    auto* dialog = new RegistrationDialog(m_deviceCredentials, this);
    // Each request makes a new dialog, which deletes itself when closed. This window is its parent
    // and deletes it if it is still there at the end.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->showDialog();
}

void SettingsDialog::disconnectDeregistration() {
    if (!m_deviceCredentials) {
        return;
    }
    PWG::DeviceCredentials* credentials = m_deviceCredentials.data();
    // Only the slots of the single attempt are named, so updateRegistrationDisplay stays connected
    // to deviceDeregistered.
    disconnect(credentials, &PWG::DeviceCredentials::deviceDeregistered, this,
               &SettingsDialog::onDeviceDeregistered);
    disconnect(credentials, &PWG::DeviceCredentials::deregistrationError, this,
               &SettingsDialog::onDeregistrationError);
    disconnect(credentials, &PWG::DeviceCredentials::deregistrationServiceError, this,
               &SettingsDialog::onDeregistrationServiceError);
}

void SettingsDialog::onDeviceDeregistered() {
    disconnectDeregistration();
    // The box runs its own loop: let the credentials' signal return first.
    QTimer::singleShot(0, this, [this] {
        QMessageBox box(QMessageBox::Information, tr("Paperwing"),
                        tr("Paperwing is now deregistered."), QMessageBox::NoButton, this);
        box.setTextFormat(Qt::RichText);
        box.setWindowModality(Qt::WindowModal);
        QPushButton* again = box.addButton(tr("&Register again"), QMessageBox::AcceptRole);
        box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(again);
        again->setFocus();
        box.exec();
        // Cancel, Escape and closing the box all leave another button or none as the clicked one,
        // and nothing more happens.
        if (box.clickedButton() == again) {
            showRegistrationDialog();
        }
    });
}

void SettingsDialog::onDeregistrationError(
    TarvelDevice::Authentication::DeregisterDeviceErrorType errorType) {
    // The watch ends before the box is posted, so the next attempt starts with fresh connections.
    disconnectDeregistration();
    showDeregistrationError(errorType != TarvelDevice::Authentication::DeregisterFailed
                                ? tr("An error occurred during de-registration.")
                                : tr("Deregistration failed."));
}

void SettingsDialog::onDeregistrationServiceError(PWG::WebserviceErrorType error) {
    disconnectDeregistration();
    QString message;
    switch (error) {
    case PWG::NetworkError:
        message = tr("Network error occurred.");
        break;
    case PWG::AuthenticationError:
        message = tr("An authentication failure occurred.");
        break;
    case PWG::TimeoutError:
        message = tr("Time out while waiting for the service response.");
        break;
    case PWG::ClientError:
        message = tr("Client error occurred.");
        break;
    case PWG::ServiceError:
        message = tr("Service returned error.");
        break;
    default:
        message = tr("Unknown service error");
        break;
    }
    showDeregistrationError(message);
}

void SettingsDialog::showDeregistrationError(const QString& message) {
    // The message is captured by value, because the caller's string is gone when the timer fires.
    // The button is enabled after the box closes, since a failure does not pass through
    // updateRegistrationDisplay.
    QTimer::singleShot(0, this, [this, message] {
        QMessageBox::warning(this, tr("Deregistration Error"), message, QMessageBox::Ok);
        if (m_registrationForm) {
            m_registrationForm->registerButton->setEnabled(true);
        }
    });
}

void SettingsDialog::onClickAboutOption() {
    qDebug().noquote() << "SettingsDialog::onClickAboutOption";
    if (!m_aboutPage) {
        m_aboutPage = new QWidget(this);
        m_aboutPage->hide();
        m_aboutForm = std::make_unique<Ui::SettingsAbout>();
        m_aboutForm->setupUi(m_aboutPage);
        QLabel* about = m_aboutForm->aboutText;
        // The placeholders are filled only when the page is created; after that the label no
        // longer contains them.
        about->setText(about->text()
                           .replace(QLatin1String("%1"), QLatin1String("PC"))
                           .replace(QLatin1String("%2"), QLatin1String("PC")));
        QLabel* notice = m_aboutForm->noticeLabel;
        // The address goes into the label's markup, so characters such as & and quotes are escaped
        // to keep the link intact.
        notice->setText(notice->text().replace(QLatin1String("%1"),
                                               PWG::WebLinks::noticePage().toHtmlEscaped()));
        QLabel* terms = m_aboutForm->eulaLabel;
        terms->setText(terms->text().replace(QLatin1String("%1"),
                                             PWG::WebLinks::termsOfUsePage().toHtmlEscaped()));
    }
    if (leaveCurrentPage(m_aboutPage)) {
        // Set on each entry rather than once. The "last updated" date is the modification time of
        // the program file, and the label keeps its text if that file cannot be found.
        m_aboutForm->versionText->setText(PWG::Utils::getFullVersion());
        const QFileInfo program(QCoreApplication::applicationFilePath());
        if (program.exists()) {
            m_aboutForm->lastUpdatedText->setText(
                QLocale().toString(program.lastModified(), QLocale::ShortFormat));
        }
        enterPage(m_aboutPage, m_aboutTitle);
    }
}

void SettingsDialog::onClickFeedbackOption() {
    qDebug().noquote() << "SettingsDialog::onClickFeedbackOption";
    if (!m_feedbackPage) {
        m_feedbackPage = new QWidget(this);
        m_feedbackPage->hide();
        m_feedbackForm = std::make_unique<Ui::SettingsFeedback>();
        m_feedbackForm->setupUi(m_feedbackPage);
        // Nothing on this page is saved; as on the About page, the form is only text whose
        // placeholders are filled once.
        QLabel* mail = m_feedbackForm->feedbackEmailLabel;
        mail->setText(mail->text().replace(QLatin1String("%1"),
                                           PWG::WebLinks::feedbackMailbox().toHtmlEscaped()));
        QLabel* contact = m_feedbackForm->contactUsLabel;
        contact->setText(
            contact->text()
                .replace(QLatin1String("%1"), PWG::WebLinks::helpPage().toHtmlEscaped())
                .replace(QLatin1String("%2"), PWG::WebLinks::contactUsPage().toHtmlEscaped()));
    }
    if (leaveCurrentPage(m_feedbackPage)) {
        enterPage(m_feedbackPage, m_feedbackTitle);
    }
}
