#include "platform/codesign/CodeSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace pwg::codesign {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

constexpr size_t ChunkSize = 256 * 1024;

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t getU32(const uint8_t* data) {
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

// Reads exactly size bytes at offset; false on a short read or an error.
bool readAt(int descriptor, uint64_t offset, uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::pread(descriptor, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// Feeds size bytes from offset into the digest.
bool digestRange(int descriptor, uint64_t offset, uint64_t size, EVP_MD_CTX* context,
                 bool verifying) {
    std::vector<uint8_t> buffer(ChunkSize);
    while (size > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(size, ChunkSize));
        if (!readAt(descriptor, offset, buffer.data(), part)) {
            return false;
        }
        const int ok = verifying ? EVP_DigestVerifyUpdate(context, buffer.data(), part)
                                 : EVP_DigestSignUpdate(context, buffer.data(), part);
        if (ok != 1) {
            return false;
        }
        offset += part;
        size -= part;
    }
    return true;
}

Pkey loadPublicKey(const std::vector<uint8_t>& text) {
    if (text.empty()) {
        return nullptr;
    }
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) {
        return nullptr;
    }
    Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) {
        BIO_reset(bio.get());
        key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    }
    if (!key) {
        const unsigned char* cursor = text.data();
        key.reset(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(text.size())));
    }
    return key;
}

bool usableRsa(EVP_PKEY* key) {
    return key && EVP_PKEY_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) >= MinKeyBits;
}

std::vector<uint8_t> derOf(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    if (size <= 0) {
        return {};
    }
    std::vector<uint8_t> out(der, der + size);
    OPENSSL_free(der);
    return out;
}

std::vector<uint8_t> sha256(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> header(const std::vector<uint8_t>& keyDigest, const std::string& name,
                            uint32_t signatureSize) {
    std::vector<uint8_t> out(HeaderMagic, HeaderMagic + MagicSize);
    out.insert(out.end(), keyDigest.begin(), keyDigest.end());
    putU32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    putU32(out, signatureSize);
    return out;
}

std::vector<uint8_t> trailer(uint32_t blockSize) {
    std::vector<uint8_t> out;
    putU32(out, blockSize);
    out.insert(out.end(), TrailerMagic, TrailerMagic + MagicSize);
    return out;
}

bool fileSize(int descriptor, uint64_t* size) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace

std::vector<uint8_t> publicKeyDer(const std::vector<uint8_t>& keyText) {
    Pkey key = loadPublicKey(keyText);
    return key ? derOf(key.get()) : std::vector<uint8_t>();
}

Verification verifyDescriptor(int descriptor, const std::vector<uint8_t>& trustedKey) {
    Verification result;
    uint64_t size = 0;
    if (descriptor < 0 || !fileSize(descriptor, &size)) {
        return result;
    }
    result.status = Status::NoSignature;
    if (size < TrailerSize) {
        return result;
    }
    uint8_t tail[TrailerSize];
    if (!readAt(descriptor, size - TrailerSize, tail, TrailerSize)) {
        result.status = Status::Unreadable;
        return result;
    }
    if (std::memcmp(tail + 4, TrailerMagic, MagicSize) != 0) {
        return result;
    }
    const uint64_t blockSize = getU32(tail);
    const uint64_t fixedHeader = MagicSize + KeyDigestSize + 4 + 4;
    if (blockSize < fixedHeader + 2 || blockSize > fixedHeader + MaxNameSize + MaxSignatureSize ||
        blockSize > size - TrailerSize) {
        return result;
    }
    const uint64_t blockStart = size - TrailerSize - blockSize;
    std::vector<uint8_t> block(static_cast<size_t>(blockSize));
    if (!readAt(descriptor, blockStart, block.data(), block.size())) {
        result.status = Status::Unreadable;
        return result;
    }
    if (std::memcmp(block.data(), HeaderMagic, MagicSize) != 0) {
        return result;
    }
    const uint8_t* cursor = block.data() + MagicSize;
    std::vector<uint8_t> keyDigest(cursor, cursor + KeyDigestSize);
    cursor += KeyDigestSize;
    const uint64_t nameSize = getU32(cursor);
    cursor += 4;
    if (nameSize == 0 || nameSize > MaxNameSize || fixedHeader + nameSize > blockSize) {
        return result;
    }
    std::string name(reinterpret_cast<const char*>(cursor), static_cast<size_t>(nameSize));
    cursor += nameSize;
    const uint64_t signatureSize = getU32(cursor);
    cursor += 4;
    if (signatureSize == 0 || signatureSize > MaxSignatureSize ||
        fixedHeader + nameSize + signatureSize != blockSize) {
        return result;
    }
    const size_t headerSize = static_cast<size_t>(fixedHeader + nameSize);
    result.signerName = name;
    result.keyDigest = keyDigest;
    result.contentSize = blockStart;

    Pkey key = loadPublicKey(trustedKey);
    if (!usableRsa(key.get())) {
        result.status = Status::NoTrustedKey;
        return result;
    }
    if (sha256(derOf(key.get())) != keyDigest) {
        result.status = Status::UntrustedSigner;
        return result;
    }
    MdCtx context(EVP_MD_CTX_new());
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        !digestRange(descriptor, 0, blockStart, context.get(), true) ||
        EVP_DigestVerifyUpdate(context.get(), block.data(), headerSize) != 1 ||
        EVP_DigestVerifyUpdate(context.get(), tail, TrailerSize) != 1) {
        result.status = Status::Unreadable;
        return result;
    }
    const int verified = EVP_DigestVerifyFinal(context.get(), block.data() + headerSize,
                                               static_cast<size_t>(signatureSize));
    result.status = verified == 1 ? Status::Good : Status::BadSignature;
    return result;
}

