#pragma once

#include <map>
#include <string>
#include <vector>

namespace TarvelDevice {
namespace Authentication {

// One bag of a key container: the PEM text of a private key or of a
// certificate, with its attributes ("localKeyID": the raw octets;
// "friendlyName": the big-endian UTF-16 bytes).
class PKCS12SafeBag {
public:
    enum BagKind { KindKey = 0, KindCertificate = 1, KindNone = 2 };

    PKCS12SafeBag();

    const std::string& getText() const { return m_text; }
    void setText(const std::string& text) { m_text = text; }
    BagKind getKind() const { return m_kind; }
    void setKind(BagKind kind) { m_kind = kind; }
    const std::map<std::string, std::string>& getAttributes() const { return m_attributes; }
    // Returns null when the bag has no such attribute.
    const std::string* getAttribute(const std::string& name) const;
    void setAttribute(const std::string& name, const std::string& value);

private:
    std::string m_text;
    std::map<std::string, std::string> m_attributes;
    BagKind m_kind;
};

// The key and certificate bags of a key container, each list in container
// order. An empty container is what a failed read gives.
class PKCS12Container {
public:
    PKCS12Container();

    // PEM PKCS#8 text of the one key bag that carries a localKeyID, or null
    // (no such bag, or more than one). Owned by the container.
    const char* getPrivateKey() const;
    // PEM text of the one certificate whose localKeyID equals the key's,
    // or null.
    const char* getCertificate() const;

    const std::vector<PKCS12SafeBag>& getKeyBags() const { return m_keyBags; }
    const std::vector<PKCS12SafeBag>& getCertificateBags() const { return m_certificateBags; }
    void addBag(const PKCS12SafeBag& bag);

private:
    const PKCS12SafeBag* findKeyBag() const;

    std::vector<PKCS12SafeBag> m_keyBags;
    std::vector<PKCS12SafeBag> m_certificateBags;
};

// Reads the Base64 text of a PKCS#12 key container protected with the
// library's container password (see below). Any failure gives an empty
// container; nothing is thrown.
PKCS12Container readPKCS12Container(const char* text);
// The same with an explicit password (UTF-8).
PKCS12Container readPKCS12Container(const char* text, const char* password);

// The password the registration service protects key containers with. It is
// a library setting whose default is the service's value; a null argument
// restores that default. Safe to call from any thread.
void setPKCS12ContainerPassword(const char* password);
std::string getPKCS12ContainerPassword();

} // namespace Authentication
} // namespace TarvelDevice
