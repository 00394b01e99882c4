// The program's start-up with a presenter that prints what the user would be shown, so a
// test can run each failure as a process and read its exit code and messages, and where the
// first window would show.

#include <cstdio>

#include <QCoreApplication>

#include "app/services/CommandLine.h"
#include "app/services/Database.h"
#include "app/services/Startup.h"
#include "app/services/StartupPresenter.h"
#include "app/services/UserSettings.h"

namespace {

class PrintingPresenter : public PWG::IStartupPresenter {
public:
    void critical(const QString& title, const QString& text) override {
        print("critical", title, text);
    }
    void warning(const QString& title, const QString& text) override {
        print("warning", title, text);
    }

private:
    static void print(const char* kind, const QString& title, const QString& text) {
        std::printf("presenter %s|%s|%s\n", kind, title.toUtf8().constData(),
                    text.toUtf8().constData());
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QLatin1String(PWG::Startup::ApplicationName));
    QCoreApplication app(argc, argv);

    // Scripts of the test's own schema, instead of the compiled-in ones.
    const QString prefix = qEnvironmentVariable("PWG_TEST_SCRIPT_PREFIX");
    if (!prefix.isEmpty()) {
        PWG::Database::setScriptPrefix(prefix);
    }

    PrintingPresenter presenter;
    PWG::StartupPresenter::set(&presenter);
    // As the program does: a new database is made after the first window, which this child
    // only names.
    if (!PWG::Startup::prepareDataStore(PWG::Startup::NewDatabase::OpenLater)) {
        return 1;
    }
    std::printf("first window\n");
    std::fflush(stdout);
    if (!PWG::Startup::openDeferredDatabase()) {
        return 1;
    }
    PWG::Utils::parseArgumentList(QCoreApplication::arguments());
    PWG::Database::close();
    return 0;
}
