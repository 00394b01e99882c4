/*
 * Turns the Base64 text of a PKCS#12 container into PEM keys and certificates. readPKCS12Container
 * converts the password to BMPString form and calls readContainer, which decodes the outer
 * structure, checks the MAC, and only then walks the nested contents, passing each bag from
 * readSafeBag to addBag. A fault on the way throws and ends as an empty container, so a partly
 * read one is not returned. The lookups then pair one key with one certificate by localKeyID. The
 * container password is shared state guarded by a mutex.
 */
#include "devicesdk/authentication/PKCS12Container.h"

#include <cryptopp/asn.h>
#include <cryptopp/base64.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <mutex>

#include <utf8.h>

#include "devicesdk/authentication/PKCS7ContentInfo.h"
#include "devicesdk/authentication/PKCSEncryptedData.h"

namespace TarvelDevice {
namespace Authentication {

using CryptoPP::BERDecodeErr;
using CryptoPP::BERGeneralDecoder;
using CryptoPP::BERSequenceDecoder;
using CryptoPP::BERSetDecoder;
using CryptoPP::byte;
using CryptoPP::OID;

namespace {

const char kDefaultContainerPassword[] = "lirk";

std::mutex g_passwordMutex;
std::string g_password = kDefaultContainerPassword;

const OID kSha1 = OID(1) + 3 + 14 + 3 + 2 + 26;
const OID kShroudedKeyBag = OID(1) + 2 + 840 + 113549 + 1 + 12 + 10 + 1 + 2;
const OID kCertBag = OID(1) + 2 + 840 + 113549 + 1 + 12 + 10 + 1 + 3;
const OID kX509Certificate = OID(1) + 2 + 840 + 113549 + 1 + 9 + 22 + 1;
const OID kLocalKeyId = OID(1) + 2 + 840 + 113549 + 1 + 9 + 21;
const OID kFriendlyName = OID(1) + 2 + 840 + 113549 + 1 + 9 + 20;
// Identifier octet of an explicit [0] wrapper: 0x80 | 0x20 | 0 = 0xA0.
const byte kExplicit0 = CryptoPP::CONTEXT_SPECIFIC | CryptoPP::CONSTRUCTED | 0;

const size_t kPemLineLength = 72;

std::string decodePrimitive(CryptoPP::BufferedTransformation& in, byte tag) {
    std::string value;
    CryptoPP::BERDecodeTextString(in, value, tag);
    return value;
}

// The password as a BMPString: UTF-16 big-endian plus two zero bytes.
std::string bmpPassword(const std::string& utf8Password) {
    std::u16string units;
    utf8::utf8to16(utf8Password.begin(), utf8Password.end(), std::back_inserter(units));
    std::string bmp;
    // Each unit is written high byte first, so "ab" becomes 00 61 00 62 00 00 with the terminator;
    // an empty password still yields the two zero bytes.
    for (char16_t unit : units) {
        bmp.push_back(static_cast<char>(unit >> 8));
        bmp.push_back(static_cast<char>(unit & 0xFF));
    }
    bmp.append(2, '\0');
    return bmp;
}

// Encodes without line breaks and then cuts the text itself: 75 DER bytes give 100 Base64
// characters, written as lines of 72 and 28. substr shortens the last piece, so the length need
// not be a multiple of 72.
std::string pemText(const std::string& der, const char* label) {
    std::string base64;
    CryptoPP::StringSource(der, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
    std::string pem = std::string("-----BEGIN ") + label + "-----\n";
    for (size_t at = 0; at < base64.size(); at += kPemLineLength) {
        pem += base64.substr(at, kPemLineLength);
        pem += '\n';
    }
    pem += std::string("-----END ") + label + "-----\n";
    return pem;
}

// Stores the raw octets of each attribute; a type seen twice keeps the later value. A type other
// than the two known ones throws, which fails the whole container rather than the one bag.
void readAttributes(CryptoPP::BufferedTransformation& in, PKCS12SafeBag& bag) {
    BERSetDecoder attributes(in);
    while (!attributes.EndReached()) {
        BERSequenceDecoder attribute(attributes);
        OID type;
        type.BERDecode(attribute);
        BERSetDecoder values(attribute);
        std::string value;
        std::string name;
        if (type == kLocalKeyId) {
            name = "localKeyID";
            value = decodePrimitive(values, CryptoPP::OCTET_STRING);
        } else if (type == kFriendlyName) {
            name = "friendlyName";
            value = decodePrimitive(values, CryptoPP::BMP_STRING);
        } else {
            throw BERDecodeErr("unsupported bag attribute");
        }
        values.MessageEnd(); // exactly one value
        attribute.MessageEnd();
        bag.setAttribute(name, value);
    }
    attributes.MessageEnd();
}

// The decoders are nested views on one stream, so fields must be read in encoded order and an
// inner decoder ended before its parent is read on. MessageEnd throws when content is left over,
// which rejects extra fields.
PKCS12SafeBag readSafeBag(CryptoPP::BufferedTransformation& in, const std::string& password) {
    PKCS12SafeBag bag;
    BERSequenceDecoder safeBag(in);
    OID type;
    type.BERDecode(safeBag);
    {
        BERGeneralDecoder value(safeBag, kExplicit0);
        if (type == kShroudedKeyBag) {
            BERSequenceDecoder encryptedKeyInfo(value);
            // A shrouded key is an algorithm identifier followed by a plain OCTET STRING, hence
            // this tag; the decrypted octets are the PKCS#8 structure that the "PRIVATE KEY" label
            // announces.
            PKCSEncryptedData key(encryptedKeyInfo, CryptoPP::OCTET_STRING, password);
            encryptedKeyInfo.MessageEnd();
            bag.setText(pemText(key.getPlaintext(), "PRIVATE KEY"));
            bag.setKind(PKCS12SafeBag::KindKey);
        } else if (type == kCertBag) {
            BERSequenceDecoder certBag(value);
            OID certType;
            certType.BERDecode(certBag);
            if (certType != kX509Certificate) {
                throw BERDecodeErr("unsupported certificate type");
            }
            BERGeneralDecoder certValue(certBag, kExplicit0);
            std::string der = decodePrimitive(certValue, CryptoPP::OCTET_STRING);
            certValue.MessageEnd();
            certBag.MessageEnd();
            bag.setText(pemText(der, "CERTIFICATE"));
            bag.setKind(PKCS12SafeBag::KindCertificate);
        } else {
            throw BERDecodeErr("unsupported bag type");
        }
        value.MessageEnd();
    }
    // The attribute set is optional; a key bag without one is still kept, but findKeyBag passes
    // over it.
    if (!safeBag.EndReached()) {
        readAttributes(safeBag, bag);
    }
    safeBag.MessageEnd();
    return bag;
}

// Checks the integrity MAC (HMAC-SHA-1 under a key derived from the
// password) over the authenticated safe before anything in it is used.
void checkMac(CryptoPP::BufferedTransformation& in, const std::string& authSafe,
              const std::string& password) {
    BERSequenceDecoder macData(in);
    BERSequenceDecoder digestInfo(macData);
    BERSequenceDecoder algorithm(digestInfo);
    OID digestType;
    digestType.BERDecode(algorithm);
    if (digestType != kSha1) {
        throw BERDecodeErr("unsupported MAC digest");
    }
    CryptoPP::BERDecodeNull(algorithm);
    algorithm.MessageEnd();
    std::string digest = decodePrimitive(digestInfo, CryptoPP::OCTET_STRING);
    digestInfo.MessageEnd();
    std::string salt = decodePrimitive(macData, CryptoPP::OCTET_STRING);
    // Limits the count before the derivation below, whose cost grows with it.
    unsigned int iterations = decodeSmallInteger(macData, kPKCS12MaxIterations);
    macData.MessageEnd();

    // Purpose 3 selects the MAC key in the PKCS#12 derivation, 1 being the cipher key and 2 the
    // initialisation vector; the key is as long as the SHA-1 digest, 20 bytes.
    std::string key = derivePKCS12Key(password, salt, iterations, 3, CryptoPP::SHA1::DIGESTSIZE);
    CryptoPP::HMAC<CryptoPP::SHA1> hmac(reinterpret_cast<const byte*>(key.data()), key.size());
    byte computed[CryptoPP::SHA1::DIGESTSIZE];
    hmac.CalculateDigest(computed, reinterpret_cast<const byte*>(authSafe.data()), authSafe.size());
    // The length is compared first because VerifyBufsEqual reads 20 bytes from both buffers; its
    // running time does not depend on where they differ.
    if (digest.size() != sizeof computed ||
        !CryptoPP::VerifyBufsEqual(computed, reinterpret_cast<const byte*>(digest.data()),
                                   sizeof computed)) {
        throw BERDecodeErr("MAC does not match");
    }
}

PKCS12Container readContainer(const std::string& text, const std::string& password) {
    std::string der;
    CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    CryptoPP::StringSource source(der, true);

    BERSequenceDecoder pfx(source);
    // Values above 3 already throw in decodeSmallInteger, so this comparison catches 0 to 2.
    if (decodeSmallInteger(pfx, 3) != 3) {
        throw BERDecodeErr("version is not 3");
    }
    PKCS7ContentInfo authSafe(pfx, password);
    // The MAC covers the content octets inside the outer ContentInfo, not its header. The MAC data
    // is read unconditionally, so a container without it is rejected.
    checkMac(pfx, authSafe.getContentBytes(), password);
    pfx.MessageEnd();

    PKCS12Container container;
    BERSequenceDecoder contentInfos(authSafe.getContent());
    while (!contentInfos.EndReached()) {
        PKCS7ContentInfo contentInfo(contentInfos, password);
        BERSequenceDecoder safeContents(contentInfo.getContent());
        while (!safeContents.EndReached()) {
            container.addBag(readSafeBag(safeContents, password));
        }
        safeContents.MessageEnd();
    }
    contentInfos.MessageEnd();
    return container;
}

} // namespace

PKCS12SafeBag::PKCS12SafeBag() : m_kind(KindNone) {}

const std::string* PKCS12SafeBag::getAttribute(const std::string& name) const {
    auto found = m_attributes.find(name);
    return found == m_attributes.end() ? nullptr : &found->second;
}

void PKCS12SafeBag::setAttribute(const std::string& name, const std::string& value) {
    m_attributes[name] = value;
}

PKCS12Container::PKCS12Container() = default;

void PKCS12Container::addBag(const PKCS12SafeBag& bag) {
    // A bag of KindNone is dropped without notice.
    if (bag.getKind() == PKCS12SafeBag::KindKey) {
        m_keyBags.push_back(bag);
    } else if (bag.getKind() == PKCS12SafeBag::KindCertificate) {
        m_certificateBags.push_back(bag);
    }
}

// Nothing tells which key is meant when several carry a localKeyID, so two such bags give null,
// while one with it and one without give the former.
const PKCS12SafeBag* PKCS12Container::findKeyBag() const {
    const PKCS12SafeBag* found = nullptr;
    for (const PKCS12SafeBag& bag : m_keyBags) {
        if (bag.getAttribute("localKeyID") == nullptr) {
            continue;
        }
        if (found != nullptr) {
            return nullptr;
        }
        found = &bag;
    }
    return found;
}

const char* PKCS12Container::getPrivateKey() const {
    const PKCS12SafeBag* key = findKeyBag();
    // Points into the container's own bag, so the caller must keep the container alive and add no
    // bags while using the text.
    return key == nullptr ? nullptr : key->getText().c_str();
}

const char* PKCS12Container::getCertificate() const {
    const PKCS12SafeBag* key = findKeyBag();
    if (key == nullptr) {
        return nullptr;
    }
    // The dereference relies on findKeyBag returning only bags that have a localKeyID.
    const std::string& keyId = *key->getAttribute("localKeyID");
    const PKCS12SafeBag* found = nullptr;
    for (const PKCS12SafeBag& bag : m_certificateBags) {
        const std::string* id = bag.getAttribute("localKeyID");
        if (id == nullptr || *id != keyId) {
            continue;
        }
        if (found != nullptr) {
            return nullptr;
        }
        found = &bag;
    }
    return found == nullptr ? nullptr : found->getText().c_str();
}

PKCS12Container readPKCS12Container(const char* text) {
    return readPKCS12Container(text, getPKCS12ContainerPassword().c_str());
}

PKCS12Container readPKCS12Container(const char* text, const char* password) {
    if (text == nullptr || password == nullptr) {
        return PKCS12Container();
    }
    try {
        return readContainer(text, bmpPassword(password));
    } catch (...) {
        // Malformed input, a wrong password or a failed allocation alike:
        // the caller only learns that there is no key.
        return PKCS12Container();
    }
}

void setPKCS12ContainerPassword(const char* password) {
    std::lock_guard<std::mutex> lock(g_passwordMutex);
    // Only null restores the default; an empty string is stored as an empty password.
    g_password = password == nullptr ? kDefaultContainerPassword : password;
}

std::string getPKCS12ContainerPassword() {
    std::lock_guard<std::mutex> lock(g_passwordMutex);
    return g_password;
}

} // namespace Authentication
} // namespace TarvelDevice
