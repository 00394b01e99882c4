#pragma once

#include <memory>
#include <ostream>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/ProgramSandbox.h"
#include "tests/support/ServicesStandIn.h"

#include "app/services/AppServices.h"
#include "app/windows/MainDialog.h"
class QLabel;
class QListWidget;
class QDialog;
class QPushButton;
class QWidget;

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace MainWindowTesting {

// Answers every message box as it appears and records it: the next answer of the list (a
// button text) when one is left, otherwise the default button.
class BoxWatcher : public QObject {
public:
    struct Seen {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        Qt::TextFormat format;
        QString pressed;
    };

    explicit BoxWatcher(QStringList answers = QStringList());
    QList<Seen> m_seen;
    QStringList texts() const;

private:
    void poll();
    QStringList m_answers;
    QTimer m_timer;
};

// One window test: the stand-in of the services (one per test process), the program pointed
// at it, files in a folder of the test.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static PwgTest::ServicesStandIn& standIn() { return *s_standIn; }
    // Stores the credentials of a new device of the account, as a registration would.
    static void registerComputer(const QString& email = QStringLiteral("reader@example.com"));
    static void forgetRegistration();

    // A file of the given size in the test's folder; its path.
    QString makeFile(const QString& name, qint64 size);
    QString makeFile(const QString& name, const QByteArray& content);
    QString folder() const { return m_files.path(); }

    // A new main window over new services, run through showDialog.
    MainDialog* openWindow();
    // A new main window over new services, not yet run.
    MainDialog* makeWindow();
    // Waits until the device list shows rows.
    bool waitForDevices(int rows = 1);
    // Ticks the rows with these names in the device list.
    void selectDevices(const QStringList& names);
    // The texts of the device list's rows.
    QStringList deviceRows() const;
    // The plain texts of the document list's rows and their tool tips.
    QStringList documentRows() const;
    QStringList documentToolTips() const;

    // Null when there is no window or no such child.
    template <class T> T* child(const char* name) const {
        return windowWidget() ? windowWidget()->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QWidget* windowWidget() const;
    // The window's push button with this text.
    QPushButton* button(const char* text) const;
    QDialog* progressDialog() const;
    QString progressText() const;
    // Presses Send and waits until the send ends: the completion view, or the window or the
    // progress dialog gone.
    void pressSend();

    QJsonArray deliveries();
    // "name key=value" per stored metric data pair.
    static QStringList storedMetrics();

    // The window goes before its services (declared after them).
    std::unique_ptr<PWG::AppServices> m_services;
    std::unique_ptr<MainDialog> m_window;

private:
    QTemporaryDir m_files;
    static PwgTest::ServicesStandIn* s_standIn;
};

// zlib's CRC-32 of the bytes, as the stand-in records it.
quint32 crc32Of(const QByteArray& bytes);

} // namespace MainWindowTesting
