// The signature functions against fixtures made before (tests/fixtures/codesign): files signed
// then verify, the same key and content give the same bytes, and every form a key may come in
// is read as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "platform/codesign/CodeSignature.h"
#include "tests/platform/codesign/CodeSignFiles.h"

namespace {

using namespace pwg::codesign;

const char kSigner[] = "Tarvel Publishing";
// SHA-256 of signer.pub.der, as the blocks signed earlier carry it.
const char kSignerDigest[] = "9d770d96f2e726d0809982eee9ad3664bd5482c7f37a05b226f9333a19c74fef";
// The content of signed-earlier.bin, before its block.
constexpr size_t kEarlierContentSize = 537;

using codesigntest::readFile;
using codesigntest::writeFile;

// An empty result marks the running test as failed but does not stop it: the caller goes on with
// the empty string.
std::string fixture(const char* name) {
    const std::string bytes = readFile(std::string(PWG_FIXTURES_DIR) + "/codesign/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string textOf(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Writes two lower-case digits for a byte, high half first, so 0x9d becomes "9d". The tests
// compare these texts directly, so the case has to match constants such as kSignerDigest.
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A PEM text taken apart, to be written again in another layout.
struct Pem {
    // The words between "-----BEGIN " and the closing dashes, for example "PUBLIC KEY".
    std::string label;
    // The body as one run without line breaks, so that writePem can break it at any width.
    std::string base64;
};

// Takes only a plain PEM with "\n" line breaks and no header lines, because the results of find
// are used unchecked. The 11 is the length of "-----BEGIN ", which puts labelAt on the first
// letter of the label.
Pem parsePem(const std::string& text) {
    Pem pem;
    const size_t labelAt = text.find("-----BEGIN ") + 11;
    pem.label = text.substr(labelAt, text.find("-----", labelAt) - labelAt);
    const size_t bodyAt = text.find('\n', labelAt) + 1;
    const size_t endAt = text.find("-----END ");
    for (size_t i = bodyAt; i < endAt; ++i) {
        if (text[i] != '\n') {
            pem.base64 += text[i];
        }
    }
    return pem;
}

// How writePem lays a key out. The defaults give the usual form of 64 columns with "\n", and a
// test case changes just the member it is about.
struct Layout {
    // Must not be 0, since writePem steps through the body by this amount.
    size_t width = 64;
    std::string lineBreak = "\n";
    std::string before;
    std::string after;
    // Goes in as it stands after the BEGIN line, so it has to bring its own line breaks.
    std::string afterBegin;
    // Added to the BEGIN and END lines only, ahead of their line break; body lines do not get it.
    std::string lineEnd;
    std::string inside;
};

std::string writePem(const Pem& pem, const Layout& layout) {
    const std::string& nl = layout.lineBreak;
    std::string out = layout.before + "-----BEGIN " + pem.label + "-----" + layout.lineEnd + nl +
                      layout.afterBegin;
    for (size_t i = 0; i < pem.base64.size(); i += layout.width) {
        std::string line = pem.base64.substr(i, layout.width);
        // The insert goes after the eighth character, so "MIIBIjANBgkq" becomes "MIIBIjAN", the
        // insert, then "Bgkq". Lines of eight characters or fewer stay whole, which keeps the
        // insert inside a line and never at its end.
        if (!layout.inside.empty() && line.size() > 8) {
            line.insert(8, layout.inside);
        }
        out += line + nl;
    }
    return out + "-----END " + pem.label + "-----" + layout.lineEnd + nl + layout.after;
}

class CodeSignatureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = std::filesystem::temp_directory_path() / "pwg-signature-XXXXXX";
        // mkdtemp replaces the X's in the buffer it is given, so it needs the string's own
        // writable characters, and the real name is known only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_dir = pattern;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    // The file's bytes checked against the key, through a real file.
    static Verification verify(const std::string& bytes, const std::string& key) {
        const std::string path = s_dir + "/checked";
        writeFile(path, bytes);
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        // The function works on an open descriptor, so the file has to stay open until the result
        // is there. Opening it read-only is enough for checking.
        const Verification result = verifyDescriptor(descriptor, bytesOf(key));
        ::close(descriptor);
        return result;
    }

    // The block for the content, signed with the key.
    static std::string sign(const std::string& content, const std::string& key,
                            std::string* error = nullptr) {
        const std::string path = s_dir + "/signed";
        writeFile(path, content);
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        // Gives back the block alone, not the signed file; a test appends it to the content to get
        // something verify accepts. For a refused key the block is empty and error, if not null,
        // holds the reason.
        const std::vector<uint8_t> block = signatureBlockFor(descriptor, key, kSigner, error);
        ::close(descriptor);
        return textOf(block);
    }

    // The expected output of sign for the first 537 bytes of the same fixture. If the fixture is
    // shorter than that, substr throws.
    static std::string earlierBlock() {
        return fixture("signed-earlier.bin").substr(kEarlierContentSize);
    }

    // One folder for the whole suite. verify and sign use a fixed file name each, "checked" and
    // "signed", so a later call writes over the file of the one before.
    static std::string s_dir;
};
std::string CodeSignatureTest::s_dir;

// Tries both files with all five key files, ten pairs in all. A private key file also serves for
// checking, since the public part can be taken from it.
TEST_F(CodeSignatureTest, FilesSignedEarlierOrElsewhereVerifyWithEveryFormOfTheKey) {
    const struct {
        const char* file;
        uint64_t contentSize;
    } files[] = {{"signed-earlier.bin", kEarlierContentSize}, {"python-signed.bin", 24}};
    const char* keys[] = {"signer.pub", "signer.pub.der", "signer.rsapub.pem", "signer.pem",
                          "signer.pkcs1.pem"};
    for (const auto& file : files) {
        for (const char* key : keys) {
            SCOPED_TRACE(std::string(file.file) + " with " + key);
            const Verification result = verify(fixture(file.file), fixture(key));
            EXPECT_EQ(result.status, Status::Good);
            EXPECT_EQ(result.signerName, kSigner);
            EXPECT_EQ(hex(result.keyDigest), kSignerDigest);
            EXPECT_EQ(result.contentSize, file.contentSize);
        }
    }
}

// Comparing whole blocks works only because signing is deterministic: a padding with random bytes
// would give another signature on each run.
TEST_F(CodeSignatureTest, BothPrivateKeyFormsSignTheBytesSignedEarlier) {
    const std::string content = fixture("signed-earlier.bin").substr(0, kEarlierContentSize);
    for (const char* key : {"signer.pem", "signer.pkcs1.pem"}) {
        SCOPED_TRACE(key);
        std::string error;
        const std::string block = sign(content, fixture(key), &error);
        EXPECT_EQ(block, earlierBlock()) << error;
        // The key digest follows the magic directly. If the key was refused, the block is empty
        // and substr throws, but the expectation above has by then recorded the error.
        EXPECT_EQ(hex(bytesOf(block.substr(MagicSize, KeyDigestSize))), kSignerDigest);
    }
    // The key digest is over the standard SubjectPublicKeyInfo, whatever form the key came in.
    for (const char* key :
         {"signer.pem", "signer.pkcs1.pem", "signer.pub", "signer.pub.der", "signer.rsapub.pem"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(publicKeyDer(bytesOf(fixture(key))), bytesOf(fixture("signer.pub.der")));
    }
}

// Writes the same four keys in a range of layouts and expects the same DER each time; private keys
// must also still give the earlier signature.
TEST_F(CodeSignatureTest, KeyFilesAreReadWhateverTheirLayout) {
    // Well-formed base64 under a label that is no key. The reader has to pass over this block and
    // take the key after it, not stop at the first BEGIN.
    const Pem otherBlock{"SOMETHING ELSE", "AAAA"};
    // Put before a usable key, this block must be skipped. On its own it is refused, as
    // DamagedOrUnusableKeysAreRefused expects.
    const std::string encrypted = fixture("signer.encrypted.pem");
    const struct {
        const char* name;
        // Gets a fresh default Layout, so a row differs from the usual form only in what it sets
        // here. The "one line" row uses a width of 100000, more than the body of any of these
        // keys, so the body is not broken at all.
        std::function<void(Layout&)> change;
    } layouts[] = {
        {"as written", [](Layout&) {}},
        {"CRLF", [](Layout& l) { l.lineBreak = "\r\n"; }},
        {"CR", [](Layout& l) { l.lineBreak = "\r"; }},
        {"one line", [](Layout& l) { l.width = 100000; }},
        {"76 columns", [](Layout& l) { l.width = 76; }},
        {"4 columns", [](Layout& l) { l.width = 4; }},
        {"text around",
         [](Layout& l) {
             l.before = "The update key:\n";
             l.after = "\nkeep it safe\n";
         }},
        {"another block before", [&](Layout& l) { l.before = writePem(otherBlock, Layout()); }},
        {"an encrypted key before", [&](Layout& l) { l.before = encrypted; }},
        {"blank line after BEGIN", [](Layout& l) { l.afterBegin = "\n"; }},
        {"blanks after BEGIN and END", [](Layout& l) { l.lineEnd = " \t"; }},
        {"blanks inside lines", [](Layout& l) { l.inside = " \t "; }},
    };
    const std::string content = fixture("signed-earlier.bin").substr(0, kEarlierContentSize);
    const std::vector<uint8_t> der = bytesOf(fixture("signer.pub.der"));
    for (const char* key : {"signer.pem", "signer.pkcs1.pem", "signer.pub", "signer.rsapub.pem"}) {
        const Pem pem = parsePem(fixture(key));
        // Finds both "PRIVATE KEY" and "RSA PRIVATE KEY". Public keys skip the signing check
        // because they cannot sign.
        const bool isPrivate = pem.label.find("PRIVATE") != std::string::npos;
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::string(key) + ", " + l.name);
            Layout layout;
            l.change(layout);
            const std::string text = writePem(pem, layout);
            // The four files hold the same key pair, so a single DER is the right answer for all
            // of them, the private ones included.
            EXPECT_EQ(publicKeyDer(bytesOf(text)), der);
            if (isPrivate) {
                std::string error;
                EXPECT_EQ(sign(content, text, &error), earlierBlock()) << error;
            }
        }
        SCOPED_TRACE(std::string(key) + ", no final line break");
        std::string text = writePem(pem, {});
        // Takes off the last "\n", so the text ends with the dashes of the END line, which must
        // count as complete without a line break.
        text.pop_back();
        EXPECT_EQ(publicKeyDer(bytesOf(text)), der);
    }
}

TEST_F(CodeSignatureTest, DamagedOrUnusableKeysAreRefused) {
    const std::string der = fixture("signer.pub.der");
    const std::string pub = fixture("signer.pub");
    const Pem pem = parsePem(pub);
    Layout headerLayout;
    // A header line and the blank line that ends it. A blank line alone after BEGIN is accepted,
    // so it is the header that makes this key unusable.
    headerLayout.afterBegin = "Comment: x\n\n";
    const std::string withHeader = writePem(pem, headerLayout);
    // The inner find gives the end of the BEGIN line and the outer one the end of the first body
    // line, so this is where the second body line starts. A blank line put here splits the body.
    const size_t thirdLine = pub.find('\n', pub.find('\n') + 1) + 1;
    std::string noise;
    // A fixed seed gives the same 300 bytes on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition, and bits 16 to 23 are used because the low bits of
    // such a generator repeat quickly.
    unsigned seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 16);
    }
    const std::string notRsa = "the key is not an RSA private key of at least 2048 bits";
    const std::string encrypted = "the private key is encrypted; give it without a passphrase";
    const struct {
        const char* name;
        // Some rows are built to get past the simpler checks. "padding inside" starts with "AA==",
        // complete base64 by itself, with more text after it. "a letter short" leaves 391 of 392
        // characters, no multiple of 4. "cut short" keeps 200, which decode cleanly to 150 bytes,
        // so only the lengths in the DER show the loss. The two DER length rows replace the four
        // header bytes 30 82 01 22; adding 2^32 - 1 to an offset would wrap in 32 bits.
        std::string key;
        // True for the two 1024-bit keys only: publicKeyDer reads an RSA key of that size, while
        // verify and sign refuse it.
        bool hasDer;
        // Refers to notRsa or encrypted above, which therefore have to outlive the array.
        const std::string& signError;
    } cases[] = {
        {"empty", "", false, notRsa},
        {"text", "not a key\n", false, notRsa},
        {"noise", noise, false, notRsa},
        {"1024-bit public key", fixture("short.pub"), true, notRsa},
        {"1024-bit private key", fixture("short.pem"), true, notRsa},
        {"EC public key", fixture("ec.pub"), false, notRsa},
        {"EC private key", fixture("ec.pem"), false, notRsa},
        {"encrypted PKCS#8", fixture("signer.encrypted.pem"), false, encrypted},
        {"encrypted PKCS#1", fixture("signer.encrypted.pkcs1.pem"), false, encrypted},
        {"DER length of 2^32 - 1", "\x30\x84\xff\xff\xff\xff" + der.substr(4), false, notRsa},
        {"DER length of 9 bytes", "\x30\x89" + std::string(9, '\xff') + der.substr(4), false,
         notRsa},
        {"foreign character",
         writePem({pem.label, pem.base64.substr(0, 100) + "*" + pem.base64.substr(100)}, Layout()),
         false, notRsa},
        {"padding inside", writePem({pem.label, "AA==" + pem.base64}, {}), false, notRsa},
        {"a letter short", writePem({pem.label, pem.base64.substr(1)}, {}), false, notRsa},
        {"cut short", writePem({pem.label, pem.base64.substr(0, 200)}, {}), false, notRsa},
        {"no END", pub.substr(0, pub.find("-----END")), false, notRsa},
        {"END of another label",
         pub.substr(0, pub.find("-----END")) + "-----END PRIVATE KEY-----\n", false, notRsa},
        {"a header", withHeader, false, notRsa},
        {"BEGIN inside a line", "key: " + pub, false, notRsa},
        {"blank line inside", pub.substr(0, thirdLine) + "\n" + pub.substr(thirdLine), false,
         notRsa},
    };
    const std::string content = "payload";
    const std::string signedFile = fixture("signed-earlier.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(publicKeyDer(bytesOf(c.key)).empty(), !c.hasDer);
        const Verification result = verify(signedFile, c.key);
        EXPECT_EQ(result.status, Status::NoTrustedKey);
        // The name is read from the block and needs no key, so it is reported here although
        // nothing has confirmed it.
        EXPECT_EQ(result.signerName, kSigner);
        std::string error;
        EXPECT_TRUE(sign(content, c.key, &error).empty());
        EXPECT_EQ(error, c.signError);
    }
    // A public key, however good, signs nothing.
    std::string error;
    EXPECT_TRUE(sign(content, pub, &error).empty());
    EXPECT_EQ(error, notRsa);
    // Cut anywhere, a DER key is refused.
    for (size_t size = 0; size < der.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(publicKeyDer(bytesOf(der.substr(0, size))).empty());
        EXPECT_EQ(verify(signedFile, der.substr(0, size)).status, Status::NoTrustedKey);
    }
}

