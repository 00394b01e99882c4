#include <functional>
#include <memory>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/services/AppGlobals.h"
#include "app/services/DeviceCredentials.h"
#include "app/services/NetworkManager.h"
#include "app/services/ProxyPassword.h"
#include "app/services/SecureStorage.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCaller.h"
#include "app/windows/RegistrationDialog.h"
#include "app/windows/SettingsDialog.h"
#include "app/windows/WebLinks.h"
#include "tests/app/settings/QtPrinters.h"
#include "tests/support/NetworkFetch.h"
#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

namespace {

const char* const kSixNames[] = {
    PWG::SecureNames::DeviceSerialNumber, PWG::SecureNames::DeviceName,
    PWG::SecureNames::UserName,           PWG::SecureNames::DeviceToken,
    PWG::SecureNames::SigningKey,         PWG::SecureNames::RegistrationTime};

UserSettings* settings() {
    return UserSettings::instance();
}

// Answers each message box that opens with the button of the given text (or its escape
// button), recording title and text.
class BoxAnswerer {
public:
    // Polls from a timer because code that opens a box may run a nested event loop and not return
    // until the box is answered; the timer still fires inside that loop. With no button text
    // given, each box is left through its escape button.
    explicit BoxAnswerer(QString button = QString()) : m_button(std::move(button)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };
    // One entry for each box answered, in order, kept for the life of the object. A size that
    // stays the same between two checks shows that no further box was answered.
    QList<Box> m_boxes;
    // Waits for the first recorded box, then runs the loop 150 ms longer, so that a second,
    // unwanted box is recorded as well and the work set off by the click can finish. Returns at
    // once from the first wait if a box was recorded earlier.
    bool waitForBox() {
        const bool caught = PwgTest::waitUntil([this] { return !m_boxes.isEmpty(); });
        PwgTest::spinEventLoop(150);
        return caught;
    }

private:
    // Looks through every top-level window on each tick, since the boxes are made by the code
    // under test and no pointer to them is at hand. Hidden ones are passed over: a box already
    // closed can stay in the list until it is deleted.
    void answer() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible()) {
                continue;
            }
            // Recorded before the click, because the click closes the box and may lead to its
            // deletion.
            m_boxes.append({box->windowTitle(), box->text(), box->icon()});
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                // Button text is compared whole, mnemonic mark included, so the caller must pass
                // "&Cancel" and not "Cancel".
                if (!m_button.isEmpty() && button->text() == m_button) {
                    chosen = button;
                }
            }
            if (!chosen) {
                // With no button of that text the box is still closed, so a wrong text shows up in
                // the test's later checks and does not leave a modal box blocking the run.
                chosen = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
            }
            chosen->click();
        }
    }
    QString m_button;
    QTimer m_timer;
};

// Takes the addresses the desktop services would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Handlers are registered for the whole process and called by slot name, so open() has to stay
    // a slot that takes a QUrl and the class needs Q_OBJECT. While this object lives, links of
    // these four schemes come here and no browser or mail program starts.
    UrlCatcher() {
        for (const char* scheme : {"pwg", "https", "http", "mailto"}) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
        }
    }
    // Must cover the same schemes as the constructor; a handler left registered would still point
    // at this object after its end.
    ~UrlCatcher() override {
        for (const char* scheme : {"pwg", "https", "http", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// An HTTP proxy on loopback that asks for Basic credentials once, then answers every request
// with 200, recording each request line and its Proxy-Authorization header.
class LoopbackProxy : public QObject {
public:
    // Listens without naming a port, so the system picks a free one and port() must be asked for
    // it. Pending connections are taken in a loop because several may be waiting when the signal
    // arrives.
    LoopbackProxy() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Runs parallel to m_authorizations: each request adds one entry to both, including those
    // answered with 407, whose authorization entry is empty.
    QStringList m_requestLines;
    QStringList m_authorizations;

private:
    // TCP data comes in arbitrary pieces, so bytes are gathered per socket and handled only up to
    // a blank line. If "GET a\r\n\r\nGET b\r\n" has arrived, the first request is answered and
    // "GET b\r\n" waits for the rest. Bodies are not parsed, so this suits requests that have
    // none.
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        int end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            // Splitting at '\n' leaves a '\r' at the end of each line, which trimmed() removes
            // where a line is used. The 4 below skips the blank-line marker itself.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            buffer.remove(0, end + 4);
            m_requestLines.append(QString::fromLatin1(lines.value(0).trimmed()));
            QString authorization;
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("proxy-authorization:")) {
                    // 20 is the length of "proxy-authorization:" with its colon, so mid(20) leaves
                    // the scheme and credentials, for example "Basic ...".
                    authorization = QString::fromLatin1(line.mid(20).trimmed());
                }
            }
            m_authorizations.append(authorization);
            // The answer depends only on whether this request carries the header; the credentials
            // are not compared here, so the test has to check them itself.
            if (authorization.isEmpty()) {
                // The zero Content-Length marks the end of the answer without closing the
                // connection, so the client can repeat its request on the same socket.
                socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                              "Content-Length: 0\r\n\r\n");
            } else {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            }
        }
    }
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

