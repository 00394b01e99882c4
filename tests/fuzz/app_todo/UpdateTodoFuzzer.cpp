// The update announcement's reading of a to-do item: arbitrary title, address and key (the
// input split at its first two zero bytes) handed to the update handler, which takes the title
// apart and writes what it finds to the settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QtGlobal>

#include "app/services/Startup.h"
#include "app/services/UpdateTodoHandler.h"
#include "app/services/UserSettings.h"
#include "devicesdk/todo/TodoItem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings of a profile of the fuzzer's own, and no log output.
    static QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(profile.path()));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QStringLiteral("Paperwing"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    const std::string title = input.substr(0, first);
    const std::string url =
        first == std::string::npos
            ? "https://127.0.0.1/updates/Installer.exe"
            : input.substr(first + 1,
                           second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string key = second == std::string::npos ? "update-1" : input.substr(second + 1);

    auto item = QSharedPointer<TarvelDevice::Todo::TodoItem>::create();
    item->setActionString("GET");
    item->setTypeString("WIRL");
    item->setTitle(title.c_str());
    item->setURL(url.c_str());
    item->setKey(key.c_str());
    PWG::UpdateTodoHandler handler;
    handler.processTodoItem(item);
    return 0;
}