std::vector<uint8_t> signatureBlockFor(int descriptor, const std::string& privateKeyPem,
                                       const std::string& signerName, std::string* error) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    if (signerName.empty() || signerName.size() > MaxNameSize) {
        why = "the signer name must have 1 to 1024 bytes";
        return {};
    }
    Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!usableRsa(key.get())) {
        why = "the key is not an RSA private key of at least 2048 bits";
        return {};
    }
    uint64_t size = 0;
    if (!fileSize(descriptor, &size)) {
        why = "the file cannot be read";
        return {};
    }
    const auto signatureSize = static_cast<uint32_t>(EVP_PKEY_get_size(key.get()));
    const std::vector<uint8_t> head = header(sha256(derOf(key.get())), signerName, signatureSize);
    const std::vector<uint8_t> tail = trailer(static_cast<uint32_t>(head.size() + signatureSize));
    MdCtx context(EVP_MD_CTX_new());
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        !digestRange(descriptor, 0, size, context.get(), false) ||
        EVP_DigestSignUpdate(context.get(), head.data(), head.size()) != 1 ||
        EVP_DigestSignUpdate(context.get(), tail.data(), tail.size()) != 1) {
        why = "the file cannot be read";
        return {};
    }
    std::vector<uint8_t> signature(signatureSize);
    size_t length = signature.size();
    if (EVP_DigestSignFinal(context.get(), signature.data(), &length) != 1 ||
        length != signatureSize) {
        why = "signing failed";
        return {};
    }
    std::vector<uint8_t> out = head;
    out.insert(out.end(), signature.begin(), signature.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

bool generateKeyPair(int bits, std::string* privatePem, std::string* publicPem) {
    if (bits < MinKeyBits || !privatePem || !publicPem) {
        return false;
    }
    Pkey key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key) {
        return false;
    }
    auto pemOf = [](EVP_PKEY* pkey, bool isPrivate, std::string* out) {
        Bio bio(BIO_new(BIO_s_mem()));
        if (!bio) {
            return false;
        }
        const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), pkey, nullptr, nullptr, 0,
                                                            nullptr, nullptr)
                                 : PEM_write_bio_PUBKEY(bio.get(), pkey);
        if (ok != 1) {
            return false;
        }
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        out->assign(data, static_cast<size_t>(size));
        return true;
    };
    return pemOf(key.get(), true, privatePem) && pemOf(key.get(), false, publicPem);
}

} // namespace pwg::codesign