class SettingsDialogTest : public PwgTest::StandInTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resetStandIn());
        settings()->clear();
        PWG::SecureStorage storage;
        for (const char* name : kSixNames) {
            storage.remove(QLatin1String(name));
        }
        // Has to follow settings()->clear(), because the service addresses are kept in the
        // settings and would be wiped with them.
        s_standIn->applyOverrideUrls();
        AppGlobals::setLauncher(LauncherInvalid);
        m_network = std::make_unique<PWG::NetworkManager>();
        // The caller and the credentials refer to each other: the credentials need the caller when
        // they are made, so the caller is told of them only afterwards. The dialog comes last
        // since it is given both the credentials and the manager.
        m_caller = std::make_unique<PWG::WebserviceCaller>(m_network.get());
        m_caller->setTlsSettings(s_standIn->tlsSettings());
        m_credentials = std::make_unique<PWG::DeviceCredentials>(m_caller.get());
        m_caller->setDeviceCredentials(m_credentials.get());
        m_dialog = std::make_unique<SettingsDialog>(m_credentials.get(), m_network.get());
    }

    // Goes from the dialog down to the manager, so nothing is destroyed while an object built on
    // it remains. The launcher is a process-wide value that a test may have changed, and the short
    // run of the event loop lets events still queued be handled before the next test.
    void TearDown() override {
        m_dialog.reset();
        m_credentials.reset();
        m_caller.reset();
        m_network.reset();
        AppGlobals::setLauncher(LauncherInvalid);
        PwgTest::spinEventLoop(50);
    }

    void seedRegistration() {
        const QJsonObject device = s_standIn->registerDevice();
        ASSERT_TRUE(device.value("ok").toBool());
        PWG::SecureStorage storage;
        const QString values[] = {
            device["serial"].toString(),      device["device_name"].toString(),
            device["user_name"].toString(),   device["token"].toString(),
            device["private_key"].toString(), QStringLiteral("Tue Mar 3 2026")};
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(storage.setValue(QLatin1String(kSixNames[i]), values[i]));
        }
        m_userName = values[2];
    }

    void choose(int row) { m_dialog->findChild<QListWidget*>("optionsList")->setCurrentRow(row); }
    QString pageTitle() { return m_dialog->findChild<QLabel*>("pageTitleLabel")->text(); }
    // Searches the whole dialog by object name and gives null if there is no such widget. Callers
    // use the result straight away, so the page holding the widget must have been made by then.
    template <class T> T* find(const char* name) { return m_dialog->findChild<T*>(name); }
    // The page widget in the page area.
    QWidget* shownPage() {
        // Gives null unless the area holds exactly one item, so a page left behind in the layout
        // when another is added fails the callers' checks just as a missing page does.
        QLayout* area = find<QFrame>("selectedSettingFrame")->layout();
        return area->count() == 1 ? area->itemAt(0)->widget() : nullptr;
    }
    // Clicks the real button, so the connection from the button box to the saving code is tested
    // too.
    void pressOk() { find<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click(); }
    // The row is chosen after the dialog is shown, because showDialog() goes back to the General
    // page. Waiting for exposure first lets the simulated mouse and key events reach a window that
    // is really up.
    void showOnPage(int row) {
        m_dialog->showDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        choose(row);
    }

    // Declared from the lowest layer upwards, so that automatic destruction, which runs in
    // reverse, would keep the same order as TearDown().
    std::unique_ptr<PWG::NetworkManager> m_network;
    std::unique_ptr<PWG::WebserviceCaller> m_caller;
    std::unique_ptr<PWG::DeviceCredentials> m_credentials;
    std::unique_ptr<SettingsDialog> m_dialog;
    QString m_userName;
};

