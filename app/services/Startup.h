#pragma once

#include <QString>

// Start-up of the program up to a ready data store: identity, data folder, log and
// database. main runs these in order, then parses the command line and opens the window; a
// new user's database is made once that window is shown.
namespace PWG {
namespace Startup {

inline constexpr char OrganizationName[] = "Tarvel";
inline constexpr char ApplicationName[] = "Paperwing";

inline constexpr char ErrorTitle[] = "Paperwing error";
inline constexpr char DataFolderError[] = "Unable to create Paperwing data store folder - %1";
inline constexpr char NoDataLocationError[] =
    "Unable to find a location for the Paperwing data store folder.";
// %1 is the database path.
inline constexpr char DataStoreUnavailableError[] =
    "Unable to open the Paperwing data store %1. It may be damaged, or it was written by a "
    "newer version of Paperwing. Paperwing will close.\n\nInstall the latest version of "
    "Paperwing, or move this file away to start with an empty data store (you will then "
    "need to register this computer again).";
inline constexpr char DataStoreMigrationError[] =
    "Data store migration failed. Paperwing will close.\n\nInstall the latest version of "
    "Paperwing, or move %1 away to start with an empty data store (you will then need to "
    "register this computer again).";
inline constexpr char DataStoreFatal[] = "Fatal error while initializing PWG data-store!!";

inline constexpr char DatabaseFileName[] = "pwg.db";
inline constexpr char LogFileName[] = "pwg.log";

// Organisation name, domain and application name of the process.
void setApplicationIdentity();

// The "LogLevel" setting: 1 when absent or outside 0 to 3.
int logLevelSetting();

// The per-user application-data location for the organisation and application.
QString dataLocation();

// Creates the data folder (0700, with missing parents) and stores it in AppGlobals. An empty
// location or a folder that cannot be made is shown through the presenter and recorded as a
// fatal line; the result is then false.
bool prepareDataFolder(const QString& location);

// Opens "pwg.log" in the data folder; when it opens, sets the level from the settings and
// installs the message handler. False when the file did not open (start-up goes on).
bool openLog();

// What prepareDataStore does with a database file that does not exist yet.
enum class NewDatabase {
    OpenNow,
    // Left for openDeferredDatabase, which the program runs once its first window is shown.
    OpenLater,
};

// The whole sequence: data folder, log, start marker line, database. False after a fatal
// stop; main then returns 1.
bool prepareDataStore(NewDatabase newDatabase = NewDatabase::OpenNow);

// Opens the database that prepareDataStore left for later, with the same messages and fatal
// line on failure; the store is then unavailable and the result false. True at once when
// nothing was left.
bool openDeferredDatabase();

// Records a fatal start-up stop without aborting: in the log when the handler is installed,
// otherwise on the standard error output.
void writeFatal(const QString& text);

} // namespace Startup
} // namespace PWG

// Opens or upgrades "pwg.db" in the data folder; shows the failures through the presenter.
// True when the database is ready.
bool initializeDatabase();
