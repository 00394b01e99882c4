#pragma once
// Menus, system metrics, the owner-draw messages and message boxes.
//
// Message boxes are not shown: each one is recorded (and told to an
// observer) and answers IDOK, so hosts and tests see what a plug-in said.

#include "platform/gdi/Gdi.h"

#include <string>
#include <vector>

struct HMENU__;
using HMENU = HMENU__*;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;

constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUCHAR = 0x0120;

constexpr UINT ODT_MENU = 1;
constexpr UINT ODA_DRAWENTIRE = 1;

struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// ---- menus ----

constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;

constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_CHECKMARKS = 0x0008;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MIIM_DATA = 0x0020;
constexpr UINT MIIM_STRING = 0x0040;
constexpr UINT MIIM_BITMAP = 0x0080;
constexpr UINT MIIM_FTYPE = 0x0100;

// The item's bitmap is measured and drawn by the owner (WM_MEASUREITEM and
// WM_DRAWITEM).
#define HBMMENU_CALLBACK (reinterpret_cast<HBITMAP>(static_cast<intptr_t>(-1)))

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

extern "C" HMENU CreatePopupMenu();
extern "C" HMENU CreateMenu();
// The menu does not own the bitmaps of its items.
extern "C" BOOL DestroyMenu(HMENU menu);
// A position at or past the end (0xFFFFFFFF included) appends.
extern "C" BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text);
extern "C" BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
extern "C" BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// With MIIM_STRING, dwTypeData/cch work as on the original platform: a null
// buffer answers the length in cch; otherwise the text is cut to cch-1 units
// and terminated.
extern "C" BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
extern "C" int GetMenuItemCount(HMENU menu);
extern "C" UINT GetMenuItemID(HMENU menu, int position);

// ---- system metrics ----

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMENUCHECK = 71;
constexpr int SM_CYMENUCHECK = 72;

// Icon 32, small icon 16, menu check mark 15 (96 dots an inch), unless
// changed with PwgSetSystemMetric; 0 for any other index.
extern "C" int GetSystemMetrics(int index);
extern "C" void PwgSetSystemMetric(int index, int value);

// ---- message boxes ----

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr int IDOK = 1;

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

struct PwgMessageBoxRecord {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};
// Everything shown since the last call, oldest first; the record is then
// emptied.
std::vector<PwgMessageBoxRecord> PwgTakeMessageBoxes();
using PWG_MESSAGEBOX_OBSERVER = void (*)(void* context, const PwgMessageBoxRecord& box);
void PwgSetMessageBoxObserver(PWG_MESSAGEBOX_OBSERVER observer, void* context);

// ---- show commands ----

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
