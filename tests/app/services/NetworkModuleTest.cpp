// The network module as the services reach it: loaded once per process by the first call (never
// by making the services), shared by every manager and thread, and, when it cannot be loaded,
// reported once while every call fails as one without a network manager.

#include <atomic>
#include <memory>
#include <thread>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "LoadedModules.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "app/services/NetworkManager.h"
#include "app/services/NetworkModule.h"
#include "app/services/WebserviceErrorType.h"

namespace {

using PWG::NetworkModule;

// How many copies of the module the process holds.
int loadedModules() {
    // Counts by file name and not by path, so a second copy loaded from another folder would be
    // noticed too.
    return moduletest::loadedCopies(QLatin1String(NetworkModule::FileName));
}

using moduletest::canonical;

// An https address on loopback where nothing listens.
QString refusedAddress() {
    // Listening without a port lets the system choose a free one. It must be read before close,
    // since a closed server reports port 0. Afterwards a connection to it is refused at once,
    // which gives a quick network error without leaving the machine.
    QTcpServer closed;
    EXPECT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    return QStringLiteral("https://127.0.0.1:%1/GetListOfOwnedDevices").arg(port);
}

struct ChildRun {
    // Stays at -1 when the program could not be started or crashed, so a check for 0 fails as
    // well.
    int exitCode = -1;
    QStringList out; // one entry a line
    QString err;
};

// Runs the call program in a home of its own on the addresses, with the module's file variable
// set to moduleFile, or removed when that is empty.
ChildRun runChild(const QStringList& addresses, const QString& moduleFile = QString()) {
    // Lives until the function returns, by which time the child has ended, so its home is not
    // removed while in use.
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first in every case, so that a value inherited from the caller's environment cannot
    // decide which module the child loads.
    environment.remove(QLatin1String(NetworkModule::PathVariable));
    if (!moduleFile.isEmpty()) {
        environment.insert(QLatin1String(NetworkModule::PathVariable), moduleFile);
    }
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        environment.insert(QLatin1String(folder), home.filePath(QLatin1String(folder)));
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PWG_NETWORK_CALL_CHILD), addresses);
    ChildRun run;
    // Waits without a time limit. A false result also covers a program that never started, so the
    // exit status is read only after a real run.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "the call program did not end normally: "
                      << process.errorString().toStdString();
        return run;
    }
    run.exitCode = process.exitCode();
    // Output that ends with a newline gives an empty last entry, so callers compare the leading
    // entries and not the whole list.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Formats an error the way the child prints it, so the expected lines can be built from the enum.
QString outcome(PWG::WebserviceErrorType error) {
    return QStringLiteral("outcome=%1").arg(static_cast<int>(error));
}

// Needs a process of its own: a module loaded by another test in this process would spoil the
// count before the first call.
TEST(NetworkModuleTest, TheServicesLoadQtNetworkWithTheirFirstCallAndNotBefore) {
    const ChildRun run = runChild({refusedAddress()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_GE(run.out.size(), 4) << run.err.toStdString();
    // The number of loaded copies goes from 0 to 1 across the call. NetworkError shows that the
    // module worked and the connection was refused; without the module the result is ClientError,
    // as in the next test.
    EXPECT_EQ(run.out.mid(0, 3),
              (QStringList{QStringLiteral("before=0"), outcome(PWG::NetworkError),
                           QStringLiteral("after=1")}))
        << run.err.toStdString();
    ASSERT_TRUE(run.out[3].startsWith(QLatin1String("module="))) << run.out[3].toStdString();
    // Seven characters is the length of "module=". Both paths are made canonical, so a symbolic
    // link on the way does not make them differ.
    EXPECT_EQ(canonical(run.out[3].mid(7)), canonical(QStringLiteral(PWG_NETWORK_MODULE_FILE)));
    EXPECT_FALSE(run.err.contains(QLatin1String("PWG::NetworkModule::load")));
}

// The same address is called twice to tell apart what is reported once per process and what is
// reported once per call.
TEST(NetworkModuleTest, WithoutTheModuleEveryCallIsAClientErrorAndTheFaultIsReportedOnce) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("libpwgnetwork.so"));
    const QString address = refusedAddress();
    const ChildRun run = runChild({address, address}, missing);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.mid(0, 5), (QStringList{QStringLiteral("before=0"), outcome(PWG::ClientError),
                                              outcome(PWG::ClientError), QStringLiteral("after=0"),
                                              QStringLiteral("module=")}))
        << run.err.toStdString();
    // The failed load is remembered: the second call must not try, or complain, again. The message
    // about the missing manager further down does come twice, once for each call.
    EXPECT_EQ(run.err.count(QLatin1String("PWG::NetworkModule::load Cannot load the network "
                                          "module:")),
              1)
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(missing + QStringLiteral(": cannot open")), 1) << run.err.toStdString();
    EXPECT_EQ(run.err.count(QLatin1String("No network access manager for")), 2)
        << run.err.toStdString();
}

