// What the context-menu extension takes from outside. The first byte
// chooses:
//   even: the rest as the dropped-file block of a selection, read through
//         DragQueryFileW with buffers of every useful size and then by the
//         handler's Initialize;
//   odd:  the rest as the product key's "SupportedFormats" and
//         "ExecutablePath" values (each a type byte, a 2-byte length and
//         that many bytes, stored as given: odd lengths and values without
//         a terminating NUL included) and the selected paths, read by a new
//         handler, its Initialize and its InvokeCommand. A selected path
//         longer than any command line keeps the command from starting a
//         program.
// The registry of the process lives in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/comserver/ComServer.h"
#include "platform/gdi/User.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "shellextension/CPWGContextMenu.h"
#include "shellextension/PWGShellExtensionModule.h"
#include "shellextension/ShellExtensionIds.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

namespace {

using fuzzsupport::check;
namespace fs = std::filesystem;

// A data object whose dropped-file block is the given bytes, a new copy for
// each GetData, as the file manager gives one.
class BlockDataObject : public IDataObject {
public:
    explicit BlockDataObject(std::vector<uint8_t> block) : m_block(std::move(block)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = iid == IID_IUnknown || iid == IID_IDataObject ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium || format->cfFormat != CF_HDROP)
            return DV_E_FORMATETC;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, m_block.size());
        void* memory = GlobalLock(block);
        if (!memory)
            return E_OUTOFMEMORY;
        if (!m_block.empty())
            std::memcpy(memory, m_block.data(), m_block.size());
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return S_OK; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, void**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(void**) override { return E_NOTIMPL; }

private:
    std::vector<uint8_t> m_block;
};

void useMemoryRegistry() {
    static const bool done = [] {
        const std::string root = fuzzsupport::memoryFolder() + "/registry";
        fs::create_directories(root);
        setenv("PWG_REGISTRY_ROOT", root.c_str(), 1);
        return true;
    }();
    (void)done;
}

CPWGContextMenu* newHandler() {
    auto* handler = new pwg::com::ComObject<CPWGContextMenu>(shellExtensionModule());
    handler->AddRef();
    return handler;
}

void release(CPWGContextMenu* handler) {
    static_cast<IShellExtInit*>(handler)->Release();
}

// Every path of the block, each as DragQueryFileW copies it into buffers
// of its whole length, of less and of none.
void readBlock(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (void* memory = GlobalLock(block)) {
        if (size)
            std::memcpy(memory, data, size);
        GlobalUnlock(block);
    }
    const UINT count = DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0);
    check(count <= size / 2);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(block, i, nullptr, 0);
        check(length > 0 && length < size / 2);
        std::u16string whole(length + 1, u'\x7F');
        check(DragQueryFileW(block, i, whole.data(), length + 1) == length);
        check(whole[length] == 0 && whole.find(u'\0') == length);
        for (UINT room : {0u, 1u, length / 2 + 1, length}) {
            std::u16string part(length + 2, u'\x7F');
            const UINT copied = DragQueryFileW(block, i, part.data(), room);
            check(copied == (room == 0 ? 0 : std::min(length, room - 1)));
            if (room > 0)
                check(part[copied] == 0 && part[room] == u'\x7F');
        }
    }
    check(DragQueryFileW(block, count, nullptr, 0) == 0);
    GlobalFree(block);

    CPWGContextMenu* handler = newHandler();
    BlockDataObject object(std::move(bytes));
    const HRESULT initialized = handler->Initialize(nullptr, &object, nullptr);
    check(handler->selectedPaths().size() <= count);
    if (initialized == S_OK)
        check(handler->supportedCount() > 0);
    release(handler);
}

// A value of the product key: type, 2-byte length, bytes; absent when the
// type byte is 0.
void storeValue(HKEY key, const char16_t* name, const uint8_t*& at, const uint8_t* end) {
    auto take = [&]() -> uint8_t { return at < end ? *at++ : 0; };
    const DWORD type = take() % 5;
    size_t length = take();
    length |= static_cast<size_t>(take()) << 8;
    length = std::min<size_t>(length, static_cast<size_t>(end - at));
    RegDeleteValueW(key, name);
    if (type != 0)
        RegSetValueExW(key, name, 0, type, at, static_cast<DWORD>(length));
    at += length;
}

void readProductKey(const uint8_t* data, size_t size) {
    useMemoryRegistry();
    HKEY key = nullptr;
    check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) == ERROR_SUCCESS);
    const uint8_t* at = data;
    const uint8_t* end = data + size;
    storeValue(key, u"SupportedFormats", at, end);
    storeValue(key, u"ExecutablePath", at, end);
    RegCloseKey(key);

    CPWGContextMenu* handler = newHandler();
    for (const std::u16string& format : handler->supportedFormats()) {
        check(!format.empty());
        for (char16_t c : format)
            check(c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\0');
    }
    // The selection: the rest as UTF-16 paths split at NULs, then one path
    // no command line can hold.
    std::vector<std::u16string> paths(1);
    for (; at + 1 < end; at += 2) {
        const char16_t unit = static_cast<char16_t>(at[0] | at[1] << 8);
        if (unit == 0)
            paths.emplace_back();
        else
            paths.back() += unit;
    }
    paths.push_back(u"/" + std::u16string(40000, u'd') + u"/long.pdf");
    std::vector<const char16_t*> list;
    for (const std::u16string& path : paths)
        if (!path.empty())
            list.push_back(path.c_str());
    IDataObject* object = nullptr;
    check(PwgCreateFileListDataObject(list.data(), list.size(), &object) == S_OK);
    handler->Initialize(nullptr, object, nullptr);
    object->Release();
    check(handler->selectedPaths().size() == list.size());
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.nShow = 1;
    check(handler->InvokeCommand(&info) != S_OK);
    release(handler);
    PwgTakeMessageBoxes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The theme library stays loaded: each handler's menu icon loads and
    // frees it, and the fuzzer must not lose the pages of its coverage
    // counters.
    static const HMODULE theme = LoadLibraryW(u"UXTHEME.DLL");
    (void)theme;
    if (size < 1)
        return 0;
    if (data[0] & 1)
        readProductKey(data + 1, size - 1);
    else
        readBlock(data + 1, size - 1);
    return 0;
}
