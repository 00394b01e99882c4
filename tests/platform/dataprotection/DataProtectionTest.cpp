/*
 * Exercises CryptProtectData and CryptUnprotectData with keys and a machine identifier that live
 * in a temporary folder, which the calls find through two environment variables. The fixture's
 * helpers turn strings into blobs, make the call and copy the result out, so tests compare plain
 * strings and byte vectors. A value must open again only with the entropy, key folder and machine
 * identifier it was made with. GetLastError is read directly after the failing call, before
 * another call can replace it.
 */
#include "platform/dataprotection/DataProtection.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<BYTE>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The blob borrows the vector's storage, so the vector must outlive it and must not be resized
// meanwhile. An empty vector becomes a null pointer with size 0.
DATA_BLOB blobOf(Bytes& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

// Copies the call's output, frees that buffer with LocalFree and resets the blob, so it no longer
// holds the freed pointer.
Bytes take(DATA_BLOB& blob) {
    Bytes bytes(blob.pbData, blob.pbData + blob.cbData);
    LocalFree(blob.pbData);
    blob = DATA_BLOB{0, nullptr};
    return bytes;
}

// Every test has its own key folder and machine identifier, never the user's.
class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "pwg-dpapi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        useKeyFolder("user-a");
        useMachine("machine-1");
    }
    void TearDown() override {
        PwgDataProtectionFailNextCalls(0, 0);
        unsetenv("PWG_DATAPROTECTION_DIR");
        unsetenv("PWG_MACHINE_ID_FILE");
        fs::remove_all(m_root);
    }

    void useKeyFolder(const std::string& name) {
        // This only names the folder. Unless a test creates it, the first protect starts with
        // neither folder nor key.
        m_folder = m_root + "/" + name + "/keys";
        setenv("PWG_DATAPROTECTION_DIR", m_folder.c_str(), 1);
    }
    void useMachine(const std::string& id) {
        const std::string path = m_root + "/machine-id-" + id;
        // The temporary stream closes at the end of this statement, so the identifier is on disk
        // before the variable names the file.
        std::ofstream(path) << id << "\n";
        setenv("PWG_MACHINE_ID_FILE", path.c_str(), 1);
    }

    bool protect(const std::string& text, const std::string& entropy, Bytes* out,
                 const char16_t* description = u"PWGEncryptedData") {
        Bytes plain = bytesOf(text);
        Bytes salt = bytesOf(entropy);
        DATA_BLOB in = blobOf(plain);
        DATA_BLOB entropyBlob = blobOf(salt);
        DATA_BLOB result{0, nullptr};
        if (!CryptProtectData(&in, description, &entropyBlob, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN, &result)) {
            return false;
        }
        *out = take(result);
        return true;
    }
    // The value is taken by copy because blobOf needs a non-const vector. On failure neither
    // output is touched.
    bool unprotect(Bytes value, const std::string& entropy, std::string* out,
                   std::u16string* description = nullptr) {
        Bytes salt = bytesOf(entropy);
        DATA_BLOB in = blobOf(value);
        DATA_BLOB entropyBlob = blobOf(salt);
        DATA_BLOB result{0, nullptr};
        LPWSTR text = nullptr;
        // A description is requested by passing the address of text. It comes back as a separate
        // allocation that needs its own LocalFree.
        if (!CryptUnprotectData(&in, description ? &text : nullptr, &entropyBlob, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &result)) {
            return false;
        }
        const Bytes plain = take(result);
        out->assign(plain.begin(), plain.end());
        if (description != nullptr) {
            *description = text;
            LocalFree(text);
        }
        return true;
    }

    std::string m_root;
    std::string m_folder;
};

TEST_F(DataProtectionTest, RoundTripKeepsTextAndDescription) {
    // The texts are empty, short, and 5002 bytes ending in a zero byte and 0xFF, so a length taken
    // from a terminator would fail.
    for (const std::string& text :
         {std::string(), std::string("token"), std::string(5000, 'k') + std::string("\0\xff", 2)}) {
        Bytes value;
        ASSERT_TRUE(protect(text, "entropy", &value));
        EXPECT_GT(value.size(), text.size() + 16);
        EXPECT_EQ(std::string(value.begin(), value.end()).find("token"), std::string::npos);
        std::string back;
        std::u16string description;
        ASSERT_TRUE(unprotect(value, "entropy", &back, &description));
        EXPECT_EQ(back, text);
        EXPECT_EQ(description, u"PWGEncryptedData");
    }
}

TEST_F(DataProtectionTest, SameTextGivesDifferentValues) {
    Bytes first;
    Bytes second;
    ASSERT_TRUE(protect("secret", "", &first));
    ASSERT_TRUE(protect("secret", "", &second));
    EXPECT_NE(first, second);
}

