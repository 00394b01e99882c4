/*
 * Keeps menus, system metrics and message boxes as plain data in memory, with nothing drawn on a
 * screen. A menu is a list of items behind a handle: insert and set calls pass the caller's
 * structure through one routine that writes only the fields its mask names, and get calls read
 * back by the same mask. Both ways of naming an item, by position or by command, go through a
 * single lookup. Each menu has a mutex of its own, while the metrics and the message box log are
 * process-wide singletons with one mutex each.
 */
#include "platform/gdi/User.h"
#include "platform/base/WideText.h"
#include "platform/gdi/GdiObjects.h"

#include <map>
#include <mutex>

using namespace pwg::gdi;

namespace {

// One entry of a menu. The handles are plain values, so an item neither keeps its submenu or
// bitmaps alive nor frees them.
struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU subMenu = nullptr;
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;
    ULONG_PTR data = 0;
    std::u16string text;
    HBITMAP bitmap = nullptr;
};

struct MenuObject : Object {
    DWORD type() const override { return 0x200; } // menus are counted apart
    // Guards items; the entry points below hold it for as long as they use an index or a reference
    // into the list, since an insert can move every entry.
    std::mutex mutex;
    std::vector<MenuItem> items;
};

// The item's index, by position or by command identifier; -1 when none.
int indexOf(MenuObject& menu, UINT item, bool byPosition) {
    // A position past the end gives -1, which the insert calls turn into an append and the get and
    // set calls into an error.
    if (byPosition) {
        return item < menu.items.size() ? static_cast<int>(item) : -1;
    }
    for (size_t i = 0; i < menu.items.size(); ++i) {
        // Separators are skipped even when they carry an identifier, and the first match wins when
        // two items share one. Submenus are not searched.
        if (menu.items[i].id == item && !(menu.items[i].type & MFT_SEPARATOR)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The size check comes before any other field is read; a structure larger than the known one is
// accepted.
bool validInfo(LPCMENUITEMINFOW info) {
    return info && info->cbSize >= sizeof(MENUITEMINFOW);
}

// Copies only the fields named in fMask, so a set call leaves the rest of the item as it was, and
// an insert leaves them at the MenuItem defaults. The caller holds the menu's mutex and has
// checked the structure with validInfo.
void apply(MenuItem& item, LPCMENUITEMINFOW info) {
    if (info->fMask & MIIM_TYPE) { // the older form: type and text together
        item.type = info->fType;
        // Under MIIM_TYPE a null text keeps the old one, unlike MIIM_STRING below, where null
        // clears it.
        if (!(info->fType & MFT_SEPARATOR) && info->dwTypeData) {
            item.text = info->dwTypeData;
        }
    }
    if (info->fMask & MIIM_FTYPE) {
        item.type = info->fType;
    }
    if (info->fMask & MIIM_STRING) {
        item.text = info->dwTypeData ? std::u16string(info->dwTypeData) : std::u16string();
    }
    if (info->fMask & MIIM_STATE) {
        item.state = info->fState;
    }
    if (info->fMask & MIIM_ID) {
        item.id = info->wID;
    }
    if (info->fMask & MIIM_SUBMENU) {
        item.subMenu = info->hSubMenu;
    }
    if (info->fMask & MIIM_CHECKMARKS) {
        item.checked = info->hbmpChecked;
        item.unchecked = info->hbmpUnchecked;
    }
    if (info->fMask & MIIM_DATA) {
        item.data = info->dwItemData;
    }
    if (info->fMask & MIIM_BITMAP) {
        item.bitmap = info->hbmpItem;
    }
}

HMENU newMenu() {
    return static_cast<HMENU>(addObject(std::make_shared<MenuObject>()));
}

struct Metrics {
    std::mutex mutex;
    std::map<int, int> values{{SM_CXICON, 32},   {SM_CYICON, 32},      {SM_CXSMICON, 16},
                              {SM_CYSMICON, 16}, {SM_CXMENUCHECK, 15}, {SM_CYMENUCHECK, 15}};
};

Metrics& metrics() {
    // Allocated once and never deleted, so a call made while the process is shutting down still
    // finds a live mutex and map.
    static Metrics* instance = new Metrics;
    return *instance;
}

// The log of message boxes and the observer told about them; the one mutex covers all of it, so
// observer and context are read as a pair.
struct Boxes {
    std::mutex mutex;
    std::vector<PwgMessageBoxRecord> shown;
    PWG_MESSAGEBOX_OBSERVER observer = nullptr;
    void* context = nullptr;
};

Boxes& boxes() {
    static Boxes* instance = new Boxes;
    return *instance;
}

} // namespace

extern "C" HMENU CreatePopupMenu() {
    return newMenu();
}
extern "C" HMENU CreateMenu() {
    return newMenu();
}

// Items are not walked here: a submenu has its own handle and needs its own DestroyMenu call.
extern "C" BOOL DestroyMenu(HMENU menu) {
    if (!objectAs<MenuObject>(menu)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    removeObject(menu);
    return TRUE;
}

// Builds a MENUITEMINFOW and leaves the insertion to InsertMenuItemW. A command identifier is
// first turned into a position.
extern "C" BOOL InsertMenuW(HMENU handle, UINT position, UINT flags, UINT_PTR newItem,
                            LPCWSTR text) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID;
    // MF_SEPARATOR and MFT_SEPARATOR have the same value, 0x0800, so the masked flag serves
    // directly as the item type.
    info.fType = flags & MF_SEPARATOR;
    info.wID = static_cast<UINT>(newItem);
    if (!(flags & MF_SEPARATOR)) {
        info.fMask |= MIIM_STRING;
        info.dwTypeData = const_cast<LPWSTR>(text);
    }
    if (flags & MF_BYPOSITION) {
        return InsertMenuItemW(handle, position, TRUE, &info);
    }
    // By command: before the item with that identifier, else at the end.
    auto menu = objectAs<MenuObject>(handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int index;
    {
        // The lock ends with this block because InsertMenuItemW takes the same mutex, which is not
        // recursive; holding it across the call would deadlock.
        std::lock_guard<std::mutex> lock(menu->mutex);
        index = indexOf(*menu, position, false);
    }
    return InsertMenuItemW(handle, index < 0 ? 0xFFFFFFFFu : static_cast<UINT>(index), TRUE, &info);
}

extern "C" BOOL InsertMenuItemW(HMENU handle, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    auto menu = objectAs<MenuObject>(handle);
    if (!menu || !validInfo(info)) {
        SetLastError(menu ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(menu->mutex);
    int index = indexOf(*menu, item, byPosition);
    // Not found means append: with 3 items, position 7 gives -1, then index 3, which is the end of
    // the list.
    if (index < 0) {
        index = static_cast<int>(menu->items.size());
    }
    MenuItem entry;
    apply(entry, info);
    menu->items.insert(menu->items.begin() + index, std::move(entry));
    return TRUE;
}

extern "C" BOOL SetMenuItemInfoW(HMENU handle, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    auto menu = objectAs<MenuObject>(handle);
    if (!menu || !validInfo(info)) {
        SetLastError(menu ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(menu->mutex);
    const int index = indexOf(*menu, item, byPosition);
    if (index < 0) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    apply(menu->items[static_cast<size_t>(index)], info);
    return TRUE;
}

extern "C" BOOL GetMenuItemInfoW(HMENU handle, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    auto menu = objectAs<MenuObject>(handle);
    if (!menu || !info || info->cbSize < sizeof(MENUITEMINFOW)) {
        SetLastError(menu ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(menu->mutex);
    const int index = indexOf(*menu, item, byPosition);
    if (index < 0) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    const MenuItem& entry = menu->items[static_cast<size_t>(index)];
    // MIIM_TYPE asks for type and text together, so it is tested here and again at the text below.
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) {
        info->fType = entry.type;
    }
    if (info->fMask & MIIM_STATE) {
        info->fState = entry.state;
    }
    if (info->fMask & MIIM_ID) {
        info->wID = entry.id;
    }
    if (info->fMask & MIIM_SUBMENU) {
        info->hSubMenu = entry.subMenu;
    }
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = entry.checked;
        info->hbmpUnchecked = entry.unchecked;
    }
    if (info->fMask & MIIM_DATA) {
        info->dwItemData = entry.data;
    }
    if (info->fMask & MIIM_BITMAP) {
        info->hbmpItem = entry.bitmap;
    }
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        const UINT length = static_cast<UINT>(entry.text.size());
        if (!info->dwTypeData || info->cch == 0) {
            info->cch = length;
        } else {
            // One unit is kept for the terminator. For a text of 10 units and cch 5, 4 units are
            // copied, the NUL goes at index 4 and cch becomes 4. The branch above has ruled out
            // cch 0, so the subtraction cannot wrap.
            const UINT copied = length < info->cch - 1 ? length : info->cch - 1;
            entry.text.copy(info->dwTypeData, copied);
            info->dwTypeData[copied] = 0;
            info->cch = copied;
        }
    }
    return TRUE;
}

extern "C" int GetMenuItemCount(HMENU handle) {
    auto menu = objectAs<MenuObject>(handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    std::lock_guard<std::mutex> lock(menu->mutex);
    return static_cast<int>(menu->items.size());
}

// An item that opens a submenu answers 0xFFFFFFFF, the same as a bad handle or position, and a
// separator answers 0 whatever identifier is stored.
extern "C" UINT GetMenuItemID(HMENU handle, int position) {
    auto menu = objectAs<MenuObject>(handle);
    if (!menu) {
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> lock(menu->mutex);
    if (position < 0 || static_cast<size_t>(position) >= menu->items.size()) {
        return 0xFFFFFFFFu;
    }
    const MenuItem& item = menu->items[static_cast<size_t>(position)];
    return item.subMenu ? 0xFFFFFFFFu : (item.type & MFT_SEPARATOR) ? 0 : item.id;
}

extern "C" int GetSystemMetrics(int index) {
    auto& m = metrics();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.values.find(index);
    return it == m.values.end() ? 0 : it->second;
}

extern "C" void PwgSetSystemMetric(int index, int value) {
    auto& m = metrics();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.values[index] = value;
}

// Answers IDOK at once for every type. A null text becomes empty and a null caption becomes
// "Error".
extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    PwgMessageBoxRecord record{owner, text ? text : u"", caption ? caption : u"Error", type};
    PWG_MESSAGEBOX_OBSERVER observer;
    void* context;
    {
        auto& b = boxes();
        std::lock_guard<std::mutex> lock(b.mutex);
        b.shown.push_back(record);
        observer = b.observer;
        context = b.context;
    }
    if (observer) {
        // Called with the mutex released and with a local copy of the record, so the observer may
        // itself call PwgTakeMessageBoxes or MessageBoxW without deadlock.
        observer(context, record);
    }
    return IDOK;
}

std::vector<PwgMessageBoxRecord> PwgTakeMessageBoxes() {
    auto& b = boxes();
    std::lock_guard<std::mutex> lock(b.mutex);
    std::vector<PwgMessageBoxRecord> out;
    // Swapping empties the log in the same locked step that takes it, so no record is lost or
    // handed out twice.
    out.swap(b.shown);
    return out;
}

void PwgSetMessageBoxObserver(PWG_MESSAGEBOX_OBSERVER observer, void* context) {
    auto& b = boxes();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.observer = observer;
    b.context = context;
}
