#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "devicesdk/authentication/PKCS12Container.h"
#include "tests/devicesdk/authentication/TestSupport.h"

using TarvelDevice::Authentication::PKCS12Container;
using TarvelDevice::Authentication::readPKCS12Container;
using TarvelDevice::Authentication::setPKCS12ContainerPassword;

namespace {

// The Base64 body of a PEM text, white space removed, so that texts with
// different line lengths compare equal when they hold the same DER.
std::string pemBody(const std::string& pem) {
    size_t begin = pem.find('\n', pem.find("-----BEGIN "));
    size_t end = pem.find("-----END ");
    std::string body;
    for (size_t i = begin; i < end; ++i) {
        if (!std::isspace(static_cast<unsigned char>(pem[i]))) {
            body += pem[i];
        }
    }
    return body;
}

void expectPem(const char* text, const std::string& label, const std::string& expectedBody) {
    ASSERT_NE(text, nullptr);
    std::string pem = text;
    EXPECT_EQ(pem.rfind("-----BEGIN " + label + "-----\n", 0), 0u);
    std::string end = "-----END " + label + "-----\n";
    ASSERT_GE(pem.size(), end.size());
    EXPECT_EQ(pem.substr(pem.size() - end.size()), end);
    size_t start = 0;
    while (start < pem.size()) {
        size_t lineEnd = pem.find('\n', start);
        ASSERT_NE(lineEnd, std::string::npos);
        EXPECT_LE(lineEnd - start, 72u);
        start = lineEnd + 1;
    }
    EXPECT_EQ(pemBody(pem), expectedBody);
}

class PKCS12ContainerTest : public ::testing::Test {
protected:
    void TearDown() override { setPKCS12ContainerPassword(nullptr); }
};

} // namespace

// Certificates under 40-bit RC2 or triple DES, the key under triple DES,
// iteration counts up to the limit: the key and certificate come out as the
// PEM texts openssl put in.
TEST_F(PKCS12ContainerTest, ReadsKeyAndCertificateOfOpensslContainers) {
    std::string key = pemBody(AuthTest::readFixture("key.pkcs8.pem"));
    std::string cert = pemBody(AuthTest::readFixture("cert.pem"));
    for (const char* name :
         {"container.rc2.p12.b64", "container.3des.p12.b64", "container.iter4096.p12.b64"}) {
        SCOPED_TRACE(name);
        PKCS12Container container = readPKCS12Container(AuthTest::readFixture(name).c_str());
        expectPem(container.getPrivateKey(), "PRIVATE KEY", key);
        expectPem(container.getCertificate(), "CERTIFICATE", cert);
        ASSERT_EQ(container.getKeyBags().size(), 1u);
        const std::string* name16 = container.getKeyBags()[0].getAttribute("friendlyName");
        ASSERT_NE(name16, nullptr);
        EXPECT_EQ(*name16, std::string("\0d\0e\0v\0i\0c\0e", 12));
    }
}

TEST_F(PKCS12ContainerTest, RefusedContainersAreEmpty) {
    for (const char* name : {
             "container.iter4097.p12.b64",      // iteration count above the limit
             "container.version2.p12.b64",      // version other than 3
             "container.nomac.p12.b64",         // no MAC data
             "container.tamperedmac.p12.b64",   // MAC does not match
             "container.wrongpassword.p12.b64", // another password
             "container.cspattribute.p12.b64",  // an attribute other than the two known
         }) {
        SCOPED_TRACE(name);
        PKCS12Container container = readPKCS12Container(AuthTest::readFixture(name).c_str());
        EXPECT_EQ(container.getPrivateKey(), nullptr);
        EXPECT_EQ(container.getCertificate(), nullptr);
        EXPECT_TRUE(container.getKeyBags().empty());
        EXPECT_TRUE(container.getCertificateBags().empty());
    }
}

TEST_F(PKCS12ContainerTest, BrokenInputGivesEmptyContainer) {
    std::string good = AuthTest::readFixture("container.rc2.p12.b64");
    for (const std::string& text :
         {std::string(), std::string("not a container"), good.substr(0, good.size() / 2),
          good.substr(0, good.size() - 40)}) {
        PKCS12Container container = readPKCS12Container(text.c_str());
        EXPECT_EQ(container.getPrivateKey(), nullptr);
        EXPECT_TRUE(container.getKeyBags().empty());
    }
    EXPECT_EQ(readPKCS12Container(nullptr).getPrivateKey(), nullptr);
}

TEST_F(PKCS12ContainerTest, TwoKeyBagsWithLocalKeyIdGiveNeitherText) {
    PKCS12Container container =
        readPKCS12Container(AuthTest::readFixture("container.twokeys.p12.b64").c_str());
    EXPECT_EQ(container.getKeyBags().size(), 2u);
    EXPECT_EQ(container.getPrivateKey(), nullptr);
    EXPECT_EQ(container.getCertificate(), nullptr);
}

TEST_F(PKCS12ContainerTest, CertificateOfAnotherKeyIdIsNotReturned) {
    PKCS12Container container =
        readPKCS12Container(AuthTest::readFixture("container.otherkeyid.p12.b64").c_str());
    EXPECT_EQ(container.getCertificateBags().size(), 1u);
    expectPem(container.getPrivateKey(), "PRIVATE KEY",
              pemBody(AuthTest::readFixture("key.pkcs8.pem")));
    EXPECT_EQ(container.getCertificate(), nullptr);
}

TEST_F(PKCS12ContainerTest, PasswordIsALibrarySetting) {
    std::string other = AuthTest::readFixture("container.wrongpassword.p12.b64");
    std::string usual = AuthTest::readFixture("container.rc2.p12.b64");

    setPKCS12ContainerPassword("another");
    EXPECT_NE(readPKCS12Container(other.c_str()).getPrivateKey(), nullptr);
    EXPECT_EQ(readPKCS12Container(usual.c_str()).getPrivateKey(), nullptr);

    setPKCS12ContainerPassword(nullptr);
    EXPECT_EQ(readPKCS12Container(other.c_str()).getPrivateKey(), nullptr);
    EXPECT_NE(readPKCS12Container(usual.c_str()).getPrivateKey(), nullptr);
    EXPECT_NE(readPKCS12Container(other.c_str(), "another").getPrivateKey(), nullptr);
}