TEST_F(SettingsDialogTest, PagesAreMadeOnceAndTheDialogAlwaysOpensOnGeneral) {
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Paperwing - Options"));
    EXPECT_TRUE(m_dialog->isModal());
    m_dialog->showDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    EXPECT_EQ(pageTitle(), QStringLiteral("General"));
    QWidget* general = shownPage();
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->isVisible());

    // General, row 0, stands last because the dialog opens on it: starting there would change no
    // row, whereas this order makes each choose() a real change, in the second round as well. The
    // child column names a widget that identifies the page.
    const struct {
        int row;
        const char* title;
        const char* child;
    } pages[] = {{1, "Registration", "registerButton"}, {2, "Language", "ui_lang_combo_box"},
                 {3, "Network", "noProxyButton"},       {4, "Send Feedback", "feedbackEmailLabel"},
                 {5, "About Paperwing", "versionText"}, {0, "General", "hideUploadCompleteChkBox"}};
    QList<QWidget*> made;
    for (int round = 0; round < 2; ++round) {
        for (const auto& page : pages) {
            SCOPED_TRACE(page.title);
            choose(page.row);
            EXPECT_EQ(pageTitle(), QLatin1String(page.title));
            QWidget* shown = shownPage();
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->isVisible());
            EXPECT_NE(shown->findChild<QWidget*>(page.child), nullptr);
            if (round == 0) {
                made.append(shown);
            } else {
                // Pages were collected in the order of rows 1, 2, 3, 4, 5, 0. So row 3 is found at
                // index 2, and row 0 at index 5.
                EXPECT_EQ(shown, made[page.row == 0 ? 5 : page.row - 1]) << "made again";
            }
        }
    }
    // The page reached by choosing row 0 is the very one that was shown when the dialog opened.
    EXPECT_EQ(made.last(), general);

    // Choosing the chosen row again changes nothing; Cancel, then reopening, shows General.
    choose(3);
    QWidget* network = shownPage();
    // Called directly, since setting a list to its current row emits no change signal and would
    // not reach this slot.
    m_dialog->onListSelection(3);
    EXPECT_EQ(shownPage(), network);
    find<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(m_dialog->isVisible());
    m_dialog->showDialog();
    EXPECT_EQ(pageTitle(), QStringLiteral("General"));
    EXPECT_EQ(shownPage(), general);
    EXPECT_TRUE(general->isVisible());
    EXPECT_FALSE(network->isVisible());
}