// Flips one bit in each part of a signed file and expects the status to tell which kind of part
// was hit.
TEST_F(CodeSignatureTest, ChangedBytesFailWhereTheyAre) {
    const std::string file = fixture("signed-earlier.bin");
    const std::string key = fixture("signer.pub");
    const size_t block = kEarlierContentSize;
    // The block starts with the magic and the key digest; the 4 is the length field in front of
    // the name.
    const size_t name = block + MagicSize + KeyDigestSize + 4;
    // sizeof counts the terminating zero, hence the - 1: the name has 17 characters, and with the
    // 4-byte signature length the signature starts 21 bytes after the name does.
    const size_t signature = name + sizeof(kSigner) - 1 + 4;
    const size_t trailer = file.size() - TrailerSize;
    const struct {
        const char* part;
        size_t at;
        // Damage to the structure (magic, lengths) leaves no block to recognise: NoSignature. A
        // changed digest matches no given key: UntrustedSigner. Changed content, name or signature
        // bytes give BadSignature, so the name is covered by the signature too.
        Status status;
    } cases[] = {
        {"content start", 0, Status::BadSignature},
        {"content end", block - 1, Status::BadSignature},
        {"header magic", block, Status::NoSignature},
        {"key digest", block + MagicSize, Status::UntrustedSigner},
        {"name length", name - 4, Status::NoSignature},
        {"name", name, Status::BadSignature},
        {"signature length", signature - 4, Status::NoSignature},
        {"signature start", signature, Status::BadSignature},
        {"signature end", trailer - 1, Status::BadSignature},
        {"block length", trailer, Status::NoSignature},
        {"trailer magic", file.size() - 1, Status::NoSignature},
    };
    // The unchanged file must pass first, or the failures below would prove nothing about the
    // changed byte.
    ASSERT_EQ(verify(file, key).status, Status::Good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        std::string changed = file;
        // Flipping a bit changes the byte whatever it was; writing a fixed value could happen to
        // leave it the same.
        changed[c.at] = static_cast<char>(changed[c.at] ^ 0x01);
        EXPECT_EQ(verify(changed, key).status, c.status);
    }
}

