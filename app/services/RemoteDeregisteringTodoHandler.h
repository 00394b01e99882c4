#pragma once

#include "app/services/ITodoItemHandler.h"

// The handler kind for a remote deregistration. The program does not act on that command
// yet, so an item given to it is reported unrecognised at once rather than left waiting.
class RemoteDeregisteringTodoHandler : public PWG::ITodoItemHandler {
public:
    void processTodoItem(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem) override {
        emit Unrecognized(todoItem);
    }
};