TEST_F(SettingsDialogTest, GeneralPageSavesItsTwoChoicesAndReportsAFormatChange) {
    QSignalSpy formatChanges(m_dialog.get(), &SettingsDialog::deliveryFormatChanged);
    // OK with the page never opened leaves both settings alone.
    m_dialog->accept();
    // Asks whether the names exist and not what they hold, because writing a false value would
    // also be a change to the settings.
    EXPECT_FALSE(settings()->contains(QStringLiteral("HideUploadCompleteDlg")));
    EXPECT_FALSE(settings()->contains(QStringLiteral("ConvertPdfToVela")));
    EXPECT_EQ(formatChanges.count(), 0);

    // One setting starts true and the other absent, and both are flipped below. If the page mixed
    // up the two boxes, the checks before or after OK would fail.
    settings()->setBool(QStringLiteral("HideUploadCompleteDlg"), true);
    m_dialog->showDialog();
    EXPECT_TRUE(find<QCheckBox>("hideUploadCompleteChkBox")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("convertPdfToVelaChkBox")->isChecked());
    EXPECT_FALSE(find<QFrame>("conversionOptionsFrame")->isHidden());
    find<QCheckBox>("convertPdfToVelaChkBox")->setChecked(true);
    find<QCheckBox>("hideUploadCompleteChkBox")->setChecked(false);
    pressOk();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(settings()->getBool(QStringLiteral("ConvertPdfToVela")));
    EXPECT_FALSE(settings()->getBool(QStringLiteral("HideUploadCompleteDlg")));
    // The first OK turns the format choice from absent to true and is reported once. The second OK
    // saves the same value, so the count must stay at 1.
    EXPECT_EQ(formatChanges.count(), 1);
    m_dialog->showDialog();
    pressOk();
    EXPECT_EQ(formatChanges.count(), 1);

    // Started by the printer, only the interface option is offered.
    AppGlobals::setLauncher(LauncherPrinter);
    // A new dialog is made after the launcher has changed, as the fixture's own was built with
    // LauncherInvalid. isHidden() tells whether the widget itself was hidden, whatever the state
    // of its parents.
    SettingsDialog printed(m_credentials.get(), m_network.get());
    printed.showDialog();
    EXPECT_TRUE(printed.findChild<QFrame*>("conversionOptionsFrame")->isHidden());
    EXPECT_TRUE(printed.findChild<QLabel*>("conversionOptionsLabel")->isHidden());
    EXPECT_FALSE(printed.findChild<QFrame*>("interfaceOptionsFrame")->isHidden());
}

TEST_F(SettingsDialogTest, LanguagePageShowsAndStoresTheChoice) {
    showOnPage(SettingsDialog::LanguagePage);
    // The pointer is used again after the dialog is reopened, which relies on the page being made
    // once and kept. The later "English" is therefore what the first opening left in the box.
    auto* combo = find<QComboBox>("ui_lang_combo_box");
    EXPECT_EQ(combo->currentText(), QStringLiteral("English"));
    pressOk();
    EXPECT_EQ(settings()->getString(QStringLiteral("Language")), QStringLiteral("English"));
    // An unknown stored language keeps the combo box as it is.
    settings()->setString(QStringLiteral("Language"), QStringLiteral("Klingon"));
    showOnPage(SettingsDialog::LanguagePage);
    EXPECT_EQ(combo->currentText(), QStringLiteral("English"));
}

TEST_F(SettingsDialogTest, NetworkPageShowsTheStoredOption) {
    // Since -1 stands for an absent setting in this table, the negative case uses -3. The last
    // column is what OK writes: a stored 7 shows automatic detection and is replaced by 1, while
    // the valid 0 and 2 come back unchanged.
    const struct {
        const char* name;
        int stored; // -1: absent
        const char* checked;
        bool fieldsEnabled;
        int saved;
    } cases[] = {{"absent", -1, "autoDetectProxyButton", false, 1},
                 {"out of range", 7, "autoDetectProxyButton", false, 1},
                 {"negative", -3, "autoDetectProxyButton", false, 1},
                 {"none", 0, "noProxyButton", false, 0},
                 {"manual", 2, "manualConfigProxyButton", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings()->clear();
        if (c.stored != -1) {
            settings()->setInt(QStringLiteral("Network.proxyOption"), c.stored);
        }
        // Each case needs its own dialog, because a page is made once and these cases are about
        // what a newly made page reads from the settings.
        SettingsDialog dialog(m_credentials.get(), m_network.get());
        dialog.showDialog();
        dialog.findChild<QListWidget*>("optionsList")->setCurrentRow(SettingsDialog::NetworkPage);
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(c.checked)->isChecked());
        for (const char* field :
             {"httpLineEdit", "httpPortSpinBox", "usernameLineEdit", "passwordLineEdit",
              "httpLabel", "httpPortLabel", "usernameLabel", "passwordLabel"}) {
            EXPECT_EQ(dialog.findChild<QWidget*>(field)->isEnabled(), c.fieldsEnabled) << field;
        }
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(settings()->getInt(QStringLiteral("Network.proxyOption")), c.saved);
    }
}

