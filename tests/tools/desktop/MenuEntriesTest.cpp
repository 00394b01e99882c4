// The file managers' Paperwing entries as tools/pwg-menus installs them for a
// user: each entry's command, run as its file manager runs it, hands the
// selection to the context-menu extension, which starts the program (a
// recording stand-in) with the files it takes, or whose refusal reaches the
// user as a desktop notification (a recording notify-send).

#include "tests/printmonitor/TestSupport.h"
#include "tests/tools/TestProcesses.h"

#include <gmock/gmock.h>

#include <unistd.h>

using namespace pwgtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The value of a key in a desktop-entry file's group.
std::string entryValue(const std::string& file, const std::string& group, const std::string& key) {
    // The group is compared with the whole header line, so callers pass it with its brackets, as
    // "[Nemo Action]". A key in another group is passed over, the first match in the right group
    // wins, and a missing key gives an empty string.
    std::istringstream lines(readFile(file));
    std::string line;
    std::string current;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            current = line;
        } else if (current == group && line.compare(0, key.size() + 1, key + "=") == 0) {
            // The comparison included the "=", so "Exec" matches neither "ExecFoo=" nor
            // "TryExec=", and the value starts one character after the key's length.
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

// An Exec line's arguments, its quoting undone; "%F" becomes the files.
std::vector<std::string> execArguments(const std::string& exec,
                                       const std::vector<std::string>& files) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    // Remembers that quotes were seen, so that "" still yields an empty argument although no
    // character was collected.
    bool any = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted && c == '\\' && i + 1 < exec.size()) {
            // A backslash escapes the next character inside quotes; outside them it is kept as an
            // ordinary character.
            current += exec[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            // A run of spaces adds no empty arguments, since nothing was collected and no quote
            // was seen between them.
            if (any || !current.empty()) {
                args.push_back(current);
            }
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    // The last argument has no space after it to end it, so it is added here.
    if (any || !current.empty()) {
        args.push_back(current);
    }
    // The files go in after the splitting, so a path with spaces stays one argument. With two
    // files, [send, %F] becomes [send, a, b]; a "%F" inside a longer argument is left as it is.
    std::vector<std::string> out;
    for (const auto& a : args) {
        if (a == "%F") {
            out.insert(out.end(), files.begin(), files.end());
        } else {
            out.push_back(a);
        }
    }
    return out;
}

// The text of the first such element at or after from, with entities left undecoded; empty when
// either tag is missing. The 2 stands for the opening tag's angle brackets: in
// "<command>xterm</command>" open is 0 and close is 14, so the text starts at 9 and is 14 - 0 - 7
// - 2 = 5 characters long.
std::string xmlText(const std::string& xml, const std::string& tag, size_t from = 0) {
    const size_t open = xml.find("<" + tag + ">", from);
    const size_t close = xml.find("</" + tag + ">", open);
    if (open == std::string::npos || close == std::string::npos) {
        return {};
    }
    return xml.substr(open + tag.size() + 2, close - open - tag.size() - 2);
}

// Installs the entries afresh for each test into a temporary folder that the environment variables
// name as the user's data and configuration folders. Tests then read the installed files back and
// run the commands found in them.
class MenuEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        // Kept because a test changes into a folder below root, and TearDown has to leave it
        // before deleting the tree.
        here = getcwd(cwd, sizeof cwd) ? cwd : "/";
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        for (const char* folder :
             {"/data", "/config", "/bin", "/files", "/records", "/config/Thunar"}) {
            // mkdir creates one level at a time, so "/config" has to come before "/config/Thunar"
            // in the list.
            mkdir((root + folder).c_str(), 0755);
        }
        program = copyFakeProgram(root);
        // Another action of the user's own, which the install must keep.
        writeFile(root + "/config/Thunar/uca.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions><action>"
                  "<name>Open Terminal Here</name><unique-id>mine-1</unique-id>"
                  "<command>xterm</command><patterns>*</patterns></action></actions>\n");
        // Writes one argument per line and appends, so a second notification would show up in the
        // file as well.
        writeFile(root + "/bin/notify-send",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + root +
                      "/notifications'\n");
        chmod((root + "/bin/notify-send").c_str(), 0755);
        const char* path = std::getenv("PATH");
        // The variables are set before the install below, which has to write into these folders.
        // PATH puts root's bin first, so that a lookup of notify-send finds the recording script.
        vars.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", root + "/data"));
        vars.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", root + "/config"));
        vars.emplace_back(std::make_unique<ScopedEnv>("PWG_REGISTRY_ROOT", root + "/registry"));
        vars.emplace_back(std::make_unique<ScopedEnv>("PWG_FAKE_RECORD_DIR", root + "/records"));
        vars.emplace_back(std::make_unique<ScopedEnv>("PWG_BUILD_DIR", PWG_BINARY_DIR));
        vars.emplace_back(
            std::make_unique<ScopedEnv>("PATH", root + "/bin:" + (path ? path : "/usr/bin:/bin")));
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const RunResult installed = run({PWG_SOURCE_DIR "/tools/pwg-menus", "install", "--program",
                                         program, "--formats", "pdf doc txt"});
        ASSERT_EQ(installed.exitCode, 0) << installed.output;
    }
    void TearDown() override {
        vars.clear();
        if (chdir(here.c_str()) != 0) {
            ADD_FAILURE() << "cannot go back to " << here;
        }
        removeTree(root);
    }

    std::string data(const std::string& path) const { return root + "/data/" + path; }

    // Each entry's command for a selection, as its file manager runs it.
    std::vector<std::pair<std::string, std::vector<std::string>>>
    entryCommands(const std::vector<std::string>& files) const {
        const std::string uca = readFile(root + "/config/Thunar/uca.xml");
        const size_t ours = uca.find("<unique-id>paperwing-send</unique-id>");
        // Searching backwards from our id gives the start of our own action. The first command
        // after it is then ours, and not the "xterm" of the user's action, wherever the command
        // stands within the action.
        const size_t action = uca.rfind("<action>", ours);
        return {
            {"KDE service menu",
             execArguments(entryValue(data("kio/servicemenus/paperwing-send.desktop"),
                                      "[Desktop Action paperwingSend]", "Exec"),
                           files)},
            {"Nemo action",
             execArguments(entryValue(data("nemo/actions/paperwing-send.nemo_action"),
                                      "[Nemo Action]", "Exec"),
                           files)},
            {"Thunar custom action", execArguments(xmlText(uca, "command", action), files)},
        };
    }

    std::string here;
    std::string root;
    std::string program;
    std::vector<std::unique_ptr<ScopedEnv>> vars;
};

