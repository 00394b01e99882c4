#include <memory>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QDebug>
#include <QFont>
#include <QMessageBox>

#include "app/services/AppGlobals.h"
#include "app/services/AppServices.h"
#include "app/services/CommandLine.h"
#include "app/services/CrashDetector.h"
#include "app/services/Database.h"
#include "app/services/Startup.h"
#include "app/services/StartupPresenter.h"
#include "app/services/UserSettings.h"
#include "app/windows/FontConfigurationPreload.h"
#include "app/windows/MainDialog.h"
#include "app/windows/WidgetUtils.h"

namespace {

// Start-up failures as message boxes without a parent.
class MessageBoxPresenter : public PWG::IStartupPresenter {
public:
    void critical(const QString& title, const QString& text) override {
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
    }
    void warning(const QString& title, const QString& text) override {
        QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
    }
};

// An argv for the application object, alive as long as the object.
class ArgumentVector {
public:
    explicit ArgumentVector(const QStringList& arguments) {
        for (const QString& argument : arguments) {
            m_storage.push_back(argument.toLocal8Bit());
        }
        for (QByteArray& argument : m_storage) {
            m_pointers.push_back(argument.data());
        }
        m_pointers.push_back(nullptr);
        m_count = static_cast<int>(m_storage.size());
    }
    int& count() { return m_count; }
    char** vector() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char*> m_pointers;
    int m_count = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    // First, so that it runs beside everything the main thread does before the first window.
    PWG::FontConfigurationPreload fontConfiguration;
    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QLatin1String(PWG::Startup::ApplicationName));

    // The program's own arguments, read before Qt takes its options out of argv.
    const QStringList arguments = PWG::Utils::argumentsOf(argc, argv);
    ArgumentVector qtArguments(PWG::Utils::argumentsForQt(arguments));
    QApplication app(qtArguments.count(), qtArguments.vector());
    app.setFont(QFont(QStringLiteral("Arial"), 9, QFont::Normal, false));
    // Qt 6 already takes 8-bit text and translations as UTF-8.

    MessageBoxPresenter presenter;
    PWG::StartupPresenter::set(&presenter);
    if (!PWG::Startup::prepareDataStore(PWG::Startup::NewDatabase::OpenLater)) {
        return 1;
    }

    auto* crashDetector = new CrashDetector(&app);

    PWG::Utils::parseArgumentList(arguments);
    qDebug().noquote() << "main"
                       << "Command" << AppGlobals::getCommand() << "launcher"
                       << AppGlobals::getLauncher() << "files" << AppGlobals::getFiles().size();

    // The program ends when its last window closes; a run that shows no window ends itself.
    // The services outlive the window, which is only a view over them; their own destructor
    // keeps the order in which they end.
    auto services = std::make_unique<PWG::AppServices>();
    fontConfiguration.wait();
    auto* mainDialog = new MainDialog(*services);
    mainDialog->showDialog();
    // A new user's database and the run's start marker (written and synced to disk) come once
    // the first window is on the screen: that window needs neither, and what needs the
    // database waits for it. A database that then fails to open stops the run with the same
    // message and fatal line as before any window. A run that ends before the marker is
    // written has none, which its shutdown handles like any other.
    bool dataStoreFailed = false;
    PWG::Utils::runAfterFirstWindow([&dataStoreFailed, crashDetector] {
        if (!PWG::Startup::openDeferredDatabase()) {
            dataStoreFailed = true;
            QCoreApplication::exit(1);
            return;
        }
        crashDetector->initialize();
    });
    // After the work above, which may still run when the loop ends, so that the marker it
    // writes is removed.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, crashDetector, &CrashDetector::shutdown);
    const int result = dataStoreFailed ? 1 : app.exec();
    delete mainDialog;
    if (!dataStoreFailed) {
        services->finishBeforeQuit();
    }
    services.reset();

    PWG::StartupPresenter::set(nullptr);
    if (dataStoreFailed) {
        return 1;
    }
    PWG::Database::close();
    return result;
}
