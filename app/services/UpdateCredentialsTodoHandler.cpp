/*
 * Answers each non-null item with Unrecognized straight away and keeps none of them, so the two
 * refresh slots emit nothing while no item is held.
 */
#include "app/services/UpdateCredentialsTodoHandler.h"

#include "app/services/DeviceCredentials.h"

UpdateCredentialsTodoHandler::UpdateCredentialsTodoHandler(PWG::DeviceCredentials* credentials)
    : m_deviceCredentials(credentials) {}

void UpdateCredentialsTodoHandler::processTodoItem(
    QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem) {
    if (todoItem.isNull()) {
        return;
    }
    emit Unrecognized(todoItem);
}

void UpdateCredentialsTodoHandler::credentialsUpdated() {
    if (!m_todoItem.isNull()) {
        emit completed(m_todoItem);
    }
}

void UpdateCredentialsTodoHandler::credentialUpdateError() {
    if (!m_todoItem.isNull()) {
        emit failed(m_todoItem);
    }
}

void UpdateCredentialsTodoHandler::clearConnections() {
    // False when no credentials were given, and also once they have been destroyed, because the
    // QPointer then reads as null.
    if (m_deviceCredentials) {
        disconnect(m_deviceCredentials, nullptr, this, nullptr);
    }
    m_todoItem.reset();
}
