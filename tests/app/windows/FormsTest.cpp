/*
 * Checks the five dialog forms as setupUi leaves them, on bare QDialogs, without the program's own
 * window classes. Most tests call build() and look widgets up by object name, while the focus,
 * progress and success tests keep the form object and use its pointers. Texts, layout, focus,
 * links and pictures are covered in turn. The image tests also read the source folder at run time,
 * to match the picture paths named there against the compiled resources.
 */
#include "QtPrinters.h"
#include "TestPaths.h"

#include "ui_MainDialog.h"
#include "ui_ProgressDialog.h"
#include "ui_RegistrationDialog.h"
#include "ui_RegistrationSuccessDialog.h"
#include "ui_UpdateDialog.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// The values index the name table in textCaseName(), so a new form must be added at the same place
// in both.
enum FormKind { Main, Progress, Update, Registration, RegistrationSuccess };

// The form object holds only pointers to the widgets, and setupUi makes these children of the
// dialog. The form can therefore go out of scope here while the returned dialog keeps the widgets
// alive.
template <typename Form> std::unique_ptr<QDialog> buildWith() {
    auto dialog = std::make_unique<QDialog>();
    Form form;
    form.setupUi(dialog.get());
    return dialog;
}

std::unique_ptr<QDialog> build(FormKind kind) {
    switch (kind) {
    case Main:
        return buildWith<Ui::MainDialog>();
    case Progress:
        return buildWith<Ui::ProgressDialog>();
    case Update:
        return buildWith<Ui::UpdateDialog>();
    case Registration:
        return buildWith<Ui::RegistrationDialog>();
    case RegistrationSuccess:
        return buildWith<Ui::RegistrationSuccessDialog>();
    }
    // Reached only with a value outside the enum, since each enumerator returns above.
    return nullptr;
}

// What the user reads: the plain text of a rich label, a button's text, a
// field's placeholder.
QString shownText(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        // Text without markup is returned as it stands. That keeps its spaces and line breaks,
        // such as the blank line in the registerDeviceLabel case, which HTML parsing would fold
        // together.
        if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())) {
            return label->text();
        }
        // The document drops the tags, so a link is reduced to its visible words and an image to a
        // single placeholder character.
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    // The shared base class covers push buttons and check boxes alike. The text keeps its
    // ampersand, so the expected strings include the mnemonic, as in "&Register".
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->placeholderText();
    }
    // Lists, progress bars and button boxes end here. A null QString equals an empty one, so their
    // cases expect "" and in effect check only that the widget exists with the right class.
    return QString();
}

struct TextCase {
    FormKind form;
    const char* object;
    const char* className;
    QString text;
};

// Names the widget in GoogleTest's messages in place of a raw dump of the struct.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.object;
}

class FormTexts : public ::testing::TestWithParam<TextCase> {};

// The form name goes first because object names repeat between forms: okButton gives
// Registration_okButton and RegistrationSuccess_okButton, and GoogleTest needs unique names.
std::string textCaseName(const ::testing::TestParamInfo<TextCase>& info) {
    static const char* const forms[] = {"Main", "Progress", "Update", "Registration",
                                        "RegistrationSuccess"};
    return std::string(forms[info.param.form]) + "_" + info.param.object;
}

TEST_P(FormTexts, WidgetHasItsClassAndText) {
    const TextCase& c = GetParam();
    auto dialog = build(c.form);
    // The search is recursive, so a widget is found however deeply its frames nest it.
    auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(c.object));
    ASSERT_NE(widget, nullptr) << c.object;
    // The meta-object gives the exact class, so a widget promoted to a subclass with its own
    // Q_OBJECT would fail here even though the lookup as QWidget succeeds.
    EXPECT_STREQ(widget->metaObject()->className(), c.className) << c.object;
    EXPECT_EQ(shownText(widget), c.text) << c.object;
}

// An image in a rich label comes out of toPlainText() as this one character, so a case can state
// where the picture stands in the text.
const QString image = QString(QChar::ObjectReplacementCharacter);

