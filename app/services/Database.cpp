/*
 * Manages the process's single named SQLite connection, its schema, nested transactions and work
 * that must wait for the store to open. initialize opens the file, compares the version stored in
 * it with the one the schema script sets, and runs creation or upgrade scripts inside a
 * transaction. Queries and transactions then reach the file through connection(), which accepts
 * only the thread that called initialize. When opening is deferred, whenOpen queues work until
 * endDeferredOpening runs or drops it. These parts share one State object.
 */
#include "app/services/Database.h"

#include <vector>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlError>
#include <QThread>

namespace PWG {

namespace {

// Immediate is the starting state, so a process that never defers runs its work at once. Failed
// makes connection() and whenOpen refuse, and lasts until deferOpening is called again.
enum class Opening { Immediate, Deferred, Failed };

// A null QPointer cannot tell "no context was given" from "the context has been destroyed".
// guarded records which it is, because only the second case must skip the work.
struct Waiting {
    QPointer<QObject> context;
    bool guarded = false;
    std::function<void()> work;
};

// A schemaVersion of -1 means not read yet, and a transactionDepth of 0 means no transaction is
// open. owner is only compared with the current thread, never dereferenced.
struct State {
    QString scriptPrefix = QStringLiteral(":/SQL/");
    Opening opening = Opening::Immediate;
    std::vector<Waiting> waiting;
    int schemaVersion = -1;
    std::unique_ptr<QSqlQuery> userVersionQuery;
    QThread* owner = nullptr;
    int transactionDepth = 0;
};

State& state() {
    static State s_state;
    return s_state;
}

QString connectionName() {
    return QLatin1String(Database::ConnectionName);
}

// The depth is the number of levels already open, so the first nested level is pwg_savepoint_1;
// the outermost level is a real transaction and has no savepoint.
QString savepointName(int depth) {
    return QStringLiteral("pwg_savepoint_%1").arg(depth);
}

bool execute(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    return query.exec(statement);
}

// The tables the schema script makes; their absence marks a file that was never set up.
bool hasProgramTables(QSqlDatabase& db, bool* readable, QString* error) {
    QSqlQuery query(db);
    *readable = query.exec(QStringLiteral(
                    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) IN "
                    "('configuration', 'metrics', 'metricsdata')")) &&
                query.next();
    *error = query.lastError().text();
    // An unreadable file gives false as well, so the caller must look at readable before trusting
    // the answer.
    return *readable && query.value(0).toInt() > 0;
}

// True when the part holds something besides blanks and comment lines.
bool hasStatement(const QString& part) {
    // Lines are judged one by one because a comment often stands in the same part as the statement
    // after it: "-- tables" followed by a CREATE line counts, "-- end" alone does not.
    const QStringList lines = part.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("--"))) {
            return true;
        }
    }
    return false;
}

// A failed start leaves nothing open: the cached statement goes (one kept until the process
// ends holds on to the SQL driver, which is then never freed), and the connection is closed.
Database::Result abandon(QSqlDatabase& db, Database::Result result) {
    State& s = state();
    s.userVersionQuery.reset();
    s.transactionDepth = 0;
    if (db.isOpen()) {
        db.close();
    }
    return result;
}

} // namespace

