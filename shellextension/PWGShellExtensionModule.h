#pragma once
// The extension's module: its one creatable class, its registration scripts
// and type library, and what its five exports do.

#include "platform/comserver/ComServer.h"
#include "platform/comserver/Registrar.h"

#include <vector>

class CPWGShellExtensionModule : public pwg::com::ComModule {
public:
    // Registers the module's strings and icon group under its instance and
    // records its path; DllMain calls it at load.
    void attachModule(HINSTANCE instance);
    void detachModule();

    HRESULT DllCanUnloadNow() const { return canUnloadNow(); }
    HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
    HRESULT DllRegisterServer();
    HRESULT DllUnregisterServer();
    HRESULT DllInstall(BOOL install, LPCWSTR commandLine);

    // The replacements of the registration scripts: "APPID" and "MODULE".
    std::vector<pwg::com::Replacement> replacements() const;
    static const pwg::com::TypeLibraryInfo& typeLibrary();
};

CPWGShellExtensionModule& shellExtensionModule();

// The registration scripts (resources 101 and 102), UTF-8.
extern const char kAppIdScript[];
extern const char kContextMenuScript[];
