#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "app/services/Database.h"
#include "app/services/MetricEvent.h"
#include "app/services/TodoQueue.h"
#include "app/services/UpdateTodoHandler.h"
#include "app/services/UploadMetricsTodoItemHandler.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCall.h"
#include "devicesdk/metrics/MetricEvent.h"
#include "tests/app/todo/TodoFixture.h"
#include "tests/support/ProgramSandbox.h"

namespace {

using PWG::TodoQueue;
using PWG::WebserviceErrorType;
using PwgTest::spinEventLoop;
using PwgTest::waitUntil;
using namespace TodoTest;

[[maybe_unused]] const bool s_sandbox = (PwgTest::installProgramSandbox("test_app_todo"), true);

std::string text(const QStringList& list) {
    return list.join(QLatin1String(" | ")).toStdString();
}

// Names of the stored metric events, oldest first.
QStringList storedMetricNames() {
    QSqlQuery query(PWG::Database::connection());
    query.exec(QStringLiteral("SELECT name FROM metrics ORDER BY eventId"));
    QStringList names;
    while (query.next()) {
        names.append(query.value(0).toString());
    }
    return names;
}

// The event lines an upload of the stored metrics carries now, without their line feeds.
QStringList storedEventLines() {
    QStringList lines;
    for (const auto& event : PWG::MetricEvent::selectAllMetrics()) {
        lines.append(QString::fromUtf8(event->getEventLine()).chopped(1));
    }
    return lines;
}

// Every web-service call that gains a child while it is installed (a signed call makes its
// signing watcher as one), so that a test can reach a call its queue has let go.
class CallCatcher : public QObject {
public:
    CallCatcher() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ChildAdded) {
            return false;
        }
        auto* call = qobject_cast<PWG::WebserviceCall*>(watched);
        if (call != nullptr && !calls.contains(call)) {
            calls.append(call);
        }
        return false;
    }
    QList<QPointer<PWG::WebserviceCall>> calls;
};

class TodoQueueTest : public TodoFixture {
protected:
    // The main window's set: an update and a metrics handler of the queue's own.
    void registerMainHandlers(TodoQueue& queue) {
        queue.registerHandler(HandlerUpdate, &updateHandler);
        queue.registerHandler(HandlerUploadMetrics, &metricsHandler);
    }

    // Fetches and waits for the queue to run empty or report an error.
    void runQueue(TodoQueue& queue, QueueWatch& watch) {
        ASSERT_TRUE(queue.getTodoItems());
        EXPECT_TRUE(
            waitUntil([&] { return watch.completions > 0 || !watch.fetchErrors.isEmpty(); }));
        spinEventLoop(100);
    }

    // The metrics uploads the stand-in received.
    QJsonArray metricsUploads() {
        return s_standIn->control({{"cmd", "metrics"}}).value("metrics").toArray();
    }

    static QStringList lines(const QJsonObject& upload) {
        QStringList result;
        for (const QJsonValue& event : upload.value("events").toArray()) {
            result.append(event.toObject().value("line").toString());
        }
        return result;
    }

    PWG::UpdateTodoHandler updateHandler;
    UploadMetricsTodoItemHandler metricsHandler{&m_caller};
};

