#pragma once

#include "devicesdk/authentication/ITokenAuthProvider.h"
#include "devicesdk/common/IBuffer.h"
#include "devicesdk/common/WebRequest.h"

namespace TarvelDevice {
namespace Authentication {

// Signs device-service requests with the device's RSA key: PKCS#1 v1.5 over
// the SHA-256 of a text built from the request, the time and the token.
// Normal mode uses the standard DigestInfo block and the headers
// "x-qel-signature", "x-qel-token" and "x-qel-alg"; legacy mode signs the
// bare digest and writes "X-QEL-Request-Digest" and
// "X-QEL-Authentication-Token".
class RequestSigner {
public:
    // The provider is not owned and must outlive the signer.
    explicit RequestSigner(ITokenAuthProvider* provider);
    ~RequestSigner();
    RequestSigner(const RequestSigner&) = delete;
    RequestSigner& operator=(const RequestSigner&) = delete;

    void setUseLegacyAuthentication(bool useLegacy);
    bool getUseLegacyAuthentication() const;

    // A fixed time stamp for every later signature; null returns to the
    // current time.
    void test_overrideTimestamp(const char* timestamp);

    // Adds the signature headers to a complete request. On false the
    // request is left exactly as it was.
    bool signRequest(Common::WebRequest* request);

    // The Base64 signature of the bytes in the current mode, in a new
    // Buffer the caller deletes; null on failure.
    const Common::IBuffer* signBufferAsBase64(const Common::IBuffer* data) const;

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Authentication
} // namespace TarvelDevice
