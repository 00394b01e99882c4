// pwg-shell: the file manager's part for the context-menu extension. It
// loads the extension as the system would (by its registered path, through
// its exports and interfaces), registers and unregisters it, and plays the
// context menu of a selection of files.
//
//   pwg-shell [options] register [--user]       DllRegisterServer, or DllInstall "user"
//   pwg-shell [options] unregister [--user]     DllUnregisterServer, or DllInstall "user"
//   pwg-shell [options] install|uninstall [TEXT]  DllInstall with that command-line text
//   pwg-shell [options] menu [--default-only] [--png FILE] FILE...
//   pwg-shell [options] invoke [--wait] FILE...
//   pwg-shell setup --executable PATH --formats "pdf doc ..."   (the product key)
//
// Options: --library PATH (the plug-in to register; menu and invoke use the
// registered one), --windows-version MAJOR.MINOR (the system the plug-in
// sees, as $PWG_SYSTEM_VERSION sets it; else that variable's or the
// machine's), --check-size N (the menu check-mark size).

#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/com/ComBase.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/User.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/shell/ShellHost.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Range of ids offered to a handler in QueryContextMenu. The handler's own numbering starts at 0,
// so playMenu subtracts kFirstCommand before it calls back: menu id 1 is command 0 and menu id 3
// is command 2.
constexpr UINT kFirstCommand = 1;
constexpr UINT kLastCommand = 0x7FFF;

// Answers 2, so that callers can write "return usage()" and a script can tell a wrong command line
// from a failed operation, which gives 1.
int usage() {
    std::fprintf(stderr,
                 "usage: pwg-shell [--library PATH] [--windows-version X.Y] [--check-size N]\n"
                 "                 register [--user] | unregister [--user] |\n"
                 "                 install [TEXT] | uninstall [TEXT] |\n"
                 "                 menu [--default-only] [--png FILE] FILE... |\n"
                 "                 invoke [--wait] FILE... |\n"
                 "                 setup --executable PATH --formats LIST\n");
    return 2;
}

// Finds the plug-in relative to the running program and not to the current folder:
// /opt/p/bin/pwg-shell gives /opt/p/bin/../lib/PWGShellExtension.so. If the link cannot be read,
// the folder falls back to ".".
std::string defaultLibrary() {
    char exe[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = ".";
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        dir = path.substr(0, path.rfind('/'));
    }
    return dir + "/../lib/PWGShellExtension.so";
}

// realpath needs an existing path and also resolves links and "..". When it fails, the path comes
// back as given, and the error then shows up where the path is used.
std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The cast prints a failure as its usual eight digits, such as 0x80004005, and keeps success codes
// apart: S_OK is 0x00000000 and S_FALSE is 0x00000001.
void printResult(const char* call, HRESULT result) {
    std::printf("%s: 0x%08X\n", call, static_cast<unsigned>(result));
}

// The server of a handler, loaded; a failure is printed.
struct Plugin : pwg::shell::ServerModule {
    bool load(const std::string& path) {
        std::string error;
        // This one-argument load hides the base method of the same name, so the base call has to
        // be qualified.
        if (!ServerModule::load(path, error)) {
            std::fprintf(stderr, "pwg-shell: %s\n", error.c_str());
            return false;
        }
        return true;
    }
};

// Observer that main installs before a plug-in is loaded; the unused first argument is the
// context, registered as null.
void showMessageBox(void*, const PwgMessageBoxRecord& box) {
    std::printf("message box: \"%s\" caption \"%s\" style 0x%08X\n", pwg::toUtf8(box.text).c_str(),
                pwg::toUtf8(box.caption).c_str(), static_cast<unsigned>(box.type));
}

// Ids of the processes started in this run, in starting order. showProcess appends to it and
// playMenu reads it at the end when it has to wait.
std::vector<DWORD> g_started;

void showProcess(void*, DWORD processId, const char* const* argv, long) {
    g_started.push_back(processId);
    std::printf("started: pid %u\n", static_cast<unsigned>(processId));
    // The argument list carries no count; a null pointer ends it.
    for (size_t i = 0; argv[i]; ++i) {
        std::printf("argv[%zu]: %s\n", i, argv[i]);
    }
}

