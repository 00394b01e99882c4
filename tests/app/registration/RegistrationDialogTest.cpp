#include <functional>
#include <memory>

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/services/DeviceCredentials.h"
#include "app/services/NetworkManager.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCaller.h"
#include "app/windows/RegistrationDialog.h"
#include "app/windows/WebLinks.h"
#include "app/windows/WidgetUtils.h"
#include "tests/app/registration/QtPrinters.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

using PWG::DeviceCredentials;
using PwgTest::ServicesStandIn;
using TarvelDevice::Authentication::RegisterDeviceErrorType;

const char kAccount[] = "reader@example.com";
const char kPassword[] = "reading-is-fun";
const char kRegisterPath[] = "/VrdsProxy/registerDevice";

const char kCustomerNotFound[] =
    "There was an error with your e-mail address and password combination. Please try again.";
const char kAlreadyRegistered[] = "This application is already registered to another customer.";
const char kRegistrationError[] = "An error occurred during registration.";
const char kNetworkError[] = "Network error occurred.";
const char kTimedOut[] = "Service timed out during registration.";
const char kUnknownError[] = "Unknown error";

// The values a registration leaves in secure storage: the set-up removes them, and the success
// test expects all six to be filled.
const char* const kSixNames[] = {
    PWG::SecureNames::DeviceSerialNumber, PWG::SecureNames::DeviceName,
    PWG::SecureNames::UserName,           PWG::SecureNames::DeviceToken,
    PWG::SecureNames::SigningKey,         PWG::SecureNames::RegistrationTime};

// A message box as it was shown, with the state of the dialog behind it at that moment.
struct CaughtBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    bool registerEnabled = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
};

// Answers every message box that opens with OK, recording it first.
class MessageBoxCatcher {
public:
    MessageBoxCatcher(QDialog* dialog, QPushButton* registerButton)
        : m_dialog(dialog), m_registerButton(registerButton) {
        // A timer keeps firing inside the event loop a modal box runs, so a box can be answered
        // even while the call that opened it has not returned. The timer is a member: it ends with
        // the catcher, and with it the connection that holds this.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    QList<CaughtBox> m_boxes;

    // The result tells only whether a first box came; callers compare the size of m_boxes with 1
    // to rule out another.
    bool waitForBox(int timeoutMs = 20000) {
        const bool caught = PwgTest::waitUntil([this] { return !m_boxes.isEmpty(); }, timeoutMs);
        // Long enough for a second box to show.
        PwgTest::spinEventLoop(150);
        return caught;
    }

private:
    void answer() {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            auto* box = qobject_cast<QMessageBox*>(window);
            // A box stays among the top-level widgets after it is closed until it is destroyed, so
            // hidden ones are passed over and not recorded twice.
            if (!box || !box->isVisible()) {
                continue;
            }
            CaughtBox caught;
            caught.title = box->windowTitle();
            caught.text = box->text();
            caught.icon = box->icon();
            caught.parent = box->parentWidget();
            // Read before the click, since closing the box lets the dialog go on and change both.
            // The guarded pointers are null once the widget is gone, which is recorded as false
            // and an arrow.
            caught.registerEnabled = m_registerButton && m_registerButton->isEnabled();
            caught.cursor = m_dialog ? m_dialog->cursor().shape() : Qt::ArrowCursor;
            m_boxes.append(caught);
            box->button(QMessageBox::Ok)->click();
        }
    }

    QPointer<QDialog> m_dialog;
    QPointer<QPushButton> m_registerButton;
    QTimer m_timer;
};

QLabel* label(QWidget* window, const char* name) {
    return window->findChild<QLabel*>(name);
}

class RegistrationDialogTest : public PwgTest::StandInTest {
protected:
    void SetUp() override {
        // A fatal failure inside a helper ends only that helper; this macro ends the set-up as
        // well.
        ASSERT_NO_FATAL_FAILURE(resetStandIn());
        // Tests that register leave settings and stored values behind. These are removed before
        // DeviceCredentials is built, so that it starts unregistered.
        UserSettings::instance()->clear();
        PWG::SecureStorage storage;
        for (const char* name : kSixNames) {
            storage.remove(QLatin1String(name));
        }
        s_standIn->applyOverrideUrls();

        m_network = std::make_unique<PWG::NetworkManager>();
        m_caller = std::make_unique<PWG::WebserviceCaller>(m_network.get());
        m_caller->setTlsSettings(s_standIn->tlsSettings());
        m_credentials = std::make_unique<DeviceCredentials>(m_caller.get());
        // Caller and credentials need each other: the credentials take the caller when built, so
        // the caller gets them afterwards.
        m_caller->setDeviceCredentials(m_credentials.get());
        m_dialog = std::make_unique<RegistrationDialog>(m_credentials.get());
        m_successes =
            std::make_unique<QSignalSpy>(m_dialog.get(), &RegistrationDialog::registrationSuccess);
    }

