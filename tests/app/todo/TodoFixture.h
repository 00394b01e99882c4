#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "app/services/DeviceCredentials.h"
#include "app/services/ITodoItemHandler.h"
#include "app/services/NetworkManager.h"
#include "app/services/TodoQueue.h"
#include "app/services/WebserviceCaller.h"
#include "app/services/WebserviceErrorType.h"
#include "devicesdk/todo/TodoItem.h"
#include "tests/support/ServicesStandIn.h"

namespace TodoTest {

using ItemPointer = QSharedPointer<TarvelDevice::Todo::TodoItem>;

// Everything a queue signalled.
struct QueueWatch {
    int completions = 0;
    QList<PWG::WebserviceErrorType> fetchErrors;
    QList<PWG::WebserviceErrorType> removeErrors;

    void attach(PWG::TodoQueue& queue) {
        QObject::connect(&queue, &PWG::TodoQueue::queueProcessingComplete, &queue,
                         [this] { ++completions; });
        QObject::connect(&queue, &PWG::TodoQueue::getTodoItemsServiceError, &queue,
                         [this](PWG::WebserviceErrorType error) { fetchErrors.append(error); });
        QObject::connect(&queue, &PWG::TodoQueue::removeTodoItemsServiceError, &queue,
                         [this](PWG::WebserviceErrorType error) { removeErrors.append(error); });
    }
};

// Keeps the items it is given and answers only when the test says so.
class HoldingHandler : public PWG::ITodoItemHandler {
public:
    void processTodoItem(ItemPointer todoItem) override { items.append(todoItem); }
    QStringList keys() const {
        QStringList result;
        for (const ItemPointer& item : items) {
            result.append(QString::fromUtf8(item->getKey()));
        }
        return result;
    }
    QList<ItemPointer> items;
};

// Answers every item at once as completed, and remembers the keys.
class CompletingHandler : public PWG::ITodoItemHandler {
public:
    void processTodoItem(ItemPointer todoItem) override {
        keys.append(QString::fromUtf8(todoItem->getKey()));
        emit completed(todoItem);
    }
    QStringList keys;
};

// One stand-in per test executable process; each test registers a device of its own, and
// its to-do items belong to that device only.
class TodoFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Adds an item for this test's device; the item as the stand-in keeps it.
    QJsonObject addTodo(const QJsonObject& item);
    QJsonObject addUpdate(const QString& key, const QString& title, int priority);
    QJsonObject addMetricsUpload(const QString& key, int priority);
    // "key STATUS" of every acknowledgement of this device, in the order received, and
    // whether each matched an item.
    QStringList acks(bool* allMatched = nullptr);
    int fetchRequests();

    static PwgTest::ServicesStandIn* s_standIn;
    QString m_serial;
    PWG::NetworkManager m_network;
    PWG::WebserviceCaller m_caller{&m_network};
    PWG::DeviceCredentials m_credentials{&m_caller};
};

} // namespace TodoTest
