#pragma once
// The registrar: runs a server's registration scripts, and registers its
// type library, under the classes root of the machine or of the user.
//
// Script form (UTF-8):
//   script := root+                      root := ROOTKEY '{' key* '}'
//   key    := [NoRemove | ForceRemove | Delete] name ['=' value] ['{' item* '}']
//   item   := key | 'val' name '=' value
//   value  := 's' text | 'e' text | 'd' number
// ROOTKEY is HKCR, HKCU or HKLM (or the long HKEY_ names); a name or text is
// a bare word or quoted with ' ('' for a quote inside); "%NAME%" in a name or
// text is replaced by the caller's value for NAME ("%%" is a "%"), after the
// script is split into words, so a replaced value never changes the
// script's structure. Registering creates each key (ForceRemove first
// deletes it with everything below; Delete only deletes) and sets its
// values; unregistering deletes each key but NoRemove ones with everything
// below, and inside NoRemove keys deletes the named values and goes on with
// the subkeys.

#include "platform/com/ComBase.h"
#include "platform/registry/Registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace pwg::com {

struct Replacement {
    std::u16string name;
    std::u16string value;
};

// S_OK, DISP_E_EXCEPTION for a script that does not parse (nothing is
// written then), or the first registry failure as HRESULT_FROM_WIN32.
HRESULT runRegistrationScript(std::string_view script, const std::vector<Replacement>& replacements,
                              bool doRegister);

// Per-user registration: for the rest of the process, what is written under
// HKEY_CLASSES_ROOT goes to HKEY_CURRENT_USER\Software\Classes.
void setPerUserRegistration(bool perUser);
bool perUserRegistration();

// Opens the classes root that registration writes to (see above); close it
// with RegCloseKey.
LONG openRegistrationRoot(HKEY* key);

struct TypeLibInterface {
    IID iid;
    std::u16string name;
};

struct TypeLibraryInfo {
    GUID libid;
    WORD majorVersion;
    WORD minorVersion;
    std::u16string name;       // the library's name
    std::u16string helpString; // the default value of the version key
    std::vector<TypeLibInterface> interfaces;
};

// Writes TypeLib\{LIBID}\<major>.<minor> (the help string) with 0\win64 (or
// win32) = path, FLAGS = "0" and HELPDIR = helpFolder, and for each
// interface Interface\{IID} (its name) with ProxyStubClsid,
// ProxyStubClsid32 (the standard marshaller) and TypeLib (the LIBID, with
// "Version").
HRESULT registerTypeLibrary(const TypeLibraryInfo& library, std::u16string_view path,
                            std::u16string_view helpFolder);
// Removes the version key (and the LIBID key once it holds no other
// version) and the interfaces' keys; what is not there is not an error.
HRESULT unregisterTypeLibrary(const TypeLibraryInfo& library);

} // namespace pwg::com
