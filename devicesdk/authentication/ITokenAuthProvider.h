#pragma once

namespace TarvelDevice {
namespace Authentication {

// Supplies the device token and private key to the request signer. The
// application implements it over its own credential store.
class ITokenAuthProvider {
public:
    ITokenAuthProvider() {}
    ITokenAuthProvider(const ITokenAuthProvider&) {}
    ITokenAuthProvider& operator=(const ITokenAuthProvider&) { return *this; }

    // The device token, or null when there is none. Valid at least until
    // the signing call that asked for it returns.
    virtual const char* getToken() = 0;
    // The private key as PEM PKCS#8, PEM PKCS#1 or bare Base64 PKCS#8, or
    // null.
    virtual const char* getPrivateKey() = 0;
    virtual ~ITokenAuthProvider() {}
};

} // namespace Authentication
} // namespace TarvelDevice
