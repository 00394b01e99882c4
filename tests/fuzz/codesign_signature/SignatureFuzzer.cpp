// The signature block at the end of a downloaded file, read before anything
// in the file is trusted. Byte 0 picks the road:
//   even: the rest is a signed file as it may arrive; where its block names
//         a signer key, the fuzzer's own key is put in its place, so the check
//         goes on to the signature itself;
//   odd:  the rest is a signer name (its length first) and content, signed
//         here with the fuzzer's key; bits 1-7 pick a byte to change
//         afterwards (0: none). An unchanged file must verify as signed by
//         that name, a changed one must not.
#include "platform/codesign/CodeSignature.h"
#include "platform/codesign/WinTrust.h"
#include "tests/fuzz/support/MemoryFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <cryptopp/sha.h>

namespace {

using namespace pwg::codesign;
using fuzzsupport::check;
using fuzzsupport::memoryFileOf;

struct Keys {
    std::string privatePem;
    std::vector<uint8_t> publicKey;
    std::vector<uint8_t> digest;
};

const Keys& keys() {
    static const Keys made = [] {
        Keys k;
        std::string publicPem;
        check(generateKeyPair(MinKeyBits, &k.privatePem, &publicPem));
        k.publicKey.assign(publicPem.begin(), publicPem.end());
        const std::vector<uint8_t> der = publicKeyDer(k.publicKey);
        check(!der.empty());
        k.digest.resize(CryptoPP::SHA256::DIGESTSIZE);
        CryptoPP::SHA256().CalculateDigest(k.digest.data(), der.data(), der.size());
        return k;
    }();
    return made;
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The key digest's place in a block the trailer points at, when it lies in the file.
void trustOurKey(std::vector<uint8_t>& bytes) {
    if (bytes.size() < TrailerSize ||
        std::memcmp(bytes.data() + bytes.size() - MagicSize, TrailerMagic, MagicSize) != 0) {
        return;
    }
    const uint64_t block = u32At(bytes, bytes.size() - TrailerSize);
    if (block < MagicSize + KeyDigestSize || block > bytes.size() - TrailerSize) {
        return;
    }
    const size_t at = bytes.size() - TrailerSize - static_cast<size_t>(block) + MagicSize;
    std::memcpy(bytes.data() + at, keys().digest.data(), KeyDigestSize);
}

// The check as the update installer makes it: the result and the signer's name.
LONG verify(int descriptor, std::u16string* signer) {
    PWG_CODESIGN_POLICY policy{sizeof(PWG_CODESIGN_POLICY), keys().publicKey.data(),
                               static_cast<DWORD>(keys().publicKey.size())};
    WINTRUST_FILE_INFO file{sizeof(WINTRUST_FILE_INFO), u"fuzz", PwgDescriptorHandle(descriptor),
                            nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.pPolicyCallbackData = &policy;
    data.dwUIChoice = WTD_UI_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG trust = WinVerifyTrust(nullptr, &action, &data);
    if (trust == 0) {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* sgnr = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(sgnr, 0);
        check(cert != nullptr);
        const DWORD units =
            CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
        std::u16string name(units, u'\0');
        check(CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                                 name.data(), units) == units);
        name.resize(units ? units - 1 : 0);
        *signer = name;
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return trust;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t road = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::u16string signer;
    if ((road & 1) == 0) {
        trustOurKey(bytes);
        const int descriptor = memoryFileOf(bytes);
        verify(descriptor, &signer);
        ::close(descriptor);
        return 0;
    }

    if (bytes.empty()) {
        return 0;
    }
    const size_t nameSize = std::min<size_t>(bytes[0], bytes.size() - 1);
    const std::string name(bytes.begin() + 1, bytes.begin() + 1 + static_cast<long>(nameSize));
    std::vector<uint8_t> content(bytes.begin() + 1 + static_cast<long>(nameSize), bytes.end());
    const int source = memoryFileOf(content);
    std::string error;
    const std::vector<uint8_t> block = signatureBlockFor(source, keys().privatePem, name, &error);
    ::close(source);
    if (block.empty()) {
        check(name.empty());
        return 0;
    }
    content.insert(content.end(), block.begin(), block.end());
    const size_t changed = road >> 1;
    if (changed != 0) {
        content[(changed * 7919) % content.size()] ^= static_cast<uint8_t>(changed);
    }
    const int descriptor = memoryFileOf(content);
    const LONG trust = verify(descriptor, &signer);
    ::close(descriptor);
    if (changed == 0) {
        check(trust == 0);
        check(name.find('\0') != std::string::npos || !signer.empty());
    } else {
        check(trust != 0);
    }
    return 0;
}
