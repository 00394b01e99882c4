#include "app/services/AppServices.h"

#include "app/services/DeviceCredentials.h"
#include "app/services/NetworkManager.h"
#include "app/services/ProxySettings.h"
#include "app/services/SendQueue.h"
#include "app/services/TodoQueue.h"
#include "app/services/UpdateTodoHandler.h"
#include "app/services/UploadMetricsTodoItemHandler.h"
#include "app/services/WebserviceCaller.h"

namespace PWG {

AppServices::AppServices(QObject* parent) : QObject(parent) {
    m_networkManager = std::make_unique<NetworkManager>();
    // The stored option (absent or out of range: the system proxy) with the custom proxy's
    // values, the password decrypted. Kept until the first call loads the network module.
    m_networkManager->setProxy(ProxySettings::readStored());
    m_webserviceCaller = std::make_unique<WebserviceCaller>(m_networkManager.get());
    m_deviceCredentials = std::make_unique<DeviceCredentials>(m_webserviceCaller.get());
    // Set before any call is made, so that calls can be signed.
    m_webserviceCaller->setDeviceCredentials(m_deviceCredentials.get());
    m_todoQueue = std::make_unique<TodoQueue>(m_webserviceCaller.get());
    m_updateHandler = std::make_unique<UpdateTodoHandler>();
    m_metricsHandler = std::make_unique<UploadMetricsTodoItemHandler>(m_webserviceCaller.get());
    m_sendQueue = std::make_unique<SendQueue>(m_webserviceCaller.get());
}

AppServices::~AppServices() {
    // The reverse of the construction: the send queue lets go of its documents, the handlers
    // end their item and upload call, the to-do queue its calls, the credentials their calls and
    // signing tasks (waited for), and only then go the caller and the manager, whose replies are
    // gone by then.
    m_sendQueue.reset();
    m_metricsHandler.reset();
    m_updateHandler.reset();
    m_todoQueue.reset();
    m_deviceCredentials.reset();
    m_webserviceCaller.reset();
    m_networkManager.reset();
}

void AppServices::finishBeforeQuit() {
    m_deviceCredentials->waitForCredentialsRefresh(RefreshWaitAtQuitMs);
}

NetworkManager& AppServices::networkManager() {
    return *m_networkManager;
}

WebserviceCaller& AppServices::webserviceCaller() {
    return *m_webserviceCaller;
}

DeviceCredentials& AppServices::deviceCredentials() {
    return *m_deviceCredentials;
}

TodoQueue& AppServices::todoQueue() {
    return *m_todoQueue;
}

UpdateTodoHandler& AppServices::updateHandler() {
    return *m_updateHandler;
}

UploadMetricsTodoItemHandler& AppServices::metricsHandler() {
    return *m_metricsHandler;
}

SendQueue& AppServices::sendQueue() {
    return *m_sendQueue;
}

} // namespace PWG
