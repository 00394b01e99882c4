// A service's answer to one web-service call: its status, its headers (the
// content type, the credential error and warning headers among them) and
// its body, delivered in chunks to the parser the caller gave. The first
// byte chooses the parser (none, a product-service parser, a registration,
// deregistration or to-do parser), whether the request is signed (so the
// authentication handler reads the credential headers) and the chunk size.
// The rest is the answer:
//   <status> [<network error>]\n<name>: <value>\n...\n\n<body>
// A call ends exactly once; an unsigned call without a parser that completes has
// handed on the whole body. Exchanges the call starts besides its own (a
// credentials refresh) are answered 503 with nothing.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include "app/services/GetDevicesResponseParser.h"
#include "app/services/GetUploadUrlResponseParser.h"
#include "app/services/INetworkBackend.h"
#include "app/services/PaperwingResponseParser.h"
#include "app/services/WebserviceCall.h"
#include "devicesdk/authentication/DeregisterDeviceResponseParser.h"
#include "devicesdk/authentication/RegisterDeviceResponseParser.h"
#include "devicesdk/common/ICollection.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/todo/GetTodoItemsResponseParser.h"
#include "devicesdk/todo/RemoveTodoItemResponseParser.h"
#include "devicesdk/todo/TodoItem.h"
#include "tests/fuzz/support/FakeNetwork.h"
#include "tests/fuzz/support/FuzzCheck.h"

namespace {

using fuzzsupport::check;

// The input's answer, taken by the first exchange of the input.
fuzzsupport::FakeAnswer g_answer;
bool g_answerTaken = false;

fuzzsupport::FakeServices* g_setup = nullptr;

class Items : public TarvelDevice::Common::ICollection<TarvelDevice::Todo::TodoItem> {
public:
    bool add(TarvelDevice::Todo::TodoItem) override { return true; }
    bool remove(TarvelDevice::Todo::TodoItem) override { return false; }
    void clear() override {}
};

std::unique_ptr<TarvelDevice::Common::WebResponseParser> parserOf(unsigned kind, Items* items) {
    switch (kind) {
    case 1:
        return std::make_unique<PWG::GetDevicesResponseParser>();
    case 2:
        return std::make_unique<PWG::GetUploadUrlResponseParser>();
    case 3:
        return std::make_unique<PWG::PaperwingResponseParser>();
    case 4:
        return std::make_unique<TarvelDevice::Authentication::RegisterDeviceResponseParser>();
    case 5:
        return std::make_unique<TarvelDevice::Authentication::DeregisterDeviceResponseParser>();
    case 6:
        return std::make_unique<TarvelDevice::Todo::GetTodoItemsResponseParser>(items);
    case 7:
        return std::make_unique<TarvelDevice::Todo::RemoveTodoItemResponseParser>();
    default:
        return nullptr;
    }
}

fuzzsupport::FakeAnswer answerOf(const QByteArray& text, int step) {
    fuzzsupport::FakeAnswer answer;
    answer.step = step;
    qsizetype at = text.indexOf("\n\n");
    const QByteArray head = at < 0 ? text : text.left(at);
    answer.body = at < 0 ? QByteArray() : text.mid(at + 2);
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.takeFirst().trimmed().split(' ');
    bool ok = false;
    const int status = first.value(0).toInt(&ok);
    if (ok)
        answer.status = status;
    answer.error = first.value(1).toInt();
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            answer.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    g_setup = new fuzzsupport::FakeServices();
    fuzzsupport::fakeAnswerer() = [](const PWG::NetworkRequest&, const QByteArray&) {
        if (!g_answerTaken) {
            g_answerTaken = true;
            return g_answer;
        }
        fuzzsupport::FakeAnswer busy;
        busy.status = 503;
        return busy;
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned kind = data[0] & 7;
    const bool signedCall = (data[0] & 8) != 0;
    g_answer = answerOf(
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)),
        1 + (data[0] >> 4) * 17);
    g_answerTaken = false;

    Items items;
    std::unique_ptr<TarvelDevice::Common::WebResponseParser> parser = parserOf(kind, &items);
    TarvelDevice::Common::WebRequest request;
    request.setProtocol(TarvelDevice::Common::https);
    request.setHost("example.test");
    request.setPath("/GetUploadUrl");
    request.setVerb(TarvelDevice::Common::POST);
    request.setBody("{}");
    request.setAuthenticationRequired(signedCall);

    int ends = 0;
    bool completed = false;
    QByteArray handedOn;
    {
        PWG::WebserviceCall call(request, parser.get(), g_setup->manager.get(),
                                 g_setup->credentials.get(), PWG::WebserviceTlsSettings());
        call.setTimeout(-1);
        QObject::connect(&call, &PWG::WebserviceCall::serviceError, [&] { ++ends; });
        QObject::connect(&call, &PWG::WebserviceCall::responseComplete, [&] {
            ++ends;
            completed = true;
        });
        QObject::connect(&call, &PWG::WebserviceCall::dataReceived,
                         [&](const QByteArray& chunk) { handedOn += chunk; });
        call.call();
        // Until the call has ended and everything it started has: every exchange (a refresh
        // included), the credentials refresh, and the signings on the pool.
        for (int turn = 0; turn < 100000 && !(ends > 0 && g_setup->settled()); ++turn)
            fuzzsupport::FakeServices::settle();
        check(ends == 1);
        // A signed call hands its body to its authentication parser, which wraps even a null
        // parser: only an unsigned call without one hands the body on.
        if (completed && !parser && !signedCall)
            check(handedOn == g_answer.body);
    }
    for (int turn = 0; turn < 100000 && !g_setup->settled(); ++turn)
        fuzzsupport::FakeServices::settle();
    check(g_setup->settled());
    g_setup->restoreRegistration();
    return 0;
}