// The expected texts still hold %1 and %2, because nothing has filled them in at this stage. For
// the line edits the text is the placeholder, not typed content.
INSTANTIATE_TEST_SUITE_P(
    AllForms, FormTexts,
    ::testing::Values(
        TextCase{Main, "settingsButton", "QPushButton", "&Options"},
        TextCase{Main, "titleLabel", "QLabel", "&Title:"},
        TextCase{Main, "titleLineEdit", "QLineEdit", "<Document Title>"},
        TextCase{Main, "unsupportedWarningText", "QLabel",
                 image + " %1 file%2 not supported and will not be sent."},
        TextCase{Main, "authorLabel", "QLabel", "&Author:"},
        TextCase{Main, "authorLineEdit", "QLineEdit", "<Document Author>"},
        TextCase{Main, "deliveryOptionsLabel", "QLabel", " Deliver via:"},
        TextCase{Main, "wifiLabel", "QLabel", "Wi-Fi (FREE)"},
        TextCase{Main, "wanLabel", "QLabel", "Skylace"},
        TextCase{Main, "chargesMayApplyLabel", "QLabel", "(Charges may apply)"},
        TextCase{Main, "sendDocumentToLabel", "QLabel", "Deliver to:"},
        TextCase{Main, "deviceListWidget", "QListWidget", ""},
        TextCase{Main, "documentListWidget", "QListWidget", ""},
        TextCase{Main, "registerDeviceLabel", "QLabel", "To Paperwing: \n\nRegister a Lumora"},
        TextCase{Main, "loadingDevicesText", "QLabel", "Loading devices..."},
        TextCase{Main, "deviceRefreshErrorIcon", "QLabel", image},
        TextCase{Main, "deviceRefreshErrorMsg", "QLabel", "Error loading devices."},
        TextCase{Main, "tryAgainButton", "QPushButton", "Try again"},
        TextCase{Main, "archiveCheckBox", "QCheckBox", ""},
        TextCase{Main, "archiveOptionText", "QLabel", "Archive document%1 in your Lumora Library"},
        TextCase{Main, "documentSizeLabel", "QLabel", "Upload size:"},
        TextCase{Main, "documentSizeText", "QLabel", "N/A"},
        TextCase{Main, "statusLabel", "QLabel", "Your document%1 will be sent in %2 format."},
        TextCase{Main, "helpLabel", "QLabel", "Need Help?"},
        TextCase{Main, "manageDevicesLabel", "QLabel", "Manage your Lumora"},
        TextCase{Main, "buttonBox", "QDialogButtonBox", ""},
        TextCase{Progress, "progressText", "QLabel", "Uploading document(s)..."},
        TextCase{Progress, "progressBar", "QProgressBar", ""},
        TextCase{Progress, "successText", "QLabel",
                 "Give us a few minutes to format and deliver your document%1. Please ensure your "
                 "Lumora is connected to the network to receive your document%2."},
        TextCase{Progress, "feedbackLabel", "QLabel", "Send feedback  |  Get Help"},
        TextCase{Progress, "hideUploadCompleteChkBox", "QCheckBox", "Don't show this again"},
        TextCase{Update, "updateTextLabel", "QLabel", ""},
        TextCase{Update, "downloadTextLabel", "QLabel", "Downloading Paperwing update..."},
        TextCase{Update, "downloadProgressBar", "QProgressBar", ""},
        TextCase{Update, "actionButton", "QPushButton", "&Download and Install"},
        TextCase{Update, "skipButton", "QPushButton", "&Skip this version"},
        TextCase{Update, "cancelButton", "QPushButton", "Remind &Later"},
        TextCase{Registration, "emailInput", "QLineEdit", "Tarvel account e-mail address"},
        TextCase{Registration, "passwordInput", "QLineEdit", "Tarvel account password"},
        TextCase{Registration, "forgotPwdLabel", "QLabel", "Forgot your password?"},
        TextCase{Registration, "eulaLabel", "QLabel",
                 "By registering, you agree to our Terms of Use."},
        TextCase{Registration, "okButton", "QPushButton", "&Register"},
        TextCase{Registration, "createAccountLabel", "QLabel",
                 "Don't have an Tarvel account? Create one now"},
        TextCase{RegistrationSuccess, "header1Label", "QLabel",
                 "Start sending documents to your Lumora now:"},
        TextCase{RegistrationSuccess, "explorerContextMenuLabel", "QLabel",
                 "Send from Windows Explorer - Select one or multiple documents, right-click with "
                 "your mouse and then click \"Paperwing\"."},
        TextCase{RegistrationSuccess, "printPCLabel", "QLabel",
                 "Send from other applications using print - Print your document from any "
                 "application and choose the \"Paperwing\" printer."},
        TextCase{RegistrationSuccess, "pcDragDropLabel", "QLabel",
                 "Send using drag and drop - Start this application and drag and drop one or more "
                 "documents on to it."},
        TextCase{RegistrationSuccess, "learnMoreLabel", "QLabel",
                 "Learn more about Paperwing from the Getting Started Guide."},
        TextCase{RegistrationSuccess, "okButton", "QPushButton", "&Close"}),
    textCaseName);

