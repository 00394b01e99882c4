// The Thunar custom action that tools/pwg-menus installs, taken as a user
// takes it: Thunar runs on a virtual X server with a session bus of its own,
// in a folder holding a supported and an unsupported file; the test selects
// one from the keyboard, opens its context menu with Shift+F10 and moves
// down to "Paperwing" with the arrow keys. It reads what Thunar shows (the
// status bar, the menu's entries and the selected one) through the
// accessibility bus, and waits on it after each key. The program is a
// recording stand-in, and notify-send a recording one.

#include "tests/printmonitor/TestSupport.h"
#include "tests/tools/TestProcesses.h"

#include <gmock/gmock.h>

#include <memory>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace pwgtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct MenuItem {
    std::string label;
    bool selected = false;
};

std::vector<std::vector<std::string>> fields(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) {
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    return rows;
}

class ThunarRightClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/thunar", "/usr/bin/Xvfb", "/usr/bin/xdotool",
                                 "/usr/bin/dbus-daemon", "/usr/bin/python3", "/usr/bin/timeout"}) {
            if (access(tool, X_OK) != 0) {
                GTEST_SKIP() << tool << " is missing: tools/setup-deps installs it";
            }
        }
        if (view("check").exitCode != 0) {
            GTEST_SKIP() << "the accessibility bus's Python bindings are missing "
                            "(gir1.2-atspi-2.0, python3-gi): tools/setup-deps installs them";
        }
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        for (const char* sub : {"/home", "/data", "/config", "/cache", "/runtime", "/bin",
                                "/records", "/right-click"}) {
            mkdir((root + sub).c_str(), 0700);
        }
        program = copyFakeProgram(root);
        folder = root + "/right-click";
        writeFile(root + "/bin/notify-send",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + root +
                      "/notice' && mv '" + root + "/notice' '" + root + "/notifications'\n");
        chmod((root + "/bin/notify-send").c_str(), 0755);
        writeFile(folder + "/report.pdf", "%PDF-1.4\n");
        writeFile(folder + "/tool.exe", "MZ");

        const char* path = std::getenv("PATH");
        for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
                 {"HOME", root + "/home"},
                 {"XDG_DATA_HOME", root + "/data"},
                 {"XDG_CONFIG_HOME", root + "/config"},
                 {"XDG_CACHE_HOME", root + "/cache"},
                 {"XDG_RUNTIME_DIR", root + "/runtime"},
                 {"PWG_REGISTRY_ROOT", root + "/registry"},
                 {"PWG_FAKE_RECORD_DIR", root + "/records"},
                 {"PWG_BUILD_DIR", PWG_BINARY_DIR},
                 {"PATH", root + "/bin:" + (path ? path : "/usr/bin:/bin")},
                 // The window's title and the status bar's words are English.
                 {"LC_ALL", "C.UTF-8"},
                 {"GDK_BACKEND", "x11"},
             }) {
            vars.emplace_back(std::make_unique<ScopedEnv>(name, value));
        }
        // A desktop session's programs, the launcher's Qt included, draw on
        // its display.
        for (const char* name :
             {"WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "QT_QPA_PLATFORM"}) {
            unsetenv(name);
        }
        const RunResult installed = run({PWG_SOURCE_DIR "/tools/pwg-menus", "install", "--program",
                                         program, "--formats", "pdf doc txt"});
        ASSERT_EQ(installed.exitCode, 0) << installed.output;

        const std::string display = startDisplay(xvfb);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        vars.emplace_back(std::make_unique<ScopedEnv>("DISPLAY", display));
        // The session's own bus, which also starts the accessibility bus.
        const std::string bus = root + "/bus";
        ASSERT_TRUE(sessionBus.start(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus}));
        ASSERT_TRUE(waitFor([&] { return access(bus.c_str(), F_OK) == 0; }, 20))
            << "the session bus did not start";
        vars.emplace_back(
            std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus));

        ASSERT_TRUE(thunar.start({"/usr/bin/thunar", folder}));
        ASSERT_TRUE(waitFor(
            [&] {
                window = xdotool({"search", "--name", "^right-click - Thunar$"});
                return !window.empty();
            },
            30))
            << "Thunar's window did not open";
        window = window.substr(0, window.find('\n'));
        // The pointer rests outside the window; the menu opens beside it, so
        // it points at no entry.
        xdotool({"mousemove", "900", "100"});
        xdotool({"windowfocus", "--sync", window});
    }

    void TearDown() override {
        thunar.stop();
        sessionBus.stop();
        xvfb.stop();
        vars.clear();
        if (!root.empty()) {
            removeTree(root);
        }
    }

    static RunResult view(const std::string& what) {
        return run({"/usr/bin/timeout", "10", "/usr/bin/python3",
                    PWG_SOURCE_DIR "/tests/tools/desktop/accessible-view.py", what});
    }

    static std::string xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        const RunResult r = run(args);
        return r.exitCode == 0 ? r.output : std::string();
    }

    // The file the status bar names as the selection, or "".
    static std::string selectedFile() {
        for (const auto& row : fields(view("status").output)) {
            if (row.size() == 2 && row[1].size() > 1 && row[1][0] == '"') {
                return row[1].substr(1, row[1].find('"', 1) - 1);
            }
        }
        return {};
    }

    static std::vector<MenuItem> menu() {
        std::vector<MenuItem> items;
        for (const auto& row : fields(view("menu").output)) {
            if (row.size() == 4 && row[0] == "item") {
                items.push_back({row[1], row[2] == "1"});
            }
        }
        return items;
    }

    static std::string selectedItem() {
        for (const auto& item : menu()) {
            if (item.selected) {
                return item.label;
            }
        }
        return {};
    }

    // Presses the key until the selection, as read, is the target: after
    // each press, waits for the selection to move. Fails when it stops
    // moving or the target does not come within `presses`.
    static void moveTo(const std::string& key, const std::string& target,
                       std::string (*selection)(), size_t presses) {
        std::string now = selection();
        for (size_t i = 0; i < presses && now != target; ++i) {
            const std::string before = now;
            xdotool({"key", key});
            ASSERT_TRUE(waitFor(
                [&] {
                    now = selection();
                    return now != before;
                },
                15))
                << key << " did not move the selection from \"" << before << "\"";
        }
        ASSERT_EQ(now, target);
    }

    // Selects the file from the keyboard, as the status bar names it: Home
    // selects the first file, Right the next.
    void selectFile(const std::string& name) {
        xdotool({"key", "Home"});
        ASSERT_TRUE(waitFor([] { return !selectedFile().empty(); }, 15)) << "Home selected no file";
        ASSERT_NO_FATAL_FAILURE(moveTo("Right", name, selectedFile, 2));
    }

    // Opens the selection's context menu from the keyboard and takes its
    // "Paperwing" entry.
    void takePaperwingEntry() {
        xdotool({"key", "shift+F10"});
        std::vector<MenuItem> items;
        ASSERT_TRUE(waitFor(
            [&] {
                items = menu();
                return !items.empty();
            },
            15))
            << "the context menu did not open";
        std::string labels;
        for (const auto& item : items) {
            labels += "\"" + item.label + "\" ";
        }
        ASSERT_TRUE(labels.find("\"Paperwing\"") != std::string::npos)
            << "the context menu has " << labels;
        ASSERT_NO_FATAL_FAILURE(moveTo("Down", "Paperwing", selectedItem, items.size()));
        xdotool({"key", "Return"});
    }

    std::string root;
    std::string program;
    std::string folder;
    std::string window;
    std::vector<std::unique_ptr<ScopedEnv>> vars;
    Child xvfb;
    Child sessionBus;
    Child thunar;
};

