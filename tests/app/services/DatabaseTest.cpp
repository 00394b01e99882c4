/*
 * Checks the SQLite store behind PWG::Database on files in a temporary folder. Opening compares
 * the user_version of the file with the one set in PWG.sql, then creates the schema, accepts the
 * file, upgrades it or refuses it. Other tests cover script splitting, prepared queries, nested
 * transactions, the bond to one thread and work that waits for a deferred opening. Connection,
 * script prefix and deferral are shared by the whole process, so the fixture puts them back after
 * each test.
 */
#include <map>
#include <thread>

#include <QCryptographicHash>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/services/Configuration.h"
#include "app/services/Database.h"
#include "app/services/MetricEvent.h"

namespace {

using PWG::Database;

// Runs statements on a file through a connection of its own, as another program would.
void prepareFile(const QString& path, const QStringList& statements) {
    {
        // The inner block ends the life of db and query before the connection is removed; Qt warns
        // that a connection is still in use if either exists then.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString& statement : statements) {
            ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

// Hashes the whole content, so a change of a single byte shows. It returns a value, which rules
// out the ASSERT macros.
QByteArray digest(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Gives each test a folder of its own. The file at path does not exist until the test or
// initialize() creates it.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("pwg.db"));
        Database::setScriptPrefix(QStringLiteral(":/SQL/"));
    }
    void TearDown() override {
        // Comes before the folder is deleted, which happens when dir is destroyed after TearDown.
        Database::close();
        Database::setScriptPrefix(QStringLiteral(":/SQL/"));
        // A failed deferred opening would leave the store unavailable for the tests after.
        Database::deferOpening();
        Database::endDeferredOpening(true);
    }

    // Scripts of the test's own schema, read from a folder instead of the resources.
    void useScripts(const std::map<QString, QString>& scripts) {
        // May be called again in one test: files of the same name are overwritten, others from the
        // earlier call stay.
        const QString folder = dir.filePath(QStringLiteral("scripts"));
        QDir().mkpath(folder);
        for (const auto& [name, text] : scripts) {
            // Closed at the end of each turn, so the text is on disk before the database code
            // reads it.
            QFile file(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        }
        // The script name is appended directly to the prefix, so the prefix must end in a slash.
        Database::setScriptPrefix(folder + QLatin1Char('/'));
    }

    // Lists tables alone, without indexes, and sorted, so that the result can be compared with a
    // fixed list.
    QStringList tables() {
        QSqlQuery query(Database::connection());
        EXPECT_TRUE(query.exec(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")));
        QStringList names;
        while (query.next()) {
            names.append(query.value(0).toString());
        }
        return names;
    }

    int count(const QString& table) {
        QSqlQuery query(Database::connection());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT count(*) FROM ") + table));
        // -1 keeps a query without a result apart from an empty table.
        return query.next() ? query.value(0).toInt() : -1;
    }

    void exec(const QString& statement) {
        QSqlQuery query(Database::connection());
        // A failure here ends this helper but not the test that called it.
        ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }

    QTemporaryDir dir;
    QString path;
};

// In the order that tables() returns, which is by name.
const QStringList kProgramTables{QStringLiteral("Configuration"), QStringLiteral("Metrics"),
                                 QStringLiteral("MetricsData")};

TEST_F(DatabaseTest, NewFileGetsTheSchema) {
    EXPECT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    EXPECT_EQ(tables(), kProgramTables);
    // The script itself sets the version of the file, so both numbers come from PWG.sql and must
    // agree.
    EXPECT_EQ(Database::userVersion(), 1);
    EXPECT_EQ(Database::schemaVersion(), 1);
    // Creating the schema may not leave a transaction open, or later ones would be nested inside
    // it.
    EXPECT_EQ(Database::transactionDepth(), 0);
    QSqlQuery query(Database::connection());
    ASSERT_TRUE(query.exec(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'MetricsData'")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("IX_MetricsData_EventId"));
}

TEST_F(DatabaseTest, CurrentFileKeepsItsData) {
    ASSERT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    exec(
        QStringLiteral("INSERT INTO configuration (component, key, value) VALUES ('a', 'b', 'c')"));
    Database::close();
    // The second start finds version 1 in the file and must not run the schema script over the
    // existing data.
    EXPECT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    EXPECT_EQ(count(QStringLiteral("Configuration")), 1);
}

TEST_F(DatabaseTest, EmptyOrHalfMadeFileIsTreatedAsNew) {
    // The temporary QFile creates a file of zero bytes and closes it at the end of this statement.
    // SQLite takes such a file for an empty database.
    QFile(path).open(QIODevice::WriteOnly);
    EXPECT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    EXPECT_EQ(tables(), kProgramTables);
}

TEST_F(DatabaseTest, NewerOrForeignFileIsUnavailableAndUntouched) {
    // Version 2 is above the 1 of the program's script, so the file counts as made by a newer
    // program.
    prepareFile(path, {QStringLiteral("CREATE TABLE Configuration (component, key, value)"),
                       QStringLiteral("PRAGMA user_version = 2")});
    const QByteArray before = digest(path);
    {
        MessageCapture capture;
        EXPECT_EQ(Database::initialize(path, false), Database::DatabaseUnavailable);
        EXPECT_TRUE(capture.messages().contains(QStringLiteral(
            "warning PWG::Database::initialize Downgrading PWG schema is not supported.")))
            << capture.messages().join('\n').toStdString();
    }
    // Permission to upgrade does not help with a file that is too new.
    EXPECT_EQ(Database::initialize(path, true), Database::DatabaseUnavailable);
    // A failed start leaves the file closed, with no statement holding the connection.
    EXPECT_FALSE(QSqlDatabase::database(QLatin1String(Database::ConnectionName), false).isOpen());
    EXPECT_EQ(digest(path), before);

    const QString garbage = dir.filePath(QStringLiteral("garbage.db"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4096 bytes without the SQLite header. SQLite notices this when it first reads the file,
        // not when it opens it.
        file.write(QByteArray(4096, 'x'));
    }
    const QByteArray garbageBefore = digest(garbage);
    EXPECT_EQ(Database::initialize(garbage, false), Database::DatabaseUnavailable);
    // The false asks for the connection without opening it; by default Qt would open it here and
    // spoil the check.
    EXPECT_FALSE(QSqlDatabase::database(QLatin1String(Database::ConnectionName), false).isOpen());
    EXPECT_EQ(digest(garbage), garbageBefore);
}

TEST_F(DatabaseTest, UnopenablePathIsUnavailable) {
    // SQLite creates a missing file but not a missing folder.
    EXPECT_EQ(Database::initialize(dir.filePath(QStringLiteral("missing/pwg.db")), false),
              Database::DatabaseUnavailable);
    // A folder cannot be opened as a database file.
    EXPECT_EQ(Database::initialize(dir.path(), false), Database::DatabaseUnavailable);
}

TEST_F(DatabaseTest, FailingSchemaScriptLeavesNothingAndNextStartBeginsAfresh) {
    // The third statement has a syntax error after two tables were made. Both must be rolled back
    // and the version must stay 0, since a file with some tables could not be taken for a new one.
    useScripts({{QStringLiteral("PWG.sql"),
                 QStringLiteral("CREATE TABLE Configuration (component, key, value);\n"
                                "CREATE TABLE Metrics (eventId INTEGER PRIMARY KEY);\n"
                                "CREATE TABLE broken (;\n"
                                "PRAGMA user_version = 1;\n")}});
    EXPECT_EQ(Database::initialize(path, false), Database::DatabaseUnavailable);
    EXPECT_TRUE(tables().isEmpty());
    EXPECT_EQ(Database::userVersion(), 0);
    Database::close();

    // With the program's own script back in place, the same file is set up like a new one.
    Database::setScriptPrefix(QStringLiteral(":/SQL/"));
    EXPECT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    EXPECT_EQ(tables(), kProgramTables);
}

TEST_F(DatabaseTest, UpgradeChainRunsEachScriptUpToTheSchemaVersion) {
    // The file starts at version 1 and PWG.sql asks for 3, so two upgrade steps are due.
    prepareFile(path, {QStringLiteral("CREATE TABLE Configuration (component, key, value)"),
                       QStringLiteral("INSERT INTO Configuration VALUES ('a', 'b', 'c')"),
                       QStringLiteral("PRAGMA user_version = 1")});
    // The number in a script name is the version it starts from: PWG_Upgrade_1.sql leads from 1 to
    // 2, PWG_Upgrade_2.sql from 2 to 3. Both kinds of line end occur.
    useScripts(
        {{QStringLiteral("PWG.sql"), QStringLiteral("-- v3\r\nPRAGMA user_version = 3;\r\n")},
         {QStringLiteral("PWG_Upgrade_1.sql"),
          QStringLiteral("-- adds a column\r\nALTER TABLE Configuration ADD COLUMN note;\r\n"
                         "PRAGMA user_version = 2;\r\n")},
         {QStringLiteral("PWG_Upgrade_2.sql"), QStringLiteral("PRAGMA user_version = 3;\n")}});
    // Without permission to upgrade, the caller is told that the file is outdated and can ask
    // again with true.
    EXPECT_EQ(Database::initialize(path, false), Database::DatabaseOutdated);
    EXPECT_EQ(Database::initialize(path, true), Database::DatabaseReady);
    EXPECT_EQ(Database::userVersion(), 3);
    // Fails unless the first script added its column.
    exec(QStringLiteral("SELECT note FROM Configuration"));
    EXPECT_EQ(count(QStringLiteral("Configuration")), 1);
}

// One way in which the step from version 1 to 2 can go wrong.
struct UpgradeFailure {
    const char* name;
    const char* script; // PWG_Upgrade_1.sql, or null for none
};

// DatabaseTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DatabaseUpgradeFailure : public DatabaseTest,
                               public ::testing::WithParamInterface<UpgradeFailure> {};

TEST_P(DatabaseUpgradeFailure, StopsWithTheFileAtItsVersion) {
    prepareFile(path, {QStringLiteral("CREATE TABLE Configuration (component, key, value)"),
                       QStringLiteral("PRAGMA user_version = 1")});
    std::map<QString, QString> scripts{
        {QStringLiteral("PWG.sql"), QStringLiteral("PRAGMA user_version = 2;\n")}};
    // Without an entry the script file is not written, which is the "Missing" case.
    if (GetParam().script != nullptr) {
        scripts[QStringLiteral("PWG_Upgrade_1.sql")] = QString::fromUtf8(GetParam().script);
    }
    useScripts(scripts);
    EXPECT_EQ(Database::initialize(path, true), Database::DatabaseUpgradeFailed);
    EXPECT_FALSE(QSqlDatabase::database(QLatin1String(Database::ConnectionName), false).isOpen());
    // Reading the version needs the file open again, so this has to follow the check that it was
    // closed.
    EXPECT_EQ(Database::userVersion(), 1);
    // Table Extra must be gone in both cases that create it, which shows that a step is undone as
    // a whole.
    EXPECT_EQ(tables(), QStringList{QStringLiteral("Configuration")});
    EXPECT_EQ(Database::transactionDepth(), 0);
}

// "KeepsTheVersion" runs without an SQL error but leaves the version at 1. That counts as a
// failure too, since the step did not reach version 2.
INSTANTIATE_TEST_SUITE_P(
    Database, DatabaseUpgradeFailure,
    ::testing::Values(UpgradeFailure{"Missing", nullptr},
                      UpgradeFailure{"FailsHalfway",
                                     "CREATE TABLE Extra (x);\nINSERT INTO nowhere VALUES (1);\n"
                                     "PRAGMA user_version = 2;\n"},
                      UpgradeFailure{"KeepsTheVersion", "CREATE TABLE Extra (x);\n"
                                                        "PRAGMA user_version = 1;\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseTest, SchemaVersionIsTheFirstPragmaOfTheScript) {
    const std::pair<const char*, int> cases[] = {
        {"CREATE TABLE t (x);\nPRAGMA  USER_VERSION  =  3;\n", 3},
        {"pragmauser_version = 3;\n", -1},
        {"pragma user_version=4;\npragma user_version = 5;\n", 4},
        {"-- no version\n", -1},
    };
    for (const auto& [script, expected] : cases) {
        // Overwrites the same file in each turn, so schemaVersion() has to read the script anew at
        // every call. No database is opened for this.
        useScripts({{QStringLiteral("PWG.sql"), QString::fromUtf8(script)}});
        EXPECT_EQ(Database::schemaVersion(), expected) << script;
    }
}

TEST_F(DatabaseTest, ScriptsSplitAtLineEndsAndSkipCommentOnlyParts) {
    ASSERT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    // A statement ends at a semicolon followed by a line end. The one in DEFAULT ';' is followed
    // by a quote and stays inside its statement. The last part is a comment and is skipped.
    EXPECT_TRUE(
        Database::executeScript(QStringLiteral("-- two tables\r\nCREATE TABLE a (x TEXT DEFAULT "
                                               "';');\r\nCREATE TABLE b (y);\r\n-- end\r\n")));
    // The 3 tables of the program plus a and b.
    EXPECT_EQ(tables().size(), 5);
    // A script without statements succeeds.
    EXPECT_TRUE(Database::executeScript(QString()));
    EXPECT_FALSE(Database::executeScript(
        QStringLiteral("CREATE TABLE c (z);\nbogus;\nCREATE TABLE d (w);\n")));
    EXPECT_EQ(tables().size(), 6); // the statement before the failure stays; none after it ran
}

TEST_F(DatabaseTest, DeletingAnEventDeletesItsData) {
    ASSERT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    exec(QStringLiteral("INSERT INTO metrics (eventid, timestamp, level, component, name) "
                        "VALUES (7, 1, 1, 'Application', 'Start')"));
    exec(QStringLiteral("INSERT INTO metricsdata (eventid, key, value) VALUES (7, 'k', 'v')"));
    // The test deletes from metrics alone, so the row for event 7 in metricsdata has to be removed
    // by the database itself.
    exec(QStringLiteral("DELETE FROM metrics"));
    EXPECT_EQ(count(QStringLiteral("MetricsData")), 0);
}

TEST_F(DatabaseTest, PreparedQueriesBelongToTheCaller) {
    ASSERT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    // The query is a local of the test and is destroyed before TearDown closes the connection.
    std::unique_ptr<QSqlQuery> query =
        Database::prepareQuery(QStringLiteral("INSERT INTO configuration VALUES (:c, :k, :v)"));
    // The lines below use the pointer, so the test must stop here if it is null.
    ASSERT_NE(query, nullptr);
    query->bindValue(QStringLiteral(":c"), QStringLiteral("x"));
    query->bindValue(QStringLiteral(":k"), QStringLiteral("y"));
    query->bindValue(QStringLiteral(":v"), QStringLiteral("z"));
    EXPECT_TRUE(query->exec());
    // Set up after the first query, so the one critical message belongs to the statement that
    // cannot be prepared, for which the result is null.
    MessageCapture capture;
    EXPECT_EQ(Database::prepareQuery(QStringLiteral("SELECT FROM nowhere")), nullptr);
    EXPECT_EQ(capture.count(QtCriticalMsg), 1);
}

TEST_F(DatabaseTest, NestedTransactionsAreSavepoints) {
    ASSERT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    // The argument becomes the key, which tells the rows apart.
    const QString insert = QStringLiteral("INSERT INTO configuration VALUES ('c', '%1', 'v')");

    // An inner commit does not end the outer transaction; the outer rollback undoes both.
    ASSERT_TRUE(Database::beginTransaction());
    exec(insert.arg(1));
    ASSERT_TRUE(Database::beginTransaction());
    exec(insert.arg(2));
    EXPECT_TRUE(Database::commit());
    // The inner commit went from depth 2 to 1, so the outer transaction is still open and can undo
    // both rows.
    EXPECT_EQ(Database::transactionDepth(), 1);
    EXPECT_TRUE(Database::rollback());
    EXPECT_EQ(count(QStringLiteral("Configuration")), 0);

    // An inner rollback undoes only its own part.
    ASSERT_TRUE(Database::beginTransaction());
    exec(insert.arg(3));
    ASSERT_TRUE(Database::beginTransaction());
    exec(insert.arg(4));
    // False rolls back the inner part with key 4, true then commits the outer one with key 3, so
    // one row remains.
    EXPECT_TRUE(Database::endTransaction(false));
    EXPECT_TRUE(Database::endTransaction(true));
    EXPECT_EQ(Database::transactionDepth(), 0);
    EXPECT_EQ(count(QStringLiteral("Configuration")), 1);

    MessageCapture capture;
    // With no transaction open, both calls fail and log one critical message each.
    EXPECT_FALSE(Database::commit());
    EXPECT_FALSE(Database::rollback());
    EXPECT_EQ(capture.count(QtCriticalMsg), 2);
}

TEST_F(DatabaseTest, ConnectionIsRefusedOffItsThread) {
    ASSERT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    MessageCapture capture;
    // Starts as true, so that false can only come from the other thread.
    bool valid = true;
    std::thread other([&valid] { valid = Database::connection().isValid(); });
    // The thread writes to a local variable, so it must have ended before the value is read.
    other.join();
    EXPECT_FALSE(valid);
    EXPECT_EQ(capture.count(QtCriticalMsg), 1);
    // The refusal does not harm the connection of the thread that opened it.
    EXPECT_TRUE(Database::connection().isOpen());
}

// A new store opened after the first window: until then nothing is read from it or written to
// it, and what needs it waits, in order, unless its asker has gone.
TEST_F(DatabaseTest, DeferredStoreReadsEmptyAndRunsTheWaitingWorkOnceOpen) {
    // Has to come before initialize(), while the store is still closed.
    Database::deferOpening();
    ASSERT_TRUE(Database::isOpeningDeferred());
    MessageCapture capture;
    PWG::Configuration configuration(QStringLiteral("SecureStorage"));
    // Reading a store that is not yet open gives null without a critical message, as the count
    // below confirms.
    EXPECT_TRUE(configuration.getValue(QStringLiteral("key")).isNull());
    EXPECT_FALSE(configuration.contains(QStringLiteral("key")));
    // True means accepted here; the metric is written once the store is open.
    EXPECT_TRUE(PWG::MetricEvent::report(QStringLiteral("Application"), QStringLiteral("Early"), 1,
                                         QStringLiteral("k"), QStringLiteral("v")));

    QStringList order;
    // Lives until the end of the test, so its work is still wanted when the store opens.
    QObject asker;
    EXPECT_TRUE(Database::whenOpen(&asker, [&order] { order << QStringLiteral("asker"); }));
    {
        // Destroyed at the end of this block, before the opening, so its work must be dropped.
        QObject gone;
        Database::whenOpen(&gone, [&order] { order << QStringLiteral("gone"); });
    }
    EXPECT_TRUE(Database::whenOpen(nullptr, [&order] {
        // Work that runs once the store is open finds it open, and what it asks for runs at once.
        order << QStringLiteral("unguarded");
        Database::whenOpen(nullptr, [&order] { order << QStringLiteral("nested"); });
    }));
    EXPECT_TRUE(order.isEmpty());
    // Neither the reads nor the report may have created the file.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(capture.count(QtCriticalMsg), 0) << capture.dump().toStdString();

    // First the store is opened, then the deferral is ended with the outcome, which lets the
    // waiting work run.
    ASSERT_EQ(Database::initialize(path, false), Database::DatabaseReady);
    Database::endDeferredOpening(true);
    EXPECT_FALSE(Database::isOpeningDeferred());
    EXPECT_EQ(order, (QStringList{QStringLiteral("asker"), QStringLiteral("unguarded"),
                                  QStringLiteral("nested")}));
    const QStringList metrics = PwgTest::storedMetrics();
    // The metric reported before the opening has reached the table with its key and value.
    EXPECT_TRUE(metrics.contains(QStringLiteral("Early k=v"))) << metrics.join('|').toStdString();
    // The object made during the deferral works on the open store without being made again.
    EXPECT_TRUE(configuration.setValue(QStringLiteral("key"), QStringLiteral("value")));
    EXPECT_EQ(configuration.getValue(QStringLiteral("key")), QStringLiteral("value"));
    EXPECT_EQ(capture.count(QtCriticalMsg), 0) << capture.dump().toStdString();
}

// A deferred opening that fails stops the program: what waited is dropped, and the store is
// not opened again behind the failure's back by a later query.
TEST_F(DatabaseTest, FailedDeferredOpeningDropsTheWorkAndKeepsTheStoreClosed) {
    Database::deferOpening();
    bool ran = false;
    Database::whenOpen(nullptr, [&ran] { ran = true; });
    // The first statement has a syntax error, so initialize() cannot create the schema.
    useScripts({{QStringLiteral("PWG.sql"), QStringLiteral("CREATE TABLE broken (;\n"
                                                           "PRAGMA user_version = 1;\n")}});
    ASSERT_EQ(Database::initialize(path, false), Database::DatabaseUnavailable);
    // False marks the opening as failed: the waiting work is discarded and the store stays
    // unavailable.
    Database::endDeferredOpening(false);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(Database::isUnavailable());

    MessageCapture capture;
    // After the failure new work is refused with false, neither run nor kept, unlike during the
    // deferral, when it was accepted.
    EXPECT_FALSE(Database::whenOpen(nullptr, [&ran] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(Database::connection().isValid());
    EXPECT_FALSE(QSqlDatabase::database(QLatin1String(Database::ConnectionName), false).isOpen());
    EXPECT_FALSE(PWG::MetricEvent::report(QStringLiteral("Application"), QStringLiteral("Late"), 1,
                                          QString(), QString()));
    EXPECT_TRUE(PWG::Configuration(QStringLiteral("c")).getValue(QStringLiteral("k")).isNull());
    // Several calls above may log this, so the test asks for at least one message and not for a
    // fixed number.
    EXPECT_GE(
        capture.count(QtCriticalMsg, QStringLiteral("The PWG data store could not be opened.")), 1);
}

} // namespace
