#pragma once
// Environment blocks, and starting, waiting for and querying processes.
//
// Processes are started from an argument vector, never through a shell or a
// command line that the child would split again: each element reaches the
// new program as exactly one argument (UTF-8). This is the one change from
// the original platform's shape, which took a single command-line string.

#include "platform/base/WinTypes.h"
#include "platform/process/Security.h"

constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD DETACHED_PROCESS = 0x00000008;

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop; // "winsta0\\default": the user's graphical session
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// A block of "NAME=value" strings, each NUL-terminated, ending with an empty
// one, in UTF-16. With inherit, it starts from this process's environment
// (so TMPDIR and the temporary folder stay the same); the token's user then
// sets HOME, USER, LOGNAME and SHELL (when the user has an account here).
extern "C" BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit);
extern "C" BOOL DestroyEnvironmentBlock(LPVOID environment);

// Starts argv[0] (or application when given) with the arguments argv[0..]
// (null-terminated array) as the token's user: the child gets that user's
// groups, group and user id. That needs root unless the user is this
// process's own (ERROR_PRIVILEGE_NOT_HELD), a primary token
// (ERROR_BAD_TOKEN_TYPE) and a local account (ERROR_NO_SUCH_USER). The
// program path is used as given, without a search. The environment is a
// block as above (UTF-16 with CREATE_UNICODE_ENVIRONMENT, else 8-bit), or
// null for this process's own. The child's standard streams are the null
// device and it inherits no other descriptor; signal handling starts at the
// defaults. A program that cannot be executed fails the call with its
// reason (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED...) and leaves no child.
// Started for another user than this process's on the interactive desktop
// (lpDesktop "winsta0\default"), the program goes to that user's graphical
// session (Session.h): the session's display variables replace this
// environment's, and HOME, USER and LOGNAME are the user's; a user without
// one fails with ERROR_NO_SUCH_LOGON_SESSION and nothing is started.
extern "C" BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR application, LPCWSTR const* argv,
                                     LPSECURITY_ATTRIBUTES processAttributes,
                                     LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                     DWORD flags, LPVOID environment, LPCWSTR currentDirectory,
                                     LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information);
// The same as this process's user.
extern "C" BOOL CreateProcessW(LPCWSTR application, LPCWSTR const* argv,
                               LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                               DWORD flags, LPVOID environment, LPCWSTR currentDirectory,
                               LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information);

// Children started here can be reopened by id, waited for and asked for
// their exit code (STILL_ACTIVE while running; 128 + n after signal n).
extern "C" HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
extern "C" BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// Told of every process started here, before the call returns: its id, its
// UTF-8 argument vector (null-terminated) and its user id. For hosts that
// show what a plug-in started.
using PWG_PROCESS_OBSERVER = void (*)(void* context, DWORD processId, const char* const* argv,
                                      long uid);
extern "C" void PwgSetProcessObserver(PWG_PROCESS_OBSERVER observer, void* context);
