// paperwing-send: what the file managers' Paperwing menu entries run with
// the selected files. It loads the context-menu extension as pwg-shell
// invoke does (the registered handler, its class factory, Initialize with
// the files, QueryContextMenu, InvokeCommand of the Paperwing entry), so the
// extension's own rules choose the files it takes and start the main
// program with them. What the extension would show in a message box, and
// the refusal of a selection it takes nothing of, goes to a desktop
// notification (notify-send), else to a dialog, and to standard error.
//
//   paperwing-send [--registry DIR] FILE...
// --registry reads the registration from that registry folder (a system-wide
// installation's) instead of the user's. Exit code 0 when the program was
// started, 1 otherwise.

#include "platform/base/WideText.h"
#include "platform/com/ComBase.h"
#include "platform/gdi/User.h"
#include "platform/shell/Shell.h"
#include "platform/shell/ShellHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The handler name Paperwing's extension registers.
constexpr const char* kHandlerName = "PWGContextMenu";
constexpr const char* kCaption = "Paperwing error";
constexpr UINT kFirstCommand = 1;
constexpr UINT kLastCommand = 0x7FFF;

struct Message {
    std::string caption;
    std::string text;
};

void recordMessageBox(void* context, const PwgMessageBoxRecord& box) {
    static_cast<std::vector<Message>*>(context)->push_back(
        {pwg::toUtf8(box.caption), pwg::toUtf8(box.text)});
}

// notify-send from the user's PATH, as any program of the session would
// start it; false when there is none or it failed.
bool notify(const Message& message) {
    std::vector<std::string> args{"notify-send", "--app-name=Paperwing", "--icon=dialog-warning",
                                  message.caption, message.text};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "notify-send", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void show(const std::vector<Message>& messages, int& argc, char** argv) {
    std::vector<const Message*> unshown;
    for (const auto& message : messages) {
        std::fprintf(stderr, "paperwing-send: %s: %s\n", message.caption.c_str(),
                     message.text.c_str());
        if (!notify(message)) {
            unshown.push_back(&message);
        }
    }
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (unshown.empty() || !display) {
        return;
    }
    QApplication application(argc, argv);
    for (const Message* message : unshown) {
        QMessageBox::warning(nullptr, QString::fromStdString(message->caption),
                             QString::fromStdString(message->text));
    }
}

std::string absolute(const std::string& path, const std::string& here) {
    return !path.empty() && path[0] == '/' ? path : here + "/" + path;
}

// Plays the context menu for the files; answers whether the program was
// started, with what is to be shown in messages.
bool send(const std::vector<std::string>& files, std::vector<Message>& messages) {
    pwg::shell::ContextMenuHandler handler;
    for (const auto& h : pwg::shell::registeredContextMenuHandlers()) {
        if (h.name == kHandlerName) {
            handler = h;
        }
    }
    if (handler.server.empty()) {
        messages.push_back({kCaption, "The Paperwing context-menu extension is not registered "
                                      "(tools/pwg-menus install registers it)."});
        return false;
    }
    pwg::shell::ServerModule server;
    std::string error;
    if (!server.load(handler.server, error)) {
        messages.push_back(
            {kCaption, "The Paperwing context-menu extension cannot be loaded: " + error});
        return false;
    }
    IClassFactory* factory = nullptr;
    IShellExtInit* init = nullptr;
    if (FAILED(server.getClassObject(handler.clsid, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory))) ||
        FAILED(
            factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)))) {
        if (factory) {
            factory->Release();
        }
        messages.push_back({kCaption, "The Paperwing context-menu extension does not start."});
        return false;
    }
    factory->Release();

    std::vector<std::u16string> paths;
    std::vector<const char16_t*> list;
    for (const auto& f : files) {
        paths.push_back(pwg::fromUtf8(f));
    }
    for (const auto& p : paths) {
        list.push_back(p.c_str());
    }
    IDataObject* data = nullptr;
    PwgCreateFileListDataObject(list.data(), list.size(), &data);
    const HRESULT initialized = init->Initialize(nullptr, data, nullptr);
    data->Release();
    if (FAILED(initialized)) {
        // The extension offers no entry for such a selection, and says
        // nothing: the user still learns why nothing happens.
        std::string names;
        for (const auto& f : files) {
            names += (names.empty() ? "" : ", ") + f.substr(f.rfind('/') + 1);
        }
        messages.push_back(
            {kCaption, "Paperwing cannot send " +
                           std::string(files.size() > 1 ? "these files" : "this file") + ": " +
                           names + "."});
        init->Release();
        return false;
    }
    IContextMenu3* menu3 = nullptr;
    init->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&menu3));
    init->Release();
    HMENU menu = CreatePopupMenu();
    menu3->QueryContextMenu(menu, 0, kFirstCommand, kLastCommand, CMF_NORMAL);
    bool started = false;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_ID;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item);
        if (item.fType & MFT_SEPARATOR) {
            continue;
        }
        CMINVOKECOMMANDINFO info{};
        info.cbSize = sizeof info;
        info.lpVerb = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(item.wID - kFirstCommand));
        info.nShow = SW_SHOWNORMAL;
        started = SUCCEEDED(menu3->InvokeCommand(&info));
        break;
    }
    DestroyMenu(menu);
    menu3->Release();
    return started;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--registry") {
        setenv("PWG_REGISTRY_ROOT", argv[2], 1);
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: paperwing-send [--registry DIR] FILE...\n");
        return 2;
    }
    char cwd[PATH_MAX];
    const std::string here = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    std::vector<std::string> files;
    for (int i = first; i < argc; ++i) {
        files.push_back(absolute(argv[i], here));
    }
    std::vector<Message> messages;
    PwgSetMessageBoxObserver(recordMessageBox, &messages);
    const bool started = send(files, messages);
    PwgSetMessageBoxObserver(nullptr, nullptr);
    show(messages, argc, argv);
    return started ? 0 : 1;
}
