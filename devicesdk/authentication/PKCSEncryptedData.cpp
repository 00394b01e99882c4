/*
 * Decrypts password-protected content laid out as an algorithm identifier followed by the
 * ciphertext. The constructor has readPBEParameters choose the cipher and derive its key and
 * initialisation vector, then reads the ciphertext and decrypts it in CBC mode into m_plaintext.
 * derivePKCS12Key and decodeSmallInteger also serve the container's MAC and version checks.
 * Passwords are expected in BMPString form already, and faults are thrown.
 */
#include "devicesdk/authentication/PKCSEncryptedData.h"

#include <cryptopp/asn.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/rc2.h>
#include <cryptopp/sha.h>

#include <memory>

namespace TarvelDevice {
namespace Authentication {

using CryptoPP::BERDecodeErr;
using CryptoPP::BERSequenceDecoder;
using CryptoPP::byte;
using CryptoPP::OID;

namespace {

const OID kPbeSha1TripleDes = OID(1) + 2 + 840 + 113549 + 1 + 12 + 1 + 3;
const OID kPbeSha1Rc2_40 = OID(1) + 2 + 840 + 113549 + 1 + 12 + 1 + 6;

std::string decodePrimitive(CryptoPP::BufferedTransformation& in, byte tag) {
    std::string value;
    CryptoPP::BERDecodeTextString(in, value, tag);
    return value;
}

// The key, initialisation vector and cipher of one PBE algorithm
// identifier; they live only while the content is decrypted.
struct PBEParameters {
    std::string key;
    std::string iv;
    std::unique_ptr<CryptoPP::BlockCipher> cipher;
};

PBEParameters readPBEParameters(CryptoPP::BufferedTransformation& in, const std::string& password) {
    BERSequenceDecoder algorithm(in);
    OID oid;
    oid.BERDecode(algorithm);
    BERSequenceDecoder params(algorithm);
    std::string salt = decodePrimitive(params, CryptoPP::OCTET_STRING);
    // Checked before any derivation so the work stays bounded.
    unsigned int iterations = decodeSmallInteger(params, kPKCS12MaxIterations);
    params.MessageEnd();
    algorithm.MessageEnd();

    PBEParameters pbe;
    // The identifier fixes the key length: 24 bytes for three DES keys, 5 bytes for 40-bit RC2.
    // Both ciphers have 8-byte blocks, hence the 8-byte vector derived below for either.
    if (oid == kPbeSha1TripleDes) {
        pbe.key = derivePKCS12Key(password, salt, iterations, 1, 24);
        pbe.cipher.reset(new CryptoPP::DES_EDE3::Decryption(
            reinterpret_cast<const byte*>(pbe.key.data()), pbe.key.size()));
    } else if (oid == kPbeSha1Rc2_40) {
        pbe.key = derivePKCS12Key(password, salt, iterations, 1, 5);
        // The last argument is RC2's effective key length in bits, a setting separate from the
        // byte length; another value would give a different key schedule and wrong plaintext.
        pbe.cipher.reset(new CryptoPP::RC2::Decryption(
            reinterpret_cast<const byte*>(pbe.key.data()), pbe.key.size(), 40));
    } else {
        throw BERDecodeErr("unsupported encryption algorithm");
    }
    pbe.iv = derivePKCS12Key(password, salt, iterations, 2, 8);
    return pbe;
}

} // namespace

std::string derivePKCS12Key(const std::string& password, const std::string& salt,
                            unsigned int iterations, byte purpose, size_t length) {
    if (iterations > kPKCS12MaxIterations) {
        throw BERDecodeErr("iteration count too large");
    }
    std::string derived(length, '\0');
    CryptoPP::PKCS12_PBKDF<CryptoPP::SHA1> kdf;
    // A count of 0 is run as 1. The final 0.0 sets no time goal, so the iteration count alone
    // decides the work.
    kdf.DeriveKey(reinterpret_cast<byte*>(&derived[0]), derived.size(), purpose,
                  reinterpret_cast<const byte*>(password.data()), password.size(),
                  reinterpret_cast<const byte*>(salt.data()), salt.size(),
                  iterations == 0 ? 1 : iterations, 0.0);
    return derived;
}

unsigned int decodeSmallInteger(CryptoPP::BufferedTransformation& in, unsigned int maxValue) {
    std::string bytes = decodePrimitive(in, CryptoPP::INTEGER);
    // A set top bit means a negative number: 0x80 is rejected, while 00 80 reads as 128 if the
    // limit allows.
    if (bytes.empty() || (static_cast<byte>(bytes[0]) & 0x80) != 0) {
        throw BERDecodeErr("integer empty or negative");
    }
    unsigned long long value = 0;
    // Checking after each byte keeps the value at or below maxValue before the next shift, so long
    // input cannot overflow it. The bytes 08 00 give 8, then 2048; with a limit of 1000 the second
    // step throws.
    for (char c : bytes) {
        value = (value << 8) | static_cast<byte>(c);
        if (value > maxValue) {
            throw BERDecodeErr("integer out of range");
        }
    }
    return static_cast<unsigned int>(value);
}

PKCSEncryptedData::PKCSEncryptedData(CryptoPP::BufferedTransformation& in, byte encryptedTag,
                                     const std::string& password) {
    // The parameters must outlive the CBC object, which refers to their cipher.
    PBEParameters pbe = readPBEParameters(in, password);
    std::string encrypted = decodePrimitive(in, encryptedTag);

    CryptoPP::CBC_Mode_ExternalCipher::Decryption cbc(*pbe.cipher,
                                                      reinterpret_cast<const byte*>(pbe.iv.data()));
    // The filter removes the PKCS#5 padding and throws when it is wrong, as
    // it is under another password.
    CryptoPP::StringSource source(
        encrypted, true,
        new CryptoPP::StreamTransformationFilter(cbc, new CryptoPP::StringSink(m_plaintext)));
}

PKCSEncryptedData::~PKCSEncryptedData() = default;

} // namespace Authentication
} // namespace TarvelDevice
