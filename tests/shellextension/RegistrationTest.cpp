// Registration and the file manager's part, through pwg-shell in child
// processes: the per-user switch lasts for the rest of a process.

#include "ShellExtensionSupport.h"
#include "TestPaths.h"

#include "platform/base/WideText.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace shelltest;

// These tests read the registry in this process while pwg-shell writes it in another. Both find
// the same one through PWG_REGISTRY_ROOT, which SetUp sets and the child inherits.
class Registration : public Environment {
protected:
    // A null name reads the key's default value. A key that cannot be opened and a value that
    // cannot be read give different marks, which exists relies on.
    static std::string text(HKEY root, const std::u16string& path, const char16_t* name = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return "<no key>";
        }
        char16_t buffer[1024] = {};
        // Two bytes are held back, so the last character of the zeroed buffer stays NUL even if
        // the value was stored without one. A value over 2046 bytes would be reported as no value.
        DWORD size = sizeof buffer - 2;
        const LONG e =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return e == ERROR_SUCCESS ? pwg::toUtf8(buffer) : "<no value>";
    }
    // A key without a default value still counts as existing, because text then gives its other
    // mark.
    static bool exists(HKEY root, const std::u16string& path) {
        return text(root, path) != "<no key>";
    }

    // canonical resolves links and relative parts, so the string can be compared with the path
    // registered for the plug-in. It throws if the file is absent.
    static std::string pluginPath() {
        return std::filesystem::canonical(PWG_BINARY_DIR "/lib/PWGShellExtension.so").string();
    }

    // The keys and values registration writes, below one classes root.
    void expectRegistered(HKEY root, const std::u16string& classes) {
        const std::u16string clsid = classes + u"CLSID\\{E50FD4B1-CB87-40E1-BB06-FCA373A7524F}";
        const std::u16string version =
            classes + u"TypeLib\\{F609DC6A-850B-4F30-86C2-C468CBC13439}\\1.0";
        // Cuts the file name off at the last slash, so /x/lib/PWGShellExtension.so gives /x/lib.
        const std::string folder = pluginPath().substr(0, pluginPath().rfind('/'));
        const struct {
            std::u16string key;
            const char16_t* name;
            std::string value;
        } table[] = {
            {classes + u"AppID\\{6A59646F-D8D1-4713-B908-2A38AE3C1DD2}", nullptr, "PWGContextMenu"},
            {classes + u"AppID\\PWGContextMenu.dll", u"AppID",
             "{6A59646F-D8D1-4713-B908-2A38AE3C1DD2}"},
            {clsid, nullptr, "PWGContextMenu Class"},
            {clsid + u"\\InprocServer32", nullptr, pluginPath()},
            {clsid + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
            {classes + u"AllFileSystemObjects\\ShellEx\\ContextMenuHandlers\\PWGContextMenu",
             nullptr, "{E50FD4B1-CB87-40E1-BB06-FCA373A7524F}"},
            {version, nullptr, "PWGShellExtension 1.0 Type Library"},
            {version + u"\\0\\win64", nullptr, pluginPath()},
            {version + u"\\FLAGS", nullptr, "0"},
            {version + u"\\HELPDIR", nullptr, folder},
            {classes + u"Interface\\{A68DD9B6-9F7C-4278-9CFF-ACC0596FB52C}", nullptr,
             "IPWGContextMenu"},
        };
        for (const auto& row : table) {
            EXPECT_EQ(text(root, row.key, row.name), row.value) << pwg::toUtf8(row.key);
        }
    }

    void expectUnregistered(HKEY root, const std::u16string& classes) {
        for (const char16_t* gone :
             {u"AppID\\{6A59646F-D8D1-4713-B908-2A38AE3C1DD2}", u"AppID\\PWGContextMenu.dll",
              u"CLSID\\{E50FD4B1-CB87-40E1-BB06-FCA373A7524F}",
              u"AllFileSystemObjects\\ShellEx\\ContextMenuHandlers\\PWGContextMenu",
              u"TypeLib\\{F609DC6A-850B-4F30-86C2-C468CBC13439}",
              u"Interface\\{A68DD9B6-9F7C-4278-9CFF-ACC0596FB52C}"}) {
            EXPECT_FALSE(exists(root, classes + gone)) << pwg::toUtf8(gone);
        }
        // These parents are shared with other programs' registrations, so unregistering has to
        // leave them in place while it removes the handler's own keys below them.
        for (const char16_t* kept :
             {u"AppID", u"CLSID", u"AllFileSystemObjects\\ShellEx\\ContextMenuHandlers"}) {
            EXPECT_TRUE(exists(root, classes + kept)) << pwg::toUtf8(kept);
        }
    }
};

TEST_F(Registration, PerMachineWritesThePartsTableAndUnregistrationRemovesItsKeysOnly) {
    std::string output;
    ASSERT_EQ(runShell({"register"}, &output), 0) << output;
    expectRegistered(HKEY_LOCAL_MACHINE, u"Software\\Classes\\");
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, u"Software\\Classes\\CLSID"));

    // The class key is rewritten whole: a stale subkey goes.
    HKEY key = nullptr;
    // HKEY_CLASSES_ROOT is the merged view of the machine's and the user's classes. The class is
    // registered for the machine alone at this point, so the extra subkey goes under that
    // registration.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT,
                              u"CLSID\\{E50FD4B1-CB87-40E1-BB06-FCA373A7524F}\\Stale", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(runShell({"register"}), 0);
    EXPECT_FALSE(
        exists(HKEY_CLASSES_ROOT, u"CLSID\\{E50FD4B1-CB87-40E1-BB06-FCA373A7524F}\\Stale"));

    ASSERT_EQ(runShell({"unregister"}, &output), 0) << output;
    expectUnregistered(HKEY_LOCAL_MACHINE, u"Software\\Classes\\");
}