TEST_F(MenuEntriesTest, EachEntrySendsTheFilesTheExtensionTakes) {
    const std::string pdf = root + "/files/report.pdf";
    const std::string exe = root + "/files/tool.exe";
    writeFile(pdf, "%PDF-1.4\n");
    writeFile(exe, "MZ");
    auto commands = entryCommands({pdf, exe});
    // Nautilus runs its script in the folder, with the selected names.
    commands.push_back(
        {"Nautilus script", {data("nautilus/scripts/Paperwing"), "report.pdf", "tool.exe"}});
    // The Nautilus script gets bare names, which resolve against the current folder; the expected
    // arguments below are full paths all the same.
    ASSERT_EQ(chdir((root + "/files").c_str()), 0);
    for (const auto& [entry, args] : commands) {
        SCOPED_TRACE(entry);
        // The command itself and the two files; an entry that was not found, or lacks its "%F",
        // stops here before anything is run.
        ASSERT_GE(args.size(), 3u);
        // Emptied for each entry, so that the single record awaited below is this entry's own
        // start.
        removeTree(root + "/records");
        mkdir((root + "/records").c_str(), 0755);
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        ASSERT_TRUE(waitFor([&] { return records(root + "/records").size() == 1; }, 10));
        // Every selected file goes to the program, supported or not.
        EXPECT_THAT(records(root + "/records")[0].argv,
                    ElementsAre(program, "-cmd", "send", "-launcher", "shellextension", "-file",
                                pdf, "-file", exe));
    }
    // Nothing clears this file between the entries, so one check covers them all: an unsupported
    // file beside a supported one raises no notification.
    EXPECT_EQ(readFile(root + "/notifications"), "");
}

