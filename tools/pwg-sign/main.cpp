// pwg-sign: signs files with the code signature the update check verifies.
//
//   pwg-sign keygen PRIVATE.pem PUBLIC.pem [BITS]   a new RSA key pair (default 3072 bits)
//   pwg-sign sign KEY.pem SIGNER FILE [OUTPUT]      appends the signature block to FILE, or
//                                                   writes FILE and the block to OUTPUT
//   pwg-sign verify PUBLIC.pem FILE                 prints the signer and "good", or why not
// Exit codes: 0 done (verify: good), 1 usage, 2 failure, 3 verify: not good.

#include "platform/codesign/CodeSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Answers 1, which callers return directly; fail answers 2, and verify keeps 3 for a signature
// that is not good.
int usage() {
    std::fprintf(stderr, "usage: pwg-sign keygen PRIVATE.pem PUBLIC.pem [BITS]\n"
                         "       pwg-sign sign KEY.pem SIGNER FILE [OUTPUT]\n"
                         "       pwg-sign verify PUBLIC.pem FILE\n");
    return 1;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "pwg-sign: %s\n", message.c_str());
    return 2;
}

bool readWhole(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Reaching the end of the file is the normal way out and does not set the bad state, so an
    // empty file reads as an empty string with success.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Repeats until all bytes are out, since write may take fewer than asked: of 300 bytes it may take
// 200, and the next round offers the other 100. A call interrupted by a signal is retried; a
// result of 0 counts as failure, so the loop cannot spin. Size 0 succeeds at once.
bool writeAll(int descriptor, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool writeFile(const char* path, const std::string& text, mode_t mode) {
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (descriptor < 0) {
        return false;
    }
    const bool ok = writeAll(descriptor, text.data(), text.size()) && ::fsync(descriptor) == 0;
    // close stands first in the expression so that it runs even when writing failed; its own error
    // counts too.
    return ::close(descriptor) == 0 && ok;
}

int keygen(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        return usage();
    }
    const int bits = argc == 5 ? std::atoi(argv[4]) : 3072;
    std::string privatePem;
    std::string publicPem;
    if (!pwg::codesign::generateKeyPair(bits, &privatePem, &publicPem)) {
        return fail("cannot make an RSA key of " + std::to_string(bits) + " bits (at least " +
                    std::to_string(pwg::codesign::MinKeyBits) + ")");
    }
    // The private key is written first and for the owner alone; if that fails, the public key is
    // not attempted.
    if (!writeFile(argv[2], privatePem, 0600) || !writeFile(argv[3], publicPem, 0644)) {
        return fail(std::string("cannot write the keys: ") + std::strerror(errno));
    }
    return 0;
}

int sign(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        return usage();
    }
    std::string key;
    if (!readWhole(argv[2], &key)) {
        return fail(std::string("cannot read the key ") + argv[2]);
    }
    const char* input = argv[4];
    const int source = ::open(input, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return fail(std::string("cannot open ") + input + ": " + std::strerror(errno));
    }
    std::string error;
    const std::vector<uint8_t> block =
        pwg::codesign::signatureBlockFor(source, key, argv[3], &error);
    // An empty block is the sign of failure, with the reason in error. It is checked before a
    // target is opened, so a failed signing neither truncates OUTPUT nor touches FILE.
    if (block.empty()) {
        ::close(source);
        return fail(error);
    }
    int target = -1;
    if (argc == 6) {
        struct stat info {};
        ::fstat(source, &info);
        // The mask strips the file type from st_mode and leaves the permissions: 0100755 becomes
        // 0755, so a signed copy of a program stays executable, within the limits of the umask.
        target = ::open(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
        if (target < 0) {
            ::close(source);
            return fail(std::string("cannot write ") + argv[5] + ": " + std::strerror(errno));
        }
        std::vector<char> buffer(256 * 1024);
        ssize_t got = 0;
        // Copies from the current position of source, so signatureBlockFor has to leave that
        // descriptor at the start of the file.
        while ((got = ::read(source, buffer.data(), buffer.size())) > 0) {
            if (!writeAll(target, buffer.data(), static_cast<size_t>(got))) {
                // A failed write is turned into the value of a failed read, so one check after the
                // loop closes both descriptors for either case.
                got = -1;
                break;
            }
        }
        if (got < 0) {
            ::close(source);
            ::close(target);
            return fail(std::string("cannot copy ") + input);
        }
    } else {
        // Without OUTPUT the block goes behind the existing bytes; O_APPEND puts each write at the
        // end of the file, and nothing before it is rewritten.
        target = ::open(input, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (target < 0) {
            ::close(source);
            return fail(std::string("cannot append to ") + input + ": " + std::strerror(errno));
        }
    }
    ::close(source);
    const bool ok = writeAll(target, block.data(), block.size()) && ::fsync(target) == 0;
    // close is called before ok is looked at, so the target is closed on failure as well.
    if (::close(target) != 0 || !ok) {
        return fail("cannot write the signature");
    }
    return 0;
}

int verify(int argc, char** argv) {
    if (argc != 4) {
        return usage();
    }
    std::string key;
    if (!readWhole(argv[2], &key)) {
        return fail(std::string("cannot read the key ") + argv[2]);
    }
    const int descriptor = ::open(argv[3], O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return fail(std::string("cannot open ") + argv[3] + ": " + std::strerror(errno));
    }
    const pwg::codesign::Verification result =
        pwg::codesign::verifyDescriptor(descriptor, std::vector<uint8_t>(key.begin(), key.end()));
    ::close(descriptor);
    // Indexed by the numeric value of the status, so the order of these texts must match the order
    // of the Status values; a new status needs its text at the same place.
    static const char* const names[] = {"good",          "unreadable",     "not signed",
                                        "no usable key", "another signer", "bad signature"};
    std::printf("signer: %s\n%s\n", result.signerName.c_str(),
                names[static_cast<int>(result.status)]);
    // 3 means that the check ran and the answer was not good; a key or file that cannot be opened
    // has already ended with 2.
    return result.status == pwg::codesign::Status::Good ? 0 : 3;
}

} // namespace

// argc counts the program and the command as well, so each command's limits are two above its
// operands: keygen with two file names has argc 4, and its first operand is argv[2].
int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "keygen") {
        return keygen(argc, argv);
    }
    if (command == "sign") {
        return sign(argc, argv);
    }
    if (command == "verify") {
        return verify(argc, argv);
    }
    return usage();
}