TEST_F(TodoQueueTest, MixedItemsAreHandledInPriorityOrderAndAcknowledged) {
    ASSERT_TRUE(PWG::MetricEvent::report("Application", "AppStarted", 1, "NumDocuments", "2"));
    ASSERT_TRUE(PWG::MetricEvent::report("Application", "AbnormalExit", 2, QString(), QString()));
    const QStringList sentLines = storedEventLines();

    addMetricsUpload("Other:SEND:LOGS", 5);
    addUpdate("update-300", "version->300#forced->1#Improved sending", 1);
    addTodo({{"action", "GET"},
             {"type", "NAMS"},
             {"key", "nams-1"},
             {"title", "Deregister"},
             {"priority", 5}});
    addMetricsUpload("PaperwingApp:SYSLOG:UPLOAD", 3);
    // -1 is 4294967295 as the unsigned priority: last, not first.
    addTodo({{"action", "GET"}, {"type", "EBOK"}, {"key", "book-1"}, {"priority", -1}});

    TodoQueue queue(&m_caller);
    registerMainHandlers(queue);
    int offers = 0;
    QObject::connect(&updateHandler, &PWG::UpdateTodoHandler::updateAvailable, [&] { ++offers; });
    QueueWatch watch;
    watch.attach(queue);
    runQueue(queue, watch);

    EXPECT_EQ(watch.completions, 1);
    EXPECT_TRUE(watch.fetchErrors.isEmpty());
    EXPECT_TRUE(watch.removeErrors.isEmpty());
    bool allMatched = false;
    EXPECT_EQ(
        acks(&allMatched),
        (QStringList{"update-300 COMPLETED", "PaperwingApp:SYSLOG:UPLOAD COMPLETED",
                     "Other:SEND:LOGS UNRECOGNIZED", "nams-1 UNRECOGNIZED", "book-1 UNRECOGNIZED"}))
        << text(acks());
    // Through the removeItems override: each acknowledgement still named its item.
    EXPECT_TRUE(allMatched);

    // The update offer.
    EXPECT_EQ(offers, 1);
    UserSettings* settings = UserSettings::instance();
    EXPECT_TRUE(settings->getBool("Update.available"));
    EXPECT_EQ(settings->getInt("Update.buildNumber"), 300);
    EXPECT_TRUE(settings->getBool("Update.forced"));
    EXPECT_EQ(settings->getString("Update.description"), "Improved sending");
    EXPECT_EQ(settings->getString("Update.url"),
              s_standIn->url(QStringLiteral("/updates/PaperwingInstaller.exe")));

    // The metrics, line by line, then cleared.
    const QJsonArray uploads = metricsUploads();
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject upload = uploads.at(0).toObject();
    EXPECT_EQ(upload.value("key").toString(), "PaperwingApp:SYSLOG:UPLOAD");
    EXPECT_EQ(upload.value("firmware_version").toString(), "237");
    EXPECT_EQ(upload.value("device").toString(), m_serial);
    EXPECT_EQ(lines(upload), sentLines);
    EXPECT_EQ(PWG::MetricEvent::countMetrics(), 0) << text(storedMetricNames());

    // The fetch: asked for by the customer, with the build and the local time offset.
    const QJsonArray fetches = s_standIn->requests(QStringLiteral("/MerloTodoListProxy/getItems"));
    ASSERT_EQ(fetches.size(), 1);
    const QJsonObject notes = fetches.at(0).toObject().value("notes").toObject();
    EXPECT_EQ(notes.value("reason").toString(), "Customer");
    EXPECT_EQ(notes.value("software_rev").toString(), "237");
    EXPECT_EQ(notes.value("device_lto").toInt(),
              TodoQueue::localTimeOffset(QDateTime::currentDateTime()));
}

TEST_F(TodoQueueTest, EachKindReachesItsHandler) {
    addTodo({{"action", "GET"},
             {"type", "NAMS"},
             {"key", "k-deregister"},
             {"title", "Deregister"},
             {"priority", 1}});
    addTodo({{"action", "GET"},
             {"type", "NAMS"},
             {"key", "k-credentials"},
             {"title", "deregister"},
             {"priority", 2}});
    addTodo({{"action", "GET"}, {"type", "WIRL"}, {"key", "k-update"}, {"priority", 3}});
    addTodo({{"action", "SND"}, {"type", "CMND"}, {"key", "k-send"}, {"priority", 4}});
    addTodo({{"action", "SND"}, {"type", "EBOK"}, {"key", "k-other"}, {"priority", 5}});

    CompletingHandler handlers[4];
    TodoQueue queue(&m_caller);
    for (int kind = HandlerRemoteDeregister; kind <= HandlerUploadMetrics; ++kind) {
        queue.registerHandler(static_cast<TodoHandlerType>(kind), &handlers[kind - 1]);
    }
    QueueWatch watch;
    watch.attach(queue);
    runQueue(queue, watch);

    EXPECT_EQ(handlers[0].keys, QStringList{"k-deregister"});
    EXPECT_EQ(handlers[1].keys, QStringList{"k-credentials"});
    EXPECT_EQ(handlers[2].keys, QStringList{"k-update"});
    EXPECT_EQ(handlers[3].keys, QStringList{"k-send"});
    EXPECT_EQ(acks(),
              (QStringList{"k-deregister COMPLETED", "k-credentials COMPLETED",
                           "k-update COMPLETED", "k-send COMPLETED", "k-other UNRECOGNIZED"}));
}

