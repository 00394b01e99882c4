#pragma once

#include <memory>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

#include "app/services/DefaultTodoHandler.h"
#include "app/services/ITodoItemHandler.h"
#include "app/services/TodoHandlerType.h"
#include "app/services/WebserviceErrorType.h"
#include "devicesdk/common/ICollection.h"
#include "devicesdk/todo/TodoItem.h"
#include "devicesdk/todo/TodoItemStatus.h"

class UserSettings;

namespace TarvelDevice {
namespace Todo {
class GetTodoItemsResponseParser;
class RemoveTodoItemResponseParser;

// The receiver of the items a fetch parses, as the meta-object system knows it.
typedef Common::ICollection<TodoItem> TodoItemCollection;
} // namespace Todo
} // namespace TarvelDevice

Q_DECLARE_INTERFACE(TarvelDevice::Todo::TodoItemCollection,
                    "TarvelDevice::Todo::TodoItemCollection")

namespace PWG {

class WebserviceCall;
class WebserviceCaller;

// Fetches this device's to-do list, orders it by priority and hands one item at a time to
// the handler registered for its kind; each item is acknowledged with the handler's answer
// and leaves the queue only once the service has accepted that.
//
// The queue acts only on answers about the item it is waiting for, so a handler may be
// registered with several queues; still, each queue should have handler instances of its
// own, because a shared handler keeps one item at a time. A queue that cannot go on (a
// fetch answer it cannot use, an acknowledgement that failed) stops for the rest of its
// life and says so with getTodoItemsServiceError, as it does again for every later fetch.
class TodoQueue : public QObject, public virtual TarvelDevice::Todo::TodoItemCollection {
    Q_OBJECT
    Q_INTERFACES(TarvelDevice::Todo::TodoItemCollection)

public:
    // The caller is not owned.
    explicit TodoQueue(WebserviceCaller* caller, QObject* parent = nullptr);
    // Aborts a fetch or acknowledgement still running.
    ~TodoQueue() override;

    // Null is ignored; a later handler of the same kind replaces the earlier one. Handlers
    // are not owned.
    virtual void registerHandler(TodoHandlerType type, ITodoItemHandler* handler);

    // The collection the fetch parser fills: add keeps a copy of the item at the end; remove
    // changes nothing and answers false; clear forgets the items and the handlers.
    bool add(TarvelDevice::Todo::TodoItem value) override;
    bool remove(TarvelDevice::Todo::TodoItem value) override;
    void clear() override;

    // Local time minus UTC at that moment, in minutes, truncated towards zero (120 in UTC+2,
    // -300 in UTC-5).
    static int localTimeOffset(const QDateTime& moment);

    bool isStopped() const { return m_state == Stopped; }

public slots:
    // True when a fetch was sent. While items are queued or a fetch is running, the fetch is
    // put off until the queue has run empty.
    bool getTodoItems();
    void todoItemCompleted(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem);
    void todoItemFailed(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem);
    void todoItemUnrecognized(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem);

signals:
    void queueProcessingComplete();
    // The fetch failed, or the queue has stopped.
    void getTodoItemsServiceError(PWG::WebserviceErrorType error);
    void removeTodoItemsServiceError(PWG::WebserviceErrorType error);

private slots:
    void parseGetTodoItemsResponseComplete();
    void parseRemoveTodoItemResponseComplete();
    void getTodoItemsCallFailed(PWG::WebserviceErrorType error);
    void removeTodoItemCallFailed(PWG::WebserviceErrorType error);

private:
    enum State { Idle, Fetching, Processing, Acknowledging, Stopped };

    void removeTodoItem(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem,
                        TarvelDevice::Todo::TodoItemStatus status);
    TodoHandlerType getHandlerType(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem) const;
    void processNextItem();
    // The fetched items, sorted and handed on: a turn of the event loop after the fetch
    // answered, so that nothing runs inside the call's own signal.
    void processFetchedItems();
    // True (and acknowledging from now on) when this is the item the queue waits for.
    bool acceptAnswer(const char* function,
                      const QSharedPointer<TarvelDevice::Todo::TodoItem>& todoItem);
    void stop(WebserviceErrorType error);
    static void abortCall(QPointer<WebserviceCall>& call, QObject* receiver);

    QPointer<WebserviceCaller> m_caller;
    std::unique_ptr<TarvelDevice::Todo::GetTodoItemsResponseParser> m_getTodoItemsParser;
    std::unique_ptr<TarvelDevice::Todo::RemoveTodoItemResponseParser> m_removeTodoItemParser;
    QList<QSharedPointer<TarvelDevice::Todo::TodoItem>> m_items;
    QMap<int, QPointer<ITodoItemHandler>> m_handlers;
    DefaultTodoHandler m_defaultHandler;
    bool m_refetch = false;
    UserSettings* m_settings;

    State m_state = Idle;
    // The item handed to its handler or being acknowledged.
    QSharedPointer<TarvelDevice::Todo::TodoItem> m_currentItem;
    QPointer<WebserviceCall> m_getTodoItemsCall;
    QPointer<WebserviceCall> m_removeTodoItemCall;
};

} // namespace PWG
