/*
 * Starts the real program, or a small child built from its start-up code, as a separate process
 * and judges it by what it leaves behind: exit code, output, log, settings and SQLite file. The
 * fixture gives each test a temporary home, and run() points the process there through environment
 * variables. After the process has ended, sql(), digest() and logBodies() read the results back.
 * Start-up failures form a table whose entries spoil the profile first and then name the message
 * expected, so one parameterised test covers them.
 */
#include <sys/stat.h>

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/Startup.h"

namespace {

// The SQL driver of the checks below needs an application object.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so
        // both are static; locals would dangle once SetUp returns.
        static int argc = 1;
        static char name[] = "test_app_startup";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// GoogleTest takes ownership of the environment and deletes it, hence the bare new. The variable
// exists so that the registration runs during static initialisation, before the tests do.
[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Capture 1 is the level tag with its padding, eleven characters for each level, and capture 2 is
// the message. The spaces are part of the match: "[CRITICAL]" has none after it, so its message
// follows the bracket directly.
const QRegularExpression kLogLine(QStringLiteral(
    "^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}( \\[DEBUG\\]   | \\[WARNING\\] | "
    "\\[CRITICAL\\]| \\[FATAL\\]   )(.*)$"));

// The defaults read as a crash, so a result that was not filled in cannot pass for a clean exit.
struct ProcessResult {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// Runs SQL on a file through a connection of the test's own.
QVariant sql(const QString& path, const QStringList& statements) {
    // Each statement overwrites this, so the caller gets the first column of the first row of the
    // last statement, or a null QVariant when that gives no row, as an INSERT does.
    QVariant last;
    {
        // The inner block destroys the connection and query objects before removeDatabase() runs;
        // Qt warns that the connection is still in use otherwise. SQLite creates a missing file on
        // open, which the failure cases use to make their databases. A check on a file the program
        // failed to make therefore reads user_version 0 instead of failing to open.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString& statement : statements) {
            EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            last = query.next() ? query.value(0) : QVariant();
        }
        // Releases the statement, which would otherwise still be active on the connection when it
        // closes.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return last;
}

// Compares a file's whole content before and after a run, so even a change that no query would
// show is noticed.
QByteArray digest(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Each test is a fresh user: its own home, settings, data and runtime folders.
class StartupProcessTest : public ::testing::Test {
public:
    // Makes the configuration and runtime folders but leaves out the data folder: creating it is
    // part of what the program is tested for, and one failure case puts a regular file in its
    // place.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        dataHome = home.filePath(QStringLiteral("data"));
        dataFolder = dataHome + QStringLiteral("/Tarvel/Paperwing");
        database = dataFolder + QStringLiteral("/pwg.db");
        log = dataFolder + QStringLiteral("/pwg.log");
        QDir().mkpath(home.filePath(QStringLiteral("config/Tarvel")));
        // Qt warns about a runtime folder whose mode is not 0700, so the mode is set explicitly
        // and does not depend on the umask.
        QDir().mkpath(home.filePath(QStringLiteral("runtime")));
        ::chmod(QFile::encodeName(home.filePath(QStringLiteral("runtime"))).constData(), 0700);
        // Level 0 lets debug lines into the log, which the checks on the start line and the parsed
        // arguments need.
        setLogLevel(QStringLiteral("0"));
    }

    // Replaces the whole settings file, so anything an earlier run stored there is lost too; call
    // it only while no program is running. "%20" is how QSettings writes the space in a group
    // name.
    void setLogLevel(const QString& level) {
        QFile conf(home.filePath(QStringLiteral("config/Tarvel/Paperwing.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("[User%20Settings]\nLogLevel=" + level.toUtf8() + "\n");
    }

    // Builds on the system's environment and then redirects every folder into the temporary home,
    // so a run does not touch the profile of whoever runs the tests. The offscreen platform
    // removes the need for a display.
    QProcessEnvironment environment(const QString& scripts = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A value inherited from the calling shell would swap the schema in every test, so it is
        // dropped first and set only when a test passes scripts.
        env.remove(QStringLiteral("PWG_TEST_SCRIPT_PREFIX"));
        if (!scripts.isEmpty()) {
            env.insert(QStringLiteral("PWG_TEST_SCRIPT_PREFIX"), scripts);
        }
        return env;
    }

    // Blocks until the process ends, for up to 60 seconds. A program that cannot start or hangs
    // fails the expectation here, but the result is still returned, so callers check the status
    // and exit code themselves.
    ProcessResult run(const QString& program, const QStringList& arguments,
                      const QString& scripts = {}) {
        QProcess process;
        process.setProcessEnvironment(environment(scripts));
        process.setWorkingDirectory(home.path());
        process.start(program, arguments);
        ProcessResult result;
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        result.exitCode = process.exitCode();
        result.status = process.exitStatus();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // The tag and message of every log line; each line must have the log's form.
    QStringList logBodies() const {
        // A missing log gives an empty list and no failure; the case whose data folder cannot be
        // made relies on that.
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList bodies;
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = kLogLine.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            // Dropping the timestamp lets the tests compare whole lines exactly.
            bodies.append(match.captured(1) + match.captured(2));
        }
        return bodies;
    }

    // These members are public because the setup and text functions of the failure cases use them
    // from outside the class. The folder is deleted with the fixture.
    QTemporaryDir home;
    QString dataHome;
    QString dataFolder;
    QString database;
    QString log;
};

// A run that ends by itself on a fresh profile: there is nothing to deregister, so the
// program closes without showing a window.
const QStringList kRunArguments{QStringLiteral("-cmd"),      QStringLiteral("deregister"),
                                QStringLiteral("-launcher"), QStringLiteral("dragndrop"),
                                QStringLiteral("-file"),     QStringLiteral("x.pdf")};

TEST_F(StartupProcessTest, FreshRunCreatesTheDataStoreAndEndsCleanly) {
    const ProcessResult result = run(QStringLiteral(PWG_PAPERWING), kRunArguments);
    ASSERT_EQ(result.status, QProcess::NormalExit) << result.err.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();

    // The data folder must be open to its owner alone; the mask keeps just the permission bits of
    // the mode.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dataFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The inner query sorts the names before they are joined, so the expected string does not
    // depend on the order in which the tables were created.
    EXPECT_EQ(
        sql(database, {QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name "
                                      "FROM sqlite_master WHERE type = 'table' ORDER BY name)")})
            .toString(),
        QStringLiteral("Configuration,Metrics,MetricsData"));
    EXPECT_EQ(sql(database, {QStringLiteral("PRAGMA user_version")}).toInt(), 1);

    const QStringList bodies = logBodies();
    ASSERT_FALSE(bodies.isEmpty());
    EXPECT_EQ(bodies.first(), QStringLiteral(" [DEBUG]   main  ******************************** "));
    const QString all = bodies.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("PWG::Utils::parseArgumentList Launcher -  3")))
        << all.toStdString();
    EXPECT_TRUE(
        all.contains(QStringLiteral("PWG::Utils::parseArgumentList File list -  QList(\"x.pdf\")")))
        << all.toStdString();
    // With level 0 in force, the absence of these tags means that nothing was reported, not that
    // it was filtered out.
    EXPECT_FALSE(all.contains(QStringLiteral("[WARNING]")) ||
                 all.contains(QStringLiteral("[CRITICAL]")))
        << all.toStdString();
}

TEST_F(StartupProcessTest, LaterRunKeepsTheDataStoreAndAppendsToTheLog) {
    ASSERT_EQ(run(QStringLiteral(PWG_PAPERWING), kRunArguments).exitCode, 0);
    // This row is the proof of survival: a count of 1 after the second run means the table was
    // neither recreated nor filled by the program.
    sql(database, {QStringLiteral("INSERT INTO Configuration VALUES ('c', 'k', 'v')")});
    setLogLevel(QStringLiteral("7")); // outside the range: warnings and above
    const ProcessResult second =
        run(QStringLiteral(PWG_PAPERWING), {QStringLiteral("-cmd"), QStringLiteral("deregister"),
                                            QStringLiteral("-launcher"), QStringLiteral("bogus")});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(sql(database, {QStringLiteral("SELECT count(*) FROM Configuration")}).toInt(), 1);
    const QStringList bodies = logBodies();
    // The start line is a debug message, so the second run at level 7 does not write it. Exactly
    // one match shows both that the first run's lines are still there and that the new level took
    // effect.
    EXPECT_EQ(bodies.filter(QStringLiteral("********************************")).size(), 1);
    EXPECT_EQ(
        bodies.last(),
        QStringLiteral(" [WARNING] PWG::Utils::parseArgumentList Invalid launcher  \"bogus\""));
}

// One way for the start to fail. The expected text is a function because it contains paths that
// exist only once the fixture has made its temporary home.
struct FailureCase {
    const char* name;
    // Prepares the user's folders; returns the script folder to use, if any.
    std::function<QString(StartupProcessTest&)> setup;
    // The first word the child's presenter prints, "critical" or "warning", which tells the two
    // kinds of message apart.
    const char* kind;
    std::function<QString(StartupProcessTest&)> text;
    bool logged;      // the stop is in the log, else on the error output
    bool afterWindow; // a new database, made once the first window shows
};

class StartupFailure : public StartupProcessTest,
                       public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, ShowsTheMessageWritesTheFatalLineAndExitsWithOne) {
    const FailureCase& c = GetParam();
    // The setup must come before the look at the database, since it is what creates the file in
    // the cases that have one.
    const QString scripts = c.setup(*this);
    const bool hadDatabase = QFile::exists(database);
    const QByteArray before = hadDatabase ? digest(database) : QByteArray();

    const ProcessResult result = run(QStringLiteral(PWG_STARTUP_CHILD), kRunArguments, scripts);
    ASSERT_EQ(result.status, QProcess::NormalExit) << result.err.toStdString();
    EXPECT_EQ(result.exitCode, 1);
    // Matching the entire output also proves that just one message was shown, and whether it came
    // before or after the first window. For a late failure it is "first window", then "presenter
    // critical|Paperwing error|" and the text. The two-argument arg() fills both places in one
    // pass, so a percent sign in the text is not substituted again.
    EXPECT_EQ(result.out, QLatin1String(c.afterWindow ? "first window\n" : "") +
                              QStringLiteral("presenter %1|Paperwing error|%2\n")
                                  .arg(QLatin1String(c.kind), c.text(*this)));

    const QStringList bodies = logBodies();
    if (c.logged) {
        // The check below reads the last line but one, so a shorter log has to stop the test here.
        ASSERT_GE(bodies.size(), 2);
        EXPECT_TRUE(bodies.at(bodies.size() - 2)
                        .startsWith(QStringLiteral(" [CRITICAL]initializeDatabase ")))
            << bodies.join('\n').toStdString();
        EXPECT_EQ(bodies.last(),
                  QStringLiteral(" [FATAL]   main ") + QLatin1String(PWG::Startup::DataStoreFatal));
    } else {
        // The log lives in the data folder, so when that folder cannot be made there is no file to
        // write to and the text must reach the error output.
        EXPECT_TRUE(bodies.isEmpty());
        EXPECT_TRUE(result.err.contains(c.text(*this))) << result.err.toStdString();
    }
    // A failed start must leave an existing database byte for byte as it was, including after an
    // upgrade that stopped halfway.
    if (hadDatabase) {
        EXPECT_EQ(digest(database), before);
    }
}

// Needed before a case writes its own database, because neither SQLite nor QFile creates missing
// parent folders.
QString makeDataFolder(StartupProcessTest& t) {
    QDir().mkpath(t.dataFolder);
    return {};
}

// Schema scripts of the test's own in a folder of the profile; the folder, as the child takes it.
QString writeScripts(StartupProcessTest& t,
                     std::initializer_list<std::pair<const char*, const char*>> scripts) {
    const QString folder = t.home.filePath(QStringLiteral("scripts"));
    QDir().mkpath(folder);
    for (const auto& [name, text] : scripts) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The closing slash lets a script's file name follow directly, as in "scripts/" and "PWG.sql".
    return folder + QLatin1Char('/');
}

const FailureCase kFailures[] = {
    {"NewerSchema",
     [](StartupProcessTest& t) {
         // The built-in schema has version 1, as the fresh run shows, so version 2 stands for a
         // database from a later program.
         makeDataFolder(t);
         sql(t.database, {QStringLiteral("CREATE TABLE Configuration (component, key, value)"),
                          QStringLiteral("PRAGMA user_version = 2")});
         return QString();
     },
     "critical",
     [](StartupProcessTest& t) {
         return QLatin1String(PWG::Startup::DataStoreUnavailableError).arg(t.database);
     },
     true, false},
    {"NotADatabase",
     [](StartupProcessTest& t) {
         makeDataFolder(t);
         QFile file(t.database);
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         // These bytes lack the SQLite header. SQLite does not read the file when it opens it, so
         // the error appears only at the first real access.
         file.write(QByteArray(2048, '\x7f'));
         return QString();
     },
     "critical",
     [](StartupProcessTest& t) {
         return QLatin1String(PWG::Startup::DataStoreUnavailableError).arg(t.database);
     },
     true, false},
    {"FailingUpgradeScript",
     [](StartupProcessTest& t) {
         makeDataFolder(t);
         sql(t.database, {QStringLiteral("CREATE TABLE Configuration (component, key, value)"),
                          QStringLiteral("PRAGMA user_version = 1")});
         // The upgrade creates table Added and then fails on Missing, which does not exist. The
         // unchanged digest thus shows that the first statement was undone as well.
         return writeScripts(
             t, {{"PWG.sql", "PRAGMA user_version = 2;\n"},
                 {"PWG_Upgrade_1.sql", "CREATE TABLE Added (x);\nINSERT INTO Missing VALUES (1);\n"
                                       "PRAGMA user_version = 2;\n"}});
     },
     "warning",
     [](StartupProcessTest& t) {
         return QLatin1String(PWG::Startup::DataStoreMigrationError).arg(t.database);
     },
     true, false},
    {"DataFolderBelowARegularFile",
     [](StartupProcessTest& t) {
         // An empty regular file where the data home belongs makes it impossible to create any
         // folder below it.
         QFile file(t.dataHome);
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         return QString();
     },
     "critical",
     [](StartupProcessTest& t) {
         return QLatin1String(PWG::Startup::DataFolderError).arg(t.dataFolder);
     },
     false, false},
    // A new user's database is made after the first window, with the same message and stop.
    {"NewDatabaseWhoseSchemaFails",
     [](StartupProcessTest& t) {
         // No database exists yet, so the child reaches its first window before the second
         // statement fails on its syntax.
         return writeScripts(t,
                             {{"PWG.sql", "CREATE TABLE Configuration (component, key, value);\n"
                                          "CREATE TABLE broken (;\nPRAGMA user_version = 1;\n"}});
     },
     "critical",
     [](StartupProcessTest& t) {
         return QLatin1String(PWG::Startup::DataStoreUnavailableError).arg(t.database);
     },
     true, true},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Startup, StartupFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupProcessTest, LogThatCannotOpenIsSkipped) {
    // This creates the data folder too, as the parent, but no database; the child therefore still
    // takes the new user's path and makes one after the first window.
    QDir().mkpath(log); // a folder where the file should be
    const ProcessResult result = run(QStringLiteral(PWG_STARTUP_CHILD), kRunArguments);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("first window\n"));
    EXPECT_EQ(sql(database, {QStringLiteral("PRAGMA user_version")}).toInt(), 1);
}

// A new user sees the registration dialog, and the database is made while it shows.
TEST_F(StartupProcessTest, NewUsersDatabaseIsMadeWhileTheRegistrationDialogShows) {
    QProcess program;
    program.setProcessEnvironment(environment());
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(PWG_PAPERWING), QStringList());
    ASSERT_TRUE(program.waitForStarted(30000));
    // The run's start marker is written right after the database is made; the file is read
    // only once the program has gone, never while it writes it.
    QFile settings(home.filePath(QStringLiteral("config/Tarvel/Paperwing.conf")));
    // Opens the file afresh for each look, so it sees the current content even if QSettings has
    // replaced the file. SetUp wrote only the log level, so the marker can come from this run
    // alone.
    auto marked = [&settings] {
        if (!settings.open(QIODevice::ReadOnly)) {
            return false;
        }
        const bool found = settings.readAll().contains("AppStarted");
        settings.close();
        return found;
    };
    QElapsedTimer clock;
    clock.start();
    // Stops at the marker, after 30 seconds or when the program exits. No event loop runs here, so
    // waitForFinished() serves both as the pause and as what keeps state() up to date.
    while (!marked() && clock.elapsed() < 30000 && program.state() == QProcess::Running) {
        program.waitForFinished(50);
    }
    EXPECT_TRUE(marked());
    // Still showing its dialog, waiting for the user.
    EXPECT_EQ(program.state(), QProcess::Running);
    // Nobody will answer the dialog, so the program has to be killed, and the database is read
    // only afterwards.
    program.kill();
    program.waitForFinished(10000);
    EXPECT_EQ(sql(database, {QStringLiteral("PRAGMA user_version")}).toInt(), 1);
    const QString all = logBodies().join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("[CRITICAL]"))) << all.toStdString();
}

} // namespace
