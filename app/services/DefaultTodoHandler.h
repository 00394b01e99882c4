#pragma once

#include "app/services/ITodoItemHandler.h"

// Takes every item no other handler takes, and reports it unrecognised at once.
class DefaultTodoHandler : public PWG::ITodoItemHandler {
public:
    void processTodoItem(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem) override {
        emit Unrecognized(todoItem);
    }
};
