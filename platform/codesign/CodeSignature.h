#pragma once
// The code signature carried at the end of a signed file, shared by the signing command and
// the trust check. A signed file is its content followed by one signature block:
//
//   content
//   "PWGCSIG1" | SHA-256 of the signer's public key (DER SubjectPublicKeyInfo, 32 bytes)
//     | u32 LE name length | signer name (UTF-8, 1 to 1024 bytes) | u32 LE signature length
//   signature (RSA PKCS#1 v1.5 over SHA-256, 1 to 1024 bytes)
//   u32 LE block length (header and signature) | "PWGCEND1"
//
// The signature covers every byte of the file except the signature itself: the content, the
// header and the trailer, so no byte can change unnoticed, the signer's name included.

#include <cstdint>
#include <string>
#include <vector>

namespace pwg::codesign {

inline constexpr char HeaderMagic[] = "PWGCSIG1";
inline constexpr char TrailerMagic[] = "PWGCEND1";
inline constexpr size_t MagicSize = 8;
inline constexpr size_t KeyDigestSize = 32;
inline constexpr size_t TrailerSize = 4 + MagicSize;
inline constexpr size_t MaxNameSize = 1024;
inline constexpr size_t MaxSignatureSize = 1024;
inline constexpr int MinKeyBits = 2048;

enum class Status {
    Good,
    // The file cannot be read.
    Unreadable,
    // No signature block, or one that does not hold together.
    NoSignature,
    // No usable trusted key was given.
    NoTrustedKey,
    // Signed with a key other than the trusted one.
    UntrustedSigner,
    // The signature does not match the file's bytes.
    BadSignature,
};

struct Verification {
    Status status = Status::Unreadable;
    // The signer's name as the block carries it; set once the block has been parsed.
    std::string signerName;
    // The signer's public key digest from the block.
    std::vector<uint8_t> keyDigest;
    // Bytes before the signature block.
    uint64_t contentSize = 0;
};

// Reads the file behind the descriptor (from its start, without moving its offset) and checks
// its signature against the trusted public key (PEM or DER SubjectPublicKeyInfo, RSA of at
// least 2048 bits). The file is streamed, never held whole.
Verification verifyDescriptor(int descriptor, const std::vector<uint8_t>& trustedKey);

// Appends a signature block made with the private key (PEM, RSA of at least 2048 bits) to the
// file's bytes. Empty on failure, with the reason in *error.
std::vector<uint8_t> signatureBlockFor(int descriptor, const std::string& privateKeyPem,
                                       const std::string& signerName, std::string* error);

// The DER SubjectPublicKeyInfo of a PEM or DER public (or private) key; empty when unusable.
std::vector<uint8_t> publicKeyDer(const std::vector<uint8_t>& keyText);

// A new RSA key pair: the private key and the public key, both PEM. False on failure.
bool generateKeyPair(int bits, std::string* privatePem, std::string* publicPem);

} // namespace pwg::codesign
