// The extension's exports and its load and unload entry.

#include "platform/base/Module.h"
#include "shellextension/PWGShellExtensionModule.h"
#include "shellextension/ShellExtensionIds.h"

namespace {

const PWG_STRING_RESOURCE kStrings[] = {{IDS_PROJNAME, u"PWGShellExtension"}};

// Sets the module up at load and takes it down at unload. Neither branch needs thread
// notifications, so they are switched off at attach; TRUE is returned for every reason, so the
// load is not refused here.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        shellExtensionModule().attachModule(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        shellExtensionModule().detachModule();
    }
    return TRUE;
}

// No exception leaves an export.
template <class Call> HRESULT guarded(Call call) {
    // Turns a thrown exception, such as a failed allocation while the replacement values are
    // built, into E_UNEXPECTED. An HRESULT that the call returns itself, success or failure,
    // passes through unchanged.
    try {
        return call();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

// The count is worked out from the array, so a string added to kStrings is included.
PWG_DLL_ENTRY(DllMain, kStrings, sizeof kStrings / sizeof kStrings[0])

PWG_DLLEXPORT HRESULT DllCanUnloadNow() {
    return shellExtensionModule().DllCanUnloadNow();
}

PWG_DLLEXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    return guarded([&] { return shellExtensionModule().DllGetClassObject(clsid, iid, object); });
}

PWG_DLLEXPORT HRESULT DllRegisterServer() {
    return guarded([] { return shellExtensionModule().DllRegisterServer(); });
}

PWG_DLLEXPORT HRESULT DllUnregisterServer() {
    return guarded([] { return shellExtensionModule().DllUnregisterServer(); });
}

PWG_DLLEXPORT HRESULT DllInstall(BOOL install, LPCWSTR commandLine) {
    return guarded([&] { return shellExtensionModule().DllInstall(install, commandLine); });
}
