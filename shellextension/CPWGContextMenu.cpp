/*
 * Offers a menu entry for selected files and passes them to an external program. The constructor
 * reads the supported extensions from the registry, and Initialize() collects the selected paths
 * and counts the supported ones. QueryContextMenu() then inserts the entry and remembers its
 * identifier, which HandleMenuMsg2() needs to recognise its own item. InvokeCommand() relies on
 * the paths and the count left by Initialize(), and reads the program's path from the registry at
 * each call.
 */
#include "shellextension/CPWGContextMenu.h"

#include "platform/base/WideText.h"
#include "platform/process/Process.h"
#include "platform/sysinfo/SysInfo.h"
#include "shellextension/PWGShellExtensionModule.h"
#include "shellextension/ShellExtensionIds.h"

#include <uchar.h>

#include <climits>
#include <cwchar>

namespace {

constexpr char16_t kTooManyDocuments[] =
    u"Maximum of 25 supported documents can be sent at a time.";
constexpr char16_t kInvokeFailed[] = u"An error occurred invoking Paperwing.";
constexpr char16_t kErrorCaption[] = u"Paperwing error";
constexpr char16_t kLaunchArguments[] = u" -cmd send -launcher shellextension";
constexpr char16_t kFileArgument[] = u" -file \"";
constexpr DWORD kStartUseShowWindow = 0x00000001;
// The longest command line the system starts a program with, NUL included.
constexpr size_t kMaxCommandLine = 32767;
// A value that keeps changing is given up on after this many reads.
constexpr int kReadAttempts = 8;

// Reads a REG_SZ or REG_EXPAND_SZ value as stored (never expanded), up to
// its first NUL or its end: the stored bytes need not be terminated. The
// buffer is sized by a query first, and a value that grows between the
// query and the read is read again.
bool readRegistryText(HKEY key, const char16_t* name, std::u16string& text) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return false;
        }
        // The extra unit gives a valid buffer even for an empty value and leaves room for an odd
        // byte count. A stored "pdf" with its NUL is 8 bytes, so 5 units are allocated and 10
        // bytes offered.
        std::u16string buffer(size / sizeof(char16_t) + 1, u'\0');
        DWORD got = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
        const LONG error =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &got);
        if (error == ERROR_MORE_DATA) {
            continue;
        }
        // The type is checked again because the value may have been replaced since the query. On
        // failure the caller's text is left untouched.
        if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return false;
        }
        buffer.resize(got / sizeof(char16_t));
        const size_t end = buffer.find(u'\0');
        text = end == std::u16string::npos ? buffer : buffer.substr(0, end);
        return true;
    }
    return false;
}

bool isFormatSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Floor division by 2, for a centring offset that may be negative.
int halfRoundedDown(int value) {
    // Plain division rounds towards zero: -5 / 2 is -2, while this gives -((5 + 1) / 2) = -3. For
    // 5 it gives 2 and for -4 it gives -2.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

// If the key or value cannot be read, the format list stays empty, no path counts as supported,
// and Initialize() refuses every selection.
CPWGContextMenu::CPWGContextMenu() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        std::u16string formats;
        if (readRegistryText(key, u"SupportedFormats", formats)) {
            size_t at = 0;
            // Splits at runs of white space, so "pdf  docx" gives two entries and empty ones are
            // never stored. An entry written with a leading dot could not match, because
            // isSupported() compares only what follows the last dot.
            while (at < formats.size()) {
                while (at < formats.size() && isFormatSpace(formats[at])) {
                    ++at;
                }
                size_t end = at;
                while (end < formats.size() && !isFormatSpace(formats[end])) {
                    ++end;
                }
                if (end > at) {
                    m_supportedFormats.push_back(formats.substr(at, end - at));
                }
                at = end;
            }
        }
    }
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Version 6 and later get a ready-made bitmap, older systems draw the icon through menu
    // messages. MenuIconBitmap loads its theme functions under the same limit, so keep the two
    // tests in step.
    m_modernMenus = GetVersionExW(&version) && version.dwMajorVersion > 5;
    if (key) {
        RegCloseKey(key);
    }
}

