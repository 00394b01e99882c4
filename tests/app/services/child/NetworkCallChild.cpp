// Makes the program's services as it does before its first window, then one unsigned GET for
// each address on the command line through their web-service caller, and prints what Qt Network
// the process had mapped on the way: "before=0|1" once the services are made, "outcome=N" for
// each call (its WebserviceErrorType, or "outcome=complete"), "after=0|1" and last "module=" with
// the file the network module was loaded from (empty when it was not). The messages go to
// standard error.

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QFile>

#include "app/services/AppServices.h"
#include "app/services/NetworkModule.h"
#include "app/services/Startup.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"

namespace {

bool qtNetworkMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Network.so");
}

} // namespace

int main(int argc, char* argv[]) {
    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QLatin1String(PWG::Startup::ApplicationName));
    QCoreApplication app(argc, argv);
    auto services = std::make_unique<PWG::AppServices>();
    std::printf("before=%d\n", qtNetworkMapped() ? 1 : 0);
    for (int i = 1; i < argc; ++i) {
        TarvelDevice::Common::WebRequest request;
        if (!request.setUrl(argv[i])) {
            return 2;
        }
        std::unique_ptr<PWG::WebserviceCall> call(services->webserviceCaller().createCall(request));
        QString outcome = QStringLiteral("none");
        QObject::connect(call.get(), &PWG::WebserviceCall::serviceError, &app,
                         [&](PWG::WebserviceErrorType error) {
                             outcome = QString::number(static_cast<int>(error));
                             QCoreApplication::quit();
                         });
        QObject::connect(call.get(), &PWG::WebserviceCall::responseComplete, &app, [&] {
            outcome = QStringLiteral("complete");
            QCoreApplication::quit();
        });
        call->setTimeout(20000);
        // A failure before any request is sent is reported at once, with no loop to end.
        call->call();
        if (outcome == QLatin1String("none")) {
            app.exec();
        }
        std::printf("outcome=%s\n", outcome.toUtf8().constData());
    }
    std::printf("after=%d\n", qtNetworkMapped() ? 1 : 0);
    std::printf("module=%s\n", PWG::NetworkModule::instance().loadedFile().c_str());
    services.reset();
    return 0;
}