TEST(Forms, WindowTitlesAndFixedSize) {
    struct {
        FormKind form;
        const char* name;
        const char* title;
    } forms[] = {{Main, "MainDialog", "Paperwing"},
                 {Progress, "ProgressDialog", "Paperwing"},
                 {Update, "UpdateDialog", "Paperwing Update"},
                 {Registration, "RegistrationDialog", "Paperwing"},
                 {RegistrationSuccess, "RegistrationSuccessDialog", "Paperwing"}};
    for (const auto& f : forms) {
        auto dialog = build(f.form);
        EXPECT_EQ(dialog->objectName(), f.name);
        EXPECT_EQ(dialog->windowTitle(), f.title) << f.name;
        // The next check dereferences the layout, so a form without one has to stop the test here.
        ASSERT_NE(dialog->layout(), nullptr) << f.name;
        // With this constraint the layout holds the dialog at its size hint, so the dialog follows
        // its contents when they change.
        EXPECT_EQ(dialog->layout()->sizeConstraint(), QLayout::SetFixedSize) << f.name;
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << f.name;
        // The user cannot resize: the window is pinned to its contents.
        const QSize shown = dialog->size();
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << f.name;
        // Qt clamps a resize to the minimum and maximum size. As both are equal here, asking for
        // 120 by 80 pixels more must change nothing.
        dialog->resize(shown + QSize(120, 80));
        // Lets pending window and layout events run first, so that a late size change would still
        // be caught.
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->size(), shown) << f.name;
    }
}

TEST(Forms, MainDialogFormRows) {
    auto dialog = build(Main);
    auto* form = dialog->findChild<QFormLayout*>("formLayout");
    ASSERT_NE(form, nullptr);
    struct {
        const char* widget;
        int row;
        QFormLayout::ItemRole role;
    } rows[] = {{"frame_2", 0, QFormLayout::SpanningRole},
                {"documentListLHSFrame", 3, QFormLayout::LabelRole},
                {"documentListRHSFrame", 3, QFormLayout::FieldRole},
                {"authorLabel", 4, QFormLayout::LabelRole},
                {"authorLineEdit", 4, QFormLayout::FieldRole},
                {"frame", 6, QFormLayout::SpanningRole},
                {"deliveryOptionsLabel", 7, QFormLayout::LabelRole},
                {"selectWifiWanFrame", 7, QFormLayout::FieldRole},
                {"sendDocumentToLabel", 8, QFormLayout::LabelRole},
                {"deviceListFrame", 8, QFormLayout::FieldRole},
                {"documentSizeLabel", 9, QFormLayout::LabelRole},
                {"documentSizeText", 9, QFormLayout::FieldRole}};
    for (const auto& r : rows) {
        // No expected row is -1, so this start value cannot pass for a real position.
        int row = -1;
        QFormLayout::ItemRole role{};
        form->getWidgetPosition(dialog->findChild<QWidget*>(r.widget), &row, &role);
        EXPECT_EQ(row, r.row) << r.widget;
        EXPECT_EQ(role, r.role) << r.widget;
    }
    // These are the gaps between the rows listed above. A widget put into one of them would shift
    // the look of the form without failing the table.
    for (int empty : {1, 2, 5}) {
        EXPECT_EQ(form->itemAt(empty, QFormLayout::LabelRole), nullptr) << empty;
        EXPECT_EQ(form->itemAt(empty, QFormLayout::FieldRole), nullptr) << empty;
        EXPECT_EQ(form->itemAt(empty, QFormLayout::SpanningRole), nullptr) << empty;
    }
}

