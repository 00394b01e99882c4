#pragma once
// Shared set-up of the extension's tests: a registry and a folder of their
// own, the system version the extension sees, the real plug-in loaded as the
// file manager loads it, a fake main program that records its arguments,
// and pwg-shell run as a child process.

#include "platform/gdi/User.h"
#include "platform/shell/Shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shelltest {

// Makes the version query answer major.minor (for this process and the
// plug-in, which uses the host's answers).
void setVersion(DWORD major, DWORD minor);

struct Started {
    DWORD pid;
    std::vector<std::string> argv;
};

class Environment : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the product key: "ExecutablePath" (skipped when null) and
    // "SupportedFormats" with its type and bytes as given.
    void setProduct(const char16_t* executable, const std::u16string& formats, DWORD type = REG_SZ,
                    bool terminated = true);
    // A program that writes each argument it gets, NUL-separated, to
    // "<its path>.args"; answers its path.
    std::string fakeProgram();
    // Waits for the programs started so far and answers the arguments the
    // fake program recorded (argv[1] on) for the last of them.
    std::vector<std::string> recordedArguments(const std::string& program);

    std::string m_folder;

public:
    // What was started since the test began, as the process layer told it.
    static std::vector<Started> s_started;
};

// The plug-in's exports, from the real PWGShellExtension.so.
struct Plugin {
    HRESULT (*canUnloadNow)();
    HRESULT (*getClassObject)(REFCLSID, REFIID, LPVOID*);
    HRESULT (*registerServer)();
    HRESULT (*unregisterServer)();
    HRESULT (*install)(BOOL, LPCWSTR);
};
const Plugin& plugin();

// A new handler through the plug-in's class factory, initialised with the
// paths (UTF-8); *initialized gets the result of Initialize.
IContextMenu3* newHandler(const std::vector<std::string>& paths, HRESULT* initialized);

// Runs pwg-shell with the arguments; answers its exit code and output.
int runShell(const std::vector<std::string>& arguments, std::string* output = nullptr);

std::u16string wide(const std::string& text);

} // namespace shelltest