TEST_F(Registration, PerUserGoesUnderTheUsersClassesAndLeavesTheMachineAlone) {
    std::string output;
    ASSERT_EQ(runShell({"register", "--user"}, &output), 0) << output;
    expectRegistered(HKEY_CURRENT_USER, u"Software\\Classes\\");
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID"));
    ASSERT_EQ(runShell({"unregister", "--user"}, &output), 0) << output;
    expectUnregistered(HKEY_CURRENT_USER, u"Software\\Classes\\");
}

TEST_F(Registration, InstallIsPerUserOnlyForTheWordUser) {
    // The word must match as a whole and without regard to case: username is too long and use too
    // short, so both install for the machine, as does no word at all.
    const struct {
        std::vector<std::string> arguments;
        bool perUser;
    } cases[] = {
        {{"install", "USER"}, true}, {{"install", "user"}, true}, {{"install", "username"}, false},
        {{"install", "use"}, false}, {{"install"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A separate registry for each case, registry-0 to registry-4, so that a key left by an
        // earlier install cannot answer for a later one.
        setenv("PWG_REGISTRY_ROOT", (m_folder + "/registry-" + std::to_string(n++)).c_str(), 1);
        std::string output;
        ASSERT_EQ(runShell(c.arguments, &output), 0) << output;
        const std::u16string clsid =
            u"Software\\Classes\\CLSID\\{E50FD4B1-CB87-40E1-BB06-FCA373A7524F}";
        EXPECT_EQ(exists(HKEY_CURRENT_USER, clsid), c.perUser) << c.arguments.back();
        EXPECT_EQ(exists(HKEY_LOCAL_MACHINE, clsid), !c.perUser) << c.arguments.back();
    }
}

TEST_F(Registration, AFailingInstallReportsTheFailure) {
    // A machine hive that cannot be written.
    std::filesystem::create_directories(m_folder + "/registry/machine.reg");
    std::string output;
    // A directory stands where machine.reg would be written, so a file of that name cannot be
    // created. The failure must reach both the exit code and the printed result of DllInstall.
    EXPECT_EQ(runShell({"install"}, &output), 1);
    EXPECT_EQ(output.find("DllInstall: 0x00000000"), std::string::npos) << output;
}

TEST_F(Registration, TheHostPlaysTheMenuAndStartsTheProgram) {
    ASSERT_EQ(runShell({"register"}), 0);
    const std::string program = fakeProgram();
    ASSERT_EQ(runShell({"setup", "--executable", program, "--formats", "pdf doc"}), 0);
    // a is supported in spite of its capitals, b is not. The blank in b shows that a path stays
    // one argument on its way through two processes.
    const std::string a = m_folder + "/a.PDF", b = m_folder + "/b e.exe";
    // 0x80070057 is E_INVALIDARG. Without an entry the menu command still exits with 0, but invoke
    // exits with 1. The argument numbers follow from the fixed head: -cmd, send, -launcher and
    // shellextension are argv[1] to argv[4], so the first -file is argv[5] and b is argv[8]. The
    // drawn box from (5,7) to (20,22) is the 15 by 15 icon.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> shown;
    } cases[] = {
        {{"menu", a, b},
         0,
         {"Initialize: 0x00000000", "1: id 1 \"Paperwing\" bitmap 15x15 32-bit bottom-up",
          "verb \"Paperwing\" help \"Paperwing\"", "DllCanUnloadNow: 0x00000000"}},
        {{"menu", b}, 0, {"Initialize: 0x80070057", "no entry"}},
        {{"menu", "--default-only", a}, 0, {"QueryContextMenu: 0x00000000"}},
        {{"--windows-version", "5.1", "menu", a},
         0,
         {"bitmap owner-drawn", "measure: 4x15 (result 1)", "drawn (5,7)-(20,22) (result 1)"}},
        {{"invoke", "--wait", a, b},
         0,
         {"argv[0]: " + program, "argv[5]: -file", "argv[6]: " + a, "argv[8]: " + b,
          "InvokeCommand: 0x00000000", "code 0"}},
        {{"invoke", b}, 1, {"no entry"}},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(runShell(c.arguments, &output), c.exitCode) << output;
        for (const auto& line : c.shown) {
            EXPECT_NE(output.find(line), std::string::npos) << "missing \"" << line << "\" in\n"
                                                            << output;
        }
    }
    // The program was started by pwg-shell, so s_started does not list it and recordedArguments
    // has nothing to wait for; --wait in the invoke case is what makes the record complete. The
    // last case starts nothing and so leaves that record alone.
    EXPECT_EQ(recordedArguments(program),
              (std::vector<std::string>{"-cmd", "send", "-launcher", "shellextension", "-file", a,
                                        "-file", b}));

    // The system the host plays, set in its environment, is the one the
    // plug-in it loads sees.
    setenv("PWG_SYSTEM_VERSION", "5.1", 1);
    std::string output;
    // The version comes from the environment here instead of --windows-version, and must lead to
    // the same owner-drawn entry.
    EXPECT_EQ(runShell({"menu", a}, &output), 0);
    unsetenv("PWG_SYSTEM_VERSION");
    EXPECT_NE(output.find("bitmap owner-drawn"), std::string::npos) << output;
}

} // namespace
