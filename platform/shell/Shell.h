#pragma once
// The file manager's side of context-menu handlers: global memory blocks,
// the data object with the dropped-file list, and the handler interfaces
// IShellExtInit and IContextMenu, IContextMenu2, IContextMenu3.

#include "platform/com/ComBase.h"
#include "platform/gdi/User.h"
#include "platform/registry/Registry.h"

// ---- global memory ----

using HGLOBAL = void*;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Blocks are handles (numbers), never pointers; GlobalLock answers the
// memory, or null for an unknown handle.
extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
extern "C" LPVOID GlobalLock(HGLOBAL block);
extern "C" BOOL GlobalUnlock(HGLOBAL block);
extern "C" SIZE_T GlobalSize(HGLOBAL block);
extern "C" HGLOBAL GlobalFree(HGLOBAL block); // null on success

// ---- data transfer ----

using CLIPFORMAT = WORD;
constexpr CLIPFORMAT CF_HDROP = 15;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);

struct DVTARGETDEVICE;

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease;
};

// Frees the medium's block (TYMED_HGLOBAL) or releases its owner.
extern "C" void ReleaseStgMedium(STGMEDIUM* medium);

struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, void** enumerator) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, void* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(void** enumerator) = 0;

protected:
    ~IDataObject() = default;
};

inline constexpr IID IID_IDataObject = {
    0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The dropped-file list: this header, then the paths, each NUL-terminated
// (UTF-16 when fWide), then one more NUL.
struct DROPFILES {
    DWORD pFiles; // offset of the first path from the start of the block
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};
using HDROP = HGLOBAL;

// index 0xFFFFFFFF: the number of paths. Otherwise, with buffer null, the
// length of path index without NUL; with a buffer, copies at most size-1
// units and a NUL and answers the units copied. 0 for an unknown index or a
// list that is not well formed (a path running past the block's end).
extern "C" UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);

// A data object with the dropped-file list of the given paths (CF_HDROP in
// a global block, a new copy for each GetData), as the file manager hands
// it to handlers. Its reference count starts at 1.
extern "C" HRESULT PwgCreateFileListDataObject(const char16_t* const* paths, size_t count,
                                               IDataObject** object);

// ---- handlers ----

struct ITEMIDLIST;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

struct IShellExtInit : IUnknown {
    virtual HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY programKey) = 0;

protected:
    ~IShellExtInit() = default;
};

constexpr UINT CMF_NORMAL = 0x00000000;
constexpr UINT CMF_DEFAULTONLY = 0x00000001;
constexpr UINT CMF_VERBSONLY = 0x00000002;
constexpr UINT CMF_EXPLORE = 0x00000004;
constexpr UINT CMF_EXTENDEDVERBS = 0x00000100;

constexpr UINT GCS_VERBA = 0x00000000;
constexpr UINT GCS_HELPTEXTA = 0x00000001;
constexpr UINT GCS_VALIDATEA = 0x00000002;
constexpr UINT GCS_VERBW = 0x00000004;
constexpr UINT GCS_HELPTEXTW = 0x00000005;
constexpr UINT GCS_VALIDATEW = 0x00000006;
constexpr UINT GCS_UNICODE = 0x00000004;

struct CMINVOKECOMMANDINFO {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb; // a command offset in the low word when the high bits are 0
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    DWORD dwHotKey;
    HANDLE hIcon;
};
using LPCMINVOKECOMMANDINFO = CMINVOKECOMMANDINFO*;

struct IContextMenu : IUnknown {
    virtual HRESULT QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                     UINT flags) = 0;
    virtual HRESULT InvokeCommand(LPCMINVOKECOMMANDINFO info) = 0;
    virtual HRESULT GetCommandString(UINT_PTR idCmd, UINT type, UINT* reserved, LPSTR name,
                                     UINT cchMax) = 0;

protected:
    ~IContextMenu() = default;
};

struct IContextMenu2 : IContextMenu {
    virtual HRESULT HandleMenuMsg(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IContextMenu2() = default;
};

struct IContextMenu3 : IContextMenu2 {
    virtual HRESULT HandleMenuMsg2(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;

protected:
    ~IContextMenu3() = default;
};

inline constexpr IID IID_IShellExtInit = {
    0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IContextMenu = {
    0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IContextMenu2 = {
    0x000214F4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IContextMenu3 = {
    0xBCFCE0A0, 0xEC17, 0x11D0, {0x8D, 0x10, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x19}};

// Success code with a number in the low word (what QueryContextMenu answers).
constexpr HRESULT MAKE_HRESULT(ULONG severity, ULONG facility, ULONG code) {
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
constexpr ULONG SEVERITY_SUCCESS = 0;
constexpr ULONG FACILITY_NULL = 0;
