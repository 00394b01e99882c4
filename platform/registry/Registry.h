#pragma once
// The registry: a persistent, case-insensitive tree of keys holding typed
// values, with the calls and error codes of the original platform.
//
// Storage: one file per hive under the registry folder, $PWG_REGISTRY_ROOT
// (read at every call, so a test can point it at a temporary folder), else
// ~/.local/share/paperwing/registry:
//   machine.reg           HKEY_LOCAL_MACHINE
//   users/<name>.reg      HKEY_CURRENT_USER of the process's user
// HKEY_CLASSES_ROOT is a view of Software\Classes, resolved for each path a
// call names below it: a path the user's hive has is taken from there, any
// other from the machine's (so a read, a value change or a delete of one path
// acts on the user's copy when there is one, else on the machine's); new keys
// go to the machine's.
//
// Every call locks its hive file (shared to read, exclusive to write, with
// the change written to a new file and renamed into place), so several
// processes may use the registry at once and each call sees one consistent
// tree.
//
// Names compare without case (Unicode upper case), keep the case they were
// created with, and may not contain "\" (key names) or exceed 255 units (key
// names) or 16383 units (value names); a key lies at most 512 levels below
// its hive's root, and a deeper key in a hive file is skipped. Subkeys
// enumerate in name order, values in the order they were first set. Data is
// stored as given: a REG_SZ value holds exactly the bytes written, terminated
// or not.

#include "platform/base/WinTypes.h"

#include <string>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD PWG_REG_MAX_KEY_NAME = 255;
constexpr DWORD PWG_REG_MAX_VALUE_NAME = 16383;
// The most parts a key's path may have, counted from its hive's root.
constexpr DWORD PWG_REG_MAX_KEY_DEPTH = 512;

// All calls answer an error code (ERROR_SUCCESS on success) and leave the
// thread's last error alone. ERROR_FILE_NOT_FOUND: no such key or value;
// ERROR_KEY_DELETED: the open key was deleted meanwhile; ERROR_MORE_DATA: a
// buffer is too small (the size needed is stored where the call says);
// ERROR_ACCESS_DENIED: the handle lacks the access, or the hive file cannot
// be written; ERROR_INVALID_PARAMETER: a name too long, or a key path of
// more than PWG_REG_MAX_KEY_DEPTH parts; ERROR_BAD_PATHNAME: an empty part in
// a key path ("a\\b").
extern "C" LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                                PHKEY result, LPDWORD disposition);
extern "C" LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
extern "C" LONG RegCloseKey(HKEY key);
extern "C" LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                               DWORD size);
// With data null, stores the size in *size. A type or size pointer may be null.
extern "C" LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                 LPBYTE data, LPDWORD size);
// *nameLength: in, the buffer's units with room for the NUL; out, the name's
// units without it.
extern "C" LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                              LPDWORD reserved, LPWSTR keyClass, LPDWORD classLength,
                              PFILETIME lastWrite);
extern "C" LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                              LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Longest names in units without NUL, largest data in bytes.
extern "C" LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                                 LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                 LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                 LPDWORD securityDescriptorSize, PFILETIME lastWrite);
extern "C" LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
extern "C" LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key and everything below it; with subKey null, empties key.
extern "C" LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);
extern "C" LONG RegFlushKey(HKEY key);

// The registry folder in use (see above).
std::string PwgRegistryRoot();
