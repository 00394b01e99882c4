// Reads arbitrary bytes as a key container, both as the Base64 text the
// service sends and, Base64-encoded first, as raw DER so that the fuzzer
// reaches the structure readers directly.
#include <cstddef>
#include <cstdint>
#include <string>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include "devicesdk/authentication/PKCS12Container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TarvelDevice::Authentication::readPKCS12Container(text.c_str()).getCertificate();

    std::string encoded;
    CryptoPP::StringSource(data, size, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
    TarvelDevice::Authentication::PKCS12Container container =
        TarvelDevice::Authentication::readPKCS12Container(encoded.c_str());
    container.getPrivateKey();
    container.getCertificate();
    return 0;
}
