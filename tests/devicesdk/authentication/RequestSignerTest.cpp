#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <ctime>
#include <memory>
#include <string>

#include "TestPaths.h"
#include "devicesdk/authentication/PKCS12Container.h"
#include "devicesdk/authentication/RequestSigner.h"
#include "devicesdk/common/Buffer.h"
#include "devicesdk/common/WebRequest.h"
#include "tests/devicesdk/authentication/TestSupport.h"

using TarvelDevice::Authentication::ITokenAuthProvider;
using TarvelDevice::Authentication::RequestSigner;
using TarvelDevice::Common::BufferAdapter;
using TarvelDevice::Common::IBuffer;
using TarvelDevice::Common::WebRequest;

namespace {

const char kStamp[] = "2010-11-25T12:00:00Z";
const char kToken[] = "device-token-1234";

class FixedProvider : public ITokenAuthProvider {
public:
    FixedProvider(const char* token, const std::string& key, bool hasKey = true)
        : m_hasToken(token != nullptr), m_token(token ? token : ""), m_key(key), m_hasKey(hasKey) {}
    const char* getToken() override {
        ++m_tokenCalls;
        return m_hasToken ? m_token.c_str() : nullptr;
    }
    const char* getPrivateKey() override {
        ++m_keyCalls;
        return m_hasKey ? m_key.c_str() : nullptr;
    }
    int m_tokenCalls = 0;
    int m_keyCalls = 0;

private:
    bool m_hasToken;
    std::string m_token;
    std::string m_key;
    bool m_hasKey;
};

std::string sha256(const std::string& text) {
    std::string digest;
    CryptoPP::SHA256 hash;
    CryptoPP::StringSource(text, true,
                           new CryptoPP::HashFilter(hash, new CryptoPP::StringSink(digest)));
    return digest;
}

std::string base64Decode(const std::string& text) {
    std::string bytes;
    CryptoPP::StringSource(text, true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

// The padded block inside a signature, recovered with the public key by
// raw RSA: no signature scheme involved.
std::string recoverBlock(const std::string& signature) {
    std::string pem = AuthTest::readFixture("key.public.pem");
    CryptoPP::RSA::PublicKey key;
    CryptoPP::StringSource der(base64Decode(pem.substr(pem.find('\n'))), true);
    key.Load(der);
    CryptoPP::Integer s(reinterpret_cast<const CryptoPP::byte*>(signature.data()),
                        signature.size());
    CryptoPP::Integer m = a_exp_b_mod_c(s, key.GetPublicExponent(), key.GetModulus());
    std::string block(key.GetModulus().ByteCount(), '\0');
    m.Encode(reinterpret_cast<CryptoPP::byte*>(&block[0]), block.size());
    return block;
}

std::string expectedBlock(size_t size, const std::string& digestInfoAndDigest) {
    std::string block("\x00\x01", 2);
    block.append(size - 3 - digestInfoAndDigest.size(), '\xFF');
    block.push_back('\0');
    return block + digestInfoAndDigest;
}

const std::string kSha256DigestInfo("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01"
                                    "\x05\x00\x04\x20",
                                    19);

// A POST with a query and a body holding a line feed and a zero byte.
std::unique_ptr<WebRequest> makePost() {
    std::unique_ptr<WebRequest> request(new WebRequest);
    request->setProtocol(TarvelDevice::Common::https);
    request->setHost("example.test");
    request->setPath("/MerloTodoListProxy/getItems");
    request->addQueryParameter("device", "A1 B");
    request->addQueryParameter("kind", "x");
    request->setVerb(TarvelDevice::Common::POST);
    request->setBody("line1\n\0end", 10);
    return request;
}

const std::string kPostText =
    std::string("POST\n/MerloTodoListProxy/getItems?device=A1%20B&kind=x\n") + kStamp + "\n" +
    std::string("line1\n\0end", 10) + "\n" + kToken;

std::string signatureOf(const WebRequest& request, const char* header) {
    const char* value = request.getHeaderByName(header);
    EXPECT_NE(value, nullptr);
    std::string text = value ? value : "";
    return text.substr(0, text.find(':'));
}

} // namespace

TEST(RequestSignerTest, LegacySignatureHoldsBareDigestOfTheRebuiltText) {
    FixedProvider provider(kToken, AuthTest::readFixture("key.pkcs8.pem"));
    RequestSigner signer(&provider);
    signer.setUseLegacyAuthentication(true);
    signer.test_overrideTimestamp(kStamp);
    std::unique_ptr<WebRequest> request = makePost();

    ASSERT_TRUE(signer.signRequest(request.get()));
    ASSERT_EQ(request->getNumHeaders(), 2);
    EXPECT_STREQ(request->getHeaderName(0), "X-QEL-Request-Digest");
    EXPECT_STREQ(request->getHeaderName(1), "X-QEL-Authentication-Token");
    EXPECT_STREQ(request->getHeaderValue(1), kToken);
    std::string value = request->getHeaderValue(0);
    EXPECT_EQ(value.substr(value.size() - sizeof kStamp), std::string(":") + kStamp);

    std::string signature = base64Decode(signatureOf(*request, "X-QEL-Request-Digest"));
    EXPECT_EQ(recoverBlock(signature), expectedBlock(128, sha256(kPostText)));
    EXPECT_EQ(provider.m_tokenCalls, 2);
    EXPECT_EQ(provider.m_keyCalls, 1);
}

TEST(RequestSignerTest, NormalSignatureHoldsDigestInfoAndThreeHeaders) {
    FixedProvider provider(kToken, AuthTest::readFixture("key.pkcs8.pem"));
    RequestSigner signer(&provider);
    signer.test_overrideTimestamp(kStamp);
    std::unique_ptr<WebRequest> request = makePost();

    ASSERT_TRUE(signer.signRequest(request.get()));
    ASSERT_EQ(request->getNumHeaders(), 3);
    EXPECT_STREQ(request->getHeaderByName("x-qel-token"), kToken);
    EXPECT_STREQ(request->getHeaderByName("x-qel-alg"), "SHA256WithRSA:1.0");
    EXPECT_EQ(request->getHeaderByName("X-QEL-Request-Digest"), nullptr);
    std::string signature = base64Decode(signatureOf(*request, "x-qel-signature"));
    EXPECT_EQ(recoverBlock(signature), expectedBlock(128, kSha256DigestInfo + sha256(kPostText)));

    // Signing again replaces the values: one header per name.
    ASSERT_TRUE(signer.signRequest(request.get()));
    EXPECT_EQ(request->getNumHeaders(), 3);
}

// A GET without query or body: an empty line stands for the body.
TEST(RequestSignerTest, GetWithoutBodySignsFiveLines) {
    FixedProvider provider(kToken, AuthTest::readFixture("key.pkcs1.pem"));
    RequestSigner signer(&provider);
    signer.setUseLegacyAuthentication(true);
    signer.test_overrideTimestamp(kStamp);
    WebRequest request;
    request.setUrl("https://example.test/VrdsProxy/disownMerlo");
    ASSERT_TRUE(signer.signRequest(&request));
    std::string text = std::string("GET\n/VrdsProxy/disownMerlo\n") + kStamp + "\n\n" + kToken;
    EXPECT_EQ(recoverBlock(base64Decode(signatureOf(request, "X-QEL-Request-Digest"))),
              expectedBlock(128, sha256(text)));
}

// PKCS#1 v1.5 is deterministic: with the time fixed, every accepted key
// form of one key gives the same signature, every time.
TEST(RequestSignerTest, KeyFormsGiveOneFixedSignature) {
    std::string pkcs8 = AuthTest::readFixture("key.pkcs8.pem");
    std::string body = pkcs8.substr(pkcs8.find('\n') + 1);
    body = body.substr(0, body.find("-----END"));
    TarvelDevice::Authentication::PKCS12Container container =
        TarvelDevice::Authentication::readPKCS12Container(
            AuthTest::readFixture("container.rc2.p12.b64").c_str());
    ASSERT_NE(container.getPrivateKey(), nullptr);
    std::string keys[] = {pkcs8, AuthTest::readFixture("key.pkcs1.pem"), "  \n\t" + body + " \r\n",
                          container.getPrivateKey()};

    for (bool legacy : {true, false}) {
        std::string first;
        for (const std::string& key : keys) {
            FixedProvider provider(kToken, key);
            RequestSigner signer(&provider);
            signer.setUseLegacyAuthentication(legacy);
            signer.test_overrideTimestamp(kStamp);
            for (int round = 0; round < 2; ++round) {
                std::unique_ptr<WebRequest> request = makePost();
                ASSERT_TRUE(signer.signRequest(request.get()));
                std::string value =
                    request->getHeaderByName(legacy ? "X-QEL-Request-Digest" : "x-qel-signature");
                if (first.empty()) {
                    first = value;
                }
                EXPECT_EQ(value, first);
            }
        }
    }
}

TEST(RequestSignerTest, NullOverrideReturnsToCurrentUtcTime) {
    FixedProvider provider(kToken, AuthTest::readFixture("key.pkcs8.pem"));
    RequestSigner signer(&provider);
    signer.setUseLegacyAuthentication(true);
    signer.test_overrideTimestamp(kStamp);
    signer.test_overrideTimestamp(nullptr);
    std::time_t before = std::time(nullptr);
    WebRequest request;
    request.setPath("/p");
    ASSERT_TRUE(signer.signRequest(&request));
    std::time_t after = std::time(nullptr);

    std::string value = request.getHeaderByName("X-QEL-Request-Digest");
    std::string stamp = value.substr(value.find(':') + 1);
    ASSERT_EQ(stamp.size(), 20u);
    std::tm parsed{};
    ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed), nullptr);
    std::time_t signedAt = timegm(&parsed);
    EXPECT_GE(signedAt, before);
    EXPECT_LE(signedAt, after);
}

