/*
 * Exercises code signing from both ends: the pwg-sign command, run as a child process, makes keys
 * and signatures, and check asks WinVerifyTrust about the resulting files. A signed file is the
 * content, then a signature block, then a trailer at the very end, which lets the tests cut, flip
 * and splice bytes at known places. Two key pairs are made once and shared by the suite along with
 * one temporary directory, so a test writes its files there before using them. A verification that
 * keeps its state has to be closed on the same WINTRUST_DATA.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "platform/codesign/CodeSignature.h"
#include "platform/codesign/WinTrust.h"
#include "tests/platform/codesign/CodeSignFiles.h"

namespace {

using codesigntest::readFile;
using codesigntest::writeFile;

// Runs pwg-sign with the arguments; its exit code.
int pwgSign(const std::vector<std::string>& arguments) {
    // The child replaces itself with the command, its output sent to /dev/null. If the command
    // cannot be started the child exits with 127, so that case shows up as an ordinary exit code.
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        // execv takes pointers to non-const characters, hence the casts. The strings belong to
        // arguments, which stays alive until the call.
        argv.push_back(const_cast<char*>(PWG_SIGN_COMMAND));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(PWG_SIGN_COMMAND, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which matches none of the codes the
    // tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// signer stays empty when the state offers no certificate, as after a failed verification.
struct Check {
    LONG result = 0;
    std::u16string signer;
};

// The check as the program makes it: through the descriptor, keeping the state, reading the
// signer, closing the state.
Check check(const std::string& path, const std::string& trustedKey) {
    Check out;
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    // An empty trustedKey gives a size of 0, which is how a test asks for a check without any key.
    PWG_CODESIGN_POLICY policy{sizeof(PWG_CODESIGN_POLICY),
                               reinterpret_cast<const BYTE*>(trustedKey.data()),
                               static_cast<DWORD>(trustedKey.size())};
    // The path field holds a fixed name unrelated to the real path; the file itself is handed over
    // as the open descriptor.
    WINTRUST_FILE_INFO file{sizeof(WINTRUST_FILE_INFO), u"installer",
                            PwgDescriptorHandle(descriptor), nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.pPolicyCallbackData = &policy;
    data.dwUIChoice = WTD_UI_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    out.result = WinVerifyTrust(nullptr, &action, &data);
    // Provider, signer and certificate are reached through the kept state, so the name is copied
    // out before the state is closed. Each step runs only if the one before it gave a pointer.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (cert) {
        // The first call only measures, and its size includes the terminator: "Tarvel" needs 7,
        // and the resize below cuts the string back to 6.
        const DWORD size =
            CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
        std::u16string name(size, u'\0');
        CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(),
                           size);
        name.resize(size - 1);
        out.signer = name;
    }
    // The close is made after failed verifications too and must succeed; afterwards the state
    // handle leads to no provider data.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
    EXPECT_EQ(WTHelperProvDataFromStateData(data.hWVTStateData), nullptr);
    ::close(descriptor);
    return out;
}

// Holds the shared directory with key pairs a and b. Keys are generated once for the suite instead
// of once for each test.
class CodeSignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = std::filesystem::temp_directory_path() / "pwg-codesign-XXXXXX";
        // mkdtemp writes the final name over the X characters in place, so it needs the string's
        // own writable buffer; s_dir is set only once the directory exists.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_dir = pattern;
        ASSERT_EQ(pwgSign({"keygen", s_dir + "/a.pem", s_dir + "/a.pub", "2048"}), 0);
        ASSERT_EQ(pwgSign({"keygen", s_dir + "/b.pem", s_dir + "/b.pub", "2048"}), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }
    std::string path(const char* name) const { return s_dir + "/" + name; }
    // Returns the key file's contents, not its path. A missing file reads as an empty string,
    // which check would take as no key at all.
    std::string key(const char* name) const { return readFile(path(name)); }

    // A file with the content, signed with key a under the name.
    std::string signedFile(const char* name, const std::string& content,
                           const char* signer = "Tarvel") {
        // Given no separate output file, the command signs this one in place. The exit code is
        // tested with EXPECT because ASSERT cannot be used in a function that returns a value.
        writeFile(path(name), content);
        EXPECT_EQ(pwgSign({"sign", path("a.pem"), signer, path(name)}), 0);
        return path(name);
    }

    static std::string s_dir;
};
std::string CodeSignTest::s_dir;

TEST_F(CodeSignTest, SignedFileVerifiesWithItsSignerAndKeepsItsContent) {
    const std::string content = "#!/bin/sh\nexit 0\n" + std::string(300000, 'x');
    const std::string file = signedFile("good", content, "Tarvel Publishing");
    const std::string bytes = readFile(file);
    ASSERT_GT(bytes.size(), content.size());
    // The signature is only appended, so the content remains an unchanged prefix.
    EXPECT_EQ(bytes.substr(0, content.size()), content);

    const Check result = check(file, key("a.pub"));
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(result.signer, u"Tarvel Publishing");
    // The private key's public half is trusted the same way, and the command agrees.
    EXPECT_EQ(check(file, key("a.pem")).result, 0);
    EXPECT_EQ(pwgSign({"verify", path("a.pub"), file}), 0);

    // A copy written to another file by the command verifies too; an empty file can be signed.
    writeFile(path("plain"), content);
    // With an output path as the last argument, the command leaves the input as it was.
    ASSERT_EQ(pwgSign({"sign", path("a.pem"), "Tarvel", path("plain"), path("copy")}), 0);
    EXPECT_EQ(readFile(path("plain")), content);
    EXPECT_EQ(check(path("copy"), key("a.pub")).result, 0);
    EXPECT_EQ(check(signedFile("empty", ""), key("a.pub")).result, 0);
}

TEST_F(CodeSignTest, EveryChangedByteFailsAndNamesNoSigner) {
    const std::string content = "installer body";
    const std::string bytes = readFile(signedFile("flip", content));
    // Every position: the content, the header with the name, the signature and the trailer.
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string changed = bytes;
        // Flipping the lowest bit guarantees a byte different from the original at each position.
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        writeFile(path("flipped"), changed);
        const Check result = check(path("flipped"), key("a.pub"));
        // ASSERT ends the loop at the first position that still verifies, and the message names
        // it.
        ASSERT_NE(result.result, 0) << "byte " << i;
        EXPECT_TRUE(result.signer.empty());
    }
}

TEST_F(CodeSignTest, FailuresHaveTheirResults) {
    const std::string good = readFile(signedFile("base", "payload"));
    struct Case {
        const char* name;
        std::string bytes;
        const char* trusted;
        LONG expected;
    };
    // What stands at the end of the file decides between the first two results. An added byte
    // moves the trailer away from the end, so no signature is found; a byte removed from or put
    // before the content leaves the trailer in place, and the digest no longer fits. A trailer
    // alone has no block in front of it. The unusable key is the signed file "base" itself.
    const Case cases[] = {
        {"unsigned", "payload", "a.pub", TRUST_E_NOSIGNATURE},
        {"empty", "", "a.pub", TRUST_E_NOSIGNATURE},
        {"appended", good + "x", "a.pub", TRUST_E_NOSIGNATURE},
        {"truncated", good.substr(1), "a.pub", TRUST_E_BAD_DIGEST},
        {"prefixed", "x" + good, "a.pub", TRUST_E_BAD_DIGEST},
        {"only trailer", good.substr(good.size() - pwg::codesign::TrailerSize), "a.pub",
         TRUST_E_NOSIGNATURE},
        {"other key", good, "b.pub", CERT_E_UNTRUSTEDROOT},
        {"no key", good, nullptr, CERT_E_UNTRUSTEDROOT},
        {"unusable key", good, "base", CERT_E_UNTRUSTEDROOT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("case"), c.bytes);
        EXPECT_EQ(check(path("case"), c.trusted ? key(c.trusted) : std::string()).result,
                  c.expected);
    }
    // A signature by key b re-labelled with key a's digest still fails on the bytes.
    writeFile(path("byb"), "payload");
    ASSERT_EQ(pwgSign({"sign", path("b.pem"), "Tarvel", path("byb")}), 0);
    std::string forged = readFile(path("byb"));
    // The 7 is the length of "payload"; behind it come the block's magic and then the 32 bytes
    // that identify the key. Replacing them with as many bytes keeps the recorded block length
    // right.
    const std::string digestOfA = good.substr(7 + pwg::codesign::MagicSize, 32);
    forged.replace(7 + pwg::codesign::MagicSize, 32, digestOfA);
    writeFile(path("forged"), forged);
    EXPECT_EQ(check(path("forged"), key("a.pub")).result, TRUST_E_BAD_DIGEST);
    // The command reports a failed verification with exit code 3.
    EXPECT_EQ(pwgSign({"verify", path("a.pub"), path("forged")}), 3);
}

TEST_F(CodeSignTest, RequestsAreChecked) {
    const std::string file = signedFile("request", "payload");
    const std::string trusted = key("a.pub");
    PWG_CODESIGN_POLICY policy{sizeof(policy), reinterpret_cast<const BYTE*>(trusted.data()),
                               static_cast<DWORD>(trusted.size())};
    // Copying byte by byte into 16-bit units is a correct conversion only while the path is plain
    // ASCII.
    const std::u16string widePath(file.begin(), file.end());
    // No handle is given here, so the file is opened by its path, unlike in check.
    WINTRUST_FILE_INFO info{sizeof(info), widePath.c_str(), nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.pPolicyCallbackData = &policy;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // By path, without keeping a state.
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
    // dwStateAction is still zero from the initialisation, so the call leaves no state behind and
    // needs no close.
    EXPECT_EQ(data.hWVTStateData, nullptr);

    GUID other = action;
    // One changed bit makes the GUID a different action.
    other.Data1 ^= 1;
    EXPECT_EQ(WinVerifyTrust(nullptr, &other, &data), TRUST_E_ACTION_UNKNOWN);
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, nullptr), TRUST_E_SUBJECT_NOT_TRUSTED);
    const std::u16string missing = u"/nonexistent/installer";
    // data points to info, so the new path takes effect on the next call; missing has to outlive
    // those calls.
    info.pcwszFilePath = missing.c_str();
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_SUBJECT_FORM_UNKNOWN);
    // A failed check keeps no signer.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_SUBJECT_FORM_UNKNOWN);
    // Even a failed verification leaves provider data behind, though without a signer, and it
    // still has to be closed.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0), nullptr);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
    // A forged certificate pointer names nobody.
    CERT_CONTEXT forged{};
    // The buffer starts with a letter so that the terminator written over it can be seen; the
    // result of 1 counts just that terminator.
    char16_t name[8] = u"x";
    EXPECT_EQ(CertGetNameStringW(&forged, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 8), 1u);
    EXPECT_EQ(name[0], u'\0');
}

TEST_F(CodeSignTest, CommandReadsAndWritesWhatItDidBefore) {
    const std::string fixtures = std::string(PWG_FIXTURES_DIR) + "/codesign/";
    const std::string earlier = readFile(fixtures + "signed-earlier.bin");
    // The trailer size is subtracted from the file size below, which would wrap for a shorter
    // file.
    ASSERT_GT(earlier.size(), pwg::codesign::TrailerSize);
    for (const char* key : {"signer.pub", "signer.pub.der"}) {
        EXPECT_EQ(pwgSign({"verify", fixtures + key, fixtures + "signed-earlier.bin"}), 0) << key;
    }
    // The block length stands before the trailer's magic.
    const size_t at = earlier.size() - pwg::codesign::TrailerSize;
    size_t blockSize = 0;
    // The length is stored in four bytes, lowest first, so the loop runs from the last one down:
    // 10 02 00 00 gives 0x210, or 528.
    for (int i = 3; i >= 0; --i) {
        blockSize = blockSize << 8 | static_cast<uint8_t>(earlier[at + static_cast<size_t>(i)]);
    }
    ASSERT_LT(blockSize, at);
    // blockSize covers the block without the trailer, so cutting at at - blockSize leaves exactly
    // the content that was signed.
    writeFile(path("again"), earlier.substr(0, at - blockSize));
    for (const char* key : {"signer.pem", "signer.pkcs1.pem"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(pwgSign({"sign", fixtures + key, "Tarvel Publishing", path("again"),
                           path("again-signed")}),
                  0);
        // Signing the same content with the same key and name must reproduce the stored file byte
        // for byte, whichever of the two key formats is read.
        EXPECT_EQ(readFile(path("again-signed")), earlier);
    }
    // An encrypted private key is refused with 2, and the file that was to be signed in place
    // keeps its bytes.
    EXPECT_EQ(pwgSign({"sign", fixtures + "signer.encrypted.pem", "Tarvel", path("again")}), 2);
    EXPECT_EQ(readFile(path("again")), earlier.substr(0, at - blockSize));
}

TEST_F(CodeSignTest, CommandRefusesBadInput) {
    writeFile(path("input"), "payload");
    // Exit code 1 stands for missing arguments, here none at all and then a sign without its file;
    // 2 stands for arguments that are complete but cannot be used.
    EXPECT_EQ(pwgSign({}), 1);
    EXPECT_EQ(pwgSign({"sign", path("a.pem"), "Tarvel"}), 1);
    // A public key cannot sign.
    EXPECT_EQ(pwgSign({"sign", path("a.pub"), "Tarvel", path("input")}), 2);
    EXPECT_EQ(pwgSign({"sign", path("a.pem"), "", path("input")}), 2);
    EXPECT_EQ(pwgSign({"sign", path("a.pem"), "Tarvel", path("missing")}), 2);
    EXPECT_EQ(pwgSign({"keygen", path("small.pem"), path("small.pub"), "1024"}), 2);
    // None of the refused commands has touched the input, so it is still unsigned and the verify
    // below ends with 3.
    EXPECT_EQ(readFile(path("input")), "payload");
    EXPECT_EQ(pwgSign({"verify", path("a.pub"), path("input")}), 3);
}

} // namespace