TEST(Forms, MainDialogBuddiesAndStartingButtons) {
    auto dialog = build(Main);
    // Each pair is a label and the widget that gets the focus when the label's mnemonic is
    // pressed. deliveryOptionsLabel leads to a radio button, not to the frame beside it in the
    // form row.
    const char* buddies[][2] = {{"titleLabel", "titleLineEdit"},
                                {"authorLabel", "authorLineEdit"},
                                {"deliveryOptionsLabel", "wifiRadioButton"},
                                {"sendDocumentToLabel", "deviceListWidget"}};
    for (const auto& b : buddies) {
        auto* label = dialog->findChild<QLabel*>(b[0]);
        ASSERT_NE(label, nullptr) << b[0];
        EXPECT_EQ(label->buddy(), dialog->findChild<QWidget*>(b[1])) << b[0];
    }
    // The bare form has no buttons in its box and takes no drops, so code that wants either must
    // set it up after setupUi.
    EXPECT_TRUE(dialog->findChild<QDialogButtonBox*>("buttonBox")->buttons().isEmpty());
    EXPECT_FALSE(dialog->acceptDrops());
}

// Shows the main form in an active window before each test. QApplication::focusWidget() reports
// focus only within the active window, so a wait for exposure alone would not be enough. If the
// assertion in SetUp fails, GoogleTest skips the test body.
class MainDialogFocus : public ::testing::Test {
protected:
    void SetUp() override {
        form.setupUi(&dialog);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    QDialog dialog;
    Ui::MainDialog form;
};

TEST_F(MainDialogFocus, TabMovesFromTitleToAuthorToDelivery) {
    form.titleLineEdit->setFocus();
    // The key goes to the widget named here, whatever has the focus, so each Tab must be sent to
    // the widget that the previous step reached.
    QTest::keyClick(form.titleLineEdit, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.authorLineEdit);
    QTest::keyClick(form.authorLineEdit, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.wifiRadioButton);
}

TEST_F(MainDialogFocus, MnemonicsFocusTheBuddies) {
    // Starting on a third widget makes sure that the first shortcut really has to move the focus.
    form.settingsButton->setFocus();
    // Alt+T comes from the ampersand in "&Title:" and Alt+A from the one in "&Author:". The label
    // passes the focus on to its buddy, so this depends on both the text and the buddy setting.
    QTest::keyClick(&dialog, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.titleLineEdit);
    QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.authorLineEdit);
}

TEST(Forms, ProgressDialogButtonsEndTheDialog) {
    for (auto [button, result] : {std::pair{QDialogButtonBox::Ok, QDialog::Accepted},
                                  std::pair{QDialogButtonBox::Cancel, QDialog::Rejected}}) {
        QDialog dialog;
        // The dialog is a plain QDialog, so the link from the buttons to accept and reject has to
        // come from the form itself.
        Ui::ProgressDialog form;
        form.setupUi(&dialog);
        // A new dialog's result is already 0, the value of Rejected. Without this the Cancel round
        // would pass even if the button did nothing.
        dialog.setResult(-1);
        ASSERT_NE(form.buttonBox->button(button), nullptr);
        form.buttonBox->button(button)->click();
        EXPECT_EQ(dialog.result(), result);
    }
}

TEST(Forms, SuccessDialogKeepsTheOtherPlatformLabelsHidden) {
    QDialog dialog;
    Ui::RegistrationSuccessDialog form;
    form.setupUi(&dialog);
    // Children of a dialog that is not shown are never visible, so both loops mean something only
    // after this.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (QLabel* hidden : {form.dragDropLabel, form.printMacLabel, form.finderContextMenuLabel}) {
        EXPECT_FALSE(hidden->isVisible()) << qPrintable(hidden->objectName());
    }
    for (QLabel* shown : {form.explorerContextMenuLabel, form.printPCLabel, form.pcDragDropLabel}) {
        EXPECT_TRUE(shown->isVisible()) << qPrintable(shown->objectName());
    }
}

