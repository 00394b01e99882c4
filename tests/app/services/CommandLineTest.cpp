/*
 * Checks how command-line tokens become a command, a launcher, a title and a list of files. The
 * table rows go through parseArguments, which hands back its result, so they can run in any order.
 * Separate tests cover the wording of warnings, the tokens passed on to Qt and the decoding of
 * argv. One test feeds two lists to parseArgumentList and reads the outcome from AppGlobals; it
 * expects the initial values there, so no earlier test in the same process may have changed them.
 */
#include <optional>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/services/AppGlobals.h"
#include "app/services/CommandLine.h"

namespace {

using PWG::Utils::parseArguments;

// An empty optional means that the flag was absent or had no value. A value that is present but
// unknown gives CommandInvalid or LauncherInvalid instead, and one warning.
struct ArgumentCase {
    const char* name;
    QStringList arguments;
    std::optional<AppCommand> command;
    std::optional<LauncherType> launcher;
    std::optional<QString> title;
    QStringList files;
    int warnings;
};

// Stands first in the lists built by line(); the rows expect it in none of the results.
const QString kProgram = QStringLiteral("C:/Program Files/Paperwing/Paperwing.exe");

// Puts the program path before the tokens, as in a real argument list, so line({}) is a list of
// one entry and not an empty one.
QStringList line(std::initializer_list<const char*> tokens) {
    QStringList list{kProgram};
    for (const char* token : tokens) {
        list.append(QString::fromUtf8(token));
    }
    return list;
}

class ArgumentTable : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTable, ParsesFlagsByPosition) {
    const ArgumentCase& c = GetParam();
    // Must exist before the parse, or the warnings raised by it would not be counted.
    MessageCapture capture;
    const PWG::Utils::ParsedArguments parsed = parseArguments(c.arguments);
    EXPECT_EQ(parsed.command, c.command);
    EXPECT_EQ(parsed.launcher, c.launcher);
    EXPECT_EQ(parsed.title, c.title);
    EXPECT_EQ(parsed.files, c.files);
    EXPECT_EQ(capture.count(QtWarningMsg), c.warnings)
        << capture.messages().join('\n').toStdString();
}

// A flag takes the next token as its value, whatever that looks like. In "-title -file -file
// C:/x.pdf" the title becomes "-file", the second "-file" is then read as a flag, and the path is
// its file. Flags match by exact case, values in any case. For a repeated launcher or title the
// first one counts, while files add up in order. A flag at the end without a value is dropped
// without a warning.
const ArgumentCase kCases[] = {
    {"NoArguments", line({}), std::nullopt, std::nullopt, std::nullopt, {}, 0},
    {"PortMonitorLine",
     line({"-cmd", "send", "-launcher", "printer", "-title", "Quarterly report \"draft\"", "-file",
           "C:/Temp/pwg1A2.psz"}),
     CommandSend,
     LauncherPrinter,
     QStringLiteral("Quarterly report \"draft\""),
     {QStringLiteral("C:/Temp/pwg1A2.psz")},
     0},
    {"ShellExtensionLineWithBlanksInPaths",
     line({"-cmd", "send", "-launcher", "shellextension", "-file", "C:/My Documents/a b.pdf",
           "-file", "D:/c.txt"}),
     CommandSend,
     LauncherShellExtension,
     std::nullopt,
     {QStringLiteral("C:/My Documents/a b.pdf"), QStringLiteral("D:/c.txt")},
     0},
    {"DeregisterFromOfficePlugin",
     line({"-cmd", "deregister", "-launcher", "officeplugin"}),
     CommandDeregister,
     LauncherOfficePlugin,
     std::nullopt,
     {},
     0},
    {"RegisterDragNDrop",
     line({"-launcher", "dragndrop", "-cmd", "register"}),
     CommandRegister,
     LauncherDragNDrop,
     std::nullopt,
     {},
     0},
    {"ValueInMixedCase",
     line({"-cmd", "ReSuMe", "-launcher", "PRINTER"}),
     CommandResume,
     LauncherPrinter,
     std::nullopt,
     {},
     0},
    {"FlagInCapitalsIsNoFlag",
     line({"-CMD", "register"}),
     std::nullopt,
     std::nullopt,
     std::nullopt,
     {},
     0},
    {"FlagAsLastTokenIsIgnored", line({"-cmd"}), std::nullopt, std::nullopt, std::nullopt, {}, 0},
    {"FirstLauncherCounts",
     line({"-launcher", "dragndrop", "-launcher", "printer"}),
     std::nullopt,
     LauncherDragNDrop,
     std::nullopt,
     {},
     0},
    {"FirstTitleCounts",
     line({"-title", "A", "-title", "B"}),
     std::nullopt,
     std::nullopt,
     QStringLiteral("A"),
     {},
     0},
    {"TrailingFileFlagIsIgnored",
     line({"-file", "a", "-file", "b", "-file"}),
     std::nullopt,
     std::nullopt,
     std::nullopt,
     {QStringLiteral("a"), QStringLiteral("b")},
     0},
    {"TitleMayLookLikeAFlag",
     line({"-title", "-file", "-file", "C:/x.pdf"}),
     std::nullopt,
     std::nullopt,
     QStringLiteral("-file"),
     {QStringLiteral("C:/x.pdf")},
     0},
    {"FileBeforeATitleNamedLikeTheFlag",
     line({"-file", "x", "-title", "-file"}),
     std::nullopt,
     std::nullopt,
     QStringLiteral("-file"),
     {QStringLiteral("x")},
     0},
    {"ValueEqualToAnEarlierToken",
     line({"-file", "send", "-cmd", "send"}),
     CommandSend,
     std::nullopt,
     std::nullopt,
     {QStringLiteral("send")},
     0},
    {"InvalidLauncher",
     line({"-launcher", "invalidlauncher"}),
     std::nullopt,
     LauncherInvalid,
     std::nullopt,
     {},
     1},
    {"InvalidCommandAndLauncher",
     line({"-cmd", "print", "-launcher", ""}),
     CommandInvalid,
     LauncherInvalid,
     std::nullopt,
     {},
     2},
    {"StrayTokensAreIgnored",
     line({"stray", "-file", "a", "other"}),
     std::nullopt,
     std::nullopt,
     std::nullopt,
     {QStringLiteral("a")},
     0},
};

