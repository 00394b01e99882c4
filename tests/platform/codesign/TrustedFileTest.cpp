/*
 * Checks that readAdministratorFile reads a file only when root alone could have written it, using
 * real files, owners and modes. The first test builds a good file for each case, changes one thing
 * and compares the status, the content and the reason. It needs root and a working folder that
 * only root can write to, and skips otherwise, because the cases would then be refused for a
 * reason other than their own. The second test needs no special rights and covers relative and
 * empty paths and a file below the shared temporary folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codesign/TrustedFile.h"

namespace {

namespace fs = std::filesystem;
using pwg::codesign::readAdministratorFile;
using pwg::codesign::TrustedFileStatus;

// chown takes the number as it is, so no account with this id has to exist.
constexpr uid_t kNobody = 65534;

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// True when every folder from the root down to the folder is root's own and writable by nobody
// else, as the folders of an administrator's file must be.
bool onlyRootWritesDownTo(const fs::path& folder) {
    // Goes up one parent at a time, for /a/b through /a/b, /a and /, and ends at the root, which
    // is its own parent. A relative path ends in an empty one, where lstat fails and the answer is
    // false.
    for (fs::path at = folder;; at = at.parent_path()) {
        struct stat info {};
        // lstat looks at the folder entry itself and not at what a link points to, so a link
        // someone else owns is noticed.
        if (::lstat(at.c_str(), &info) != 0 || info.st_uid != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return false;
        }
        if (at == at.parent_path()) {
            return true;
        }
    }
}

// Each case lays out <case folder>/etc/key.pem (0644, root's, in 0755 folders) and then changes
// one thing about it.
TEST(TrustedFileTest, OnlyAFileThatOnlyRootCouldWriteIsRead) {
    // Only root can make files owned by root and then give them to another user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "root-owned files are made by root only";
    }
    // Lies in the working folder and not in the temporary one, since a folder above that everybody
    // can write to would make the "as laid out" case fail.
    const fs::path base = fs::absolute("trusted-file-cases");
    if (!onlyRootWritesDownTo(base.parent_path())) {
        GTEST_SKIP() << "the build folder is not in folders that only root can write";
    }
    // Clears what an interrupted run may have left, such as folders with changed owners or links.
    fs::remove_all(base);
    const std::string key = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
    const struct {
        const char* name;
        // Runs after the good layout is complete and gets both paths, so that it can alter the
        // file, its folder or the folder above.
        std::function<void(const fs::path& folder, const fs::path& file)> change;
        TrustedFileStatus expected;
    } cases[] = {
        {"as laid out", [](const fs::path&, const fs::path&) {}, TrustedFileStatus::Read},
        {"file writable by its group",
         [](const fs::path&, const fs::path& file) { ::chmod(file.c_str(), 0664); },
         TrustedFileStatus::NotTrusted},
        {"file writable by others",
         [](const fs::path&, const fs::path& file) { ::chmod(file.c_str(), 0646); },
         TrustedFileStatus::NotTrusted},
        {"file of another user",
         [](const fs::path&, const fs::path& file) {
             // A failed ASSERT here leaves only the lambda; the test marks the failure and goes on
             // to read the file.
             ASSERT_EQ(::chown(file.c_str(), kNobody, 0), 0);
         },
         TrustedFileStatus::NotTrusted},
        {"folder writable by others",
         [](const fs::path& folder, const fs::path&) { ::chmod(folder.c_str(), 0757); },
         TrustedFileStatus::NotTrusted},
        {"folder writable by its group, sticky",
         [](const fs::path& folder, const fs::path&) { ::chmod(folder.c_str(), 01775); },
         TrustedFileStatus::NotTrusted},
        {"folder of another user",
         [](const fs::path& folder, const fs::path&) {
             ASSERT_EQ(::chown(folder.c_str(), kNobody, 0), 0);
         },
         TrustedFileStatus::NotTrusted},
        {"folder above writable by others",
         [](const fs::path& folder, const fs::path&) {
             ::chmod(folder.parent_path().c_str(), 0777);
         },
         TrustedFileStatus::NotTrusted},
        {"file is a link to a good file",
         [](const fs::path& folder, const fs::path& file) {
             // The link's target is relative to the link's own folder, so it leads to the renamed
             // good file. Following it would succeed, which leaves the link itself as the only
             // ground for refusal.
             fs::rename(file, folder / "real.pem");
             fs::create_symlink("real.pem", file);
         },
         TrustedFileStatus::NotTrusted},
        {"folder is a link to a good folder",
         [](const fs::path& folder, const fs::path&) {
             // The good folder moves aside and a link takes its name, so the file's path still
             // works but passes through a link.
             fs::rename(folder, folder.parent_path() / "real");
             fs::create_directory_symlink("real", folder);
         },
         TrustedFileStatus::NotTrusted},
        {"a folder in the file's place",
         [](const fs::path&, const fs::path& file) {
             // The file has to go first, as a folder cannot be created over it.
             fs::remove(file);
             fs::create_directory(file);
             ::chmod(file.c_str(), 0755);
         },
         TrustedFileStatus::NotTrusted},
        {"no file", [](const fs::path&, const fs::path& file) { fs::remove(file); },
         TrustedFileStatus::Missing},
        {"no folder", [](const fs::path& folder, const fs::path&) { fs::remove_all(folder); },
         TrustedFileStatus::Missing},
        {"larger than allowed",
         [](const fs::path&, const fs::path& file) { writeFile(file, std::string(4097, 'k')); },
         TrustedFileStatus::Unreadable},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A numbered folder of its own keeps one case's changes away from the next.
        const fs::path top = base / std::to_string(index++);
        const fs::path folder = top / "etc";
        const fs::path file = folder / "key.pem";
        // New folders and files get their modes cut by the process's umask, so the chmod calls
        // afterwards set the exact ones.
        fs::create_directories(folder);
        ::chmod(base.c_str(), 0755);
        ::chmod(top.c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        writeFile(file, key);
        ::chmod(file.c_str(), 0644);
        c.change(folder, file);

        // Filled beforehand, so that the check for empty content shows that a refused read clears
        // it.
        std::vector<uint8_t> content{1, 2, 3};
        std::string reason;
        // The limit is 4096 bytes; the "larger than allowed" case writes 4097, one too many, and
        // gets Unreadable although its owner and modes are good.
        EXPECT_EQ(readAdministratorFile(file.string(), 4096, &content, &reason), c.expected)
            << reason;
        if (c.expected == TrustedFileStatus::Read) {
            EXPECT_EQ(std::string(content.begin(), content.end()), key);
        } else {
            EXPECT_TRUE(content.empty());
            EXPECT_FALSE(reason.empty());
        }
    }
    fs::remove_all(base);
}

TEST(TrustedFileTest, RelativePathsAndSharedFoldersAreNotTrusted) {
    std::vector<uint8_t> content;
    std::string reason;
    EXPECT_EQ(readAdministratorFile("etc/passwd", 4096, &content, &reason),
              TrustedFileStatus::NotTrusted);
    EXPECT_EQ(readAdministratorFile("", 4096, &content, &reason), TrustedFileStatus::NotTrusted);
    // The shared temporary folder is writable by everyone (sticky or not).
    char made[] = "/tmp/trusted-file-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const fs::path file = fs::path(made) / "key.pem";
    writeFile(file, "key");
    ::chmod(made, 0755);
    ::chmod(file.c_str(), 0644);
    // When run as root, the file (0644) and its folder (0755) are acceptable by themselves, which
    // leaves /tmp above them as the ground for refusal.
    EXPECT_EQ(readAdministratorFile(file.string(), 4096, &content, &reason),
              TrustedFileStatus::NotTrusted)
        << reason;
    EXPECT_NE(reason.find("/tmp"), std::string::npos) << reason;
    fs::remove_all(made);
}

} // namespace