// The windows put their web addresses in with QString::arg; every link label
// must hand its placeholders to a link target and open links outside.
TEST(Forms, LinkLabelsCarryTheirPlaceholdersInLinks) {
    struct {
        FormKind form;
        const char* label;
        // The exact link targets expected in the label's markup. feedbackLabel has two: a mail
        // address made from %1 and a page from %2.
        QStringList targets;
    } links[] = {{Main, "helpLabel", {"%1"}},
                 {Main, "manageDevicesLabel", {"%1"}},
                 {Main, "chargesMayApplyLabel", {"%1"}},
                 {Main, "registerDeviceLabel", {"%1"}},
                 {Progress, "feedbackLabel", {"mailto:%1", "%2"}},
                 {Registration, "forgotPwdLabel", {"%1"}},
                 {Registration, "eulaLabel", {"%1"}},
                 {Registration, "createAccountLabel", {"%1"}},
                 {RegistrationSuccess, "learnMoreLabel", {"%1"}}};
    for (const auto& link : links) {
        auto dialog = build(link.form);
        auto* label = dialog->findChild<QLabel*>(link.label);
        ASSERT_NE(label, nullptr) << link.label;
        // With this set, QLabel opens the link through the desktop instead of emitting
        // linkActivated. The mouse flag below is needed as well, or the link could not be clicked.
        EXPECT_TRUE(label->openExternalLinks()) << link.label;
        EXPECT_TRUE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse) << link.label;
        for (const QString& target : link.targets) {
            // Looks in the raw markup, not the shown text, so a placeholder that ended up outside
            // the href attribute would fail.
            EXPECT_TRUE(label->text().contains("href=\"" + target + "\""))
                << link.label << " " << qPrintable(target);
        }
    }
    // This label has %1 and %2 in its visible text, so it does not fit the table and only its link
    // setting is checked.
    auto progress = build(Progress);
    EXPECT_TRUE(progress->findChild<QLabel*>("successText")->openExternalLinks());
}

// Every image a form or a widget names must be in the resources, so that no
// window shows a broken picture.
TEST(Images, EveryNamedImageIsInTheResources) {
    // Matches full resource paths ending in png or gif. An image named in pieces or in another
    // format is not found.
    const QRegularExpression named(
        QStringLiteral(":/Images/resources/images/[A-Za-z0-9_]+\\.(png|gif)"));
    // The loading picture is put in by hand, so it is checked whether or not a scanned source
    // names it. The set keeps a path used in several places from being tested twice.
    QSet<QString> paths{QStringLiteral(":/Images/resources/images/loading.gif")};
    const QDir windows(QStringLiteral(PWG_SOURCE_DIR "/app/windows"));
    const QStringList sources = windows.entryList({"*.ui", "*.cpp"}, QDir::Files);
    // An empty list means that the source folder was not found; the loop below would then have
    // nothing to check.
    ASSERT_FALSE(sources.isEmpty());
    for (const QString& name : sources) {
        QFile file(windows.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        auto it = named.globalMatch(QString::fromUtf8(file.readAll()));
        while (it.hasNext()) {
            paths.insert(it.next().captured(0));
        }
    }
    // A lower bound against a pattern or folder that quietly stops matching. It counts distinct
    // paths, including the one put in by hand.
    EXPECT_GE(paths.size(), 15);
    for (const QString& path : paths) {
        // QImage is null both when the path is missing and when the data cannot be decoded.
        EXPECT_FALSE(QImage(path).isNull()) << qPrintable(path);
    }
}

TEST(Images, LoadingIndicatorIsAnimated) {
    QMovie movie(QStringLiteral(":/Images/resources/images/loading.gif"));
    ASSERT_TRUE(movie.isValid());
    // QMovie returns 0 when the format cannot tell its frame count, which fails here just as a
    // still picture with one frame does.
    EXPECT_GT(movie.frameCount(), 1);
    // Jumping loads a frame without starting the movie, so the comparison needs no timer or event
    // loop.
    ASSERT_TRUE(movie.jumpToFrame(0));
    const QImage first = movie.currentImage();
    ASSERT_TRUE(movie.jumpToFrame(1));
    EXPECT_NE(movie.currentImage(), first);
}

TEST(Images, FormsShowTheirPictures) {
    auto main = build(Main);
    for (const char* name : {"yourDocumentLabel", "yourDocumentsLabel", "deliveryOptions"}) {
        // setupUi reports no error for a missing picture; the label just ends up with a null
        // pixmap.
        EXPECT_FALSE(main->findChild<QLabel*>(name)->pixmap().isNull()) << name;
    }
    EXPECT_FALSE(main->findChild<QPushButton*>("settingsButton")->icon().isNull());
    auto update = build(Update);
    for (const char* name : {"infoIconLabel", "warnIconLabel"}) {
        EXPECT_FALSE(update->findChild<QLabel*>(name)->pixmap().isNull()) << name;
    }
    // The temporary dialog lives until the end of the full expression, so the label is still valid
    // when its pixmap is read.
    EXPECT_FALSE(build(Registration)->findChild<QLabel*>("label_2")->pixmap().isNull());
    EXPECT_FALSE(
        build(RegistrationSuccess)->findChild<QLabel*>("registerSuccessLabel")->pixmap().isNull());
}

} // namespace
