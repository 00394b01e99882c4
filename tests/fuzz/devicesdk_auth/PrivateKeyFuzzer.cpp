// The device's private key as the credential store hands it to the request
// signer, through the signing of one request in both modes. The first byte
// chooses the form: the rest of the input as the key text itself, or its
// bytes Base64-encoded first (so the fuzzer reaches the DER readers
// directly), bare or between the PKCS#8 or PKCS#1 markers. A request that
// does not sign stays exactly as it was; one that signs carries the
// signature and the token.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include "devicesdk/authentication/ITokenAuthProvider.h"
#include "devicesdk/authentication/RequestSigner.h"
#include "devicesdk/common/WebRequest.h"
#include "tests/fuzz/support/FuzzCheck.h"

namespace {

using fuzzsupport::check;
using TarvelDevice::Common::WebRequest;

const char kToken[] = "device-token-1";
const char kStamp[] = "2010-11-25T12:00:00Z";

class KeyProvider : public TarvelDevice::Authentication::ITokenAuthProvider {
public:
    explicit KeyProvider(std::string key) : m_key(std::move(key)) {}
    const char* getToken() override { return kToken; }
    const char* getPrivateKey() override { return m_key.c_str(); }

private:
    std::string m_key;
};

std::string keyTextOf(const uint8_t* data, size_t size) {
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const unsigned form = data[0] % 4;
    if (form == 0)
        return rest;
    std::string encoded;
    CryptoPP::StringSource(rest, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), true));
    if (form == 2)
        return "-----BEGIN PRIVATE KEY-----\n" + encoded + "-----END PRIVATE KEY-----\n";
    if (form == 3)
        return "-----BEGIN RSA PRIVATE KEY-----\n" + encoded + "-----END RSA PRIVATE KEY-----\n";
    return encoded;
}

void signBoth(KeyProvider& provider) {
    for (bool legacy : {true, false}) {
        TarvelDevice::Authentication::RequestSigner signer(&provider);
        signer.setUseLegacyAuthentication(legacy);
        signer.test_overrideTimestamp(kStamp);
        WebRequest request;
        request.setProtocol(TarvelDevice::Common::https);
        request.setHost("example.test");
        request.setPath("/MerloTodoListProxy/getItems");
        request.setVerb(TarvelDevice::Common::POST);
        request.setBody("<request/>");
        const std::string before = request.getUrl();
        const int headers = request.getNumHeaders();
        const char* signatureHeader = legacy ? "X-QEL-Request-Digest" : "x-qel-signature";
        const char* tokenHeader = legacy ? "X-QEL-Authentication-Token" : "x-qel-token";
        if (signer.signRequest(&request)) {
            const char* signature = request.getHeaderByName(signatureHeader);
            check(signature != nullptr);
            const std::string value = signature;
            const size_t colon = value.find(':');
            check(colon != std::string::npos && colon > 0 && value.substr(colon + 1) == kStamp);
            const char* token = request.getHeaderByName(tokenHeader);
            check(token != nullptr && std::strcmp(token, kToken) == 0);
        } else {
            check(request.getNumHeaders() == headers && before == request.getUrl());
            check(request.getHeaderByName(signatureHeader) == nullptr);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    KeyProvider provider(keyTextOf(data, size));
    signBoth(provider);
    return 0;
}
