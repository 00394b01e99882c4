// What the dynamic loader brings in at the program's start, read from the built files: the book
// engine and the libraries only it needs stay in the engine's module, which the program opens
// with its first book; Qt Network and the libraries it brings stay in the network module, which
// the program opens with its first web-service call; and each module shows the program nothing
// but its entry.

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The standard output of a tool of the system, failing the test when it does not run cleanly.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << process.errorString().toStdString() << " "
                      << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The file names of every shared library the loader maps for the file, those it needs and
// theirs.
QSet<QString> loadedAtStart(const QString& file) {
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+)\\s+=>"),
                                         QRegularExpression::MultilineOption);
    QSet<QString> names;
    auto match = line.globalMatch(run(QStringLiteral("ldd"), {file}));
    while (match.hasNext()) {
        names.insert(match.next().captured(1));
    }
    return names;
}

// The libraries the file itself names as needed.
QSet<QString> needed(const QString& file) {
    static const QRegularExpression line(
        QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    QSet<QString> names;
    auto match = line.globalMatch(run(QStringLiteral("readelf"), {QStringLiteral("-dW"), file}));
    while (match.hasNext()) {
        names.insert(match.next().captured(1));
    }
    return names;
}

// What each module keeps out of the program's start: the engine's own platform layers and the
// picture decoder only its pages use; Qt Network and what it brings of its own (Kerberos,
// through which the rest come, and the proxy configuration).
struct ModuleCase {
    const char* module;
    const char* moduleFileName;
    QStringList onlyItsOwn;
    // One library the module itself names as needed.
    const char* needed;
};

const ModuleCase kModules[] = {
    {PWG_BOOKENGINE_MODULE_FILE,
     "libpwgbookengine.so",
     {QStringLiteral("libpwgplatform_gdi.so"), QStringLiteral("libpwgplatform_file.so"),
      QStringLiteral("libpwgplatform_time.so"), QStringLiteral("libpwgplatform_locale.so"),
      QStringLiteral("libjpeg.so.62")},
     "libpwgplatform_gdi.so"},
    {PWG_NETWORK_MODULE_FILE,
     "libpwgnetwork.so",
     {QStringLiteral("libQt6Network.so.6"), QStringLiteral("libgssapi_krb5.so.2"),
      QStringLiteral("libkrb5.so.3"), QStringLiteral("libproxy.so.1")},
     "libQt6Network.so.6"},
};

TEST(ProgramLibrariesTest, TheProgramStartsWithoutTheModulesOrTheLibrariesOnlyTheyNeed) {
    const QSet<QString> program = loadedAtStart(QStringLiteral(PWG_PAPERWING));
    ASSERT_TRUE(program.contains(QStringLiteral("libQt6Core.so.6"))) << "ldd read nothing";
    for (const ModuleCase& c : kModules) {
        SCOPED_TRACE(c.module);
        for (const QString& name : c.onlyItsOwn) {
            EXPECT_FALSE(program.contains(name)) << name.toStdString();
        }
        EXPECT_FALSE(program.contains(QLatin1String(c.moduleFileName)));

        // The module brings the same names, so the check above looks for the right ones.
        const QString module = QString::fromLocal8Bit(c.module);
        const QSet<QString> brought = loadedAtStart(module);
        for (const QString& name : c.onlyItsOwn) {
            EXPECT_TRUE(brought.contains(name)) << name.toStdString();
        }
        EXPECT_TRUE(needed(module).contains(QLatin1String(c.needed)));
    }
}

TEST(ProgramLibrariesTest, EachModuleExportsItsEntryAloneAndStaysLoaded) {
    struct Case {
        const char* module;
        const char* entry;
    };
    const Case cases[] = {{PWG_BOOKENGINE_MODULE_FILE, "PwgOpenBookInfo"},
                          {PWG_NETWORK_MODULE_FILE, "PwgCreateNetworkBackend"}};
    for (const Case& c : cases) {
        const QString module = QString::fromLocal8Bit(c.module);
        SCOPED_TRACE(c.module);
        // Num: Value Size Type Bind Vis Ndx Name, for each symbol the module defines.
        static const QRegularExpression symbol(
            QStringLiteral("^\\s*\\d+:\\s+\\S+\\s+\\d+\\s+\\S+\\s+(GLOBAL|WEAK|UNIQUE)\\s+\\S+\\s+"
                           "(?!UND)\\S+\\s+(\\S+)"),
            QRegularExpression::MultilineOption);
        QStringList exported;
        auto match =
            symbol.globalMatch(run(QStringLiteral("readelf"),
                                   {QStringLiteral("--dyn-syms"), QStringLiteral("-W"), module}));
        while (match.hasNext()) {
            exported << match.next().captured(2);
        }
        EXPECT_EQ(exported, QStringList{QLatin1String(c.entry)});

        const QString dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-dW"), module});
        EXPECT_TRUE(dynamic.contains(QRegularExpression(QStringLiteral("FLAGS_1.*NODELETE"))))
            << dynamic.toStdString();
    }
}

} // namespace
