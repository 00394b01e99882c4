// A PDF printed to the Paperwing printer of a private CUPS server starts the
// real program as the printing user in that user's virtual X session; the
// program, registered with the local stand-in of the services, lists the
// printed document and delivers it when Send is pressed (with xdotool, as a
// user would).
//
// Runs as root (see CupsServer.h); without root, Xvfb or xdotool the test is
// skipped.

#include "tests/support/ServicesStandIn.h"
#include "tests/tools/printer/CupsServer.h"

#include "app/services/Database.h"
#include "app/services/Startup.h"
#include "app/services/UserSettings.h"
#include "app/services/Utils.h"
#include "app/services/WebserviceCaller.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>

#include <dirent.h>

using namespace pwgtest;
using ::testing::HasSubstr;

namespace {

// The services' client code needs an application object with the program's
// identity.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_tools_printer_program";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
        PWG::Startup::setApplicationIdentity();
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

const char kUser[] = "pwgcups-sender";
const char kDeviceSerial[] = "PWRD0000000000000001";

// Runs the scope with the user's effective ids, so that what it writes (and
// the data-protection key, which is the user's own) belongs to the user.
class AsUser {
public:
    AsUser(uid_t uid, gid_t gid) { m_ok = setegid(gid) == 0 && seteuid(uid) == 0; }
    ~AsUser() {
        if (seteuid(0) != 0 || setegid(0) != 0) {
            std::abort();
        }
    }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// The processes of the user running the program.
std::vector<pid_t> programProcesses(uid_t uid) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (proc != nullptr) {
        dirent* entry = readdir(proc);
        if (entry == nullptr) {
            break;
        }
        const pid_t pid = std::atoi(entry->d_name);
        struct stat st {};
        const std::string folder = std::string("/proc/") + entry->d_name;
        char exe[4096] = {};
        if (pid > 0 && stat(folder.c_str(), &st) == 0 && st.st_uid == uid &&
            readlink((folder + "/exe").c_str(), exe, sizeof exe - 1) > 0 &&
            std::string(exe) == PWG_PAPERWING) {
            found.push_back(pid);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

class PrintedDocumentTest : public CupsPrinterFixture {
protected:
    static void SetUpTestSuite() {
        s_standIn = new PwgTest::ServicesStandIn;
        if (!s_standIn->start()) {
            s_error = s_standIn->errorString().toStdString();
        }
    }
    static void TearDownTestSuite() {
        delete s_standIn;
        s_standIn = nullptr;
    }

    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
            if (access(tool, X_OK) != 0) {
                GTEST_SKIP() << tool << " is missing: tools/setup-deps installs it";
            }
        }
        ASSERT_TRUE(s_error.empty()) << s_error;
        // The program, started by the backend as the user, trusts the stand-in
        // through files the user can read.
        trust = makeTempFolder("pwg-trust");
        chmod(trust.c_str(), 0755);
        for (const QString& file : {s_standIn->caFile(), s_standIn->pinnedKeyFile()}) {
            const std::string target = trust + "/" + QFileInfo(file).fileName().toStdString();
            writeFile(target, readFile(file.toStdString()));
            chmod(target.c_str(), 0644);
        }
        CupsPrinterFixture::SetUp();
    }

    void TearDown() override {
        CupsPrinterFixture::TearDown();
        if (!trust.empty()) {
            removeTree(trust);
        }
    }

    std::string installedProgram() override { return PWG_PAPERWING; }
    std::string serverEnvironment() override {
        const std::string ca = QFileInfo(s_standIn->caFile()).fileName().toStdString();
        const std::string key = QFileInfo(s_standIn->pinnedKeyFile()).fileName().toStdString();
        return std::string("SetEnv ") + PWG::WebserviceSettingsKeys::ServicesCaFileEnvironment +
               " " + trust + "/" + ca + "\nSetEnv " +
               PWG::WebserviceSettingsKeys::PinnedServiceKeyEnvironment + " " + trust + "/" + key +
               "\n";
    }

    // The user's own profile, as a registration on this computer leaves it:
    // the services pointed at the stand-in, the terms accepted, the account's
    // first reading device chosen, and the device's credentials stored. Its
    // data folder; empty when it could not be written.
    static QString registerUser(const ScopedTestUser& user, const std::string& home) {
        const AsUser as(user.uid, user.gid);
        if (!as.ok()) {
            return QString();
        }
        qputenv("HOME", home.c_str());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "PWG_DATAPROTECTION_DIR"}) {
            qunsetenv(name);
        }
        UserSettings::initialize(QStringLiteral("Paperwing"));
        UserSettings* settings = UserSettings::instance();
        s_standIn->applyOverrideUrls();
        settings->setBool(QLatin1String(SettingsKeys::EulaAccepted), true);
        settings->setInt(QLatin1String(SettingsKeys::BuildNumber), PWG::Utils::getBuildNumber());
        settings->setString(QLatin1String(SettingsKeys::LogLevel), QStringLiteral("0"));
        settings->setInt(QLatin1String(SettingsKeys::NumOfDevices), 1);
        settings->setString(SettingsKeys::deviceName(0), QStringLiteral("Zeta Reader"));
        settings->setString(SettingsKeys::deviceSerialNumber(0), QLatin1String(kDeviceSerial));
        for (const QString& key :
             {SettingsKeys::deviceIsPdfCapable(0), SettingsKeys::deviceIsWifiCapable(0),
              SettingsKeys::deviceIsWanCapable(0), SettingsKeys::deviceIsSelected(0)}) {
            settings->setBool(key, true);
        }

        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!QDir().mkpath(data) ||
            PWG::Database::initialize(QDir(data).filePath(QStringLiteral("pwg.db")), true) !=
                PWG::Database::DatabaseReady) {
            return QString();
        }
        const bool stored =
            s_standIn
                ->registerAndStoreDevice(
                    QJsonObject{{QStringLiteral("email"), QStringLiteral("reader@example.com")}})
                .isEmpty();
        PWG::Database::close();
        return stored ? data : QString();
    }

    QJsonArray deliveries() {
        return s_standIn
            ->control(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("deliveries")}})
            .value(QStringLiteral("deliveries"))
            .toArray();
    }

    std::string trust;
    static PwgTest::ServicesStandIn* s_standIn;
    static std::string s_error;
};

