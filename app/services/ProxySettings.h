#pragma once

#include <QString>
#include <QtGlobal>

namespace PWG {

// The proxy choice; also the value stored under "Network.proxyOption".
enum ProxyOption : qint32 {
    ProxyNone = 0,
    ProxySystem = 1,
    ProxyCustom = 2,
};

// The proxy choice with its HTTP proxy, passed by value from the settings to the network
// manager. Setters store what they are given.
class ProxySettings {
public:
    ProxySettings() = default;
    ProxySettings(const ProxySettings&) = default;
    ProxySettings& operator=(const ProxySettings&) = default;
    virtual ~ProxySettings();

    ProxyOption getOption() const { return m_option; }
    void setOption(ProxyOption option) { m_option = option; }
    QString getHost() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    quint16 getPort() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    QString getUser() const { return m_user; }
    void setUser(const QString& user) { m_user = user; }
    QString getPassword() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }

    // The stored choice: the option ("Network.proxyOption"; absent or outside 0 to 2 is
    // the system proxy), and for a custom proxy its host, port (low 16 bits), user and
    // decrypted password.
    static ProxySettings readStored();
    // Writes all five keys; the password in its encrypted form. False when the password
    // could not be encrypted (an empty one is stored then).
    static bool writeStored(const ProxySettings& settings);

private:
    ProxyOption m_option = ProxySystem;
    QString m_host;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
};

} // namespace PWG
