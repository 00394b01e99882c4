// Renders the registration dialog (empty, filled in, with an error message over it) and its
// thank-you window to PNG files for review, as the program shows them: the application font
// of the program, the windows' own classes, settings in a temporary folder.
//   pwg_screenshots <output folder>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "app/services/Startup.h"
#include "app/services/UserSettings.h"
#include "app/windows/RegistrationDialog.h"

namespace {

// Lets the window system map and paint what was shown.
void settle(int milliseconds = 400) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(const QPixmap& pixmap, const QString& path) {
    if (pixmap.isNull() || !pixmap.save(path)) {
        std::fprintf(stderr, "pwg_screenshots: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), pixmap.width(), pixmap.height());
    return true;
}

// The whole screen, cut to the given window's frame with a margin, so that a message box
// shown over it is in the picture.
QPixmap grabAround(QWidget* window, int margin) {
    QScreen* screen = window->screen();
    const QRect area = window->frameGeometry()
                           .adjusted(-margin, -margin, margin, margin)
                           .intersected(screen->geometry());
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pwg_screenshots <output folder>\n");
        return 2;
    }
    // The settings the thank-you window writes go to a folder of this run.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/pwg-screenshots-XXXXXX"));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));

    QApplication app(argc, argv);
    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QStringLiteral("Paperwing"));
    app.setFont(QFont(QStringLiteral("Arial"), 9, QFont::Normal, false));

    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "pwg_screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    bool ok = true;

    RegistrationDialog dialog(nullptr);
    dialog.showDialog();
    settle();
    ok &= save(dialog.grab(), out.filePath(QStringLiteral("registration-dialog.png")));

    dialog.findChild<QLineEdit*>(QStringLiteral("emailInput"))
        ->setText(QStringLiteral("reader@example.com"));
    dialog.findChild<QLineEdit*>(QStringLiteral("passwordInput"))
        ->setText(QStringLiteral("reading-is-fun"));
    settle(100);
    ok &= save(dialog.grab(), out.filePath(QStringLiteral("registration-dialog-filled.png")));

    // The message for an empty password, photographed over the dialog and then answered.
    dialog.findChild<QLineEdit*>(QStringLiteral("passwordInput"))->clear();
    QTimer::singleShot(600, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                ok &= save(grabAround(&dialog, 40),
                           out.filePath(QStringLiteral("registration-error.png")));
                box->button(QMessageBox::Ok)->click();
                return;
            }
        }
        std::fprintf(stderr, "pwg_screenshots: no message box was shown\n");
        ok = false;
    });
    dialog.registerUser();

    dialog.showRegistrationSuccessDialog();
    auto* success = dialog.findChild<QDialog*>(QStringLiteral("RegistrationSuccessDialog"));
    settle();
    ok &= success &&
          save(success->grab(), out.filePath(QStringLiteral("registration-success-dialog.png")));
    return ok ? 0 : 1;
}
