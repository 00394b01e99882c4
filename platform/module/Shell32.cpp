// The Shell32 system module: known folders, looked up by name.

#include "platform/base/WideText.h"
#include "platform/module/SystemModules.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace {

std::string programData() {
    // A variable that is set but empty counts as unset, here and for HOME below.
    if (const char* root = std::getenv("PWG_PROGRAM_DATA"); root && *root) {
        return root;
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/paperwing/programdata";
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; answers 0 or an errno value.
int makeFolders(const std::string& path) {
    // Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" at 2 and
    // "/a/b" at 4. Starting at 1 skips the empty prefix before the leading slash.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    // EEXIST was accepted above even for a plain file, so the end result is checked.
    return isDirectory(path) ? 0 : ENOTDIR;
}

} // namespace

PWG_DLLEXPORT HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token,
                                                  PWSTR* path) {
    if (!path) {
        return E_POINTER;
    }
    *path = nullptr;
    if (token || id != FOLDERID_DeviceMetadataStore) {
        return E_INVALIDARG;
    }
    const std::string folder = programData() + "/DeviceMetadataStore";
    // Create is tested first, so it takes effect even when KF_FLAG_DONT_VERIFY is also given.
    if (flags & KF_FLAG_CREATE) {
        if (const int error = makeFolders(folder); error != 0) {
            return HRESULT_FROM_WIN32(PwgErrorFromErrno(error));
        }
    } else if (!(flags & KF_FLAG_DONT_VERIFY) && !isDirectory(folder)) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    const std::u16string wide = pwg::fromUtf8(folder);
    // The size is in bytes, with one extra unit for the NUL; the caller owns the block.
    auto* copy = static_cast<PWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
    if (!copy) {
        return E_OUTOFMEMORY;
    }
    pwg::copyWide(wide, copy, wide.size() + 1);
    *path = copy;
    return S_OK;
}