TEST_F(ThunarRightClickTest, PaperwingEntrySendsASupportedFile) {
    ASSERT_NO_FATAL_FAILURE(selectFile("report.pdf"));
    ASSERT_NO_FATAL_FAILURE(takePaperwingEntry());
    ASSERT_TRUE(waitFor([&] { return records(root + "/records").size() == 1; }, 20))
        << "the program was not started";
    EXPECT_THAT(records(root + "/records")[0].argv,
                ElementsAre(program, "-cmd", "send", "-launcher", "shellextension", "-file",
                            folder + "/report.pdf"));
    EXPECT_EQ(readFile(root + "/notifications"), "");
}

TEST_F(ThunarRightClickTest, PaperwingEntryOnAnUnsupportedFileNotifiesWhy) {
    ASSERT_NO_FATAL_FAILURE(selectFile("tool.exe"));
    ASSERT_NO_FATAL_FAILURE(takePaperwingEntry());
    ASSERT_TRUE(waitFor([&] { return !readFile(root + "/notifications").empty(); }, 20))
        << "nothing was shown";
    EXPECT_EQ(readFile(root + "/notifications"),
              "--app-name=Paperwing\n--icon=dialog-warning\nPaperwing error\n"
              "Paperwing cannot send this file: tool.exe.\n");
    EXPECT_THAT(records(root + "/records"), IsEmpty());
}

} // namespace