// The steps build on one another: the proxy settings saved first are what the reopened page shows,
// what discarded edits fall back to and what choosing no proxy then empties.
TEST_F(SettingsDialogTest, ManualProxyIsUsedAtOnceWithItsPasswordStoredEncrypted) {
    LoopbackProxy proxy;
    showOnPage(SettingsDialog::NetworkPage);
    find<QRadioButton>("manualConfigProxyButton")->click();
    EXPECT_TRUE(find<QLineEdit>("httpLineEdit")->isEnabled());
    find<QLineEdit>("httpLineEdit")->setText(QStringLiteral("127.0.0.1"));
    find<QSpinBox>("httpPortSpinBox")->setValue(proxy.port());
    find<QLineEdit>("usernameLineEdit")->setText(QStringLiteral("proxyuser"));
    // Typed key by key, which makes the line edit emit textEdited; setText() would emit only
    // textChanged.
    QTest::keyClicks(find<QLineEdit>("passwordLineEdit"), QStringLiteral("s3cret"));
    pressOk();

    // Three checks belong together: the stored text carries the mark, does not contain the
    // password, and still reads back as the password through ProxyPassword.
    const QString stored = settings()->getString(QStringLiteral("Network.proxyPassword"));
    EXPECT_TRUE(stored.startsWith(QLatin1String(PWG::ProxyPassword::EncryptedMark)));
    EXPECT_FALSE(stored.contains(QLatin1String("s3cret")));
    EXPECT_EQ(PWG::ProxyPassword::read(), QStringLiteral("s3cret"));
    EXPECT_EQ(settings()->getString(QStringLiteral("Network.proxyHost")),
              QStringLiteral("127.0.0.1"));
    EXPECT_EQ(settings()->getInt(QStringLiteral("Network.proxyPort")), proxy.port());

    // The manager goes through the proxy at once, with the credentials.
    auto fetch = [this] {
        // The host lies under the reserved .example domain, where no real server answers, so a
        // status of 200 shows that the request went through the loopback proxy.
        return PwgTest::fetch(m_network->backend(),
                              QUrl(QStringLiteral("http://updates.tarvel.example/ping")))
            .status.toInt();
    };
    EXPECT_EQ(fetch(), 200);
    ASSERT_FALSE(proxy.m_authorizations.isEmpty());
    // The last entry is taken because the request may first arrive without credentials, be refused
    // with 407 and leave an empty entry before it is repeated. Basic credentials are the Base64
    // form of "user:password".
    EXPECT_EQ(proxy.m_authorizations.last(),
              QStringLiteral("Basic ") +
                  QString::fromLatin1(QByteArray("proxyuser:s3cret").toBase64()));
    EXPECT_TRUE(proxy.m_requestLines.last().startsWith(
        QLatin1String("GET http://updates.tarvel.example/ping")));

    // Reopened, the field does not hold the password; OK without typing keeps it.
    showOnPage(SettingsDialog::GeneralPage);
    choose(SettingsDialog::NetworkPage);
    EXPECT_TRUE(find<QLineEdit>("passwordLineEdit")->text().isEmpty());
    EXPECT_EQ(find<QLineEdit>("passwordLineEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QLineEdit>("httpLineEdit")->text(), QStringLiteral("127.0.0.1"));
    pressOk();
    EXPECT_EQ(PWG::ProxyPassword::read(), QStringLiteral("s3cret"));

    // Unsaved edits go when another option button is clicked.
    showOnPage(SettingsDialog::NetworkPage);
    find<QLineEdit>("httpLineEdit")->setText(QStringLiteral("typed.example"));
    find<QRadioButton>("noProxyButton")->click();
    find<QRadioButton>("manualConfigProxyButton")->click();
    // "typed.example" was never saved, so the address seen here has been read again from the
    // settings.
    EXPECT_EQ(find<QLineEdit>("httpLineEdit")->text(), QStringLiteral("127.0.0.1"));

    // No proxy: the stored values are emptied and the manager goes direct at once.
    find<QRadioButton>("noProxyButton")->click();
    pressOk();
    EXPECT_EQ(settings()->getInt(QStringLiteral("Network.proxyOption")), 0);
    EXPECT_TRUE(settings()->getString(QStringLiteral("Network.proxyHost")).isEmpty());
    EXPECT_EQ(settings()->getInt(QStringLiteral("Network.proxyPort")), 0);
    EXPECT_TRUE(settings()->getString(QStringLiteral("Network.proxyUser")).isEmpty());
    EXPECT_TRUE(settings()->getString(QStringLiteral("Network.proxyPassword")).isEmpty());
    // The proxy is still listening, so any request sent through it would raise this count. The
    // status of the fetch is ignored, as a direct request to this host is not expected to succeed.
    const int before = proxy.m_requestLines.size();
    fetch();
    EXPECT_EQ(proxy.m_requestLines.size(), before);

    // A plain password of an earlier version is kept as it stands when OK is pressed.
    settings()->setInt(QStringLiteral("Network.proxyOption"), 2);
    // Written straight to the settings and not through ProxyPassword, which gives a stored value
    // without the encryption mark.
    settings()->setString(QStringLiteral("Network.proxyPassword"), QStringLiteral("old-plain"));
    showOnPage(SettingsDialog::NetworkPage);
    EXPECT_TRUE(find<QLineEdit>("passwordLineEdit")->text().isEmpty());
    pressOk();
    // The password reads the same after OK, but its stored form has changed: it now begins with
    // the encryption mark.
    EXPECT_EQ(PWG::ProxyPassword::read(), QStringLiteral("old-plain"));
    EXPECT_TRUE(settings()
                    ->getString(QStringLiteral("Network.proxyPassword"))
                    .startsWith(QLatin1String(PWG::ProxyPassword::EncryptedMark)));
}

TEST_F(SettingsDialogTest, RegistrationPageFollowsTheRegistration) {
    showOnPage(SettingsDialog::RegistrationPage);
    auto* button = find<QPushButton>("registerButton");
    EXPECT_EQ(button->text(), QStringLiteral("Register"));
    EXPECT_EQ(find<QLabel>("registeredUserText")->text(), QStringLiteral("Unregistered"));
    EXPECT_EQ(find<QLabel>("registeredOnText")->text(), QStringLiteral("N/A"));

    // Register opens the registration dialog; a registration made meanwhile redraws the page.
    QTest::mouseClick(button, Qt::LeftButton);
    auto* registration = m_dialog->findChild<RegistrationDialog*>();
    ASSERT_NE(registration, nullptr);
    EXPECT_TRUE(PwgTest::waitUntil([registration] { return registration->isVisible(); }));
    registration->close();
    // The spy is set up before the call so that the signal cannot be missed. Registering through
    // the credentials, with the registration dialog closed, shows that the page follows the
    // credentials' signal and not that dialog.
    QSignalSpy registered(m_credentials.get(), &PWG::DeviceCredentials::deviceRegistered);
    m_credentials->registerDevice(QStringLiteral("reader@example.com"),
                                  QStringLiteral("reading-is-fun"));
    ASSERT_TRUE(PwgTest::waitUntil([&registered] { return registered.count() == 1; }));
    EXPECT_EQ(button->text(), QStringLiteral("Deregister"));
    EXPECT_EQ(find<QLabel>("registeredUserText")->text(), m_credentials->getUserName());
    EXPECT_FALSE(find<QLabel>("registeredOnText")->text().isEmpty());

    // A refreshed credential set redraws it too.
    PWG::SecureStorage().setValue(QLatin1String(PWG::SecureNames::UserName),
                                  QStringLiteral("<b>Robin</b>"));
    // Emitted by hand, so the page's reaction to new stored values is tested without a request to
    // the server.
    emit m_credentials->credentialsUpdated();
    EXPECT_EQ(find<QLabel>("registeredUserText")->text(), QStringLiteral("<b>Robin</b>"));
    // text() returns the same string however the label draws it, so the format is checked as well.
    // With QLabel's default automatic format, a user name containing tags would be drawn as rich
    // text.
    EXPECT_EQ(find<QLabel>("registeredUserText")->textFormat(), Qt::PlainText);
}

TEST_F(SettingsDialogTest, DeregistrationSuccessShowsOneBoxAndTheUnregisteredPage) {
    seedRegistration();
    showOnPage(SettingsDialog::RegistrationPage);
    auto* button = find<QPushButton>("registerButton");
    EXPECT_EQ(find<QLabel>("registeredUserText")->text(), m_userName);
    EXPECT_EQ(find<QLabel>("registeredOnText")->text(), QStringLiteral("Tue Mar 3 2026"));
    // Running before the click, as the box may appear at any time after it, and held by pointer so
    // that it can be ended before a second answerer with another choice takes over.
    auto cancelling = std::make_unique<BoxAnswerer>(QStringLiteral("&Cancel"));
    BoxAnswerer& answerer = *cancelling;
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked before the event loop runs again: the button must be disabled from the click until
    // the outcome is known, so a second request cannot be started meanwhile.
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(answerer.waitForBox());
    ASSERT_EQ(answerer.m_boxes.size(), 1);
    EXPECT_EQ(answerer.m_boxes[0].title, QStringLiteral("Paperwing"));
    EXPECT_EQ(answerer.m_boxes[0].text, QStringLiteral("Paperwing is now deregistered."));
    EXPECT_EQ(answerer.m_boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(button->text(), QStringLiteral("Register"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(find<QLabel>("registeredUserText")->text(), QStringLiteral("Unregistered"));
    EXPECT_EQ(find<QLabel>("registeredOnText")->text(), QStringLiteral("N/A"));
    // Cancel in the box must not lead on to the registration dialog.
    EXPECT_EQ(m_dialog->findChild<RegistrationDialog*>(), nullptr);

    // A second deregistration, started elsewhere, shows no box here. (Deregistration cleared
    // the settings, the service addresses with them.)
    s_standIn->applyOverrideUrls();
    seedRegistration();
    QSignalSpy done(m_credentials.get(), &PWG::DeviceCredentials::deviceDeregistered);
    m_credentials->deregisterDevice();
    ASSERT_TRUE(PwgTest::waitUntil([&done] { return done.count() == 1; }));
    // The answerer is still polling every 10 ms, so 200 ms is ample for it to find a box opened by
    // mistake; the count of 1 comes from the first deregistration.
    PwgTest::spinEventLoop(200);
    EXPECT_EQ(answerer.m_boxes.size(), 1);

    // "&Register again" opens the registration dialog.
    s_standIn->applyOverrideUrls();
    seedRegistration();
    m_credentials->populateOwnedDevices();
    // Seeding only wrote to storage, so this signal is what makes the open page show the
    // registration and turn its button back to deregistering.
    emit m_credentials->credentialsUpdated();
    // Ended before the next one starts, or both would poll and the box might be cancelled first.
    cancelling.reset();
    BoxAnswerer again(QStringLiteral("&Register again"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(again.waitForBox());
    auto* registration = m_dialog->findChild<RegistrationDialog*>();
    ASSERT_NE(registration, nullptr);
    EXPECT_TRUE(registration->isVisible());
    registration->close();
}

TEST_F(SettingsDialogTest, DeregistrationFailuresShowTheirMessage) {
    // The refusal arrives with HTTP status 200 and an error in the XML body, so it can be
    // recognised only from the content. In the other case the connection is dropped, and a
    // different message is expected.
    const struct {
        const char* name;
        QJsonObject fault;
        const char* message;
    } cases[] = {
        {"refused",
         {{"endpoint", "/VrdsProxy/disownMerlo"},
          {"status", 200},
          {"content_type", "text/xml"},
          {"body", "<error><code>NOT_ALLOWED</code></error>"}},
         "Deregistration failed."},
        {"network",
         {{"endpoint", "/VrdsProxy/disownMerlo"}, {"drop", true}, {"times", -1}},
         "Network error occurred."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the fault of the previous case before the device is registered again.
        s_standIn->control({{"cmd", "clear_faults"}});
        seedRegistration();
        ASSERT_TRUE(s_standIn->fault(c.fault));
        showOnPage(SettingsDialog::RegistrationPage);
        auto* button = find<QPushButton>("registerButton");
        BoxAnswerer answerer;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(answerer.waitForBox());
        ASSERT_EQ(answerer.m_boxes.size(), 1);
        EXPECT_EQ(answerer.m_boxes[0].title, QStringLiteral("Deregistration Error"));
        EXPECT_EQ(answerer.m_boxes[0].text, QLatin1String(c.message));
        EXPECT_EQ(answerer.m_boxes[0].icon, QMessageBox::Warning);
        // After a failure the page must still offer deregistration, with the button enabled again
        // and the stored registration intact.
        EXPECT_EQ(button->text(), QStringLiteral("Deregister"));
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(m_credentials->isRegistered());
        // Closes the dialog so that the next case opens it afresh with its newly seeded
        // registration.
        find<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    }
    s_standIn->control({{"cmd", "clear_faults"}});
}

TEST_F(SettingsDialogTest, AboutAndFeedbackPagesShowTheirTextsAndOpenTheirLinks) {
    UrlCatcher catcher;
    showOnPage(SettingsDialog::AboutPage);
    EXPECT_EQ(
        find<QLabel>("aboutText")->text(),
        QStringLiteral("Paperwing for PC enables you to send documents to your Lumora from PC."));
    EXPECT_EQ(find<QLabel>("versionText")->text(), QStringLiteral("1.0.1.237"));
    EXPECT_NE(find<QLabel>("lastUpdatedText")->text(), QStringLiteral(" N/A"));

    // Clicks across the whole label: each link it holds opens once per click on it.
    auto linksOf = [&catcher](QLabel* label) {
        catcher.urls.clear();
        for (int y = 2; y < label->height(); y += 4) {
            for (int x = 2; x < label->width(); x += 4) {
                QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
            }
        }
        QList<QUrl> distinct;
        for (const QUrl& url : catcher.urls) {
            if (!distinct.contains(url)) {
                distinct.append(url);
            }
        }
        return distinct;
    };
    EXPECT_EQ(linksOf(find<QLabel>("noticeLabel")), QList<QUrl>{QUrl(PWG::WebLinks::noticePage())});
    EXPECT_EQ(linksOf(find<QLabel>("eulaLabel")),
              QList<QUrl>{QUrl(PWG::WebLinks::termsOfUsePage())});
    EXPECT_EQ(linksOf(find<QLabel>("label_2")),
              QList<QUrl>{QUrl(QStringLiteral("pwg://checkUpdate"))});

    choose(SettingsDialog::FeedbackPage);
    auto* mail = find<QLabel>("feedbackEmailLabel");
    EXPECT_TRUE(mail->text().contains(PWG::WebLinks::feedbackMailbox()));
    EXPECT_FALSE(mail->text().contains(QLatin1String("%1")));
    // Each call clears the catcher but returns its own list, so joining the two is sound whichever
    // runs first. One mail link and two from the contact label make the 3 expected, with the mail
    // link at index 0.
    catcher.urls = linksOf(mail) + linksOf(find<QLabel>("contactUsLabel"));
    ASSERT_EQ(catcher.urls.size(), 3) << QUrl::toStringList(catcher.urls).join(" ").toStdString();
    EXPECT_EQ(catcher.urls[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(catcher.urls[0].path(), PWG::WebLinks::feedbackMailbox());
    // Fully decoded, so that a space written as %20 in the address compares equal to the plain
    // text.
    EXPECT_EQ(catcher.urls[0].query(QUrl::FullyDecoded),
              QStringLiteral("Subject=Paperwing feedback"));
    EXPECT_EQ(catcher.urls[1], QUrl(PWG::WebLinks::helpPage()));
    EXPECT_EQ(catcher.urls[2], QUrl(PWG::WebLinks::contactUsPage()));
}

} // namespace

#include "SettingsDialogTest.moc"
