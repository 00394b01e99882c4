#pragma once

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

#include "devicesdk/todo/TodoItem.h"

Q_DECLARE_METATYPE(QSharedPointer<TarvelDevice::Todo::TodoItem>)

namespace PWG {

// Acts on one kind of to-do item. Every item handed to processTodoItem is answered with
// exactly one of the three signals, carrying that item, either before processTodoItem
// returns or later.
class ITodoItemHandler : public QObject {
    Q_OBJECT

public:
    explicit ITodoItemHandler(QObject* parent = nullptr);
    ~ITodoItemHandler() override;

    virtual void processTodoItem(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem) = 0;

signals:
    void completed(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem);
    void failed(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem);
    void Unrecognized(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem);
};

} // namespace PWG