TEST_F(TodoQueueTest, MetricsUploadClearsOnlyTheEventsItSent) {
    ASSERT_TRUE(PWG::MetricEvent::report("Application", "AppStarted", 1, "NumDocuments", "1"));
    ASSERT_TRUE(PWG::MetricEvent::report("Webservice", "PWGPaperwing", 1, "Latency", "120"));
    const QStringList sentLines = storedEventLines();
    ASSERT_EQ(sentLines.size(), 2);
    addMetricsUpload("X:PaperwingApp:SYSLOG:UPLOAD", 1);
    // The service holds the answer back, so an event is stored while the upload runs.
    ASSERT_TRUE(s_standIn->fault(
        {{"endpoint", "/DeviceEventProxy/MessageLogServlet"}, {"delay_ms", 2000}}));

    TodoQueue queue(&m_caller);
    registerMainHandlers(queue);
    QueueWatch watch;
    watch.attach(queue);
    ASSERT_TRUE(queue.getTodoItems());
    // The upload has selected its events once it names the newest of them.
    ASSERT_TRUE(waitUntil([] { return PWG::MetricEvent::uploadedUpToEventId() > 0; }));
    ASSERT_TRUE(
        PWG::MetricEvent::report("Application", "DocumentSendSuccess", 1, "DocumentSize", "99"));
    EXPECT_TRUE(waitUntil([&] { return watch.completions > 0; }));

    EXPECT_EQ(acks(), QStringList{"X:PaperwingApp:SYSLOG:UPLOAD COMPLETED"});
    const QJsonArray uploads = metricsUploads();
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(lines(uploads.at(0).toObject()), sentLines);
    EXPECT_EQ(storedMetricNames(), QStringList{"DocumentSendSuccess"});
}

