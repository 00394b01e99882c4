#pragma once

#include <string>

#include <cryptopp/cryptlib.h>

namespace TarvelDevice {
namespace Authentication {

// Largest iteration count a key container may ask for: it bounds the key
// derivation work that an untrusted container can cause.
constexpr unsigned int kPKCS12MaxIterations = 4096;

// Reads a password-based encryption algorithm identifier (PKCS#12 PBE with
// SHA-1 and triple DES or 40-bit RC2) followed by the encrypted octets, and
// decrypts them at once. Throws CryptoPP::Exception (BER decoding or
// decryption) on any fault.
class PKCSEncryptedData {
public:
    // `password` is the BMPString form: two bytes per character, high byte
    // first, then two zero bytes. `encryptedTag` is the tag of the octets:
    // 0x04 (OCTET STRING) or 0x80 ([0] IMPLICIT).
    PKCSEncryptedData(CryptoPP::BufferedTransformation& in, CryptoPP::byte encryptedTag,
                      const std::string& password);
    virtual ~PKCSEncryptedData();

    const std::string& getPlaintext() const { return m_plaintext; }

private:
    std::string m_plaintext;
};

// PKCS#12 key derivation over SHA-1 (RFC 7292, appendix B). `purpose` is 1
// for key material, 2 for an initialisation vector, 3 for a MAC key.
std::string derivePKCS12Key(const std::string& password, const std::string& salt,
                            unsigned int iterations, CryptoPP::byte purpose, size_t length);

// An ASN.1 INTEGER from 0 to `maxValue`; anything else throws BERDecodeErr.
unsigned int decodeSmallInteger(CryptoPP::BufferedTransformation& in, unsigned int maxValue);

} // namespace Authentication
} // namespace TarvelDevice