Database::Result Database::initialize(const QString& path, bool upgrade) {
    const char* const function = "PWG::Database::initialize";
    State& s = state();
    s.userVersionQuery.reset();

    // Asked before opening, since SQLite creates a missing file.
    const bool existed = QFileInfo::exists(path);
    // An existing connection is reused because addDatabase would replace one of the same name.
    // Passing false keeps it from being opened before the new path is set.
    QSqlDatabase db = QSqlDatabase::contains(connectionName())
                          ? QSqlDatabase::database(connectionName(), false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    if (db.isOpen()) {
        db.close();
    }
    // Must be set before userVersion() below, which goes through connection() and its check of the
    // owner.
    s.owner = QThread::currentThread();
    s.transactionDepth = 0;
    db.setDatabaseName(path);
    if (!db.open()) {
        qCritical() << function << "Unable to open PWG database" << db.lastError().text();
        return DatabaseUnavailable;
    }

    // SQLite opens any file lazily; reading its catalogue tells a database from other data.
    bool readable = false;
    QString error;
    const bool hasTables = hasProgramTables(db, &readable, &error);
    if (!readable) {
        qCritical() << function << "Unable to open PWG database" << error;
        return abandon(db, DatabaseUnavailable);
    }

    // A file left by an interrupted first start (or made empty) holds nothing of ours yet.
    if (!existed || (!hasTables && userVersion() == 0)) {
        // A file that has the tables but version 0 does not come here; with upgrade set it starts
        // from PWG_Upgrade_0.sql instead.
        if (!runSchemaScript(false)) {
            qCritical() << function << "Unable to create PWG database at " << path;
            return abandon(db, DatabaseUnavailable);
        }
    }

    // Each script raises the version or fails, so the chain ends.
    if (upgrade) {
        // The stored version is read again on each pass. With a file at 2 and a schema at 4,
        // PWG_Upgrade_2.sql runs first; if it sets 3, PWG_Upgrade_3.sql follows, and if it sets 4
        // the loop ends.
        while (userVersion() < schemaVersion()) {
            if (!runSchemaScript(true)) {
                return abandon(db, DatabaseUpgradeFailed);
            }
        }
    }

    const int version = userVersion();
    const int expected = schemaVersion();
    if (version == expected) {
        return DatabaseReady;
    }
    if (version < expected) {
        // The older file stays open in this case, unlike the newer one below, which is closed.
        return DatabaseOutdated;
    }
    qWarning() << function << "Downgrading PWG schema is not supported.";
    return abandon(db, DatabaseUnavailable);
}

QSqlDatabase Database::connection() {
    const char* const function = "PWG::Database::connection";
    State& s = state();
    if (s.opening == Opening::Failed) {
        qCritical() << function << "The PWG data store could not be opened."
                    << "Returning invalid connection.";
        return QSqlDatabase();
    }
    if (!QSqlDatabase::contains(connectionName())) {
        qCritical() << function << "Database::connection called before Database::initialize."
                    << "Returning invalid connection.";
        return QSqlDatabase();
    }
    // Qt allows a connection to be used only from the thread that created it.
    if (s.owner != QThread::currentThread()) {
        qCritical() << function << "Database::connection called from a thread that does not own it."
                    << "Returning invalid connection.";
        return QSqlDatabase();
    }
    // Passing true reopens a closed connection, so the first use after close() opens the same file
    // again.
    QSqlDatabase db = QSqlDatabase::database(connectionName(), true);
    // SQLite keeps this per connection; the Metrics to MetricsData cascade depends on it.
    if (!db.isOpen() || !execute(db, QStringLiteral("PRAGMA foreign_keys = 1"))) {
        qCritical() << function << "Couldn't enable foreign_keys on database connection.";
        return QSqlDatabase();
    }
    return db;
}

void Database::close() {
    State& s = state();
    // The statement must go before the connection: SQLite cannot fully close one that still has
    // prepared statements.
    s.userVersionQuery.reset();
    s.transactionDepth = 0;
    if (!QSqlDatabase::contains(connectionName()) || s.owner != QThread::currentThread()) {
        qWarning() << "PWG::Database::close"
                   << "Close called on un-opened datbase!";
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    if (db.isOpen()) {
        db.close();
    } else {
        qWarning() << "PWG::Database::close"
                   << "Close called on un-opened datbase!";
    }
}

void Database::deferOpening() {
    State& s = state();
    s.opening = Opening::Deferred;
    // Work still queued from an earlier deferral is dropped without running.
    s.waiting.clear();
}

void Database::endDeferredOpening(bool ready) {
    State& s = state();
    if (s.opening != Opening::Deferred) {
        return;
    }
    s.opening = ready ? Opening::Immediate : Opening::Failed;
    // Work that runs may ask for more; it then runs at once, after what waited before it.
    std::vector<Waiting> waiting;
    // Looping over a local list keeps the iteration valid even if the work calls deferOpening,
    // which clears the shared one.
    waiting.swap(s.waiting);
    if (!ready) {
        // The queued work is destroyed uncalled, although whenOpen returned true for it.
        return;
    }
    for (Waiting& entry : waiting) {
        if (!entry.guarded || entry.context) {
            entry.work();
        }
    }
}

bool Database::isOpeningDeferred() {
    return state().opening == Opening::Deferred;
}

bool Database::isUnavailable() {
    return state().opening == Opening::Failed;
}

// True means the work has run or is queued, false that the opening failed and the work is
// discarded. The context matters only for queued work; in the immediate case it is not looked at.
bool Database::whenOpen(QObject* context, std::function<void()> work) {
    State& s = state();
    switch (s.opening) {
    case Opening::Immediate:
        work();
        return true;
    case Opening::Deferred:
        s.waiting.push_back({QPointer<QObject>(context), context != nullptr, std::move(work)});
        return true;
    case Opening::Failed:
        break;
    }
    return false;
}

std::unique_ptr<QSqlQuery> Database::prepareQuery(const QString& text) {
    // If connection() refuses, the query is built on an invalid connection, prepare fails, and the
    // caller gets null by the same path as for faulty SQL.
    auto query = std::make_unique<QSqlQuery>(connection());
    if (!query->prepare(text)) {
        qCritical() << "PWG::Database::prepareQuery"
                    << "Error preparing query string: " << query->lastError().text();
        return nullptr;
    }
    return query;
}

bool Database::beginTransaction() {
    State& s = state();
    QSqlDatabase db = connection();
    // SQLite does not nest BEGIN, so inner levels are savepoints. The first call begins a
    // transaction and raises the depth to 1; the second makes pwg_savepoint_1 and raises it to 2.
    // A failure leaves the depth unchanged, so it must not be paired with a commit or rollback.
    const bool ok =
        s.transactionDepth == 0
            ? db.transaction()
            : execute(db, QStringLiteral("SAVEPOINT ") + savepointName(s.transactionDepth));
    if (!ok) {
        qCritical() << "PWG::Database::beginTransaction"
                    << "Unable to begin database transaction";
        return false;
    }
    ++s.transactionDepth;
    return true;
}

bool Database::commit() {
    State& s = state();
    QSqlDatabase db = connection();
    bool ok = false;
    if (s.transactionDepth == 1) {
        ok = db.commit();
        if (!ok) {
            // Leave no transaction half-open behind a failed commit.
            db.rollback();
        }
        s.transactionDepth = 0;
    } else if (s.transactionDepth > 1) {
        // Lowering the depth first gives back the name beginTransaction used: from 2 it becomes 1,
        // and pwg_savepoint_1 is released. Those changes become lasting only when the outermost
        // level commits.
        --s.transactionDepth;
        ok = execute(db, QStringLiteral("RELEASE SAVEPOINT ") + savepointName(s.transactionDepth));
    }
    // Also reached at depth 0, where no branch ran: a commit without a begin is a failure.
    if (!ok) {
        qCritical() << "PWG::Database::commit"
                    << "Unable to commit database transaction";
    }
    return ok;
}

bool Database::rollback() {
    State& s = state();
    QSqlDatabase db = connection();
    bool ok = false;
    if (s.transactionDepth == 1) {
        ok = db.rollback();
        s.transactionDepth = 0;
    } else if (s.transactionDepth > 1) {
        --s.transactionDepth;
        const QString name = savepointName(s.transactionDepth);
        // ROLLBACK TO undoes the changes but keeps the savepoint on SQLite's stack; the RELEASE
        // removes it so that the stack matches the lowered depth.
        ok = execute(db, QStringLiteral("ROLLBACK TO SAVEPOINT ") + name) &&
             execute(db, QStringLiteral("RELEASE SAVEPOINT ") + name);
    }
    if (!ok) {
        qCritical() << "PWG::Database::rollback"
                    << "Unable to rollback database transaction";
    }
    return ok;
}

bool Database::endTransaction(bool success) {
    // The result says whether the commit or rollback worked, not whether the work did: a
    // successful rollback gives true.
    return success ? commit() : rollback();
}

int Database::transactionDepth() {
    return state().transactionDepth;
}

QString Database::readDatabaseSchema(int version) {
    const char* const function = "PWG::Database::readDatabaseSchema";
    // An upgrade script is named after the version it starts from, so 3 reads PWG_Upgrade_3.sql;
    // -1 stands for the full schema.
    const QString path =
        version == -1 ? state().scriptPrefix + QStringLiteral("PWG.sql")
                      : state().scriptPrefix + QStringLiteral("PWG_Upgrade_%1.sql").arg(version);
    QFile file(path);
    if (!file.exists()) {
        qCritical() << function << "Could not load resource" << path;
        return QString();
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical() << function << "Could not open resource for reading" << path;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

int Database::schemaVersion() {
    State& s = state();
    // Only a version that was found is kept; after a failure the script is read again on the next
    // call.
    if (s.schemaVersion != -1) {
        return s.schemaVersion;
    }
    static const QRegularExpression pragma(QStringLiteral("pragma +user_version *= *(\\d+);"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString script = readDatabaseSchema(-1);
    const QRegularExpressionMatch match = pragma.match(script);
    if (!match.hasMatch()) {
        qWarning() << "PWG.sql resource contains no 'pragma user_version' statement.";
        return -1;
    }
    bool ok = false;
    const int version = match.captured(1).toInt(&ok);
    if (!ok) {
        qWarning() << "PWG.sql resource contains no 'pragma user_version' statement.";
        return -1;
    }
    s.schemaVersion = version;
    // The search resumes one character past the start of the first match, so it finds only a later
    // statement. The first one still counts.
    if (pragma.match(script, match.capturedStart() + 1).hasMatch()) {
        qWarning() << "PWG.sql resource contains multiple 'pragma user_version' statements.";
    }
    return s.schemaVersion;
}

int Database::userVersion() {
    State& s = state();
    if (!s.userVersionQuery) {
        s.userVersionQuery = prepareQuery(QStringLiteral("PRAGMA user_version;"));
        if (!s.userVersionQuery) {
            return -1;
        }
    }
    QSqlQuery& query = *s.userVersionQuery;
    if (!query.exec() || !query.isActive()) {
        qWarning() << "PWG::Database::userVersion"
                   << "Error reading user schema version from PWG Database.";
        query.finish();
        return 0;
    }
    int version = 0;
    if (query.next() && !query.value(0).isNull()) {
        version = query.value(0).toInt();
    }
    // The statement is kept for later calls, so it has to be reset here or it would go on holding
    // a read lock.
    query.finish();
    return version;
}

bool Database::runSchemaScript(bool upgrade) {
    const int from = upgrade ? userVersion() : -1;
    const QString script = readDatabaseSchema(from);
    if (script.isEmpty()) {
        return false;
    }
    // A script that stops halfway leaves nothing of itself behind.
    if (!beginTransaction()) {
        return false;
    }
    bool ok = executeScript(script);
    // Without this check the loop in initialize could run one script forever. If the script for
    // version 2 leaves the version at 2, it is rolled back and the upgrade fails. The version is
    // read inside the transaction and so already shows the script's change.
    if (ok && upgrade && userVersion() <= from) {
        qCritical() << "PWG::Database::runSchemaScript"
                    << "Upgrade script for schema version" << from
                    << "did not raise the schema version";
        ok = false;
    }
    // ok is needed as well, because endTransaction returns true after a clean rollback.
    return endTransaction(ok) && ok;
}

bool Database::executeScript(const QString& text) {
    // Qt's SQLite driver runs one statement per exec, so the script is cut at semicolons that end
    // a line. Two statements on one line are not separated, and a trigger body with semicolons at
    // its line ends would be cut apart.
    static const QRegularExpression separator(QStringLiteral(";\\r?\\n"));
    const QStringList parts = text.split(separator, Qt::SkipEmptyParts);
    QSqlQuery query(connection());
    for (const QString& part : parts) {
        if (!hasStatement(part)) {
            continue;
        }
        if (!query.exec(part)) {
            qCritical() << "PWG::Database::executeScript"
                        << "Statement failed:" << query.lastError().text();
            // Statements that ran before this one stay in effect until the caller rolls back.
            return false;
        }
    }
    return true;
}

void Database::setScriptPrefix(const QString& prefix) {
    State& s = state();
    s.scriptPrefix = prefix;
    // The kept version came from the old prefix's PWG.sql. File names are appended directly, so
    // the prefix must end with its own separator, as ":/SQL/" does.
    s.schemaVersion = -1;
}

QString Database::scriptPrefix() {
    return state().scriptPrefix;
}

} // namespace PWG
