#pragma once

#include <string>

#include <cryptopp/cryptlib.h>
#include <cryptopp/filters.h>

namespace TarvelDevice {
namespace Authentication {

// Reads one PKCS#7 ContentInfo of the data or the encrypted-data type and
// then serves its inner content (the data octets, or the decrypted
// content) as a byte stream, over which the caller walks the nested
// structure. Throws CryptoPP::Exception on any fault.
class PKCS7ContentInfo {
public:
    PKCS7ContentInfo(CryptoPP::BufferedTransformation& in, const std::string& password);
    virtual ~PKCS7ContentInfo();
    PKCS7ContentInfo(const PKCS7ContentInfo&) = delete;
    PKCS7ContentInfo& operator=(const PKCS7ContentInfo&) = delete;

    const std::string& getContentBytes() const { return m_content; }
    // A stream over the inner content, positioned at its start.
    CryptoPP::BufferedTransformation& getContent() { return m_store; }

private:
    std::string m_content;
    CryptoPP::StringStore m_store;
};

} // namespace Authentication
} // namespace TarvelDevice