// The bounding box of the pixels drawn on a surface, "none" when empty.
std::string drawnBox(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks for rows from the top down, so y = 0 is the top row whichever way the
    // bitmap itself is stored.
    header.bmiHeader.biHeight = -info.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    // At 32 bits a pixel, rows need no padding, so one element per pixel is enough and y * width +
    // x finds a pixel.
    std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    GetDIBits(nullptr, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &header,
              DIB_RGB_COLORS);
    // Start values beyond any real pixel: the first hit replaces all four, and right still being
    // -1 afterwards means that nothing was hit.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < info.bmHeight; ++y) {
        for (int x = 0; x < info.bmWidth; ++x) {
            // A pixel counts as drawn when any of its 32 bits is set, so opaque black counts and
            // an all-zero pixel does not.
            if (pixels[static_cast<size_t>(y) * info.bmWidth + x]) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return "none";
    }
    char text[96];
    // Right and bottom are exclusive, as in a RECT: pixels found from (22,4) to (37,19) print as
    // (22,4)-(38,20), a box 16 wide and 16 high.
    std::snprintf(text, sizeof text, "(%d,%d)-(%d,%d)", left, top, right + 1, bottom + 1);
    return text;
}

// Plays the menu for the selection: initialise each registered handler,
// build the menu, print it (and draw owner-drawn items), and invoke the
// entry when asked. Answers the exit code.
int playMenu(const std::vector<std::string>& files, bool invoke, bool defaultOnly,
             const std::string& png, bool wait) {
    const auto handlers = pwg::shell::registeredContextMenuHandlers();
    if (handlers.empty()) {
        std::fprintf(stderr, "pwg-shell: no context-menu handler is registered\n");
        return 1;
    }
    // The file manager hands over full paths; a relative one is taken from
    // the current folder as it stands (it need not exist).
    std::vector<std::u16string> paths;
    char cwd[PATH_MAX];
    const std::string here = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    for (const auto& f : files) {
        // In /home/u, "a.pdf" becomes /home/u/a.pdf and "../a.pdf" becomes /home/u/../a.pdf;
        // realpath is not used because it would fail on a missing file.
        paths.push_back(pwg::fromUtf8(!f.empty() && f[0] == '/' ? f : here + "/" + f));
    }
    // These pointers lead into the strings of paths, so they are collected once paths is complete;
    // a later push_back there could move the strings and leave them dangling.
    std::vector<const char16_t*> list;
    for (const auto& p : paths) {
        list.push_back(p.c_str());
    }
    int exitCode = 0;
    for (const auto& handler : handlers) {
        std::printf("handler: %s %s\n", handler.name.c_str(), handler.server.c_str());
        // One module per handler, local to this pass of the loop. The interfaces obtained from it
        // are released before the pass ends, while its code is still loaded.
        Plugin plugin;
        if (!plugin.load(handler.server)) {
            return 1;
        }
        IClassFactory* factory = nullptr;
        HRESULT hr = plugin.getClassObject(handler.clsid, IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory));
        printResult("DllGetClassObject", hr);
        if (FAILED(hr)) {
            return 1;
        }
        // The object is first asked for IShellExtInit because a handler must be given the
        // selection before its menu is queried. IContextMenu3 is later taken from the same object,
        // which by then knows the files.
        IShellExtInit* init = nullptr;
        hr = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
        // The factory is needed for this single object and is released before the result is
        // checked, so the failure path has nothing left to free.
        factory->Release();
        printResult("CreateInstance", hr);
        if (FAILED(hr)) {
            return 1;
        }
        IDataObject* data = nullptr;
        PwgCreateFileListDataObject(list.data(), list.size(), &data);
        hr = init->Initialize(nullptr, data, nullptr);
        // Drops this function's reference straight after the call; a handler that wants the data
        // object for longer has to hold its own.
        data->Release();
        printResult("Initialize", hr);
        if (FAILED(hr)) {
            // A handler refuses a selection it has no entry for by failing Initialize. For menu
            // that is an ordinary outcome with exit code 0; for invoke it is a failure, since
            // nothing could be run. The loop goes on to the next handler.
            std::printf("no entry\n");
            init->Release();
            exitCode = invoke ? 1 : 0;
            printResult("DllCanUnloadNow", plugin.canUnloadNow());
            continue;
        }
        IContextMenu3* menu3 = nullptr;
        init->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&menu3));
        init->Release();
        HMENU menu = CreatePopupMenu();
        hr = menu3->QueryContextMenu(menu, 0, kFirstCommand, kLastCommand,
                                     defaultOnly ? CMF_DEFAULTONLY : CMF_NORMAL);
        // A successful result is not necessarily 0: its low word holds the highest command offset
        // used plus one, so a single entry at offset 0 gives 0x00000001. What was really added is
        // read from the menu itself below.
        printResult("QueryContextMenu", hr);
        const int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            char16_t text[256] = {};
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_BITMAP;
            item.dwTypeData = text;
            // On input cch is the capacity of text in characters, including the terminating null;
            // without it no text would be copied.
            item.cch = 256;
            // TRUE makes i a position. Ids are not known yet, and separators are reached this way
            // too.
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item);
            if (item.fType & MFT_SEPARATOR) {
                std::printf("%d: separator\n", i);
                continue;
            }
            std::printf("%d: id %u \"%s\"", i, item.wID, pwg::toUtf8(text).c_str());
            // HBMMENU_CALLBACK is a marker value and not a real bitmap, so it must be tested
            // before the general branch, which passes the handle to GetObjectW.
            if (item.hbmpItem == HBMMENU_CALLBACK) {
                std::printf(" bitmap owner-drawn\n");
                // Width and height go in as 0, so the size printed below is the handler's answer.
                MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.wID, 0, 0, 0};
                LRESULT result = 0;
                menu3->HandleMenuMsg2(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure),
                                      &result);
                std::printf("   measure: %ux%u (result %ld)\n", measure.itemWidth,
                            measure.itemHeight, static_cast<long>(result));
                // The menu's surface, with the item's text area after the
                // check-mark column.
                BITMAPINFO surfaceInfo{};
                // A 64 by 32 surface at 32 bits. The positive height makes it bottom-up; drawnBox
                // asks for top-down rows, so the coordinates it prints still count from the top.
                surfaceInfo.bmiHeader = {
                    sizeof(BITMAPINFOHEADER), 64, 32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
                void* bits = nullptr;
                HBITMAP surface =
                    CreateDIBSection(nullptr, &surfaceInfo, DIB_RGB_COLORS, &bits, nullptr, 0);
                HDC dc = CreateCompatibleDC(nullptr);
                HGDIOBJ previous = SelectObject(dc, surface);
                // The item rectangle is smaller than the surface, so drawing that strays outside
                // it still lands on pixels that drawnBox scans and shows in the printed box.
                DRAWITEMSTRUCT draw{
                    ODT_MENU, 0, item.wID, ODA_DRAWENTIRE, 0, nullptr, dc, RECT{22, 4, 64, 26}, 0};
                menu3->HandleMenuMsg2(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw), &result);
                // The surface has to be out of the device context before drawnBox reads it with
                // GetDIBits and before DeleteObject can free it.
                SelectObject(dc, previous);
                DeleteDC(dc);
                std::printf("   draw: item (22,4)-(64,26), drawn %s (result %ld)\n",
                            drawnBox(surface).c_str(), static_cast<long>(result));
                if (!png.empty()) {
                    PwgSaveBitmapAsPng(surface, png.c_str());
                }
                DeleteObject(surface);
            } else if (item.hbmpItem) {
                // GetObjectW fills the whole structure for a DIB section alone. For another bitmap
                // the header part stays zero, and " bottom-up" is not printed.
                DIBSECTION section{};
                GetObjectW(item.hbmpItem, sizeof section, &section);
                std::printf(" bitmap %dx%d %u-bit%s\n", static_cast<int>(section.dsBm.bmWidth),
                            static_cast<int>(section.dsBm.bmHeight), section.dsBm.bmBitsPixel,
                            section.dsBmih.biHeight > 0 ? " bottom-up" : "");
                if (!png.empty()) {
                    PwgSaveBitmapAsPng(item.hbmpItem, png.c_str());
                }
            } else {
                std::printf(" no bitmap\n");
            }
            // GCS_VERBW writes wide characters although the parameter is an LPSTR, hence the cast,
            // and 64 counts characters, not bytes. Both buffers start zeroed, so a handler that
            // leaves them untouched prints as empty text.
            char16_t verb[64] = {};
            menu3->GetCommandString(item.wID - kFirstCommand, GCS_VERBW, nullptr,
                                    reinterpret_cast<LPSTR>(verb), 64);
            char help[64] = {};
            menu3->GetCommandString(item.wID - kFirstCommand, GCS_HELPTEXTA, nullptr, help, 64);
            std::printf("   verb \"%s\" help \"%s\"\n", pwg::toUtf8(verb).c_str(), help);
            // Runs each entry that is not a separator, in menu order; one failure sets the exit
            // code but does not stop the rest.
            if (invoke) {
                CMINVOKECOMMANDINFO info{};
                info.cbSize = sizeof info;
                // A verb pointer whose high word is zero is read as a command offset and not as a
                // string; menu id 1 is passed as the value 0.
                info.lpVerb =
                    reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(item.wID - kFirstCommand));
                info.nShow = SW_SHOWNORMAL;
                hr = menu3->InvokeCommand(&info);
                printResult("InvokeCommand", hr);
                if (FAILED(hr)) {
                    exitCode = 1;
                }
            }
        }
        // An empty menu leaves invoke with nothing to run, which counts as failure; for menu it is
        // a valid answer.
        if (invoke && count == 0) {
            exitCode = 1;
        }
        DestroyMenu(menu);
        menu3->Release();
        // Asked after menu3 is released, so that this function's own reference does not influence
        // the printed answer.
        printResult("DllCanUnloadNow", plugin.canUnloadNow());
    }
    // Waiting comes after the last handler, so the processes run side by side. There is no time
    // limit, a process that can no longer be opened is skipped, and the printed exit codes do not
    // change this tool's own.
    if (wait) {
        for (DWORD pid : g_started) {
            HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
            if (process) {
                WaitForSingleObject(process, INFINITE);
                DWORD code = 0;
                GetExitCodeProcess(process, &code);
                std::printf("exited: pid %u code %u\n", static_cast<unsigned>(pid),
                            static_cast<unsigned>(code));
                CloseHandle(process);
            }
        }
    }
    return exitCode;
}

