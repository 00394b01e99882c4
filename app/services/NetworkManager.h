#pragma once

#include <QObject>

#include "app/services/ProxySettings.h"

class QNetworkAccessManager;

namespace PWG {

// Owns the network access manager every web-service call goes through and applies the
// user's proxy choice to it. A change applies to the requests made after it.
class NetworkManager : public QObject {
    Q_OBJECT
public:
    explicit NetworkManager(QObject* parent = nullptr);
    ~NetworkManager() override;

    // Owned by the network manager.
    QNetworkAccessManager* getNetworkAccessManager() const;

    // Dispatches on the option; any other value changes nothing.
    void setProxy(ProxySettings settings);
    void setNoProxy(ProxySettings settings);
    // Qt's process-wide proxy factory then follows the system configuration, and the
    // manager takes its proxy from it.
    void setSystemProxy(ProxySettings settings);
    void setCustomProxy(ProxySettings settings);

private:
    QNetworkAccessManager* m_networkAccessManager;
};

} // namespace PWG