// In RSA, s and s + n give the same result when raised to the exponent modulo n. Unless values of
// n and above are refused, one content would have a second accepted signature.
TEST_F(CodeSignatureTest, SignatureIsNotTakenModuloTheKey) {
    const std::string der = fixture("signer.pub.der");
    // The modulus: a 2048-bit INTEGER with its leading zero, right before the exponent 65537.
    ASSERT_EQ(hex(bytesOf(der.substr(28, 5))), "0282010100");
    // Offset 33 is 24 bytes of outer headers, 4 of the inner SEQUENCE header and the 5 bytes
    // checked above. Leaving out the leading zero makes the modulus 256 bytes, as long as a
    // signature.
    const std::string modulus = der.substr(33, 256);
    const std::string key = fixture("signer.pem");
    // s + n, for the first content whose signature s leaves room for it in 256 bytes.
    for (char c = 'a'; c <= 'z'; ++c) {
        const std::string content(1, c);
        std::string file = content + sign(content, key);
        // The signature is the last thing before the trailer, so its start is found by counting
        // back from the end.
        const size_t at = file.size() - TrailerSize - modulus.size();
        unsigned carry = 0;
        // Adds two big-endian numbers from the last byte to the first. The condition tests i
        // before lowering it, so the body sees 255 down to 0 without an unsigned wrap. For
        // example, 0xf0 + 0x20 is 0x110: 0x10 is stored and 1 carried.
        for (size_t i = modulus.size(); i-- > 0;) {
            const unsigned sum =
                static_cast<uint8_t>(file[at + i]) + static_cast<uint8_t>(modulus[i]) + carry;
            file[at + i] = static_cast<char>(sum & 0xff);
            carry = sum >> 8;
        }
        // A carry left over means that s + n needs 257 bytes and does not fit the field, so the
        // next content is tried.
        if (carry != 0) {
            continue;
        }
        // Signing again gives the same s, so this shows that the file was good before n was added.
        ASSERT_EQ(verify(content + sign(content, key), key).status, Status::Good);
        EXPECT_EQ(verify(file, key).status, Status::BadSignature) << content;
        // The modulus itself, and all ones, are no signatures either.
        file.replace(at, modulus.size(), modulus);
        EXPECT_EQ(verify(file, key).status, Status::BadSignature);
        // As a number this is 2^2048 - 1, the largest that fits and also above n.
        file.replace(at, modulus.size(), std::string(modulus.size(), '\xff'));
        EXPECT_EQ(verify(file, key).status, Status::BadSignature);
        return;
    }
    // Reached only if all 26 contents overflowed, so the test cannot pass without having tried s +
    // n.
    FAIL() << "no content left room for s + n";
}

