#pragma once
// Data protection in the shapes of the original platform's CryptProtectData and
// CryptUnprotectData: values encrypted for the current user on the current machine.
//
// AES-256-GCM under a key derived (HKDF-SHA256) from a random per-user secret, the
// machine's identifier and the user id. The secret is 32 bytes in "user.key", mode 0600,
// inside a 0700 folder: $PWG_DATAPROTECTION_DIR, else "pwg-dataprotection" under
// $XDG_DATA_HOME (or ~/.local/share). The machine's identifier is the first line of
// $PWG_MACHINE_ID_FILE, else of /etc/machine-id or /var/lib/dbus/machine-id, else the host
// name. The optional entropy is authenticated data, and so is the description, which the
// protected value carries. Another user's secret, another machine, another entropy or a
// changed byte makes the value fail to decrypt.

#include "platform/base/WinTypes.h"

using HLOCAL = void*;
using PVOID = void*;

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;

struct CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    HWND hwndApp;
    LPCWSTR szPrompt;
};
using PCRYPTPROTECT_PROMPTSTRUCT = CRYPTPROTECT_PROMPTSTRUCT*;

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// Protects dataIn into a new buffer in dataOut (free it with LocalFree). The description
// may be null. No prompt is ever shown: a prompt structure with prompt flags, and the
// machine-wide flag, give ERROR_NOT_SUPPORTED.
extern "C" BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy,
                                 PVOID reserved, CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags,
                                 DATA_BLOB* dataOut);

// Decrypts a value that CryptProtectData made with the same entropy. The description, when
// asked for, is a new NUL-terminated text (free it with LocalFree). A value that does not
// decrypt gives FALSE with ERROR_INVALID_DATA; a key file that cannot be read or made,
// FALSE with the reason.
extern "C" BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy,
                                   PVOID reserved, CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags,
                                   DATA_BLOB* dataOut);

// Frees a buffer that the calls above returned; answers null.
extern "C" HLOCAL LocalFree(HLOCAL memory);

// For tests: the next count calls of either function fail with the given error.
void PwgDataProtectionFailNextCalls(unsigned count, DWORD error);