// Writes the values that were given; an empty argument leaves the stored value as it is.
int setupProduct(const std::string& executable, const std::string& formats) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvel\\Paperwing", 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) {
        std::fprintf(stderr, "pwg-shell: cannot write the product key (error %d)\n",
                     static_cast<int>(error));
        return 1;
    }
    auto set = [&](const char16_t* name, const std::string& value) {
        const std::u16string text = pwg::fromUtf8(value);
        // REG_SZ data is measured in bytes and includes the terminating null: "pdf" takes (3 + 1)
        // * 2 = 8.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * 2));
    };
    if (!executable.empty()) {
        error = set(u"ExecutablePath", absolute(executable));
    }
    // Skipped when the first write failed, so that its error is not overwritten by a later
    // success.
    if (error == ERROR_SUCCESS && !formats.empty()) {
        error = set(u"SupportedFormats", formats);
    }
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string library = defaultLibrary();
    std::string version;
    size_t at = 0;
    // Global options stand before the command and take one value each. The loop stops at the first
    // word without a leading "--", so options behind the command are left to that command.
    for (; at < args.size() && args[at].rfind("--", 0) == 0; ++at) {
        if (at + 1 >= args.size()) {
            return usage();
        }
        if (args[at] == "--library") {
            library = args[++at];
        } else if (args[at] == "--windows-version") {
            version = args[++at];
        } else if (args[at] == "--check-size") {
            const int size = std::atoi(args[++at].c_str());
            // The metrics are set here, before a plug-in is loaded, so its menu code meets the
            // chosen size from the start.
            PwgSetSystemMetric(SM_CXMENUCHECK, size);
            PwgSetSystemMetric(SM_CYMENUCHECK, size);
        } else {
            return usage();
        }
    }
    if (at >= args.size()) {
        return usage();
    }
    if (!version.empty()) {
        // The one version query of the process answers the plug-in too.
        setenv("PWG_SYSTEM_VERSION", version.c_str(), 1);
    }
    PwgSetMessageBoxObserver(showMessageBox, nullptr);
    PwgSetProcessObserver(showProcess, nullptr);
    // Output to a pipe or file would otherwise be held in a large buffer; line by line it keeps
    // its order relative to stderr and to what started programs print.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const std::string command = args[at++];
    std::vector<std::string> rest(args.begin() + static_cast<long>(at), args.end());
    if (command == "register" || command == "unregister" || command == "install" ||
        command == "uninstall") {
        Plugin plugin;
        if (!plugin.load(absolute(library))) {
            return 1;
        }
        HRESULT hr;
        const bool add = command == "register" || command == "install";
        if (command == "register" || command == "unregister") {
            const bool user = rest.size() == 1 && rest[0] == "--user";
            if (!rest.empty() && !user) {
                return usage();
            }
            if (user) {
                hr = plugin.install(add ? TRUE : FALSE, u"user");
                printResult("DllInstall", hr);
            } else {
                hr = add ? plugin.registerServer() : plugin.unregisterServer();
                printResult(add ? "DllRegisterServer" : "DllUnregisterServer", hr);
            }
        } else {
            if (rest.size() > 1) {
                return usage();
            }
            const std::u16string text = rest.empty() ? u"" : pwg::fromUtf8(rest[0]);
            // No TEXT passes a null pointer, while an empty TEXT passes a pointer to an empty
            // string, so the plug-in can tell the two apart.
            hr = plugin.install(add ? TRUE : FALSE, rest.empty() ? nullptr : text.c_str());
            printResult("DllInstall", hr);
        }
        // SUCCEEDED accepts any non-negative result, so S_FALSE also ends with exit code 0.
        return SUCCEEDED(hr) ? 0 : 1;
    }
    if (command == "menu" || command == "invoke") {
        bool defaultOnly = false, wait = false;
        std::string png;
        size_t i = 0;
        // Each option is accepted for its own command alone: "menu --wait" ends in usage, as does
        // --png without a value. A lone "--" ends the options, so "menu -- --odd.pdf" can name a
        // file that starts with dashes.
        for (; i < rest.size() && rest[i].rfind("--", 0) == 0; ++i) {
            if (rest[i] == "--default-only" && command == "menu") {
                defaultOnly = true;
            } else if (rest[i] == "--png" && command == "menu" && i + 1 < rest.size()) {
                png = rest[++i];
            } else if (rest[i] == "--wait" && command == "invoke") {
                wait = true;
            } else if (rest[i] == "--") {
                ++i;
                break;
            } else {
                return usage();
            }
        }
        std::vector<std::string> files(rest.begin() + static_cast<long>(i), rest.end());
        if (files.empty()) {
            return usage();
        }
        return playMenu(files, command == "invoke", defaultOnly, png, wait);
    }
    if (command == "setup") {
        std::string executable, formats;
        // Words are taken in pairs; a leftover last word is not looked at here but makes the count
        // odd and is refused below. The registry is written after both checks, so a wrong command
        // line changes nothing.
        for (size_t i = 0; i + 1 < rest.size(); i += 2) {
            if (rest[i] == "--executable") {
                executable = rest[i + 1];
            } else if (rest[i] == "--formats") {
                formats = rest[i + 1];
            } else {
                return usage();
            }
        }
        if (rest.size() % 2 != 0 || (executable.empty() && formats.empty())) {
            return usage();
        }
        return setupProduct(executable, formats);
    }
    return usage();
}
