/*
 * Unwraps one ContentInfo, plain or password-encrypted, into bytes. readContent picks the branch
 * by the type identifier and yields either the octets themselves or what PKCSEncryptedData
 * decrypts; the constructor stores them and lays a stream over the stored string, so both
 * accessors serve the same bytes. The password plays no part for plain data.
 */
#include "devicesdk/authentication/PKCS7ContentInfo.h"

#include <cryptopp/asn.h>

#include "devicesdk/authentication/PKCSEncryptedData.h"

namespace TarvelDevice {
namespace Authentication {

using CryptoPP::BERDecodeErr;
using CryptoPP::BERGeneralDecoder;
using CryptoPP::BERSequenceDecoder;
using CryptoPP::byte;
using CryptoPP::OID;

namespace {

const OID kPkcs7Data = OID(1) + 2 + 840 + 113549 + 1 + 7 + 1;
const OID kPkcs7EncryptedData = OID(1) + 2 + 840 + 113549 + 1 + 7 + 6;
const byte kExplicit0 = CryptoPP::CONTEXT_SPECIFIC | CryptoPP::CONSTRUCTED | 0;
// Lacks the constructed bit of the tag above, 0x80 against 0xA0: the ciphertext sits directly
// under this tag with no OCTET STRING inside.
const byte kImplicit0Primitive = CryptoPP::CONTEXT_SPECIFIC | 0;

std::string readContent(CryptoPP::BufferedTransformation& in, const std::string& password) {
    BERSequenceDecoder contentInfo(in);
    OID type;
    type.BERDecode(contentInfo);
    BERGeneralDecoder explicitContent(contentInfo, kExplicit0);
    std::string content;
    if (type == kPkcs7Data) {
        CryptoPP::BERDecodeTextString(explicitContent, content, CryptoPP::OCTET_STRING);
    } else if (type == kPkcs7EncryptedData) {
        BERSequenceDecoder encryptedData(explicitContent);
        decodeSmallInteger(encryptedData, 0); // version 0
        BERSequenceDecoder encryptedContentInfo(encryptedData);
        OID innerType;
        innerType.BERDecode(encryptedContentInfo);
        if (innerType != kPkcs7Data) {
            throw BERDecodeErr("encrypted content is not data");
        }
        PKCSEncryptedData decrypted(encryptedContentInfo, kImplicit0Primitive, password);
        content = decrypted.getPlaintext();
        encryptedContentInfo.MessageEnd();
        encryptedData.MessageEnd();
    } else {
        throw BERDecodeErr("unsupported content type");
    }
    explicitContent.MessageEnd();
    contentInfo.MessageEnd();
    return content;
}

} // namespace

// m_content must stay declared before m_store: members are initialised in declaration order, and
// the stream keeps a pointer into the string instead of copying it.
PKCS7ContentInfo::PKCS7ContentInfo(CryptoPP::BufferedTransformation& in,
                                   const std::string& password)
    : m_content(readContent(in, password)),
      m_store(reinterpret_cast<const byte*>(m_content.data()), m_content.size()) {}

PKCS7ContentInfo::~PKCS7ContentInfo() = default;

} // namespace Authentication
} // namespace TarvelDevice