TEST_F(TodoQueueTest, MetricsUploadOutcomes) {
    struct Case {
        const char* name;
        bool withEvents;
        QJsonObject fault;
        const char* status;
    };
    const Case cases[] = {
        // Nothing stored: the upload still goes out, with no lines.
        {"empty", false, {}, "COMPLETED"},
        // The service refused it: the events stay for the next request.
        {"refused",
         true,
         {{"endpoint", "/DeviceEventProxy/MessageLogServlet"}, {"status", 500}},
         "FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_standIn->control({{"cmd", "clear_records"}});
        PWG::MetricEvent::clearMetrics();
        if (c.withEvents) {
            ASSERT_TRUE(
                PWG::MetricEvent::report("Application", "AppStarted", 1, "NumDocuments", "3"));
        }
        if (!c.fault.isEmpty()) {
            ASSERT_TRUE(s_standIn->fault(c.fault));
        }
        const QString key = QStringLiteral("%1:SYSLOG:UPLOAD").arg(QLatin1String(c.name));
        addMetricsUpload(key, 1);

        TodoQueue queue(&m_caller);
        UploadMetricsTodoItemHandler handler(&m_caller);
        queue.registerHandler(HandlerUploadMetrics, &handler);
        QueueWatch watch;
        watch.attach(queue);
        runQueue(queue, watch);

        EXPECT_EQ(acks(), QStringList{key + QLatin1Char(' ') + QLatin1String(c.status)});
        EXPECT_EQ(s_standIn->requests(QStringLiteral("/DeviceEventProxy/MessageLogServlet")).size(),
                  1);
        if (c.withEvents) {
            EXPECT_EQ(storedMetricNames(), (QStringList{"AppStarted", "MUVUploadMetricsError"}));
        } else {
            const QJsonArray uploads = metricsUploads();
            ASSERT_EQ(uploads.size(), 1);
            EXPECT_TRUE(lines(uploads.at(0).toObject()).isEmpty());
        }
    }
}

TEST_F(TodoQueueTest, FailedAcknowledgementStopsTheQueue) {
    struct Case {
        const char* name;
        QJsonObject fault;
        bool removeError;
        WebserviceErrorType error;
    };
    const Case cases[] = {
        {"status 500",
         {{"endpoint", "/MerloTodoListProxy/removeItems"}, {"status", 500}},
         true,
         PWG::NetworkError},
        {"dropped",
         {{"endpoint", "/MerloTodoListProxy/removeItems"}, {"drop", true}, {"times", -1}},
         true,
         PWG::NetworkError},
        // An error document in place of the confirmation.
        {"error answer",
         {{"endpoint", "/MerloTodoListProxy/removeItems"},
          {"status", 200},
          {"body", "<error><code>ITEM_NOT_FOUND</code></error>"},
          {"content_type", "text/xml"}},
         false,
         PWG::ServiceError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_standIn->control({{"cmd", "clear_faults"}});
        s_standIn->control({{"cmd", "clear_records"}});
        const QString first = QStringLiteral("first %1").arg(QLatin1String(c.name));
        const QString second = QStringLiteral("second %1").arg(QLatin1String(c.name));
        addTodo({{"action", "GET"}, {"type", "EBOK"}, {"key", first}, {"priority", 1}});
        addTodo({{"action", "GET"}, {"type", "EBOK"}, {"key", second}, {"priority", 2}});
        ASSERT_TRUE(s_standIn->fault(c.fault));

        TodoQueue queue(&m_caller);
        QueueWatch watch;
        watch.attach(queue);
        ASSERT_TRUE(queue.getTodoItems());
        ASSERT_TRUE(waitUntil([&] { return !watch.fetchErrors.isEmpty(); }));
        spinEventLoop(200);

        EXPECT_TRUE(queue.isStopped());
        EXPECT_EQ(watch.fetchErrors, QList<WebserviceErrorType>{c.error});
        EXPECT_EQ(watch.removeErrors.size(), c.removeError ? 1 : 0);
        EXPECT_EQ(watch.completions, 0);

        // Stopped for good: a later fetch sends nothing and says so again.
        s_standIn->control({{"cmd", "clear_faults"}});
        const int fetches = fetchRequests();
        EXPECT_FALSE(queue.getTodoItems());
        EXPECT_EQ(watch.fetchErrors.size(), 2);
        spinEventLoop(300);
        EXPECT_EQ(fetchRequests(), fetches);
        for (const QJsonValue& request :
             s_standIn->requests(QStringLiteral("/MerloTodoListProxy/removeItems"))) {
            EXPECT_FALSE(request.toObject().value("target").toString().contains("second"));
        }
        EXPECT_FALSE(acks().join(' ').contains(second));
        // The next run acknowledges both again with a queue of its own; clear them away.
        TodoQueue cleanup(&m_caller);
        QueueWatch cleanupWatch;
        cleanupWatch.attach(cleanup);
        runQueue(cleanup, cleanupWatch);
        EXPECT_EQ(cleanupWatch.completions, 1);
    }
}

TEST_F(TodoQueueTest, UnusableOrFailedFetch) {
    struct Case {
        const char* name;
        QJsonObject fault;
        WebserviceErrorType error;
        bool stops;
    };
    const Case cases[] = {
        // An error document answers the fetch: the queue stops.
        {"error document",
         {{"endpoint", "/MerloTodoListProxy/getItems"},
          {"status", 200},
          {"body", "<error><code>INTERNAL</code></error>"},
          {"content_type", "text/xml"}},
         PWG::ServiceError,
         true},
        // The call itself failed: nothing was fetched, and a later fetch may try again.
        {"status 500",
         {{"endpoint", "/MerloTodoListProxy/getItems"}, {"status", 500}},
         PWG::NetworkError,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_standIn->control({{"cmd", "clear_faults"}});
        s_standIn->control({{"cmd", "clear_records"}});
        const QString key = QStringLiteral("book %1").arg(QLatin1String(c.name));
        addTodo({{"action", "GET"}, {"type", "EBOK"}, {"key", key}, {"priority", 1}});
        ASSERT_TRUE(s_standIn->fault(c.fault));

        TodoQueue queue(&m_caller);
        QueueWatch watch;
        watch.attach(queue);
        ASSERT_TRUE(queue.getTodoItems());
        ASSERT_TRUE(waitUntil([&] { return !watch.fetchErrors.isEmpty(); }));
        spinEventLoop(200);
        EXPECT_EQ(watch.fetchErrors, QList<WebserviceErrorType>{c.error});
        EXPECT_EQ(watch.completions, 0);
        EXPECT_TRUE(acks().isEmpty());
        EXPECT_EQ(queue.isStopped(), c.stops);

        EXPECT_EQ(queue.getTodoItems(), !c.stops);
        if (c.stops) {
            EXPECT_EQ(watch.fetchErrors.size(), 2);
        } else {
            EXPECT_TRUE(waitUntil([&] { return watch.completions == 1; }));
            EXPECT_EQ(acks(), QStringList{key + QLatin1String(" UNRECOGNIZED")});
        }
        TodoQueue cleanup(&m_caller);
        QueueWatch cleanupWatch;
        cleanupWatch.attach(cleanup);
        runQueue(cleanup, cleanupWatch);
    }
}

TEST_F(TodoQueueTest, FetchAskedForMeanwhileRunsWhenTheQueueIsEmpty) {
    addUpdate("update-1", "version->1", 1);
    HoldingHandler handler;
    TodoQueue queue(&m_caller);
    queue.registerHandler(HandlerUpdate, &handler);
    QueueWatch watch;
    watch.attach(queue);
    ASSERT_TRUE(queue.getTodoItems());
    ASSERT_TRUE(waitUntil([&] { return handler.items.size() == 1; }));

    // While the item waits for its answer nothing is fetched.
    EXPECT_FALSE(queue.getTodoItems());
    spinEventLoop(200);
    EXPECT_EQ(fetchRequests(), 1);

    emit handler.completed(handler.items.first());
    ASSERT_TRUE(waitUntil([&] { return watch.completions == 1; }));
    // The queue ran empty and fetched again; that empty list completes at once.
    EXPECT_TRUE(waitUntil([&] { return watch.completions == 2; }));
    EXPECT_EQ(fetchRequests(), 2);
    EXPECT_EQ(acks(), QStringList{"update-1 COMPLETED"});
    EXPECT_TRUE(watch.fetchErrors.isEmpty());
}

TEST_F(TodoQueueTest, TwoQueuesEachAnswerOnlyTheirOwnItems) {
    // One handler registered with both queues, as a window might do.
    HoldingHandler shared;
    TodoQueue first(&m_caller);
    TodoQueue second(&m_caller);
    first.registerHandler(HandlerUpdate, &shared);
    second.registerHandler(HandlerUpdate, &shared);
    QueueWatch firstWatch;
    QueueWatch secondWatch;
    firstWatch.attach(first);
    secondWatch.attach(second);

    addUpdate("update-x", "version->1", 5);
    ASSERT_TRUE(first.getTodoItems());
    ASSERT_TRUE(waitUntil([&] { return shared.items.size() == 1; }));
    addUpdate("update-y", "version->1", 1);
    ASSERT_TRUE(second.getTodoItems());
    // The second queue's list is y then x; it waits for y.
    ASSERT_TRUE(waitUntil([&] { return shared.items.size() == 2; }));
    ASSERT_EQ(shared.keys(), (QStringList{"update-x", "update-y"}));

    // The answer about the first queue's x reaches both queues; only the first acts on it,
    // and the second keeps waiting for its y.
    emit shared.completed(shared.items.at(0));
    ASSERT_TRUE(waitUntil([&] { return firstWatch.completions == 1; }));
    spinEventLoop(300);
    EXPECT_EQ(acks(), QStringList{"update-x COMPLETED"});
    EXPECT_EQ(secondWatch.completions, 0);

    // The answer about y: only the second queue acknowledges it, then hands over its x.
    emit shared.failed(shared.items.at(1));
    ASSERT_TRUE(waitUntil([&] { return shared.items.size() == 3; }));
    spinEventLoop(300);
    bool allMatched = false;
    EXPECT_EQ(acks(&allMatched), (QStringList{"update-x COMPLETED", "update-y FAILED"}));
    EXPECT_TRUE(allMatched);
    EXPECT_EQ(firstWatch.completions, 1);
    EXPECT_EQ(secondWatch.completions, 0);
    EXPECT_TRUE(firstWatch.fetchErrors.isEmpty());
    EXPECT_TRUE(secondWatch.fetchErrors.isEmpty());
    EXPECT_EQ(shared.keys().last(), "update-x");
}

TEST_F(TodoQueueTest, CollectionInterface) {
    TodoQueue queue(&m_caller);
    auto* collection = qobject_cast<TarvelDevice::Todo::TodoItemCollection*>(&queue);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(static_cast<TarvelDevice::Todo::TodoItemCollection*>(&queue), collection);

    TarvelDevice::Todo::TodoItem item;
    item.setKey("local");
    EXPECT_TRUE(collection->add(item));
    EXPECT_FALSE(collection->remove(item));
    // The item is still queued, so no fetch goes out.
    EXPECT_FALSE(queue.getTodoItems());

    // clear forgets the items and the handlers: the update item reaches the default handler.
    HoldingHandler handler;
    queue.registerHandler(HandlerUpdate, &handler);
    collection->clear();
    addUpdate("update-2", "version->1", 1);
    QueueWatch watch;
    watch.attach(queue);
    runQueue(queue, watch);
    EXPECT_TRUE(handler.items.isEmpty());
    EXPECT_EQ(acks(), QStringList{"update-2 UNRECOGNIZED"});
}

// The fetch's answer runs no event loop of its own: what was already queued runs after the
// answer's slot has returned, not inside it.
TEST_F(TodoQueueTest, TheFetchAnswerRunsNoNestedEventLoop) {
    addUpdate("update-nested", "version->1#Old", 1);
    ASSERT_TRUE(
        s_standIn->fault({{"endpoint", "/MerloTodoListProxy/getItems"}, {"delay_ms", 3000}}));
    TodoQueue queue(&m_caller);
    registerMainHandlers(queue);
    CallCatcher catcher;
    ASSERT_TRUE(queue.getTodoItems());
    ASSERT_EQ(catcher.calls.size(), 1);

    QObject marker;
    bool ran = false;
    QMetaObject::invokeMethod(
        &marker, [&ran] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QMetaObject::invokeMethod(&queue, "parseGetTodoItemsResponseComplete"));
    EXPECT_FALSE(ran) << "an event queued before the answer ran inside it";
    spinEventLoop(50);
    EXPECT_TRUE(ran);
    // The queue let the fetch go as answered, but the call still waits for the service's
    // delayed answer, the only thing that would end it: it is ended here, as the queue ends
    // a fetch still running when it goes.
    delete catcher.calls.first().data();
}

} // namespace
