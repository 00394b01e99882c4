/*
 * Carries out the work of the extension's exports: it hands out the factory of the one
 * context-menu class and writes or removes the registry entries and the type library. Registration
 * runs the AppID script, the class script and then the type library, stopping at the first
 * failure; removal begins with the class script and ends with the AppID. Both directions share one
 * list of replacement values and one type library description. attachModule has to run first,
 * because the scripts write the module's path.
 */
#include "shellextension/PWGShellExtensionModule.h"

#include "platform/gdi/Icons.h"
#include "shellextension/CPWGContextMenu.h"
#include "shellextension/ShellExtensionIds.h"

// Declared without a bound, so sizeof cannot be used on it here; the length comes as a constant of
// its own.
extern const unsigned char kPwgMenuIconGroup[];
extern const std::size_t kPwgMenuIconGroupSize;

// AppID: the application key and the DLL's name key pointing at it.
const char kAppIdScript[] = R"(HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'PWGContextMenu'
        'PWGContextMenu.dll'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// The class, and its handler entry for the menu of all file-system objects.
const char kContextMenuScript[] = R"(HKCR
{
    NoRemove CLSID
    {
        ForceRemove '{E50FD4B1-CB87-40E1-BB06-FCA373A7524F}' = s 'PWGContextMenu Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
        }
    }
    NoRemove AllFileSystemObjects
    {
        NoRemove ShellEx
        {
            NoRemove ContextMenuHandlers
            {
                ForceRemove PWGContextMenu = s '{E50FD4B1-CB87-40E1-BB06-FCA373A7524F}'
            }
        }
    }
}
)";

CPWGShellExtensionModule& shellExtensionModule() {
    // Created on the first call and never deleted, so no destructor runs at process exit and the
    // detach branch of DllMain can still use the object.
    static CPWGShellExtensionModule* module = new CPWGShellExtensionModule;
    return *module;
}

void CPWGShellExtensionModule::attachModule(HINSTANCE instance) {
    attach(instance);
    PwgRegisterModuleIconGroup(instance, IDI_PWGMENUICON, kPwgMenuIconGroup, kPwgMenuIconGroupSize);
}

void CPWGShellExtensionModule::detachModule() {
    PwgUnregisterModuleIcons(instance());
}

const pwg::com::TypeLibraryInfo& CPWGShellExtensionModule::typeLibrary() {
    // Built once and used by both registration and removal, so the two always name the same
    // library identifier and version.
    static const pwg::com::TypeLibraryInfo library{LIBID_PWGShellExtensionLib,
                                                   1,
                                                   0,
                                                   u"PWGShellExtensionLib",
                                                   u"PWGShellExtension 1.0 Type Library",
                                                   {{IID_IPWGContextMenu, u"IPWGContextMenu"}}};
    return library;
}

std::vector<pwg::com::Replacement> CPWGShellExtensionModule::replacements() const {
    // The names stand without the percent signs that surround them in the scripts: "APPID" fills
    // '%APPID%' and "MODULE" fills '%MODULE%'.
    return {{u"APPID", pwg::com::guidText(APPID_PWGShellExtension)}, {u"MODULE", modulePath()}};
}

HRESULT CPWGShellExtensionModule::DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (clsid != CLSID_PWGContextMenu) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // Reached only with a non-null object pointer, already set to null, and the one known class
    // identifier; whether the requested interface is supported is left to the factory.
    return pwg::com::ClassFactory<CPWGContextMenu>::create(*this, iid, object);
}

HRESULT CPWGShellExtensionModule::DllRegisterServer() {
    const auto values = replacements();
    HRESULT result = pwg::com::runRegistrationScript(kAppIdScript, values, true);
    if (SUCCEEDED(result)) {
        result = pwg::com::runRegistrationScript(kContextMenuScript, values, true);
    }
    if (SUCCEEDED(result)) {
        result = pwg::com::registerTypeLibrary(typeLibrary(), modulePath(), moduleFolder());
    }
    return result;
}

HRESULT CPWGShellExtensionModule::DllUnregisterServer() {
    const auto values = replacements();
    // All three removals run whatever the earlier ones return, so one failure does not leave the
    // other entries behind. The first failure is the one reported: if this script fails and the
    // other steps succeed, its code is returned.
    HRESULT result = pwg::com::runRegistrationScript(kContextMenuScript, values, false);
    const HRESULT library = pwg::com::unregisterTypeLibrary(typeLibrary());
    if (SUCCEEDED(result)) {
        result = library;
    }
    const HRESULT appId = pwg::com::runRegistrationScript(kAppIdScript, values, false);
    if (SUCCEEDED(result)) {
        result = appId;
    }
    return result;
}

HRESULT CPWGShellExtensionModule::DllInstall(BOOL install, LPCWSTR commandLine) {
    // "user" over five units, its NUL included: "username" does not match.
    if (commandLine) {
        static const char16_t kUser[] = u"user";
        bool same = true;
        // Stops at the first difference. "USER" is lowered unit by unit and matches through the
        // NUL at index 4; "us" already differs at index 2, its own NUL, so nothing past its end is
        // read.
        for (int i = 0; i < 5 && same; ++i) {
            char16_t a = commandLine[i];
            const char16_t b = kUser[i];
            if (a >= u'A' && a <= u'Z') {
                a = static_cast<char16_t>(a - u'A' + u'a');
            }
            same = a == b;
            if (a == 0) {
                break;
            }
        }
        // Comes before the branch on install, so that removal as well as registration works per
        // user.
        if (same) {
            pwg::com::setPerUserRegistration(true);
        }
    }
    if (!install) {
        return DllUnregisterServer();
    }
    const HRESULT result = DllRegisterServer();
    // Takes back whatever the failed registration had already written. The result of this clean-up
    // is dropped, and the caller gets the original failure.
    if (FAILED(result)) {
        DllUnregisterServer();
    }
    return result;
}
