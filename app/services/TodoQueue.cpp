/*
 * Fetches to-do items from a web service and works through them one at a time. The state goes from
 * Idle to Fetching, then for each item to Processing while its handler works and Acknowledging
 * while the service is told the outcome, and back to Idle when the list is empty. Each slot checks
 * the state first, so late or repeated signals are ignored. A failed fetch call returns the queue
 * to Idle, whereas an unusable answer or a failed acknowledgement puts it in Stopped, where new
 * fetches are refused.
 */
#include "app/services/TodoQueue.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <QDebug>
#include <QTimeZone>

#include "app/services/AppGlobals.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/todo/GetTodoItemsRequest.h"
#include "devicesdk/todo/GetTodoItemsResponse.h"
#include "devicesdk/todo/GetTodoItemsResponseParser.h"
#include "devicesdk/todo/RemoveTodoItemRequest.h"
#include "devicesdk/todo/RemoveTodoItemResponse.h"
#include "devicesdk/todo/RemoveTodoItemResponseParser.h"

namespace PWG {

namespace {

using TarvelDevice::Common::WebRequest;
using TarvelDevice::Todo::TodoItem;
using TarvelDevice::Todo::TodoItemStatus;

QString itemText(const QSharedPointer<TodoItem>& todoItem) {
    return QString::fromUtf8(todoItem->getActionString()) + QStringLiteral(" Type: ") +
           QString::fromUtf8(todoItem->getTypeString());
}

} // namespace

TodoQueue::TodoQueue(WebserviceCaller* caller, QObject* parent)
    : QObject(parent), m_caller(caller), m_settings(UserSettings::instance()) {
    // No item maps to 0: the default handler is reached as the fallback, not by its kind.
    registerHandler(static_cast<TodoHandlerType>(0), &m_defaultHandler);
}

TodoQueue::~TodoQueue() {
    // The calls feed the parsers owned here.
    abortCall(m_removeTodoItemCall, this);
    abortCall(m_getTodoItemsCall, this);
    m_items.clear();
    m_handlers.clear();
    m_removeTodoItemParser.reset();
    m_getTodoItemsParser.reset();
}

// The receiver is disconnected before the delete, so nothing the call emits while it goes can
// reach it. The delete is immediate, not deleteLater, because the destructor frees the parsers
// right afterwards. The pointer is taken by reference so that the member itself is cleared; it is
// already null when the call has deleted itself.
void TodoQueue::abortCall(QPointer<WebserviceCall>& call, QObject* receiver) {
    if (call) {
        disconnect(call, nullptr, receiver, nullptr);
        delete call.data();
    }
    call = nullptr;
}

void TodoQueue::registerHandler(TodoHandlerType type, ITodoItemHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    // A later handler for the same kind replaces the earlier one in the map, though the earlier
    // one stays connected.
    m_handlers.insert(static_cast<int>(type), handler);
    // One handler may be registered for several kinds; without UniqueConnection each of its
    // answers would then arrive more than once.
    connect(handler, &ITodoItemHandler::completed, this, &TodoQueue::todoItemCompleted,
            Qt::UniqueConnection);
    connect(handler, &ITodoItemHandler::failed, this, &TodoQueue::todoItemFailed,
            Qt::UniqueConnection);
    connect(handler, &ITodoItemHandler::Unrecognized, this, &TodoQueue::todoItemUnrecognized,
            Qt::UniqueConnection);
}

// Each item gets its own shared object, and acceptAnswer later recognises the item by that
// pointer, not by its content. Items stand in order of arrival until processFetchedItems sorts
// them.
bool TodoQueue::add(TodoItem value) {
    m_items.append(QSharedPointer<TodoItem>::create(value));
    return true;
}

// Nothing is taken out here; an item that has been dealt with leaves the list in
// parseRemoveTodoItemResponseComplete.
bool TodoQueue::remove(TodoItem value) {
    Q_UNUSED(value);
    return false;
}

// The handler registrations go as well, so items fetched afterwards fall to the default handler
// until handlers are registered again. The state and the current item are left as they are, and an
// answer still due for that item is accepted.
void TodoQueue::clear() {
    m_items.clear();
    m_handlers.clear();
}

// Gives the minutes to add to UTC to get the local time, by reading the same wall clock as if it
// were UTC. For 14:00 at UTC+2 the true UTC time is 12:00, the difference is 7200 seconds and the
// result 120; at UTC-5 it is -300. Daylight saving is included, since the moment carries its own
// offset.
int TodoQueue::localTimeOffset(const QDateTime& moment) {
    const QDateTime utc = moment.toUTC();
    const QDateTime wallClockAsUtc(moment.date(), moment.time(), QTimeZone::utc());
    return static_cast<int>(utc.secsTo(wallClockAsUtc) / 60);
}

bool TodoQueue::getTodoItems() {
    static const char* const kFunction = "PWG::TodoQueue::getTodoItems";
    m_refetch = false;
    if (m_state == Stopped) {
        qWarning().noquote() << kFunction << "The to-do queue has stopped; nothing is fetched";
        emit getTodoItemsServiceError(ServiceError);
        return false;
    }
    if (!m_items.isEmpty() || m_state != Idle) {
        // A busy queue remembers the request and starts no call. However many requests come in
        // meanwhile, they lead to one fetch, made by processNextItem when the list is empty.
        m_refetch = true;
        return false;
    }

    TarvelDevice::Todo::GetTodoItemsRequest request;
    request.setPullReason(TarvelDevice::Todo::Customer);
    request.setLocalTimeOffset(localTimeOffset(QDateTime::currentDateTime()));
    request.setVersionNumber(AppGlobals::getSoftwareVersion());
    WebRequest* webRequest = request.getWebRequest();
    if (webRequest == nullptr) {
        // This only decides whether an extra line is logged; the missing request itself is handled
        // by the check further down.
        if (m_settings != nullptr &&
            m_settings->contains(QLatin1String(SettingsKeys::TodoGetItemsOverrideUrl))) {
            qCritical().noquote()
                << kFunction << "TDF return NULL Webrequest object for getItems webservice call";
        }
    } else {
        WebserviceCaller::applyUrlOverride(
            kFunction, QLatin1String(SettingsKeys::TodoGetItemsOverrideUrl),
            QStringLiteral("Overriding TODO getItems service url with "), webRequest);
    }
    if (webRequest == nullptr || !m_caller) {
        qCritical().noquote() << kFunction << "TDF returned NULL webrequest";
        emit getTodoItemsServiceError(ClientError);
        return false;
    }

    // The parser is handed this queue and fills its list while the answer is being read, so items
    // can be present before the call completes. Replacing the previous parser is possible here
    // because the queue is Idle and no fetch is under way.
    m_getTodoItemsParser = std::make_unique<TarvelDevice::Todo::GetTodoItemsResponseParser>(this);
    WebserviceCall* call = m_caller->createCall(*webRequest, m_getTodoItemsParser.get());
    call->setMetricName(QStringLiteral("TodoGetItemsError"));
    connect(call, &WebserviceCall::responseComplete, this,
            &TodoQueue::parseGetTodoItemsResponseComplete);
    // The call is still emitting when its slots run, so it is deleted later, from the event loop.
    // Both outcomes need this connection, or the call would outlive its use.
    connect(call, &WebserviceCall::responseComplete, call, &QObject::deleteLater);
    connect(call, &WebserviceCall::serviceError, this, &TodoQueue::getTodoItemsCallFailed);
    connect(call, &WebserviceCall::serviceError, call, &QObject::deleteLater);
    m_getTodoItemsCall = call;
    // The state is set before the call starts: a failure signalled from within call() would be
    // ignored in any state but Fetching.
    m_state = Fetching;
    call->call();
    return true;
}

void TodoQueue::getTodoItemsCallFailed(WebserviceErrorType error) {
    m_getTodoItemsCall = nullptr;
    if (m_state != Fetching) {
        return;
    }
    // Items of an answer that failed part-way are not acted on; a later fetch asks again.
    m_items.clear();
    m_refetch = false;
    // The queue is Idle before the signal goes out, so a slot may ask for a new fetch at once.
    m_state = Idle;
    emit getTodoItemsServiceError(error);
}

void TodoQueue::parseGetTodoItemsResponseComplete() {
    m_getTodoItemsCall = nullptr;
    if (m_state != Fetching) {
        return;
    }
    // Queued, not a nested event loop: the call that answered is still on the stack.
    QMetaObject::invokeMethod(this, &TodoQueue::processFetchedItems, Qt::QueuedConnection);
}

void TodoQueue::processFetchedItems() {
    static const char* const kFunction = "PWG::TodoQueue::parseGetTodoItemsResponseComplete";
    // Checked again because the event loop ran in between, and an error signalled meanwhile has
    // already put the queue back to Idle.
    if (m_state != Fetching) {
        return;
    }
    const TarvelDevice::Todo::GetTodoItemsResponse* response =
        m_getTodoItemsParser ? m_getTodoItemsParser->getParsedResponse() : nullptr;
    if (response == nullptr) {
        qDebug().noquote() << kFunction << "Response Parse Error!";
        stop(ServiceError);
        return;
    }
    if (response->getError() != nullptr) {
        qDebug().noquote() << kFunction
                           << QStringLiteral("Response parser errored in ") +
                                  QLatin1String(kFunction);
        stop(ServiceError);
        return;
    }

    // Lower numbers go first, and the stable sort keeps items of equal priority in order of
    // arrival: priorities 2, 1, 2 become 1, then the first 2, then the second.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const QSharedPointer<TodoItem>& a, const QSharedPointer<TodoItem>& b) {
                         return a->getPriority() < b->getPriority();
                     });
    m_state = Idle;
    processNextItem();
}