// The row name becomes part of the test name, so it must be unique and hold letters, digits or
// underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, InvalidValuesAreNamedInTheWarning) {
    MessageCapture capture;
    parseArguments(line({"-cmd", "Print", "-launcher", "invalidlauncher"}));
    const QString all = capture.messages().join('\n');
    // The warning quotes the value as typed, with its capital, although values are matched without
    // regard to case.
    EXPECT_TRUE(all.contains(QStringLiteral("Invalid command \"Print\""))) << all.toStdString();
    // Both blanks before the quoted value belong to the expected text.
    EXPECT_TRUE(all.contains(QStringLiteral("Invalid launcher  \"invalidlauncher\"")))
        << all.toStdString();
}

// The application object sees none of the program's flags or values: under X11 it would take
// "-title" and its value for itself.
TEST(CommandLine, TheApplicationObjectGetsOnlyWhatTheProgramDoesNotRead) {
    const QStringList printed = line({"-cmd", "send", "-launcher", "printer", "-title",
                                      "My document", "-file", "/tmp/pwg3CCD2641.tmp.psz"});
    EXPECT_EQ(PWG::Utils::argumentsForQt(printed), QStringList{kProgram});
    // The first "-title" takes "-style" as its value and both go. The second "-title" stays with
    // its value, because the parser reads the first title and leaves later ones alone.
    EXPECT_EQ(PWG::Utils::argumentsForQt(
                  line({"-title", "-style", "-platform", "xcb", "-title", "again"})),
              line({"-platform", "xcb", "-title", "again"}));
    // An empty list has no program path to keep and must come back empty.
    EXPECT_EQ(PWG::Utils::argumentsForQt(QStringList()), QStringList());

    // Writable arrays are needed because argv holds char pointers that are not const. The closing
    // null follows the C convention and is not part of the count of 3.
    char program[] = "Paperwing";
    char title[] = "-title";
    char value[] = "Caf\xc3\xa9 menu";
    char* argv[] = {program, title, value, nullptr};
    EXPECT_EQ(PWG::Utils::argumentsOf(3, argv),
              (QStringList{QStringLiteral("Paperwing"), QStringLiteral("-title"),
                           QString::fromUtf8("Caf\xc3\xa9 menu")}));
}

// The only test of this executable that touches the process-wide values.
TEST(CommandLine, SecondListKeepsEarlierValuesAndAppendsFiles) {
    // The state before any list is read: the command starts as send, the launcher as invalid.
    EXPECT_EQ(AppGlobals::getCommand(), CommandSend);
    EXPECT_EQ(AppGlobals::getLauncher(), LauncherInvalid);
    EXPECT_TRUE(AppGlobals::getTitle().isEmpty());

    const QStringList first =
        line({"-cmd", "send", "-launcher", "printer", "-title", "Job", "-file", "a.psz"});
    // Shows that reading a list leaves the caller's list unchanged.
    const QStringList copy = first;
    PWG::Utils::parseArgumentList(first);
    EXPECT_EQ(first, copy);

    // A stored resume list: no program path, no launcher or title.
    PWG::Utils::parseArgumentList({QStringLiteral("-cmd"), QStringLiteral("resume"),
                                   QStringLiteral("-file"), QStringLiteral("b.pdf")});
    // The second list names a command, so that replaces send by resume. Its missing launcher and
    // title do not reset the stored ones, and its file goes after the first. The flag at index 0
    // is read too, so the first token may not be skipped unseen.
    EXPECT_EQ(AppGlobals::getCommand(), CommandResume);
    EXPECT_EQ(AppGlobals::getLauncher(), LauncherPrinter);
    EXPECT_EQ(AppGlobals::getTitle(), QStringLiteral("Job"));
    EXPECT_EQ(AppGlobals::getFiles(),
              (QStringList{QStringLiteral("a.psz"), QStringLiteral("b.pdf")}));
}

TEST(AppGlobals, InitialValues) {
    EXPECT_STREQ(AppGlobals::getSoftwareVersion().getString(), "237");
    EXPECT_TRUE(AppGlobals::getStartTime().isValid());
    // The start time is taken before this call, so it can equal the current time but not exceed
    // it.
    EXPECT_LE(AppGlobals::getStartTime(), QDateTime::currentDateTime());
}

} // namespace
