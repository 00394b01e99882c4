// The to-do items a service sends, as the program acts on them. After its first byte the input
// is the body of the to-do service's answer to a fetch; the first byte chooses the chunk size of
// that answer, which acknowledgement (if any) the service refuses, and whether the metrics
// upload fails. A to-do queue with the program's update, metrics-upload and credentials
// handlers fetches the items, orders them and hands each to its handler, and every answer is
// acknowledged to the service.
//
// What the service is told is checked against the queue's rules: the items of an answer that
// parses, in order of their priority as unsigned numbers (listing order among equals), each
// acknowledged once with the status of its kind (an update with an address and a key
// completed, one without failed; a metrics-upload command completed or failed with its upload,
// any other send command unrecognised; every other item, a credentials item included,
// unrecognised), up to an acknowledgement the service refuses, where the queue stops.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QUrl>
#include <QtGlobal>

#include "app/services/MetricEvent.h"
#include "app/services/TodoQueue.h"
#include "app/services/UpdateCredentialsTodoHandler.h"
#include "app/services/UpdateTodoHandler.h"
#include "app/services/UploadMetricsTodoItemHandler.h"
#include "devicesdk/common/ICollection.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "devicesdk/todo/GetTodoItemsResponse.h"
#include "devicesdk/todo/GetTodoItemsResponseParser.h"
#include "devicesdk/todo/TodoItem.h"
#include "tests/fuzz/support/FakeNetwork.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemorySettings.h"

namespace {

using fuzzsupport::check;

// A refusal as Qt Network reports one: the status, and the error of a server's 500.
constexpr int kInternalServerError = 401;
using fuzzsupport::FakeAnswer;
using TarvelDevice::Todo::TodoItem;

fuzzsupport::FakeServices* g_services = nullptr;

struct Acknowledgement {
    QByteArray type, action, key, status;
    bool operator==(const Acknowledgement& other) const {
        return type == other.type && action == other.action && key == other.key &&
               status == other.status;
    }
};

// What one input's service is asked and answers.
struct Service {
    QByteArray items;
    int step = 1;
    int refusedAcknowledgement = 0; // 1-based; 0 for none
    bool metricsFail = false;
    QList<Acknowledgement> acknowledgements;
    int fetches = 0;
    int uploads = 0;
} g_service;

QByteArray queryValue(const QUrl& url, const char* name) {
    for (const QByteArray& pair : url.query(QUrl::FullyEncoded).toLatin1().split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals) == name)
            return QByteArray::fromPercentEncoding(pair.mid(equals + 1));
    }
    return QByteArray();
}

FakeAnswer answer(const PWG::NetworkRequest& request, const QByteArray&) {
    FakeAnswer reply;
    reply.status = 200;
    reply.headers.append({QByteArray("Content-Type"), QByteArray("text/xml")});
    const QString path = request.url.path();
    if (path.endsWith(QLatin1String("/getItems"))) {
        ++g_service.fetches;
        reply.body = g_service.items;
        reply.step = g_service.step;
    } else if (path.endsWith(QLatin1String("/removeItems"))) {
        g_service.acknowledgements.append(
            {queryValue(request.url, "type"), queryValue(request.url, "action"),
             queryValue(request.url, "key"), queryValue(request.url, "complete_status")});
        if (g_service.acknowledgements.size() == g_service.refusedAcknowledgement) {
            reply.status = 500;
            reply.error = kInternalServerError;
        } else {
            reply.body = "<response><status>SUCCESS</status></response>";
        }
        reply.step = 64;
    } else {
        // The metrics upload.
        ++g_service.uploads;
        reply.headers.clear();
        if (g_service.metricsFail) {
            reply.status = 500;
            reply.error = kInternalServerError;
        }
    }
    return reply;
}

class ItemList : public TarvelDevice::Common::ICollection<TodoItem> {
public:
    bool add(TodoItem item) override {
        items.push_back(item);
        return true;
    }
    bool remove(TodoItem) override { return false; }
    void clear() override { items.clear(); }
    std::vector<TodoItem> items;
};