PwgTest::ServicesStandIn* PrintedDocumentTest::s_standIn = nullptr;
std::string PrintedDocumentTest::s_error;

TEST_F(PrintedDocumentTest, ThePrintedDocumentIsListedAndSentFromTheUsersSession) {
    const std::string home = root + "/homes/sender";
    const ScopedTestUser user(kUser, home);
    ASSERT_TRUE(user.ok());
    const QString data = registerUser(user, home);
    ASSERT_FALSE(data.isEmpty());

    Child xvfb;
    const std::string display = startDisplay(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const auto session = startSession(user, display, root + "/homes/sender-run");
    ASSERT_TRUE(session);

    const std::string file = root + "/homes/report.pdf";
    writeFile(file, smallPdf("Quarterly report"));
    chmod(file.c_str(), 0644);
    const int id = print(user, file, "Quarterly report");
    ASSERT_GT(id, 0);
    const std::string cupsLog = finish(id);
    EXPECT_THAT(cupsLog, HasSubstr(std::string("Paperwing started for ") + kUser)) << cupsLog;

    // The program lists the document under the printed title.
    const std::string log = data.toStdString() + "/pwg.log";
    const std::string listed = "PWG::Document::setTitle Title = \"Quarterly report\"";
    EXPECT_TRUE(waitFor(
        [&] {
            return access(log.c_str(), R_OK) == 0 &&
                   readFile(log).find(listed) != std::string::npos;
        },
        60))
        << (access(log.c_str(), R_OK) == 0 ? readFile(log) : "no log " + log);
    ASSERT_FALSE(programProcesses(user.uid).empty());

    // Send (Alt+S) on the program's window, until the stand-in has the
    // delivery; a press before the device list is there does nothing.
    const std::vector<std::string> press{
        "/usr/bin/xdotool", "search", "--all",
        "--onlyvisible",    "--pid",  std::to_string(programProcesses(user.uid)[0]),
        "--name",           ".",      "windowfocus",
        "--sync",           "key",    "alt+s"};
    std::string pressed;
    const bool delivered = waitFor(
        [&] {
            if (!deliveries().isEmpty()) {
                return true;
            }
            const ScopedEnv onDisplay("DISPLAY", display);
            pressed = run(press).output;
            return false;
        },
        60);
    EXPECT_TRUE(delivered) << "xdotool: " << pressed << "\n" << readFile(log);
    const QJsonArray sent = deliveries();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject delivery = sent[0].toObject();
    EXPECT_EQ(delivery[QStringLiteral("title")].toString(), QStringLiteral("Quarterly report"));
    EXPECT_EQ(delivery[QStringLiteral("device")].toString(), QLatin1String(kDeviceSerial));
    EXPECT_EQ(delivery[QStringLiteral("inputFormat")].toString(), QStringLiteral("gzipps"));
    // What reached the reading device is what CUPS handed the backend.
    bool ok = false;
    const std::string bytes = gunzip(s_standIn->stateDir().toStdString() + "/deliveries/" +
                                         delivery[QStringLiteral("data")].toString().toStdString(),
                                     ok);
    EXPECT_TRUE(ok);
    char received[96];
    std::snprintf(
        received, sizeof received, "received %zu bytes, CRC-32 %08lx", bytes.size(),
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    EXPECT_THAT(cupsLog, HasSubstr(received));

    for (pid_t pid : programProcesses(user.uid)) {
        kill(pid, SIGKILL);
    }
    waitFor([&] { return programProcesses(user.uid).empty(); }, 10);
}

} // namespace
