// Renders each designer form, the drop overlay and a sheet of every image to
// PNG files, to review the artwork and the layouts without running the program.
// Usage: pwg_form_preview <output folder>

#include "app/windows/DragDropWidget.h"

#include "ui_MainDialog.h"
#include "ui_ProgressDialog.h"
#include "ui_RegistrationDialog.h"
#include "ui_RegistrationSuccessDialog.h"
#include "ui_UpdateDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QMovie>
#include <QPainter>

#include <cstdio>

namespace {

// Builds the designer forms one at a time in a throwaway dialog and saves what each paints as a
// PNG in the folder named on the command line. preview() sets up the dialog, lets an optional hook
// change its state, and hands it to write(); imageSheet() works apart from these and paints the
// resource images onto a single picture. main() has to set outputDir before either runs. A form
// that cannot be saved adds to failures, which makes the exit code 1.
QString outputDir;
int failures = 0;

void write(QWidget& widget, const QString& name) {
    // Showing the widget and running the pending events lets the layouts settle, so the grab has
    // the final sizes.
    widget.show();
    QApplication::processEvents();
    const QString path = QDir(outputDir).filePath(name);
    if (!widget.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s %dx%d\n", qPrintable(path), widget.width(), widget.height());
}

template <typename Form>
void preview(const QString& name, void (*prepare)(Form&, QDialog&) = nullptr) {
    QDialog dialog;
    Form form;
    form.setupUi(&dialog);
    if (prepare) {
        prepare(form, dialog);
    }
    write(dialog, name);
}

// Every image of the resources on a light and on a dark strip.
void imageSheet() {
    QVector<QImage> images;
    QStringList names;
    QDirIterator it(QStringLiteral(":/Images/resources/images"));
    while (it.hasNext()) {
        names << it.next();
    }
    names.sort();
    // Each image takes its height plus 8. Images of 24x24 and 48x48 give width 48 and height 88,
    // so the sheet is 120x96 and its dark strip starts at x 64.
    int width = 0, height = 0;
    for (const QString& name : names) {
        images << QImage(name);
        width = qMax(width, images.last().width());
        height += images.last().height() + 8;
    }
    QImage sheet(2 * width + 24, height + 8, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.fillRect(QRect(width + 16, 0, width + 8, sheet.height()), QColor(55, 55, 55));
    int y = 8;
    for (const QImage& image : images) {
        painter.drawImage(8, y, image);
        painter.drawImage(width + 16, y, image);
        y += image.height() + 8;
    }
    painter.end();
    sheet.save(QDir(outputDir).filePath(QStringLiteral("images.png")));
}

} // namespace

int main(int argc, char** argv) {
    // The platform is picked while QApplication is constructed, so the default must be in the
    // environment before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    outputDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputDir);

    preview<Ui::MainDialog>(QStringLiteral("MainDialog.png"));
    // The two faces the window shows while it loads devices and waits for a drop.
    preview<Ui::MainDialog>(
        QStringLiteral("MainDialog-waiting.png"), [](Ui::MainDialog& form, QDialog& dialog) {
            form.deviceListWidgetFrame->hide();
            form.registerDeviceLabel->hide();
            form.deviceRefreshErrorFrame->hide();
            form.documentListWidgetFrame->hide();
            form.unsupportedWarningText->hide();
            auto* movie =
                new QMovie(QStringLiteral(":/Images/resources/images/loading.gif"), {}, &dialog);
            form.loadingDevicesAnimation->setMovie(movie);
            // The movie is never started; jumping to a fixed frame gives the same picture on every
            // run.
            movie->jumpToFrame(3);
            // The overlay copies midFrame's geometry, which is final only once the dialog has been
            // shown and laid out.
            dialog.show();
            QApplication::processEvents();
            auto* overlay = new DragDropWidget(&dialog);
            overlay->setGeometry(form.midFrame->geometry());
            overlay->show();
        });
    preview<Ui::ProgressDialog>(QStringLiteral("ProgressDialog.png"));
    preview<Ui::UpdateDialog>(QStringLiteral("UpdateDialog.png"));
    preview<Ui::RegistrationDialog>(QStringLiteral("RegistrationDialog.png"));
    preview<Ui::RegistrationSuccessDialog>(QStringLiteral("RegistrationSuccessDialog.png"));
    imageSheet();
    return failures == 0 ? 0 : 1;
}