// Every refusal: false, the request exactly as it was, the signer's error line
// for the cause, and no secret in any line.
TEST(RequestSignerTest, FailuresLeaveRequestUntouchedAndLogNoSecret) {
    const std::string tokenLine = "confirm that the ITokenAuthProvider implementation is "
                                  "providing correct token.";
    const std::string keyLine = "is providing the correct private key.";
    const std::string headerLine = "a header value holds a carriage return";
    std::string key = AuthTest::readFixture("key.pkcs8.pem");
    std::string otherPem = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" +
                           key.substr(key.find('\n') + 1, 64) +
                           "\n-----END ENCRYPTED PRIVATE KEY-----";
    struct Case {
        const char* name;
        const char* token;
        std::string key;
        bool hasKey;
        int verb;
        const char* stamp;
        std::string line;
    } cases[] = {
        {"null token", nullptr, key, true, 1, kStamp, tokenLine},
        {"empty token", "", key, true, 1, kStamp, tokenLine},
        {"token with line feed", "tok\nX-Evil: 1", key, true, 1, kStamp, headerLine},
        {"stamp with line break", kToken, key, true, 1, "2010\r\nX-Evil: 1", headerLine},
        {"verb other than GET, POST, PUT", kToken, key, true, 7, kStamp, tokenLine},
        {"no key", kToken, "", false, 1, kStamp, keyLine},
        {"empty key", kToken, " \n ", true, 1, kStamp, keyLine},
        {"PEM of another kind", kToken, otherPem, true, 1, kStamp, keyLine},
        {"not a key", kToken, "bm90IGEga2V5IGF0IGFsbA==", true, 1, kStamp, keyLine},
        {"modulus too short for the block", kToken, AuthTest::readFixture("key.short.pem"), true, 1,
         kStamp, keyLine},
    };
    for (const Case& c : cases) {
        for (bool legacy : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? " (legacy)" : " (normal)"));
            AuthTest::CapturingLog log;
            FixedProvider provider(c.token, c.key, c.hasKey);
            RequestSigner signer(&provider);
            signer.setUseLegacyAuthentication(legacy);
            signer.test_overrideTimestamp(c.stamp);
            std::unique_ptr<WebRequest> request = makePost();
            request->setHeader("X-QEL-Request-Digest", "old");
            request->setVerb(static_cast<TarvelDevice::Common::HttpVerb>(c.verb));
            WebRequest before(*request);

            EXPECT_FALSE(signer.signRequest(request.get()));
            ASSERT_EQ(request->getNumHeaders(), 1);
            EXPECT_STREQ(request->getHeaderValue(0), "old");
            EXPECT_STREQ(request->getUrl(), before.getUrl());
            EXPECT_TRUE(log.contains(c.line)) << log.all();
            std::string all = log.all();
            if (c.token != nullptr && *c.token != '\0') {
                EXPECT_EQ(all.find(c.token), std::string::npos);
            }
            EXPECT_EQ(all.find(key.substr(40, 40)), std::string::npos);
        }
    }
}

