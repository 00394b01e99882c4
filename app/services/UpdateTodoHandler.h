#pragma once

#include <QString>

#include "app/services/ITodoItemHandler.h"

namespace PWG {

// Takes the software-update items (GET, WIRL): reads the offered build from the item's title
// ("version->N#forced->1#description"), stores a newer one in the "Update." settings and
// announces it with updateAvailable().
class UpdateTodoHandler : public ITodoItemHandler {
    Q_OBJECT

public:
    // What the latest item offered. Each item starts from an empty record, so nothing of an
    // earlier offer (a forced flag above all) carries over to a later one.
    struct UpdateInfo {
        QString url;
        QString version;
        bool forced = false;
        QString description;
    };

    UpdateTodoHandler();

    void processTodoItem(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem) override;

    const UpdateInfo& updateInfo() const { return m_updateInfo; }

signals:
    void updateAvailable();

private:
    UpdateInfo m_updateInfo;
};

} // namespace PWG