void TodoQueue::processNextItem() {
    if (m_items.isEmpty()) {
        m_currentItem.reset();
        m_state = Idle;
        // The remembered fetch starts before the signal below, so a slot of
        // queueProcessingComplete can find the queue already Fetching.
        if (m_refetch) {
            getTodoItems();
        }
        emit queueProcessingComplete();
        return;
    }
    // The item stays at the front of the list until the service has confirmed its removal.
    m_currentItem = m_items.first();
    m_state = Processing;
    ITodoItemHandler* handler = m_handlers.value(static_cast<int>(getHandlerType(m_currentItem)));
    if (handler == nullptr) {
        handler = &m_defaultHandler;
    }
    // Held here: the handler may answer, and the queue move on, before this returns.
    const QSharedPointer<TodoItem> item = m_currentItem;
    handler->processTodoItem(item);
}

TodoHandlerType TodoQueue::getHandlerType(QSharedPointer<TodoItem> todoItem) const {
    using namespace TarvelDevice::Todo;
    const TodoAction action = todoItem->getAction();
    const TodoType type = todoItem->getType();
    if (action == GET && type == NAMS) {
        // The comparison is exact and case-sensitive: "deregister" counts as an update of the
        // credentials.
        return std::strcmp(todoItem->getTitle(), "Deregister") == 0 ? HandlerRemoteDeregister
                                                                    : HandlerUpdateCredentials;
    }
    if (action == GET && type == WIRL) {
        return HandlerUpdate;
    }
    if (action == SND && type == CMND) {
        return HandlerUploadMetrics;
    }
    return HandlerDefault;
}