CPWGContextMenu::~CPWGContextMenu() {
    m_selectedPaths.clear();
    m_supportedFormats.clear();
    // The bitmaps made in QueryContextMenu() belong to this object, not to the menu.
    for (HBITMAP bitmap : m_itemBitmaps) {
        DeleteObject(bitmap);
    }
}

// Both bases carry their own IUnknown, so IUnknown is always answered through IShellExtInit: COM
// identity needs the same pointer each time. The casts matter because they adjust the address to
// the right base before it becomes void*. No reference is added here.
void* CPWGContextMenu::interfaceFor(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IShellExtInit) {
        return static_cast<IShellExtInit*>(this);
    }
    if (iid == IID_IContextMenu || iid == IID_IContextMenu2 || iid == IID_IContextMenu3) {
        return static_cast<IContextMenu3*>(this);
    }
    return nullptr;
}

bool CPWGContextMenu::isSupported(const std::u16string& path) const {
    // The last dot of the whole path counts: "a.tar.gz" yields "gz", while "C:\x.y\file" yields
    // "y\file", which is no extension. A path ending in a dot yields an empty text, which matches
    // no stored format.
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos) {
        return false;
    }
    const std::u16string_view extension(path.data() + dot + 1, path.size() - dot - 1);
    for (const auto& format : m_supportedFormats) {
        if (pwg::compareIgnoringAsciiCase(extension, format) == 0) {
            return true;
        }
    }
    return false;
}

HRESULT CPWGContextMenu::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
    if (!data) {
        return E_INVALIDARG;
    }
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // Once this succeeds the medium has to be released on every way out, and unlocked first where
    // the lock was taken.
    if (FAILED(data->GetData(&format, &medium))) {
        return E_INVALIDARG;
    }
    if (!GlobalLock(medium.hGlobal)) {
        ReleaseStgMedium(&medium);
        return E_INVALIDARG;
    }
    HDROP drop = medium.hGlobal;
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    if (count == 0) {
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
        return E_INVALIDARG;
    }
    HRESULT result = S_OK;
    // Starts afresh, so a second Initialize() does not add to the earlier selection.
    m_selectedPaths.clear();
    m_supportedCount = 0;
    for (UINT i = 0; i < count; ++i) {
        // Each path is sized first, so no path is ever cut to a fixed buffer.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::u16string path(length, u'\0');
        // The returned length excludes the NUL but the buffer size includes it; the NUL lands on
        // the string's own terminator. A path that cannot be read makes the result an error, yet
        // the loop goes on collecting the others.
        if (length == 0 || DragQueryFileW(drop, i, &path[0], length + 1) != length) {
            result = E_INVALIDARG;
            continue;
        }
        m_selectedPaths.push_back(path);
        if (isSupported(path)) {
            ++m_supportedCount;
        }
    }
    // One supported file is enough. With one supported file among three, the count is 1 but all
    // three paths are kept and later sent.
    if (m_supportedCount == 0) {
        result = E_INVALIDARG;
    }
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return result;
}

// The icon is loaded without LR_SHARED, so the caller must destroy it. Null means it could not be
// loaded.
HICON CPWGContextMenu::loadMenuIcon() const {
    return static_cast<HICON>(LoadImageW(
        shellExtensionModule().instance(), MAKEINTRESOURCEW(IDI_PWGMENUICON), IMAGE_ICON,
        GetSystemMetrics(SM_CXMENUCHECK), GetSystemMetrics(SM_CYMENUCHECK), LR_DEFAULTCOLOR));
}

