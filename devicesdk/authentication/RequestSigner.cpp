#include "devicesdk/authentication/RequestSigner.h"

#include <cryptopp/base64.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "devicesdk/common/Buffer.h"
#include "devicesdk/common/Log.h"

namespace TarvelDevice {
namespace Authentication {

// SHA-256 whose PKCS#1 v1.5 signature block carries no DigestInfo prefix:
// the block holds the bare digest, as the legacy services expect.
class TRVL_SHA256 : public CryptoPP::SHA256 {
public:
    static const char* StaticAlgorithmName() { return "TRVL_SHA256"; }
};

} // namespace Authentication
} // namespace TarvelDevice

namespace CryptoPP {
template <>
const byte PKCS_DigestDecoration<TarvelDevice::Authentication::TRVL_SHA256>::decoration[] = {0};
template <>
const unsigned int PKCS_DigestDecoration<TarvelDevice::Authentication::TRVL_SHA256>::length = 0;
} // namespace CryptoPP

namespace TarvelDevice {
namespace Authentication {

using Common::Log;

namespace {

const char kNullProviderLine[] = "RequestSigner: constructed with a null ITokenAuthProvider.";
const char kTokenLine[] = "RequestSigner: signRequest: unable to sign request, confirm that the "
                          "ITokenAuthProvider implementation is providing correct token.";
const char kHeaderValueLine[] = "RequestSigner: signRequest: unable to sign request, a header "
                                "value holds a carriage return, line feed or NUL.";
const char kHeaderRefusedLine[] =
    "RequestSigner: signRequest: unable to sign request, a signature header was refused.";
const char kNullBufferLine[] =
    "RequestSigner: signRequestAsBase64: unable to sign request, NULL buffer supplied.";
const char kKeyLine[] = "RequestSigner: signRequestAsBase64: unable to sign request, confirm "
                        "that the ITokenAuthProvider implementation is providing the correct "
                        "private key.";

const char kPkcs8Begin[] = "-----BEGIN PRIVATE KEY-----";
const char kPkcs8End[] = "-----END PRIVATE KEY-----";
const char kPkcs1Begin[] = "-----BEGIN RSA PRIVATE KEY-----";
const char kPkcs1End[] = "-----END RSA PRIVATE KEY-----";

// The text one signature covers, built from one request.
struct SigningText {
    std::string verb;
    std::string pathAndQuery;
    std::string body;
    std::string timestamp;
    std::string token;
    std::string text;
    bool valid = false;
};

std::string currentTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

std::string stripSpace(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

void removeAll(std::string& text, const std::string& part) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
}

// A value that can travel as one header line.
bool isSafeHeaderValue(const std::string& value) {
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Loads and checks the key; false for any text that does not give a usable
// RSA private key. Crypto++ reports decoding faults by exceptions.
bool loadPrivateKey(const std::string& keyText, CryptoPP::RandomNumberGenerator& rng,
                    CryptoPP::RSA::PrivateKey& key) {
    std::string text = stripSpace(keyText);
    if (text.empty()) {
        return false;
    }
    bool pkcs1 = false;
    if (text.front() == '-' && text.back() == '-') {
        if (text.find(kPkcs8Begin) != std::string::npos) {
            pkcs1 = false;
        } else if (text.find(kPkcs1Begin) != std::string::npos) {
            pkcs1 = true;
        } else {
            return false;
        }
        for (const char* marker : {kPkcs8Begin, kPkcs8End, kPkcs1Begin, kPkcs1End}) {
            removeAll(text, marker);
        }
        text = stripSpace(text);
    }
    try {
        CryptoPP::ByteQueue der;
        // The decoder skips characters outside the alphabet (line breaks).
        CryptoPP::StringSource(text, true,
                               new CryptoPP::Base64Decoder(new CryptoPP::Redirector(der)));
        if (pkcs1) {
            key.BERDecodePrivateKey(der, false, der.MaxRetrievable());
        } else {
            key.Load(der);
        }
        return key.Validate(rng, 1);
    } catch (...) {
        return false;
    }
}

template <class Hash>
std::string sign(const CryptoPP::RSA::PrivateKey& key, CryptoPP::RandomNumberGenerator& rng,
                 const uint8_t* data, size_t length) {
    typename CryptoPP::RSASS<CryptoPP::PKCS1v15, Hash>::Signer signer(key);
    std::string signature(signer.MaxSignatureLength(), '\0');
    size_t written =
        signer.SignMessage(rng, data, length, reinterpret_cast<CryptoPP::byte*>(&signature[0]));
    signature.resize(written);
    return signature;
}

} // namespace

class RequestSigner::Impl {
public:
    std::string overrideTimestamp;
    ITokenAuthProvider* provider = nullptr;
    bool legacy = false;