// The items of the answer, or none when it is not one the queue can use.
bool parsedItems(const QByteArray& body, std::vector<TodoItem>* items) {
    ItemList list;
    TarvelDevice::Todo::GetTodoItemsResponseParser parser(&list);
    TarvelDevice::Common::WebResponseHeaders headers;
    headers.setStatusCode(200);
    headers.addHeader("Content-Type", "text/xml");
    parser.beginParse(headers);
    if (!body.isEmpty())
        parser.parseBodyChunk(body.constData(), static_cast<uint32_t>(body.size()));
    parser.endParse();
    const TarvelDevice::Todo::GetTodoItemsResponse* response = parser.getParsedResponse();
    if (response == nullptr || response->getError() != nullptr)
        return false;
    *items = list.items;
    return true;
}

QByteArray expectedStatus(const TodoItem& item) {
    using namespace TarvelDevice::Todo;
    if (item.getAction() == GET && item.getType() == WIRL)
        return (item.getURL()[0] != '\0' && item.getKey()[0] != '\0') ? "COMPLETED" : "FAILED";
    if (item.getAction() == SND && item.getType() == CMND) {
        if (!QByteArray(item.getKey()).endsWith("SYSLOG:UPLOAD"))
            return "UNRECOGNIZED";
        return g_service.metricsFail ? "FAILED" : "COMPLETED";
    }
    return "UNRECOGNIZED";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    fuzzsupport::useMemorySettings();
    g_services = new fuzzsupport::FakeServices();
    fuzzsupport::fakeAnswerer() = answer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    g_service = Service();
    g_service.step = 1 + (data[0] & 15) * 37;
    g_service.refusedAcknowledgement = (data[0] >> 4) & 7;
    g_service.metricsFail = (data[0] & 128) != 0;
    g_service.items =
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // One stored event, so that a metrics upload has something to send.
    PWG::MetricEvent::clearMetrics();
    PWG::MetricEvent::report(QStringLiteral("Fuzz"), QStringLiteral("Input"), 1,
                             QStringLiteral("Size"), QString::number(size));

    int completions = 0;
    int errors = 0;
    {
        PWG::TodoQueue queue(g_services->caller.get());
        PWG::UpdateTodoHandler update;
        UploadMetricsTodoItemHandler metrics(g_services->caller.get());
        UpdateCredentialsTodoHandler credentials(g_services->credentials.get());
        queue.registerHandler(HandlerUpdate, &update);
        queue.registerHandler(HandlerUploadMetrics, &metrics);
        queue.registerHandler(HandlerUpdateCredentials, &credentials);
        QObject::connect(&queue, &PWG::TodoQueue::queueProcessingComplete, [&] { ++completions; });
        QObject::connect(&queue, &PWG::TodoQueue::getTodoItemsServiceError, [&] { ++errors; });
        check(queue.getTodoItems());
        for (int turn = 0; turn < 1000000 && !((completions || errors) && g_services->settled());
             ++turn)
            fuzzsupport::FakeServices::settle();
        check(g_services->settled());
    }

    std::vector<TodoItem> items;
    const bool usable = parsedItems(g_service.items, &items);
    check(g_service.fetches == 1);
    if (!usable) {
        check(g_service.acknowledgements.isEmpty() && completions == 0 && errors == 1);
    } else {
        std::stable_sort(items.begin(), items.end(), [](const TodoItem& a, const TodoItem& b) {
            return a.getPriority() < b.getPriority();
        });
        QList<Acknowledgement> expected;
        int uploads = 0;
        for (const TodoItem& item : items) {
            const QByteArray status = expectedStatus(item);
            expected.append({item.getTypeString(), item.getActionString(), item.getKey(), status});
            uploads += (item.getAction() == TarvelDevice::Todo::SND &&
                        item.getType() == TarvelDevice::Todo::CMND &&
                        QByteArray(item.getKey()).endsWith("SYSLOG:UPLOAD"));
            if (expected.size() == g_service.refusedAcknowledgement)
                break;
        }
        const bool refused = g_service.refusedAcknowledgement > 0 &&
                             g_service.refusedAcknowledgement <= static_cast<int>(items.size());
        check(g_service.acknowledgements == expected);
        check(g_service.uploads == uploads);
        check(completions == (refused ? 0 : 1) && errors == (refused ? 1 : 0));
    }
    g_services->restoreRegistration();
    g_services->endInput();
    return 0;
}
