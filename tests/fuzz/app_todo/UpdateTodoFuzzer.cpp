// The update announcement's reading of a to-do item: arbitrary title, address and key (the
// input split at its first two zero bytes) handed to the update handler, which takes the title
// apart and writes what it finds to the settings. The settings live in memory only: their
// folder lies under /dev/null, where no file can be made, so no write reaches a disk (each
// would cost a file rewrite and a sync) and the store answers from what was set.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QCoreApplication>
#include <QSharedPointer>
#include <QtGlobal>

#include "app/services/UpdateTodoHandler.h"
#include "app/services/UserSettings.h"
#include "devicesdk/todo/TodoItem.h"
#include "tests/fuzz/support/MemorySettings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::useMemorySettings();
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
    fuzzsupport::dropSettingsUpdates();
    return 0;
}