    void TearDown() override {
        // Taken down in reverse order of building, because each object was handed a plain pointer
        // to the one before it. The spy goes before the dialog it watches.
        m_successes.reset();
        m_dialog.reset();
        m_credentials.reset();
        m_caller.reset();
        m_network.reset();
        // Gives events still queued by these objects a chance to run before the next test.
        PwgTest::spinEventLoop(50);
    }

    void showDialog() {
        m_dialog->showDialog();
        // Waiting for exposure makes sure that clicks, focus and visibility checks meet a window
        // that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    QLineEdit* emailInput() { return m_dialog->findChild<QLineEdit*>("emailInput"); }
    QLineEdit* passwordInput() { return m_dialog->findChild<QLineEdit*>("passwordInput"); }
    // The success window has a button of the same name, so look inside the form's frame.
    QPushButton* registerButton() {
        return m_dialog->findChild<QFrame*>("midFrame")->findChild<QPushButton*>("okButton");
    }
    // Null until the dialog has made the window, which the failure tests use as proof that none
    // was opened.
    QDialog* successWindow() {
        return m_dialog->findChild<QDialog*>("RegistrationSuccessDialog",
                                             Qt::FindDirectChildrenOnly);
    }
    bool waitForSuccessWindow() {
        return PwgTest::waitUntil(
            [this] { return successWindow() && successWindow()->isVisible(); });
    }

    void enterAndRegister(const QString& email, const QString& password) {
        emailInput()->setText(email);
        passwordInput()->setText(password);
        QTest::mouseClick(registerButton(), Qt::LeftButton);
    }

    int registrationRequests() { return s_standIn->requests(QLatin1String(kRegisterPath)).size(); }

    std::unique_ptr<PWG::NetworkManager> m_network;
    std::unique_ptr<PWG::WebserviceCaller> m_caller;
    std::unique_ptr<DeviceCredentials> m_credentials;
    std::unique_ptr<RegistrationDialog> m_dialog;
    std::unique_ptr<QSignalSpy> m_successes;
};

TEST_F(RegistrationDialogTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    // A second showing must not make one click register twice.
    showDialog();
    m_dialog->showDialog();
    struct Case {
        const char* email;
        const char* password;
        QString message;
        const char* focus;
    };
    const Case cases[] = {
        {"", "", QStringLiteral("Please enter your e-mail address and try again."), "emailInput"},
        {"", kPassword, QStringLiteral("Please enter your e-mail address and try again."),
         "emailInput"},
        {kAccount, "", QStringLiteral("Please enter your password and try again."),
         "passwordInput"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        // Focus is moved to the button first, so finding it in the named field afterwards proves
        // that the dialog put it there.
        registerButton()->setFocus();
        MessageBoxCatcher catcher(m_dialog.get(), registerButton());
        enterAndRegister(QLatin1String(c.email), QLatin1String(c.password));
        ASSERT_TRUE(catcher.waitForBox());
        // Two showings that each connected the button would give two boxes here.
        ASSERT_EQ(catcher.m_boxes.size(), 1);
        EXPECT_EQ(catcher.m_boxes[0].title, QStringLiteral("Registration Error"));
        EXPECT_EQ(catcher.m_boxes[0].text, c.message);
        EXPECT_EQ(catcher.m_boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(catcher.m_boxes[0].parent, m_dialog.get());
        EXPECT_EQ(m_dialog->focusWidget()->objectName(), QLatin1String(c.focus));
        EXPECT_TRUE(registerButton()->isEnabled());
        EXPECT_EQ(emailInput()->text(), QLatin1String(c.email));
    }
    // Leaves time for a request that might still be on its way before counting none.
    PwgTest::spinEventLoop(200);
    EXPECT_EQ(registrationRequests(), 0);
    EXPECT_FALSE(m_credentials->isRegistered());
}

TEST_F(RegistrationDialogTest, RefusalsAndFailedCallsShowTheirMessageAndKeepTheTexts) {
    showDialog();
    struct Case {
        const char* what;
        const char* email;
        QJsonObject fault;
        const char* message;
    };
    const auto refusal = [](const char* element) {
        // The fault answers with status 200 and an XML error. arg fills both %1 marks, so
        // duplicate_account_name becomes the opening and the closing name of the element inside
        // it.
        return QJsonObject{
            {"endpoint", kRegisterPath},
            {"status", 200},
            {"content_type", "text/xml"},
            {"body", QStringLiteral("<?xml version=\"1.0\"?><error><%1>x</%1></error>")
                         .arg(QLatin1String(element))}};
    };
    const Case cases[] = {
        {"wrong password", kAccount, {}, kCustomerNotFound},
        // Sent as typed: no trimming, no check of the address.
        {"e-mail of blanks", "   ", {}, kCustomerNotFound},
        {"device already registered", kAccount, refusal("device_already_registered"),
         kAlreadyRegistered},
        {"duplicate device name", kAccount, refusal("duplicate_account_name"), kRegistrationError},
        {"connection dropped",
         kAccount,
         {{"endpoint", kRegisterPath}, {"drop", true}, {"times", -1}},
         kNetworkError},
        {"authentication refused",
         kAccount,
         {{"endpoint", kRegisterPath}, {"status", 403}, {"body", ""}, {"content_type", ""}},
         kUnknownError},
        {"portal page",
         kAccount,
         {{"endpoint", kRegisterPath},
          {"status", 200},
          {"content_type", "text/html"},
          {"body", "<html><body>Sign in to the network</body></html>"}},
         kRegistrationError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fault of the row before would otherwise still be able to answer this one.
        s_standIn->control({{"cmd", "clear_faults"}});
        if (!c.fault.isEmpty()) {
            ASSERT_TRUE(s_standIn->fault(c.fault));
        }
        const int sentBefore = registrationRequests();
        const QString password =
            c.fault.isEmpty() ? QStringLiteral("not-the-password") : QLatin1String(kPassword);
        MessageBoxCatcher catcher(m_dialog.get(), registerButton());
        enterAndRegister(QLatin1String(c.email), password);
        ASSERT_TRUE(catcher.waitForBox());
        ASSERT_EQ(catcher.m_boxes.size(), 1);
        EXPECT_EQ(catcher.m_boxes[0].title, QStringLiteral("Registration Error"));
        EXPECT_EQ(catcher.m_boxes[0].text, QLatin1String(c.message));
        // The Register button comes back only once the box is closed.
        EXPECT_FALSE(catcher.m_boxes[0].registerEnabled);
        EXPECT_EQ(catcher.m_boxes[0].cursor, Qt::ArrowCursor);
        EXPECT_TRUE(registerButton()->isEnabled());
        EXPECT_EQ(emailInput()->text(), QLatin1String(c.email));
        EXPECT_EQ(passwordInput()->text(), password);
        // Asks for a rise of at least one and leaves open how many requests a click makes when the
        // connection is dropped.
        EXPECT_GT(registrationRequests(), sentBefore);
        EXPECT_FALSE(m_credentials->isRegistered());
        EXPECT_FALSE(successWindow());
    }
    EXPECT_EQ(m_successes->count(), 0);
}

TEST_F(RegistrationDialogTest, TimeOutShowsItsMessage) {
    showDialog();
    // Beyond the calls' 30 s limit.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", kRegisterPath}, {"delay_ms", 34000}}));
    MessageBoxCatcher catcher(m_dialog.get(), registerButton());
    enterAndRegister(QLatin1String(kAccount), QLatin1String(kPassword));
    // Busy while the call runs.
    PwgTest::spinEventLoop(500);
    EXPECT_EQ(m_dialog->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(registerButton()->isEnabled());
    // The limit of 30 s falls inside this wait of 45 s; the usual 20 s would give up before the
    // message came.
    ASSERT_TRUE(catcher.waitForBox(45000));
    ASSERT_EQ(catcher.m_boxes.size(), 1);
    EXPECT_EQ(catcher.m_boxes[0].text, QLatin1String(kTimedOut));
    EXPECT_TRUE(registerButton()->isEnabled());
    EXPECT_EQ(m_dialog->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(m_credentials->isRegistered());
}

TEST_F(RegistrationDialogTest, ErrorKindsWithoutAServiceAnswerHaveTheirMessage) {
    showDialog();
    struct Case {
        const char* what;
        std::function<void()> report;
        const char* message;
    };
    // Builds the report without sending it: the handler runs when the row calls it, after the
    // catcher is in place. Going through int allows values that the enumeration does not list.
    const auto failure = [this](int type) {
        return [this, type] {
            m_dialog->onRegisterFailure(static_cast<RegisterDeviceErrorType>(type));
        };
    };
    const auto serviceError = [this](int type) {
        return [this, type] {
            m_dialog->onDeviceRegistrationServiceError(static_cast<PWG::WebserviceErrorType>(type));
        };
    };
    // The two handlers fall back differently: an unlisted refusal, 9, gives the registration
    // error, while an unlisted service error, 17, gives the unknown error.
    const Case cases[] = {
        {"unrecognised refusal", failure(TarvelDevice::Authentication::RegisterUnrecognized),
         kRegistrationError},
        {"refusal outside the list", failure(9), kRegistrationError},
        {"client error", serviceError(PWG::ClientError), kRegistrationError},
        {"service error", serviceError(PWG::ServiceError), kRegistrationError},
        {"error outside the list", serviceError(17), kUnknownError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxCatcher catcher(m_dialog.get(), registerButton());
        c.report();
        ASSERT_TRUE(catcher.waitForBox());
        ASSERT_EQ(catcher.m_boxes.size(), 1);
        EXPECT_EQ(catcher.m_boxes[0].text, QLatin1String(c.message));
    }
}

TEST_F(RegistrationDialogTest, ASecondClickAfterAFailureSendsTheSameTextsAgain) {
    showDialog();
    ASSERT_TRUE(s_standIn->fault({{"endpoint", kRegisterPath}, {"drop", true}, {"times", -1}}));
    {
        // The inner block ends this catcher before the second click, so no box is answered during
        // the retry.
        MessageBoxCatcher catcher(m_dialog.get(), registerButton());
        enterAndRegister(QLatin1String(kAccount), QLatin1String(kPassword));
        ASSERT_TRUE(catcher.waitForBox());
        EXPECT_EQ(catcher.m_boxes.value(0).text, QLatin1String(kNetworkError));
    }
    s_standIn->control({{"cmd", "clear_faults"}});
    const int sentBefore = registrationRequests();
    // The texts are still there: only the button is pressed again.
    QTest::mouseClick(registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForSuccessWindow());
    // Exactly one more request: the retry went out once and the earlier failure was not sent again
    // beside it.
    EXPECT_EQ(registrationRequests(), sentBefore + 1);
    EXPECT_TRUE(m_credentials->isRegistered());
}

TEST_F(RegistrationDialogTest, RegistrationStoresTheDeviceAndSucceedsOnceTheThankYouWindowCloses) {
    showDialog();
    enterAndRegister(QLatin1String(kAccount), QLatin1String(kPassword));
    EXPECT_EQ(m_dialog->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(registerButton()->isEnabled());
    ASSERT_TRUE(waitForSuccessWindow());

    // The six values are stored and the devices fetched before the window shows.
    EXPECT_TRUE(m_credentials->isRegistered());
    PWG::SecureStorage storage;
    for (const char* name : kSixNames) {
        EXPECT_FALSE(storage.getValue(QLatin1String(name)).isEmpty()) << name;
    }
    EXPECT_EQ(m_credentials->getOwnedDevices().size(), 3);
    EXPECT_EQ(s_standIn->requests(QStringLiteral("/GetListOfOwnedDevices")).size(), 1);
    // The set-up cleared the settings, so this mark can only come from the registration.
    EXPECT_TRUE(UserSettings::instance()->getBool(QLatin1String(SettingsKeys::EulaAccepted)));

    QDialog* success = successWindow();
    // The dialog is hidden but already back to its starting state, with empty fields, an arrow and
    // a usable button, while the second window is open.
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_FALSE(success->isModal());
    EXPECT_EQ(success->windowFlags(), PWG::Utils::dialogWindowFlags());
    EXPECT_TRUE(emailInput()->text().isEmpty());
    EXPECT_TRUE(passwordInput()->text().isEmpty());
    EXPECT_TRUE(registerButton()->isEnabled());
    EXPECT_EQ(m_dialog->cursor().shape(), Qt::ArrowCursor);
    // isHidden is true for a label hidden on its own account, whereas isVisible would also be
    // false for one in a window not shown.
    for (const char* name : {"dragDropLabel", "printMacLabel", "finderContextMenuLabel"}) {
        EXPECT_TRUE(label(success, name)->isHidden()) << name;
    }
    EXPECT_TRUE(label(success, "pcDragDropLabel")->isVisible());
    // Nothing is signalled while the window is open; success is announced when it closes.
    EXPECT_EQ(m_successes->count(), 0);

    QTest::mouseClick(success->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    PwgTest::spinEventLoop(200);
    EXPECT_EQ(m_successes->count(), 1);
    EXPECT_FALSE(success->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(success->result(), QDialog::Accepted);
}

TEST_F(RegistrationDialogTest, TheThankYouWindowFollowsAFailedDeviceRefresh) {
    showDialog();
    // Registration itself is answered normally and only the device list fails with 500, so the
    // account ends registered with an empty list.
    ASSERT_TRUE(s_standIn->fault({{"endpoint", "/GetListOfOwnedDevices"}, {"status", 500}}));
    MessageBoxCatcher catcher(m_dialog.get(), registerButton());
    enterAndRegister(QLatin1String(kAccount), QLatin1String(kPassword));
    ASSERT_TRUE(waitForSuccessWindow());
    EXPECT_TRUE(m_credentials->isRegistered());
    EXPECT_TRUE(m_credentials->getOwnedDevices().isEmpty());
    EXPECT_FALSE(m_dialog->isVisible());
    // The failed refresh is not reported here.
    PwgTest::spinEventLoop(200);
    EXPECT_TRUE(catcher.m_boxes.isEmpty());
}

TEST_F(RegistrationDialogTest, EveryWayOfClosingTheThankYouWindowSucceedsOnce) {
    struct Case {
        const char* what;
        std::function<void(QDialog*)> close;
    };
    const Case cases[] = {
        {"Close button",
         [](QDialog* window) {
             QTest::mouseClick(window->findChild<QPushButton*>("okButton"), Qt::LeftButton);
         }},
        {"title bar", [](QDialog* window) { window->close(); }},
        {"Escape", [](QDialog* window) { QTest::keyClick(window, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a dialog of its own, since closing the window finishes it. No
        // registration is run: the success window is opened directly.
        RegistrationDialog dialog(m_credentials.get());
        QSignalSpy successes(&dialog, &RegistrationDialog::registrationSuccess);
        QSignalSpy rejections(&dialog, &QDialog::rejected);
        dialog.showDialog();
        dialog.showRegistrationSuccessDialog();
        auto* window = dialog.findChild<QDialog*>("RegistrationSuccessDialog");
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        c.close(window);
        PwgTest::spinEventLoop(100);
        EXPECT_EQ(successes.count(), 1);
        // By default Escape and the title bar reject a QDialog; whatever the inner window makes of
        // them, the outer dialog must end accepted.
        EXPECT_EQ(rejections.count(), 0);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(RegistrationDialogTest, ClosingTheDialogRejectsIt) {
    showDialog();
    QSignalSpy rejections(m_dialog.get(), &QDialog::rejected);
    m_dialog->close();
    // The signal is emitted within close, so no event loop is needed before counting.
    EXPECT_EQ(rejections.count(), 1);
    EXPECT_EQ(m_successes->count(), 0);
    EXPECT_EQ(registrationRequests(), 0);
}

// Opens every link without a browser: the test takes the addresses.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by name at run time, from the text "open" given to setUrlHandler, so it has to stay a
    // slot of that name; Q_OBJECT in this class is what makes the moc include at the end
    // necessary.
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(RegistrationDialogTest, LinksOpenTheConfiguredPages) {
    LinkCatcher links;
    for (const char* scheme : {"https", "http", "mailto"}) {
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &links, "open");
    }
    showDialog();
    m_dialog->showRegistrationSuccessDialog();
    QDialog* success = successWindow();
    ASSERT_TRUE(success);
    struct Case {
        QLabel* label;
        QString page;
    };
    const Case cases[] = {
        {label(m_dialog.get(), "forgotPwdLabel"), PWG::WebLinks::forgotPasswordPage()},
        {label(m_dialog.get(), "eulaLabel"), PWG::WebLinks::termsOfUsePage()},
        {label(m_dialog.get(), "createAccountLabel"), PWG::WebLinks::signInPage()},
        {label(success, "learnMoreLabel"), PWG::WebLinks::helpPage()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.label);
        SCOPED_TRACE(c.label->objectName().toStdString());
        // A %1 left in the text would mean that the address was never put into the link.
        EXPECT_FALSE(c.label->text().contains(QLatin1String("%1")));
        links.opened.clear();
        // The links are reachable from the keyboard: Tab onto the link, Return follows it.
        c.label->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(c.label, Qt::Key_Tab);
        QTest::keyClick(c.label, Qt::Key_Return);
        // One entry, not several: the list was cleared for this label, so Return followed a single
        // link.
        EXPECT_EQ(links.opened, QList<QUrl>{QUrl(c.page)});
    }
    // URL handlers belong to the process, not to the test, and links is about to go out of scope.
    for (const char* scheme : {"https", "http", "mailto"}) {
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
}

} // namespace

#include "RegistrationDialogTest.moc"