HRESULT CPWGContextMenu::QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst,
                                          UINT idCmdLast, UINT flags) {
    // No identifier left in the caller's range: the entry cannot be added.
    if ((flags & CMF_DEFAULTONLY) || idCmdFirst > idCmdLast) {
        return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 0);
    }
    // With indexMenu 4, the separators go to 4 and 6 and the entry to 5. The entry takes
    // idCmdFirst itself, so its offset is 0, the value InvokeCommand() and GetCommandString() test
    // for.
    UINT position = indexMenu;
    InsertMenuW(menu, position++, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
    const UINT itemPosition = position++;
    InsertMenuW(menu, itemPosition, MF_STRING | MF_BYPOSITION, idCmdFirst, kMenuText);
    m_hasItem = true;
    m_itemId = idCmdFirst;

    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP;
    if (m_modernMenus) {
        HICON icon = loadMenuIcon();
        if (icon) {
            info.hbmpItem = m_menuIconBitmap.iconToBitmap(icon, GetSystemMetrics(SM_CXMENUCHECK),
                                                          GetSystemMetrics(SM_CYMENUCHECK));
            if (info.hbmpItem) {
                m_itemBitmaps.push_back(info.hbmpItem);
            }
            // A null bitmap simply leaves the entry without a picture. The icon can go afterwards,
            // as the bitmap holds its own pixels.
            SetMenuItemInfoW(menu, itemPosition, TRUE, &info);
            DestroyIcon(icon);
        }
    } else {
        // Makes the system ask for the picture with WM_MEASUREITEM and WM_DRAWITEM, which
        // HandleMenuMsg2() answers.
        info.hbmpItem = HBMMENU_CALLBACK;
        SetMenuItemInfoW(menu, itemPosition, TRUE, &info);
    }
    InsertMenuW(menu, position, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
    return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 3);
}

HRESULT CPWGContextMenu::GetCommandString(UINT_PTR idCmd, UINT type, UINT*, LPSTR name,
                                          UINT cchMax) {
    if (idCmd != 0) {
        return E_INVALIDARG;
    }
    if ((type & (GCS_HELPTEXTA | GCS_UNICODE)) == 0) {
        return E_INVALIDARG;
    }
    // Excluding 0 here keeps cchMax - 1 below from wrapping around.
    if (!name || cchMax == 0) {
        return S_OK;
    }
    const std::u16string_view text(kMenuText);
    if (type & GCS_UNICODE) {
        auto* wide = reinterpret_cast<char16_t*>(name);
        // cchMax counts the NUL: with 5, at most 4 characters are copied.
        const size_t copied = text.size() < cchMax - 1 ? text.size() : cchMax - 1;
        text.copy(wide, copied);
        wide[copied] = 0; // a cut text is still terminated
        return S_OK;
    }
    // Multi-byte text in the C runtime's current locale, cut at a whole
    // character and terminated.
    std::mbstate_t state{};
    size_t used = 0;
    for (char16_t unit : text) {
        char bytes[MB_LEN_MAX];
        // For the first half of a surrogate pair this returns 0 and keeps the half in state; the
        // bytes come with the second half. A character that cannot be converted ends the text,
        // keeping what came before.
        const size_t n = c16rtomb(bytes, unit, &state);
        if (n == static_cast<size_t>(-1)) {
            break;
        }
        if (used + n > cchMax - 1) {
            break;
        }
        for (size_t i = 0; i < n; ++i) {
            name[used++] = bytes[i];
        }
    }
    name[used] = 0;
    return S_OK;
}