TEST_F(DataProtectionTest, WrongEntropyAnotherUserOrMachineDoesNotDecrypt) {
    Bytes value;
    ASSERT_TRUE(protect("secret", "entropy-a", &value));
    std::string back;

    EXPECT_FALSE(unprotect(value, "entropy-b", &back));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_FALSE(unprotect(value, "", &back));

    // The folder of user-b does not exist yet, and the call must still report invalid data rather
    // than a missing file.
    useKeyFolder("user-b");
    EXPECT_FALSE(unprotect(value, "entropy-a", &back));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    useKeyFolder("user-a");

    useMachine("machine-2");
    EXPECT_FALSE(unprotect(value, "entropy-a", &back));
    useMachine("machine-1");

    // Opening the value once more shows that the failures came from the changed inputs and that
    // the failed attempts left the first key usable.
    ASSERT_TRUE(unprotect(value, "entropy-a", &back));
    EXPECT_EQ(back, "secret");
}

TEST_F(DataProtectionTest, AnyChangedOrMissingByteFails) {
    Bytes value;
    ASSERT_TRUE(protect("a protected value", "e", &value, u"desc"));
    std::string back;
    for (size_t i = 0; i < value.size(); ++i) {
        Bytes damaged = value;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(unprotect(damaged, "e", &back)) << "byte " << i;
    }
    // The size 0 cut reaches the call as a null pointer with no length. It counts as bad data, not
    // as a bad parameter like the null blob of length 4 further down.
    for (size_t size : {size_t(0), size_t(11), value.size() - 1}) {
        Bytes cut(value.begin(), value.begin() + static_cast<long>(size));
        EXPECT_FALSE(unprotect(cut, "e", &back)) << "size " << size;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
}

TEST_F(DataProtectionTest, KeyFileIsOwnerOnlyInOwnerOnlyFolder) {
    const std::string parent = m_root + "/user-a";
    ASSERT_TRUE(fs::create_directories(m_folder));
    // The folder is opened up to 0755 first, so the check for 0700 proves that protect tightens a
    // folder it did not create.
    chmod(m_folder.c_str(), 0755);
    Bytes value;
    ASSERT_TRUE(protect("x", "", &value));

    struct stat folder {};
    ASSERT_EQ(stat(m_folder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat key {};
    ASSERT_EQ(stat((m_folder + "/user.key").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(key.st_size, 32);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);

    // A secret that others may read is not used.
    chmod((m_folder + "/user.key").c_str(), 0644);
    std::string back;
    // The value and entropy are right here, so the refusal comes from the key file's mode alone.
    EXPECT_FALSE(unprotect(value, "", &back));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Eight processes start without a key and race to create it. The parent can open all their values
// only if every child used the one key that stayed on disk.
TEST_F(DataProtectionTest, ConcurrentFirstRunsShareOneKey) {
    constexpr int children = 8;
    std::vector<pid_t> pids;
    for (int i = 0; i < children; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Bytes value;
            const bool done = protect("child " + std::to_string(i), "e", &value);
            std::ofstream(m_root + "/value-" + std::to_string(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(value.data()),
                       static_cast<std::streamsize>(value.size()));
            // Leaving by _exit keeps the child out of TearDown, which would delete the folder
            // under its siblings. The value's stream has already closed by then.
            _exit(done ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < children; ++i) {
        std::ifstream file(m_root + "/value-" + std::to_string(i), std::ios::binary);
        Bytes value((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string back;
        ASSERT_TRUE(unprotect(value, "e", &back)) << "value of child " << i;
        EXPECT_EQ(back, "child " + std::to_string(i));
    }
}

TEST_F(DataProtectionTest, InjectedFailuresComeFirst) {
    // The count is used up by the next two calls, so the third protect succeeds.
    PwgDataProtectionFailNextCalls(2, ERROR_NOT_ENOUGH_MEMORY);
    Bytes value;
    EXPECT_FALSE(protect("x", "", &value));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(protect("x", "", &value));
    EXPECT_TRUE(protect("x", "", &value));
}

TEST_F(DataProtectionTest, RefusesBadArgumentsAndPrompts) {
    DATA_BLOB out{0, nullptr};
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DATA_BLOB broken{4, nullptr};
    EXPECT_FALSE(CryptUnprotectData(&broken, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    Bytes plain = bytesOf("x");
    DATA_BLOB in = blobOf(plain);
    // The input blob is valid here, so the prompt structure, and after it the local machine flag,
    // is the sole reason for each refusal.
    CRYPTPROTECT_PROMPTSTRUCT prompt{sizeof(CRYPTPROTECT_PROMPTSTRUCT), 1, nullptr, u"?"};
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, &prompt, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                  CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

} // namespace