TEST(NetworkModuleTest, ALibraryWithoutTheEntryGivesNoBackendAndIsReportedOnce) {
    MessageCapture capture;
    // Uses a module object of its own, with a library that exists but lacks the expected function,
    // so the shared instance is not touched. It is declared before the managers and therefore
    // destroyed after them.
    NetworkModule module({PWG_BINARY_DIR "/lib/libpwgplatform_time.so"});
    PWG::NetworkManager first(module);
    PWG::NetworkManager second(module);
    EXPECT_EQ(first.backend(), nullptr);
    EXPECT_EQ(second.backend(), nullptr);
    EXPECT_EQ(module.createBackend(), nullptr);
    EXPECT_FALSE(module.isAvailable());
    // Three requests for a backend, two through managers and one direct, must produce a single
    // warning.
    ASSERT_EQ(capture.count(QtWarningMsg), 1) << capture.dump().toStdString();
    EXPECT_EQ(capture.count(QtWarningMsg,
                            QStringLiteral("PWG::NetworkModule::load The network module has no "
                                           "PwgCreateNetworkBackend - ")),
              1)
        << capture.dump().toStdString();
}

TEST(NetworkModuleTest, ManagersAndThreadsShareTheOneModule) {
    // Both threads make their first backend together, so both may race to load the module.
    std::atomic<int> ready{0};
    // Each thread writes only the element of its own index, so the arrays need no lock; they are
    // read after both joins.
    std::unique_ptr<PWG::INetworkBackend> made[2];
    QByteArray digests[2];
    auto make = [&](int i) {
        ++ready;
        // Holds the first thread until the second has arrived, so that both enter createBackend at
        // nearly the same moment.
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        made[i] = NetworkModule::instance().createBackend();
        if (made[i]) {
            // Calls into the new backend, proving that it is usable and not merely allocated. Text
            // that is not a key must give an empty digest.
            digests[i] = made[i]->publicKeyDigest("not a key");
        }
    };
    MessageCapture capture;
    std::thread one(make, 0);
    std::thread two(make, 1);
    one.join();
    two.join();
    ASSERT_NE(made[0], nullptr);
    ASSERT_NE(made[1], nullptr);
    // The module is shared but the backends are not: each call makes a new one, and the same holds
    // for the two managers below.
    EXPECT_NE(made[0], made[1]);
    EXPECT_TRUE(digests[0].isEmpty());

    PWG::NetworkManager first;
    PWG::NetworkManager second;
    ASSERT_NE(first.backend(), nullptr);
    ASSERT_NE(second.backend(), nullptr);
    EXPECT_NE(first.backend(), second.backend());
    // Two threads and two managers have asked by now, and still only one copy of the library is
    // mapped.
    EXPECT_EQ(loadedModules(), 1);
    EXPECT_EQ(canonical(QString::fromStdString(NetworkModule::instance().loadedFile())),
              canonical(QStringLiteral(PWG_NETWORK_MODULE_FILE)));
    EXPECT_EQ(capture.count(QtWarningMsg), 0) << capture.dump().toStdString();
}

} // namespace