HRESULT CPWGContextMenu::InvokeCommand(LPCMINVOKECOMMANDINFO info) {
    // A value above 16 bits is a pointer to a verb name, which is not handled here. Otherwise the
    // low word is the command's offset, and only 0 is this entry.
    if (!info || (reinterpret_cast<uintptr_t>(info->lpVerb) >> 16) != 0) {
        return E_INVALIDARG;
    }
    std::u16string program;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // The result can be ignored: on failure program stays empty, and the start is then skipped
        // and reported below.
        readRegistryText(key, u"ExecutablePath", program);
        RegCloseKey(key);
    }
    if ((reinterpret_cast<uintptr_t>(info->lpVerb) & 0xFFFF) != 0) {
        return E_INVALIDARG;
    }
    // Only supported files count: 25 pass and 26 are refused, however many others are selected.
    if (m_supportedCount > kMaxSupportedDocuments) {
        MessageBoxW(nullptr, kTooManyDocuments, kErrorCaption, MB_SETFOREGROUND | MB_ICONWARNING);
        return E_INVALIDARG;
    }
    // The program gets an argument vector: each path is exactly one
    // argument whatever it holds. The length of the command line it stands
    // for is still bounded by what the system can start.
    std::vector<std::u16string> arguments{program, u"-cmd", u"send", u"-launcher",
                                          u"shellextension"};
    // Counts the program in quotes plus the fixed arguments, then 8 characters, the path and a
    // closing quote for each file. A 30-character program gives 1 + 30 + 1 + 35 = 67, and a
    // 20-character path adds 29, making 96.
    size_t lineLength =
        1 + program.size() + 1 + std::char_traits<char16_t>::length(kLaunchArguments);
    for (const auto& path : m_selectedPaths) {
        arguments.push_back(u"-file");
        arguments.push_back(path);
        lineLength += std::char_traits<char16_t>::length(kFileArgument) + path.size() + 1;
    }
    bool started = false;
    if (!program.empty() && lineLength + 1 <= kMaxCommandLine) {
        // These pointers refer into arguments, which must not change until the process has been
        // created.
        std::vector<const char16_t*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        argv.push_back(nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Without this flag wShowWindow would be ignored.
        startup.dwFlags = kStartUseShowWindow;
        startup.wShowWindow = static_cast<WORD>(info->nShow);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, argv.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
            started = true;
        }
    }
    if (!started) {
        MessageBoxW(nullptr, kInvokeFailed, kErrorCaption, MB_SETFOREGROUND | MB_ICONWARNING);
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CPWGContextMenu::HandleMenuMsg(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT ignored = 0;
    return HandleMenuMsg2(message, wParam, lParam, &ignored);
}

HRESULT CPWGContextMenu::HandleMenuMsg2(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    LRESULT local = 0;
    // Lets the code below store its answer without checking for null each time.
    if (!result) {
        result = &local;
    }
    *result = 0;
    if (!m_hasItem || !lParam) {
        return S_OK;
    }
    // Only the entry this handler added is measured and drawn here.
    if (message == WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam);
        if (measure->CtlType != ODT_MENU || measure->itemID != m_itemId) {
            return S_OK;
        }
        measure->itemWidth += 4;
        const int checkHeight = GetSystemMetrics(SM_CYMENUCHECK);
        // Only ever raises the height, so that the icon fits: 12 becomes 15 when the check mark is
        // 15 high, while 20 stays.
        if (measure->itemHeight < static_cast<UINT>(checkHeight)) {
            measure->itemHeight = static_cast<UINT>(checkHeight);
        }
        *result = 1;
    } else if (message == WM_DRAWITEM) {
        auto* draw = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
        if (draw->CtlType != ODT_MENU || draw->itemID != m_itemId) {
            return S_OK;
        }
        const int checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
        const int checkHeight = GetSystemMetrics(SM_CYMENUCHECK);
        HICON icon = loadMenuIcon();
        if (icon) {
            const int itemHeight = draw->rcItem.bottom - draw->rcItem.top;
            // The icon goes left of the item's rectangle with a gap of 2, centred vertically. An
            // item 12 high with an icon 15 high gives an offset of -2, so the icon overlaps both
            // edges. Zero sizes draw it at the size it was loaded with.
            DrawIconEx(draw->hDC, draw->rcItem.left - checkWidth - 2,
                       draw->rcItem.top + halfRoundedDown(itemHeight - checkHeight), icon, 0, 0, 0,
                       nullptr, DI_NORMAL);
            DestroyIcon(icon);
        }
        *result = 1;
    }
    return S_OK;
}