bool TodoQueue::acceptAnswer(const char* function, const QSharedPointer<TodoItem>& todoItem) {
    if (m_state != Processing || todoItem.isNull() || todoItem != m_currentItem) {
        // Another queue's item, or a second answer about this one.
        qDebug().noquote() << function << "Ignoring an answer about an item this queue is not"
                           << "waiting for";
        return false;
    }
    // Leaving Processing here is what makes a second answer about the same item fail the check
    // above.
    m_state = Acknowledging;
    return true;
}

void TodoQueue::todoItemCompleted(QSharedPointer<TodoItem> todoItem) {
    static const char* const kFunction = "PWG::TodoQueue::todoItemCompleted";
    if (!acceptAnswer(kFunction, todoItem)) {
        return;
    }
    qDebug().noquote() << kFunction
                       << QStringLiteral("Successfully Completed Todo Action: ") +
                              itemText(todoItem);
    // The three answer slots differ only in their log text and in the status sent to the service.
    removeTodoItem(todoItem, TarvelDevice::Todo::COMPLETED);
}

void TodoQueue::todoItemFailed(QSharedPointer<TodoItem> todoItem) {
    static const char* const kFunction = "PWG::TodoQueue::todoItemFailed";
    if (!acceptAnswer(kFunction, todoItem)) {
        return;
    }
    qDebug().noquote() << kFunction
                       << QStringLiteral("Failed to Complete Todo Action: ") + itemText(todoItem);
    removeTodoItem(todoItem, TarvelDevice::Todo::FAILED);
}

void TodoQueue::todoItemUnrecognized(QSharedPointer<TodoItem> todoItem) {
    static const char* const kFunction = "PWG::TodoQueue::todoItemUnrecognized";
    if (!acceptAnswer(kFunction, todoItem)) {
        return;
    }
    qDebug().noquote() << kFunction
                       << QStringLiteral("Unrecognized Todo Action: ") + itemText(todoItem);
    removeTodoItem(todoItem, TarvelDevice::Todo::UNRECOGNIZED);
}

