#pragma once

#include <functional>
#include <memory>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace PWG {

// The program's SQLite database "pwg.db": one connection named "PWG", made by initialize on
// the GUI thread and usable on that thread only (Qt refuses a named connection from another
// thread; connection() then logs and returns an invalid handle).
//
// A store whose file does not exist yet may be opened after the program's first window is
// shown, since a file not yet made holds nothing that window needs. While its opening is
// deferred, reads find the store empty and work that needs it waits; when the opening fails,
// the store stays unavailable for the rest of the run (the program is stopping) and is never
// opened behind the failure's back.
//
// Transactions nest: beginTransaction while a transaction is open starts a savepoint, and
// the matching commit or rollback ends only that savepoint, so code that records something
// inside another transaction cannot end it halfway. The outer rollback undoes everything.
class Database {
public:
    enum Result {
        DatabaseReady = 0,         // the file's schema version equals the script's
        DatabaseOutdated = 1,      // the file's schema version is lower
        DatabaseUpgradeFailed = 2, // an upgrade script is missing, failed or kept the version
        DatabaseUnavailable = 3,   // cannot be opened or created, or the schema is newer
    };

    static constexpr char ConnectionName[] = "PWG";

    // Opens or creates the file. A new file, or one with user_version 0 and none of the
    // program's tables, gets the schema script. With upgrade, runs the chain of upgrade
    // scripts, each in a transaction of its own. Any result but DatabaseReady and
    // DatabaseOutdated leaves the connection closed and no statement cached on it.
    static Result initialize(const QString& path, bool upgrade);

    // Open, with foreign keys on; invalid before initialize, off the owning thread, while the
    // opening is deferred and after a deferred opening failed.
    static QSqlDatabase connection();
    static void close();

    // From now until endDeferredOpening, the store is yet to be made.
    static void deferOpening();
    // Ready: the waiting work runs, in the order it was asked for. Otherwise it is dropped and
    // the store stays unavailable.
    static void endDeferredOpening(bool ready);
    static bool isOpeningDeferred();
    static bool isUnavailable();
    // Runs the work now, or once a deferred opening has ended ready, unless a context was given
    // and has gone by then. False when the store is unavailable: the work is dropped.
    static bool whenOpen(QObject* context, std::function<void()> work);

    // Owned by the caller; null when the statement does not prepare.
    static std::unique_ptr<QSqlQuery> prepareQuery(const QString& text);

    // Each returns false (and logs) on failure.
    static bool beginTransaction();
    static bool commit();
    static bool rollback();
    static bool endTransaction(bool success);
    // Open transactions and savepoints.
    static int transactionDepth();

    // The schema script for -1, else the upgrade script from that version; empty when it
    // cannot be read.
    static QString readDatabaseSchema(int version);
    // The version the schema script declares; -1 when it declares none.
    static int schemaVersion();
    // The file's user_version; 0 when unreadable, -1 when the statement does not prepare.
    static int userVersion();
    // Runs the schema script, or with upgrade the script for the current user_version,
    // inside a transaction.
    static bool runSchemaScript(bool upgrade);
    // Runs each statement (separated by ";" and a line end); stops at the first failure.
    static bool executeScript(const QString& text);

    // Where the scripts are read from, ":/SQL/" by default; "PWG.sql" and
    // "PWG_Upgrade_<n>.sql" are appended to it.
    static void setScriptPrefix(const QString& prefix);
    static QString scriptPrefix();
};

} // namespace PWG
