#pragma once
// A file that only an administrator can have written: the machine's own trust anchors (the
// update signing key) may come from one, never from a file the user can change.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pwg::codesign {

// The machine-wide file that may hold the update signing key (a PEM or DER public key).
inline constexpr char AdministratorKeyFile[] = "/etc/paperwing/update-signing-key.pem";

enum class TrustedFileStatus {
    Read,
    // There is no file at the path.
    Missing,
    // The file, or a folder above it, could have been written by someone else than root: not
    // owned by root, writable by its group or by others, a symbolic link, not a regular file
    // (or folder); or the path is not absolute.
    NotTrusted,
    // It cannot be read, or is larger than allowed.
    Unreadable,
};

// Reads the file at the absolute path when it and every folder on its way are owned by root
// and writable by no group and no other user, and no part of the path is a symbolic link. The
// file is opened once and checked through that descriptor. *reason names the failure.
TrustedFileStatus readAdministratorFile(const std::string& path, size_t maxBytes,
                                        std::vector<uint8_t>* content, std::string* reason);

} // namespace pwg::codesign
