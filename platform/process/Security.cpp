/*
 * Keeps access tokens as reference-counted objects behind handles and answers who a token stands
 * for. A token starts from a user name in PwgCreateUserToken or from the process's effective user
 * in OpenProcessToken, and the account details come from the system's user database.
 * ImpersonateLoggedOnUser puts a copy in a thread-local slot, which OpenThreadToken and
 * CheckTokenMembership with a null handle read until RevertToSelf empties it. New handles get
 * their own copy of the token, so they share no state. The exported calls report failure as FALSE
 * with the last error set.
 */
#include "platform/process/Security.h"
#include "platform/base/HandleTable.h"
#include "platform/base/TempFiles.h"
#include "platform/base/WideText.h"

#include <cstring>
#include <memory>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

class TokenObject : public pwg::platform::KernelObject {
public:
    pwg::platform::TokenIdentity identity;
    // DuplicateTokenEx tests this mask for TOKEN_DUPLICATE; tokens from PwgCreateUserToken keep
    // the full default, which includes that bit.
    DWORD access = TOKEN_ALL_ACCESS;
    SECURITY_IMPERSONATION_LEVEL level = SecurityImpersonation;
};

// Null while the thread impersonates nobody. It points to a private copy, so closing the caller's
// handle does not end the impersonation.
thread_local std::shared_ptr<TokenObject> t_impersonating;

// Fills in the account fields and leaves id untouched when it returns false, so callers can set
// the name and logon type first.
bool lookUp(const std::string& name, pwg::platform::TokenIdentity& id) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwnam_r returns 0 with a null result for an unknown name, so both must be tested. The
    // entry's strings lie in buffer, which is why they are copied out before returning.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return false;
    }
    id.hasAccount = true;
    id.uid = static_cast<long>(found->pw_uid);
    id.gid = static_cast<long>(found->pw_gid);
    id.home = found->pw_dir ? found->pw_dir : "";
    id.shell = found->pw_shell ? found->pw_shell : "";
    return true;
}

// Goes by the effective user id. An id without a database entry gives its decimal digits: 1234
// becomes "1234".
std::string ownName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_name;
    }
    return std::to_string(geteuid());
}

bool sameSid(PSID sid, BYTE authority, DWORD sub) {
    const SID* s = static_cast<const SID*>(sid);
    // The authority is six bytes, highest first, so a small value sits at index 5: S-1-5-4 has 5
    // there and 4 as its one sub-authority. A null sid matches nothing.
    return s && s->Revision == 1 && s->SubAuthorityCount == 1 &&
           s->IdentifierAuthority[5] == authority && s->IdentifierAuthority[0] == 0 &&
           s->SubAuthority[0] == sub;
}

HANDLE newToken(const TokenObject& from) {
    return pwg::platform::registerHandle(std::make_shared<TokenObject>(from));
}

} // namespace

namespace pwg::platform {
// An unknown handle gives a default identity with both ids -1, so callers must test valid.
TokenIdentity tokenIdentity(HANDLE token) {
    auto object = handleAs<TokenObject>(token);
    return object ? object->identity : TokenIdentity{};
}
} // namespace pwg::platform

