#pragma once

#include <memory>

#include <QObject>

class UploadMetricsTodoItemHandler;

namespace PWG {

class DeviceCredentials;
class NetworkManager;
class SendQueue;
class TodoQueue;
class UpdateTodoHandler;
class WebserviceCaller;

// The program's service objects, made once in main and handed to the windows, which only show
// them: the network manager, the web-service caller on it, the device credentials, the to-do
// queue with its update and metrics-upload handlers, and the queue of the documents to send. They
// are made in that order and end in the reverse one, so every object that calls back (a call's
// reply, a signing task, a handler's upload) has ended before what it calls goes.
class AppServices : public QObject {
public:
    // Applies the stored proxy settings to the network manager. Nothing of Qt Network is made or
    // loaded here: the network module comes with the first call.
    explicit AppServices(QObject* parent = nullptr);
    ~AppServices() override;

    // What the program waits for once its window has closed, before it quits: a credentials
    // refresh under way (at most RefreshWaitAtQuitMs), whose answer replaces the stored
    // credentials.
    void finishBeforeQuit();
    static constexpr int RefreshWaitAtQuitMs = 10000;

    NetworkManager& networkManager();
    WebserviceCaller& webserviceCaller();
    DeviceCredentials& deviceCredentials();
    TodoQueue& todoQueue();
    UpdateTodoHandler& updateHandler();
    UploadMetricsTodoItemHandler& metricsHandler();
    SendQueue& sendQueue();

private:
    std::unique_ptr<NetworkManager> m_networkManager;
    std::unique_ptr<WebserviceCaller> m_webserviceCaller;
    std::unique_ptr<DeviceCredentials> m_deviceCredentials;
    std::unique_ptr<TodoQueue> m_todoQueue;
    std::unique_ptr<UpdateTodoHandler> m_updateHandler;
    std::unique_ptr<UploadMetricsTodoItemHandler> m_metricsHandler;
    std::unique_ptr<SendQueue> m_sendQueue;
};

} // namespace PWG
