/*
 * Reads a file after checking, by owner and mode bits, that only root can have written it or
 * changed its path. The folders are checked from the root down, then the file is opened, and its
 * type, owner, mode and size are taken from the open descriptor before any byte is read. That
 * order ties the checks to the very file being read, even if its name changes meanwhile. Any
 * result but Read leaves the content empty.
 */
#include "platform/codesign/TrustedFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pwg::codesign {

namespace {

// Owned by root and writable by nobody else.
bool onlyRootWrites(const struct stat& info) {
    // The owner's own write bit does not matter: 0644 passes, 0664 fails on the group's bit.
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

TrustedFileStatus readAdministratorFile(const std::string& path, size_t maxBytes,
                                        std::vector<uint8_t>* content, std::string* reason) {
    std::string ignored;
    std::string& why = reason ? *reason : ignored;
    content->clear();
    if (path.empty() || path.front() != '/') {
        why = "the path is not absolute";
        return TrustedFileStatus::NotTrusted;
    }
    // Every folder from the root down: a folder that someone else can write lets them put
    // another file in its place.
    for (size_t slash = 0; slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // For "/etc/a/key.pem" the rounds check "/", "/etc" and "/etc/a". No slash follows the
        // file name, so the file itself is left to the open below.
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        struct stat info {};
        // lstat does not follow links, so a link to a folder fails the S_ISDIR test.
        if (::lstat(folder.c_str(), &info) != 0) {
            why = "the folder " + folder + " cannot be read";
            return errno == ENOENT ? TrustedFileStatus::Missing : TrustedFileStatus::Unreadable;
        }
        if (!S_ISDIR(info.st_mode) || !onlyRootWrites(info)) {
            why = "the folder " + folder + " is not a folder that only root can write";
            return TrustedFileStatus::NotTrusted;
        }
    }
    // O_NOFOLLOW makes a link as the last part fail with ELOOP. O_NONBLOCK keeps the open from
    // waiting on a FIFO before its type can be checked.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            why = "there is no file";
            return TrustedFileStatus::Missing;
        }
        why = errno == ELOOP ? "the file is a symbolic link" : "the file cannot be opened";
        return errno == ELOOP ? TrustedFileStatus::NotTrusted : TrustedFileStatus::Unreadable;
    }
    struct stat info {};
    TrustedFileStatus status = TrustedFileStatus::Read;
    if (::fstat(descriptor, &info) != 0) {
        why = "the file cannot be read";
        status = TrustedFileStatus::Unreadable;
    } else if (!S_ISREG(info.st_mode) || !onlyRootWrites(info)) {
        why = "the file is not a regular file that only root can write";
        status = TrustedFileStatus::NotTrusted;
    } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        why = "the file is larger than allowed";
        status = TrustedFileStatus::Unreadable;
    } else {
        // Allocated only after the size was held against maxBytes.
        content->resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < content->size()) {
            const ssize_t got = ::read(descriptor, content->data() + done, content->size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // The end of the file before the expected size means it shrank; done then stays short
            // and the test below reports it.
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        if (done != content->size()) {
            why = "the file cannot be read";
            status = TrustedFileStatus::Unreadable;
        }
    }
    ::close(descriptor);
    if (status != TrustedFileStatus::Read) {
        content->clear();
    }
    return status;
}

} // namespace pwg::codesign
