#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QObject>

#include "app/services/INetworkBackend.h"
#include "app/services/ProxySettings.h"

namespace PWG {

class NetworkModule;

// Owns the network backend every web-service call goes through and applies the user's proxy
// choice to it. The backend is made by the first call that needs it, through the network
// module, so nothing of Qt Network is loaded before then; a proxy choice made earlier is kept
// and applied when it is made. A change applies to the requests made after it.
class NetworkManager : public QObject {
    Q_OBJECT
public:
    // With the process's network module.
    explicit NetworkManager(QObject* parent = nullptr);
    // With the backend of the given module, which must outlive the manager.
    explicit NetworkManager(NetworkModule& module, QObject* parent = nullptr);
    ~NetworkManager() override;

    // Owned by the network manager, made on the first call (which loads the module) with the
    // proxy choice given before. Null when the module cannot be loaded: then every call fails.
    INetworkBackend* backend();

    // Dispatches on the option; any other value changes nothing.
    void setProxy(ProxySettings settings);
    void setNoProxy(ProxySettings settings);
    // Qt's process-wide proxy factory then follows the system configuration, and the backend
    // takes its proxy from it.
    void setSystemProxy(ProxySettings settings);
    void setCustomProxy(ProxySettings settings);

private:
    void chooseProxy(const NetworkProxy& proxy);

    NetworkModule& m_module;
    std::mutex m_mutex;
    bool m_backendTried = false;
    std::unique_ptr<INetworkBackend> m_backend;
    // The last choice, applied to the backend when it is made.
    std::optional<NetworkProxy> m_proxy;
};

} // namespace PWG