    SigningText buildSigningText(const Common::WebRequest* request) const;
};

SigningText RequestSigner::Impl::buildSigningText(const Common::WebRequest* request) const {
    SigningText record;
    if (request == nullptr || provider == nullptr) {
        return record;
    }
    record.timestamp = overrideTimestamp.empty() ? currentTimestamp() : overrideTimestamp;
    const char* token = provider->getToken();
    record.token = token == nullptr ? "" : token;
    const char* verb = request->getVerbAsString();
    record.verb = verb == nullptr ? "" : verb;
    const char* pathAndQuery = request->getPathAndQueryString();
    record.pathAndQuery = pathAndQuery == nullptr ? "" : pathAndQuery;
    if (request->getBodyLength() > 0) {
        record.body.assign(reinterpret_cast<const char*>(request->getBodyBytes()),
                           request->getBodyLength());
    }
    record.valid = !record.verb.empty() && !record.timestamp.empty() && !record.token.empty();
    if (record.valid) {
        record.text = record.verb + '\n' + record.pathAndQuery + '\n' + record.timestamp + '\n' +
                      record.body + '\n' + record.token;
    }
    return record;
}

RequestSigner::RequestSigner(ITokenAuthProvider* provider) : m_impl(new Impl) {
    m_impl->provider = provider;
    if (provider == nullptr) {
        Log::error("%s", kNullProviderLine);
    }
}

RequestSigner::~RequestSigner() {
    delete m_impl;
}

void RequestSigner::setUseLegacyAuthentication(bool useLegacy) {
    m_impl->legacy = useLegacy;
}

bool RequestSigner::getUseLegacyAuthentication() const {
    return m_impl->legacy;
}

void RequestSigner::test_overrideTimestamp(const char* timestamp) {
    m_impl->overrideTimestamp.clear();
    if (timestamp != nullptr) {
        m_impl->overrideTimestamp = timestamp;
    }
}

bool RequestSigner::signRequest(Common::WebRequest* request) {
    SigningText record = m_impl->buildSigningText(request);
    if (!record.valid) {
        Log::error("%s", kTokenLine);
        return false;
    }
    // Checked before anything is signed or set: a request is either fully
    // signed or left untouched.
    if (!isSafeHeaderValue(record.token) || !isSafeHeaderValue(record.timestamp)) {
        Log::error("%s", kHeaderValueLine);
        return false;
    }
    Common::BufferAdapter text(record.text.data(), static_cast<uint32_t>(record.text.size()));
    const Common::IBuffer* signature = signBufferAsBase64(&text);
    if (signature == nullptr) {
        return false;
    }
    std::string headerValue(reinterpret_cast<const char*>(signature->getData()),
                            signature->getLength());
    bool empty = signature->getLength() == 0;
    delete signature;
    if (empty) {
        return false;
    }
    headerValue += ':' + record.timestamp;

    // The header carries the token as read now; it must be the one signed.
    const char* headerToken = m_impl->provider->getToken();
    if (headerToken == nullptr || record.token != headerToken) {
        Log::error("%s", kTokenLine);
        return false;
    }
    if (!isSafeHeaderValue(headerValue)) {
        Log::error("%s", kHeaderValueLine);
        return false;
    }
    // The headers go on a copy, which replaces the request only when every
    // one was stored.
    Common::WebRequest signedRequest(*request);
    bool stored;
    if (m_impl->legacy) {
        stored = signedRequest.setHeader("X-QEL-Request-Digest", headerValue.c_str()) &&
                 signedRequest.setHeader("X-QEL-Authentication-Token", record.token.c_str());
    } else {
        stored = signedRequest.setHeader("x-qel-signature", headerValue.c_str()) &&
                 signedRequest.setHeader("x-qel-token", record.token.c_str()) &&
                 signedRequest.setHeader("x-qel-alg", "SHA256WithRSA:1.0");
    }
    if (!stored) {
        Log::error("%s", kHeaderRefusedLine);
        return false;
    }
    *request = signedRequest;
    return true;
}

const Common::IBuffer* RequestSigner::signBufferAsBase64(const Common::IBuffer* data) const {
    if (data == nullptr) {
        Log::error("%s", kNullBufferLine);
        return nullptr;
    }
    try {
        const char* keyText =
            m_impl->provider == nullptr ? nullptr : m_impl->provider->getPrivateKey();
        CryptoPP::AutoSeededRandomPool rng(false, 32);
        CryptoPP::RSA::PrivateKey key;
        if (keyText == nullptr || !loadPrivateKey(keyText, rng, key)) {
            Log::error("%s", kKeyLine);
            return nullptr;
        }
        std::string signature =
            m_impl->legacy ? sign<TRVL_SHA256>(key, rng, data->getData(), data->getLength())
                           : sign<CryptoPP::SHA256>(key, rng, data->getData(), data->getLength());
        std::string base64;
        CryptoPP::StringSource(
            signature, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
        return new Common::Buffer(base64.data(), static_cast<uint32_t>(base64.size()));
    } catch (...) {
        // A key that decodes but cannot sign (a modulus too short for the
        // block, for one) ends here like any other key fault.
        Log::error("%s", kKeyLine);
        return nullptr;
    }
}

} // namespace Authentication
} // namespace TarvelDevice
