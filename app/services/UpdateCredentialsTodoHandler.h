#pragma once

#include <QPointer>

#include "app/services/ITodoItemHandler.h"

namespace PWG {
class DeviceCredentials;
} // namespace PWG

// The handler kind for a credentials refresh asked for by the service. Nothing starts a
// refresh for an item yet, so processTodoItem reports the item unrecognised at once; the
// slots answer a kept item once a refresh has been connected to them.
class UpdateCredentialsTodoHandler : public PWG::ITodoItemHandler {
    Q_OBJECT

public:
    explicit UpdateCredentialsTodoHandler(PWG::DeviceCredentials* credentials = nullptr);

    void processTodoItem(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem) override;

private slots:
    void credentialsUpdated();
    void credentialUpdateError();
    // Disconnects the credentials from this handler and drops the kept item.
    void clearConnections();

private:
    QPointer<PWG::DeviceCredentials> m_deviceCredentials;
    QSharedPointer<TarvelDevice::Todo::TodoItem> m_todoItem;
};
