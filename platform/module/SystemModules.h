#pragma once
// System modules that callers load by name at run time (LoadLibraryW and
// GetProcAddress) rather than link: "Kernel32.dll" and "Shell32.dll".
//
// Each is a shared module of its own, Kernel32.so and Shell32.so, built into
// the system folder (GetSystemDirectoryW), so the folder is the table of
// modules LoadLibraryW finds: pointing $PWG_SYSTEM_DIR at a folder without
// them makes loading fail (ERROR_MOD_NOT_FOUND), and a module lacking a
// function makes GetProcAddress fail (ERROR_PROC_NOT_FOUND).
//
// Kernel32 exports:
//   int GetSystemDefaultLocaleName(LPWSTR name, int capacity)
//     the locale name of platform/locale/Locale.h with its NUL; answers its
//     length with the NUL, or 0 with the last error set (ERROR_INSUFFICIENT_
//     BUFFER when capacity is too small, ERROR_INVALID_PARAMETER for no
//     buffer, ERROR_INVALID_DATA when the configured name is not one).
//   BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
//                                        const SYSTEMTIME* utc, SYSTEMTIME* local)
//   BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
//                                        const SYSTEMTIME* local, SYSTEMTIME* utc)
//     a time converted with the rule of the current zone that applied at
//     that date (platform/time/WinTime.h); the zone must be null.
// Shell32 exports:
//   HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags,
//                                HANDLE token, PWSTR* path)
//     the path of a known folder, allocated with CoTaskMemAlloc (free it
//     with CoTaskMemFree); *path is null on failure. Known folders:
//     FOLDERID_DeviceMetadataStore, "<program data>/DeviceMetadataStore",
//     where <program data> is $PWG_PROGRAM_DATA (read at every call), else
//     ~/.local/share/paperwing/programdata. A folder that does not exist
//     gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) unless the flags hold
//     KF_FLAG_CREATE (made, with its parents) or KF_FLAG_DONT_VERIFY. An
//     unknown id, or a token (only the caller's own folders are known),
//     gives E_INVALIDARG.

#include "platform/base/WinTypes.h"
#include "platform/com/ComBase.h"
#include "platform/time/WinTime.h"

using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;

// {5CE4A5E9-E4EB-479D-B89F-130C02886155}
constexpr KNOWNFOLDERID FOLDERID_DeviceMetadataStore = {
    0x5CE4A5E9, 0xE4EB, 0x479D, {0xB8, 0x9F, 0x13, 0x0C, 0x02, 0x88, 0x61, 0x55}};

constexpr DWORD KF_FLAG_DEFAULT = 0x00000000;
constexpr DWORD KF_FLAG_DONT_VERIFY = 0x00004000;
constexpr DWORD KF_FLAG_CREATE = 0x00008000;

using PFN_GetSystemDefaultLocaleName = int(WINAPI*)(LPWSTR name, int capacity);
using PFN_SystemTimeToTzSpecificLocalTime = BOOL(WINAPI*)(const TIME_ZONE_INFORMATION* zone,
                                                          const SYSTEMTIME* utc, SYSTEMTIME* local);
using PFN_TzSpecificLocalTimeToSystemTime = BOOL(WINAPI*)(const TIME_ZONE_INFORMATION* zone,
                                                          const SYSTEMTIME* local, SYSTEMTIME* utc);
using PFN_SHGetKnownFolderPath = HRESULT(WINAPI*)(REFKNOWNFOLDERID id, DWORD flags, HANDLE token,
                                                  PWSTR* path);
