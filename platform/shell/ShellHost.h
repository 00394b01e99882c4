#pragma once
// The file manager's own side: the context-menu handlers registered for all
// file-system objects, and loading a handler's in-process server by its
// registered path, through its five exports. For the programs that play the
// file manager toward the extension (pwg-shell, paperwing-send).

#include "platform/com/ComBase.h"

#include <string>
#include <vector>

namespace pwg::shell {

// One handler under HKCR\AllFileSystemObjects\ShellEx\ContextMenuHandlers:
// its key name, class identifier and the server path of that class.
struct ContextMenuHandler {
    std::string name;
    CLSID clsid{};
    std::string server;
};

// In the registry's order; handlers without a readable class or server are
// left out.
std::vector<ContextMenuHandler> registeredContextMenuHandlers();

using DllCanUnloadNowFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using DllRegisterServerFn = HRESULT (*)();
using DllInstallFn = HRESULT (*)(BOOL, LPCWSTR);

// A server's exports; the module stays loaded for the process's life, as a
// file manager keeps its extensions.
struct ServerModule {
    HMODULE module = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllRegisterServerFn unregisterServer = nullptr;
    DllInstallFn install = nullptr;

    // False with the reason when the file does not load or lacks an export.
    bool load(const std::string& path, std::string& error);
};

} // namespace pwg::shell