TEST_F(CodeSignatureTest, NewKeysAreStandardAndSignWhatTheyVerify) {
    std::string privatePem;
    std::string publicPem;
    ASSERT_TRUE(generateKeyPair(MinKeyBits, &privatePem, &publicPem));
    const struct {
        const std::string& text;
        const char* label;
    } pems[] = {{privatePem, "PRIVATE KEY"}, {publicPem, "PUBLIC KEY"}};
    for (const auto& p : pems) {
        SCOPED_TRACE(p.label);
        const std::string begin = std::string("-----BEGIN ") + p.label + "-----\n";
        const std::string end = std::string("-----END ") + p.label + "-----\n";
        ASSERT_EQ(p.text.substr(0, begin.size()), begin);
        // Also keeps the length computed for the body below from wrapping under zero.
        ASSERT_GT(p.text.size(), begin.size() + end.size());
        EXPECT_EQ(p.text.substr(p.text.size() - end.size()), end);
        const std::string body =
            p.text.substr(begin.size(), p.text.size() - begin.size() - end.size());
        size_t lineStart = 0;
        for (size_t next = body.find('\n'); next != std::string::npos;
             lineStart = next + 1, next = body.find('\n', lineStart)) {
            const bool last = next + 1 == body.size();
            // Lines have exactly 64 characters except the last, which has 1 to 64. The 392
            // characters of a 294-byte key make six full lines and one of 8.
            EXPECT_TRUE(last ? next - lineStart <= 64 && next > lineStart : next - lineStart == 64)
                << "line at " << lineStart;
        }
        // Holds only when the body ends with a line break; text after the last one would leave
        // lineStart short of the end.
        EXPECT_EQ(lineStart, body.size());
    }
    // SubjectPublicKeyInfo of rsaEncryption with NULL parameters, exponent 65537.
    const std::vector<uint8_t> der = publicKeyDer(bytesOf(publicPem));
    // 24 bytes of headers, 4 for the inner SEQUENCE, 5 before the modulus, 256 of modulus and 5 of
    // exponent. It has to stop the test on failure because the ranges below rely on this size.
    ASSERT_EQ(der.size(), 294u);
    EXPECT_EQ(hex(std::vector<uint8_t>(der.begin(), der.begin() + 24)),
              "30820122300d06092a864886f70d01010105000382010f00");
    EXPECT_EQ(hex(std::vector<uint8_t>(der.end() - 5, der.end())), "0203010001");
    EXPECT_EQ(publicKeyDer(bytesOf(privatePem)), der);

    // 600,017 bytes, over a thousand times the fixture's content, so signing and checking also
    // meet content too large for a small buffer.
    const std::string content = "#!/bin/sh\nexit 0\n" + std::string(600000, 'x');
    std::string error;
    const std::string file = content + sign(content, privatePem, &error);
    ASSERT_GT(file.size(), content.size()) << error;
    for (const std::string& key : {publicPem, textOf(der), privatePem}) {
        const Verification result = verify(file, key);
        EXPECT_EQ(result.status, Status::Good);
        EXPECT_EQ(result.contentSize, content.size());
    }
    // The signature is good, but by a key other than the one given, which is a different answer
    // from BadSignature.
    EXPECT_EQ(verify(file, fixture("signer.pub")).status, Status::UntrustedSigner);

    std::string otherPrivate;
    std::string otherPublic;
    ASSERT_TRUE(generateKeyPair(MinKeyBits, &otherPrivate, &otherPublic));
    EXPECT_NE(otherPublic, publicPem);
    // One bit below the minimum is already refused.
    EXPECT_FALSE(generateKeyPair(MinKeyBits - 1, &otherPrivate, &otherPublic));
}

} // namespace
