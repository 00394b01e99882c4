// A key as the update check and the signing command are given one: PEM in any of its forms,
// with whatever text around it, or DER. Nothing may throw or crash; a key that is read gives
// the same key again from its own DER, and a private key that signs verifies what it signed.
#include "platform/codesign/CodeSignature.h"
#include "tests/fuzz/support/MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

using namespace pwg::codesign;
using fuzzsupport::check;
using fuzzsupport::memoryFileOf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> key(data, data + size);
    const std::vector<uint8_t> der = publicKeyDer(key);
    if (!der.empty()) {
        check(publicKeyDer(der) == der);
    }

    std::vector<uint8_t> file = {'p', 'a', 'y', 'l', 'o', 'a', 'd'};
    const int content = memoryFileOf(file);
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
    const int descriptor = memoryFileOf(file);
    check(verifyDescriptor(descriptor, key).status == Status::Good);
    check(verifyDescriptor(descriptor, der).status == Status::Good);
    ::close(descriptor);
    return 0;
}