// Tells the service how the item ended. Failed and unrecognised items are removed in the same way
// as completed ones, so they do not hold up those behind them. The next item starts only when the
// service has answered.
void TodoQueue::removeTodoItem(QSharedPointer<TodoItem> todoItem, TodoItemStatus status) {
    static const char* const kFunction = "PWG::TodoQueue::removeTodoItem";
    TarvelDevice::Todo::RemoveTodoItemRequest request;
    request.setTodoItem(*todoItem);
    request.setStatus(status);
    WebRequest* webRequest = request.getWebRequest();
    if (webRequest == nullptr) {
        if (m_settings != nullptr &&
            m_settings->contains(QLatin1String(SettingsKeys::TodoRemoveItemsOverrideUrl))) {
            qCritical().noquote()
                << kFunction << "TDF return NULL Webrequest object for removeItems webservice call";
        }
    } else {
        WebserviceCaller::applyUrlOverride(
            kFunction, QLatin1String(SettingsKeys::TodoRemoveItemsOverrideUrl),
            QStringLiteral("Overriding TODO removeItems service url with "), webRequest);
    }
    if (webRequest == nullptr || !m_caller) {
        qCritical().noquote() << kFunction << "TDF returned NULL webrequest";
        emit removeTodoItemsServiceError(ClientError);
        // Since stop emits getTodoItemsServiceError, listeners get both error signals for this one
        // failure.
        stop(ClientError);
        return;
    }

    // This parser is not given the queue; it only holds the response that
    // parseRemoveTodoItemResponseComplete reads.
    m_removeTodoItemParser = std::make_unique<TarvelDevice::Todo::RemoveTodoItemResponseParser>();
    WebserviceCall* call = m_caller->createCall(*webRequest, m_removeTodoItemParser.get());
    call->setMetricName(QStringLiteral("TodoRemoveItemsError"));
    connect(call, &WebserviceCall::responseComplete, this,
            &TodoQueue::parseRemoveTodoItemResponseComplete);
    connect(call, &WebserviceCall::responseComplete, call, &QObject::deleteLater);
    connect(call, &WebserviceCall::serviceError, this, &TodoQueue::removeTodoItemCallFailed);
    connect(call, &WebserviceCall::serviceError, call, &QObject::deleteLater);
    m_removeTodoItemCall = call;
    call->call();
}

void TodoQueue::removeTodoItemCallFailed(WebserviceErrorType error) {
    m_removeTodoItemCall = nullptr;
    // An error is passed on only while an acknowledgement is awaited.
    if (m_state != Acknowledging) {
        return;
    }
    emit removeTodoItemsServiceError(error);
    stop(error);
}

void TodoQueue::parseRemoveTodoItemResponseComplete() {
    static const char* const kFunction = "PWG::TodoQueue::parseRemoveTodoItemResponseComplete";
    m_removeTodoItemCall = nullptr;
    if (m_state != Acknowledging) {
        return;
    }
    const TarvelDevice::Todo::RemoveTodoItemResponse* response =
        m_removeTodoItemParser ? m_removeTodoItemParser->getParsedResponse() : nullptr;
    if (response == nullptr) {
        qCritical().noquote() << kFunction << "Response Parse Error!";
        stop(ServiceError);
        return;
    }
    if (response->getError() != nullptr) {
        qCritical().noquote() << kFunction
                              << QStringLiteral("Response parser errored in ") +
                                     QLatin1String(kFunction);
        stop(ServiceError);
        return;
    }
    // The list may have been cleared while the service was answering, so the front is removed only
    // if it is still the item just acknowledged.
    if (!m_items.isEmpty() && m_items.first() == m_currentItem) {
        m_items.removeFirst();
    }
    m_currentItem.reset();
    m_state = Idle;
    processNextItem();
}

// Ends the work for good: the items left stay in the list but are not handed out, and a remembered
// fetch is dropped. The error goes out as getTodoItemsServiceError even when an acknowledgement
// caused the stop.
void TodoQueue::stop(WebserviceErrorType error) {
    qWarning().noquote() << "PWG::TodoQueue::stop"
                         << "The to-do queue stops with" << m_items.size() << "items left";
    m_state = Stopped;
    m_currentItem.reset();
    m_refetch = false;
    emit getTodoItemsServiceError(error);
}

} // namespace PWG