TEST_F(MenuEntriesTest, WhatTheExtensionRefusesReachesTheUserAsANotification) {
    const std::string exe = root + "/files/tool.exe";
    writeFile(exe, "MZ");
    std::vector<std::string> many;
    // 26 files, part0.txt to part25.txt, are one over the limit. All are of an installed format,
    // so their number is the one reason to refuse them.
    for (int i = 0; i < 26; ++i) {
        many.push_back(root + "/files/part" + std::to_string(i) + ".txt");
        writeFile(many.back(), "text");
    }
    const struct {
        const char* what;
        std::vector<std::string> files;
        const char* message;
    } cases[] = {
        {"no supported file", {exe}, "Paperwing cannot send this file: tool.exe."},
        {"more than 25", many, "Maximum of 25 supported documents can be sent at a time."},
    };
    for (const auto& c : cases) {
        for (const auto& [entry, args] : entryCommands(c.files)) {
            SCOPED_TRACE(std::string(c.what) + ", " + entry);
            // The recording script appends, so an earlier entry's notification would otherwise
            // precede this one's.
            unlink((root + "/notifications").c_str());
            const RunResult r = run(args);
            EXPECT_EQ(r.exitCode, 1) << r.output;
            // Compared in full and without waiting: the notification has to be written by the time
            // the command ends, and exactly once.
            EXPECT_EQ(readFile(root + "/notifications"),
                      std::string("--app-name=Paperwing\n--icon=dialog-warning\nPaperwing "
                                  "error\n") +
                          c.message + "\n");
        }
    }
    EXPECT_THAT(records(root + "/records"), IsEmpty());
}

TEST_F(MenuEntriesTest, DesktopEntryInstallsAndRemoveTakesEverythingAway) {
    const std::string application = data("applications/paperwing.desktop");
    EXPECT_EQ(entryValue(application, "[Desktop Entry]", "Exec"), program);
    EXPECT_EQ(entryValue(application, "[Desktop Entry]", "Type"), "Application");
    // The icon's path is read while the entry still exists, as it is needed again after the
    // removal.
    const std::string icon = entryValue(application, "[Desktop Entry]", "Icon");
    EXPECT_EQ(readFile(icon), readFile(PWG_SOURCE_DIR "/app/resources/images/pwgArrow.png"));

    const RunResult removed = run({PWG_SOURCE_DIR "/tools/pwg-menus", "remove"});
    ASSERT_EQ(removed.exitCode, 0) << removed.output;
    for (const std::string& path :
         {application, icon, data("kio/servicemenus/paperwing-send.desktop"),
          data("nemo/actions/paperwing-send.nemo_action"), data("nautilus/scripts/Paperwing")}) {
        EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
    }
    // Thunar's file is shared with the user's own actions, so it has to stay, with just our action
    // taken out.
    const std::string uca = readFile(root + "/config/Thunar/uca.xml");
    EXPECT_THAT(uca, HasSubstr("<unique-id>mine-1</unique-id>"));
    EXPECT_THAT(uca, ::testing::Not(HasSubstr("paperwing-send")));
    // The extension is no longer registered: the launcher says so.
    const std::string pdf = root + "/files/report.pdf";
    // A supported file, so that its format cannot be the reason for the refusal.
    writeFile(pdf, "%PDF-1.4\n");
    const RunResult r = run({binary("paperwing-send"), pdf});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(readFile(root + "/notifications"), HasSubstr("is not registered"));
}

} // namespace
