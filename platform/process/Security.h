#pragma once
// Access tokens and impersonation.
//
// A token names a user: a local account (from the system's user database,
// with its user id, group id and groups) or a user who has no account here.
// It also carries how the user logged on: LOGON32_LOGON_INTERACTIVE for a
// user at this machine, LOGON32_LOGON_NETWORK for one reaching it from
// another computer (a print job submitted remotely). A user is local when
// the logon was interactive and the user has an account here: then the token
// is a member of the INTERACTIVE and LOCAL groups; a network logon is a
// member of NETWORK only.
//
// Impersonation is per thread: ImpersonateLoggedOnUser gives the calling
// thread the token until RevertToSelf; OpenThreadToken answers it (and fails
// with ERROR_NO_TOKEN when the thread impersonates nobody). Files the thread
// creates meanwhile belong to that user when the process may give files away
// (root); processes started with the token run as that user, which needs
// root unless the user is the process's own.

#include "platform/base/WinTypes.h"

#include <string>

constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FF;

enum SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous = 0,
    SecurityIdentification = 1,
    SecurityImpersonation = 2,
    SecurityDelegation = 3,
};

enum TOKEN_TYPE {
    TokenPrimary = 1,
    TokenImpersonation = 2,
};

constexpr DWORD LOGON32_LOGON_INTERACTIVE = 2;
constexpr DWORD LOGON32_LOGON_NETWORK = 3;

// Security identifiers, binary as on the original platform (revision 1).
struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    BYTE IdentifierAuthority[6];
    DWORD SubAuthority[1];
};
using PSID = void*;
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

enum WELL_KNOWN_SID_TYPE {
    WinLocalSid = 2,       // S-1-2-0
    WinNetworkSid = 10,    // S-1-5-2
    WinInteractiveSid = 12 // S-1-5-4
};

extern "C" BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD* size);
// Token null means the calling thread's impersonation token.
extern "C" BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);

// Makes a token for a user, as the spooler identifies the client that
// submitted a job. It checks no password: a process that is not root gets
// tokens only for its own user. An interactive logon needs a local account;
// a network logon may name a user who has none (ERROR_NO_SUCH_USER else).
extern "C" BOOL PwgCreateUserToken(LPCWSTR user, DWORD logonType, PHANDLE token);
// The user name of a token ("" for a null or unknown handle).
extern "C" BOOL PwgGetTokenUserName(HANDLE token, LPWSTR buffer, DWORD capacity);

extern "C" BOOL ImpersonateLoggedOnUser(HANDLE token);
extern "C" BOOL RevertToSelf();
// Only the calling thread (GetCurrentThread()) can be asked.
extern "C" BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
extern "C" BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
extern "C" BOOL DuplicateTokenEx(HANDLE token, DWORD access, LPSECURITY_ATTRIBUTES attributes,
                                 SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                                 PHANDLE newToken);

namespace pwg::platform {

// What the process layer needs to know about a token.
struct TokenIdentity {
    bool valid = false;
    bool hasAccount = false;
    long uid = -1;
    long gid = -1;
    DWORD logonType = 0;
    TOKEN_TYPE type = TokenPrimary;
    std::string name;
    std::string home;
    std::string shell;
};
TokenIdentity tokenIdentity(HANDLE token);

} // namespace pwg::platform
