// A key as the update check and the signing command are given one: PEM in any of its forms,
// with whatever text around it, or DER. Nothing may throw or crash; a key that is read gives
// the same key again from its own DER, and a private key that signs verifies what it signed.
#include "platform/codesign/CodeSignature.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace pwg::codesign;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

int fileOf(const std::vector<uint8_t>& bytes) {
    const int descriptor = memfd_create("signed", MFD_CLOEXEC);
    check(descriptor >= 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        check(n > 0);
        done += static_cast<size_t>(n);
    }
    return descriptor;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> key(data, data + size);
    const std::vector<uint8_t> der = publicKeyDer(key);
    if (!der.empty()) {
        check(publicKeyDer(der) == der);
    }

    std::vector<uint8_t> file = {'p', 'a', 'y', 'l', 'o', 'a', 'd'};
    const int content = fileOf(file);
    std::string error;
    const std::vector<uint8_t> block =
        signatureBlockFor(content, std::string(key.begin(), key.end()), "fuzz", &error);
    ::close(content);
    if (block.empty()) {
        check(!error.empty());
        return 0;
    }
    check(!der.empty());
    file.insert(file.end(), block.begin(), block.end());
    const int descriptor = fileOf(file);
    check(verifyDescriptor(descriptor, key).status == Status::Good);
    check(verifyDescriptor(descriptor, der).status == Status::Good);
    ::close(descriptor);
    return 0;
}