extern "C" BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null sid asks for the size: the call fails, but *size then holds the 12 bytes needed (1 +
    // 1 + 6 + 4).
    if (!sid || *size < sizeof(SID)) {
        *size = sizeof(SID);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    SID* s = static_cast<SID*>(sid);
    std::memset(s, 0, sizeof(SID));
    s->Revision = 1;
    s->SubAuthorityCount = 1;
    switch (type) {
    case WinLocalSid:
        s->IdentifierAuthority[5] = 2;
        s->SubAuthority[0] = 0;
        break;
    case WinNetworkSid:
        s->IdentifierAuthority[5] = 5;
        s->SubAuthority[0] = 2;
        break;
    case WinInteractiveSid:
        s->IdentifierAuthority[5] = 5;
        s->SubAuthority[0] = 4;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *size = sizeof(SID);
    return TRUE;
}

extern "C" BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember) {
    if (!sid || !isMember) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<TokenObject> object =
        token ? pwg::platform::handleAs<TokenObject>(token) : t_impersonating;
    if (!object) {
        // A null token fails here when the thread is not impersonating; the process's own token is
        // not used in its place.
        SetLastError(token ? ERROR_INVALID_HANDLE : ERROR_NO_TOKEN);
        return FALSE;
    }
    const auto& id = object->identity;
    const bool local = id.logonType == LOGON32_LOGON_INTERACTIVE && id.hasAccount;
    if (sameSid(sid, 5, 4)) {
        *isMember = local;
    } else if (sameSid(sid, 2, 0)) {
        *isMember = local;
    } else if (sameSid(sid, 5, 2)) {
        *isMember = id.logonType == LOGON32_LOGON_NETWORK;
    } else {
        *isMember = FALSE;
    }
    // A SID other than these three is a successful "not a member", so callers must look at both
    // the result and *isMember.
    return TRUE;
}

extern "C" BOOL PwgCreateUserToken(LPCWSTR user, DWORD logonType, PHANDLE token) {
    if (!user || !*user || !token ||
        (logonType != LOGON32_LOGON_INTERACTIVE && logonType != LOGON32_LOGON_NETWORK)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TokenObject object;
    object.identity.valid = true;
    object.identity.name = pwg::toUtf8(user);
    object.identity.logonType = logonType;
    const bool known = lookUp(object.identity.name, object.identity);
    // A network user without an account goes on with uid and gid still -1 and hasAccount false.
    if (!known && logonType == LOGON32_LOGON_INTERACTIVE) {
        SetLastError(ERROR_NO_SUCH_USER);
        return FALSE;
    }
    // The names are compared as text, so a process that is not root is also refused a network
    // token for an unknown user, unless that is its own name.
    if (geteuid() != 0 && object.identity.name != ownName()) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    object.identity.type = TokenPrimary;
    *token = newToken(object);
    return TRUE;
}

extern "C" BOOL PwgGetTokenUserName(HANDLE token, LPWSTR buffer, DWORD capacity) {
    auto object = pwg::platform::handleAs<TokenObject>(token);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!pwg::copyWide(pwg::fromUtf8(object->identity.name), buffer, capacity)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL ImpersonateLoggedOnUser(HANDLE token) {
    auto object = pwg::platform::handleAs<TokenObject>(token);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto copy = std::make_shared<TokenObject>(*object);
    copy->identity.type = TokenImpersonation;
    copy->level = SecurityImpersonation;
    // Replaces any earlier impersonation. Nothing is stacked, so one RevertToSelf ends it however
    // many calls came before.
    t_impersonating = copy;
    // A user without an account has no ids to give files to, so the owner is set to the same -1
    // pair that RevertToSelf uses.
    pwg::platform::setThreadFileOwner(copy->identity.hasAccount ? copy->identity.uid : -1,
                                      copy->identity.hasAccount ? copy->identity.gid : -1);
    return TRUE;
}

extern "C" BOOL RevertToSelf() {
    t_impersonating.reset();
    pwg::platform::setThreadFileOwner(-1, -1);
    return TRUE;
}

extern "C" BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL, PHANDLE token) {
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (thread != GetCurrentThread()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!t_impersonating) {
        SetLastError(ERROR_NO_TOKEN);
        return FALSE;
    }
    // The copy stays an impersonation token; DuplicateTokenEx can turn it into a primary one if
    // access includes TOKEN_DUPLICATE.
    TokenObject copy = *t_impersonating;
    copy.access = access;
    *token = newToken(copy);
    return TRUE;
}

extern "C" BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    if (!token || process != GetCurrentProcess()) {
        SetLastError(token ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TokenObject object;
    object.identity.valid = true;
    object.identity.name = ownName();
    object.identity.logonType = LOGON32_LOGON_INTERACTIVE;
    if (!lookUp(object.identity.name, object.identity)) {
        // A process whose user has no database entry still counts as having an account, with its
        // effective ids; home and shell stay empty.
        object.identity.hasAccount = true;
        object.identity.uid = static_cast<long>(geteuid());
        object.identity.gid = static_cast<long>(getegid());
    }
    object.identity.type = TokenPrimary;
    object.access = access;
    *token = newToken(object);
    return TRUE;
}

extern "C" BOOL DuplicateTokenEx(HANDLE token, DWORD access, LPSECURITY_ATTRIBUTES,
                                 SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                                 PHANDLE newTokenOut) {
    auto object = pwg::platform::handleAs<TokenObject>(token);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!newTokenOut || (type != TokenPrimary && type != TokenImpersonation)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A token opened with just TOKEN_QUERY stops here: 0x0008 & 0x0002 is 0.
    if ((object->access & TOKEN_DUPLICATE) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    TokenObject copy = *object;
    copy.identity.type = type;
    copy.level = level;
    copy.access = access;
    *newTokenOut = newToken(copy);
    return TRUE;
}