TEST(RequestSignerTest, NullProviderRequestOrBufferFail) {
    AuthTest::CapturingLog log;
    RequestSigner signer(nullptr);
    EXPECT_TRUE(log.contains("RequestSigner: constructed with a null ITokenAuthProvider."));
    WebRequest request;
    EXPECT_FALSE(signer.signRequest(&request));
    EXPECT_EQ(request.getNumHeaders(), 0);
    BufferAdapter bytes("abc", 3);
    EXPECT_EQ(signer.signBufferAsBase64(&bytes), nullptr);

    FixedProvider provider(kToken, AuthTest::readFixture("key.pkcs8.pem"));
    RequestSigner working(&provider);
    EXPECT_FALSE(working.signRequest(nullptr));
    EXPECT_EQ(working.signBufferAsBase64(nullptr), nullptr);
    EXPECT_TRUE(log.contains(
        "RequestSigner: signRequestAsBase64: unable to sign request, NULL buffer supplied."));
}

// A signature made by the library, checked by openssl alone: raw recovery
// gives the bare SHA-256 of the rebuilt text (legacy), and the normal mode
// verifies as a standard PKCS#1 v1.5 SHA-256 signature while the legacy one
// does not.
TEST(RequestSignerTest, OpensslAgreesWithBothModes) {
    std::string dir = AuthTest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string publicKey = std::string(PWG_FIXTURES_DIR) + "/authentication/key.public.pem";
    AuthTest::writeFile(dir + "/text", kPostText);
    std::string signatures[2];
    for (bool legacy : {true, false}) {
        FixedProvider provider(kToken, AuthTest::readFixture("key.pkcs1.pem"));
        RequestSigner signer(&provider);
        signer.setUseLegacyAuthentication(legacy);
        signer.test_overrideTimestamp(kStamp);
        std::unique_ptr<WebRequest> request = makePost();
        ASSERT_TRUE(signer.signRequest(request.get()));
        signatures[legacy] = base64Decode(
            signatureOf(*request, legacy ? "X-QEL-Request-Digest" : "x-qel-signature"));
    }
    AuthTest::writeFile(dir + "/legacy.sig", signatures[1]);
    AuthTest::writeFile(dir + "/normal.sig", signatures[0]);

    ASSERT_EQ(
        AuthTest::runProgram({"openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", publicKey,
                              "-in", dir + "/legacy.sig", "-out", dir + "/recovered"},
                             dir + "/stdout"),
        0);
    EXPECT_EQ(AuthTest::readFile(dir + "/recovered"), sha256(kPostText));

    for (bool legacy : {false, true}) {
        int status =
            AuthTest::runProgram({"openssl", "dgst", "-sha256", "-verify", publicKey, "-signature",
                                  dir + (legacy ? "/legacy.sig" : "/normal.sig"), dir + "/text"},
                                 dir + "/stdout");
        EXPECT_EQ(status == 0, !legacy) << (legacy ? "legacy" : "normal");
    }
    for (const char* name : {"/text", "/legacy.sig", "/normal.sig", "/recovered", "/stdout"}) {
        std::remove((dir + name).c_str());
    }
    rmdir(dir.c_str());
}
