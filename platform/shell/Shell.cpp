/*
 * Keeps a process-wide table of global memory blocks and builds on it the dropped-file list that a
 * file manager hands to menu handlers. PwgCreateFileListDataObject copies the paths into a data
 * object; GetData writes them into a new block as a DROPFILES header followed by text, and
 * DragQueryFileW reads such a block back, checking its bounds as it goes. Handles are keys into
 * the table, so memory is reached through GlobalLock. A receiver of a medium ends with
 * ReleaseStgMedium, which frees the block or releases its owner.
 */
#include "platform/shell/Shell.h"
#include "platform/comserver/ComServer.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// The mutex guards both the map and the counter. Map nodes stay put when others are added or
// erased, and a vector is not resized after GlobalAlloc fills it, so a pointer from GlobalLock
// holds until that block is freed. The counter only moves up, so a freed handle is not handed out
// again.
struct Blocks {
    std::mutex mutex;
    std::map<uintptr_t, std::vector<uint8_t>> blocks;
    uintptr_t next = 0x20000;
};

// Allocated once and not destroyed, so code that runs during process exit, such as static
// destructors, can still use the table.
Blocks& blocks() {
    static Blocks* instance = new Blocks;
    return *instance;
}

// The shell's own objects (the data objects it hands to handlers) hold
// their locks here; it is never unloaded.
pwg::com::ComModule& shellObjects() {
    static auto* module = new pwg::com::ComModule;
    return *module;
}

// Made only as a ComObject, which counts its references.
class FileListDataObject : public IDataObject {
protected:
    explicit FileListDataObject(std::vector<std::u16string> paths) : m_paths(std::move(paths)) {}
    virtual ~FileListDataObject() = default;
    // Both ids answer the same pointer, as COM identity requires. The cast matters because the
    // result travels as void* and must point at the IDataObject part.
    void* interfaceFor(REFIID iid) {
        return iid == IID_IUnknown || iid == IID_IDataObject ? static_cast<IDataObject*>(this)
                                                             : nullptr;
    }

public:
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) {
            return E_INVALIDARG;
        }
        if (const HRESULT hr = QueryGetData(format); hr != S_OK) {
            return hr;
        }
        // Counts in UTF-16 units, starting at 1 for the NUL that closes the list. Paths of 2 and 3
        // units need 1 + 3 + 4 = 8 units, so 16 bytes after the header.
        size_t units = 1;
        for (const auto& p : m_paths) {
            units += p.size() + 1;
        }
        const size_t size = sizeof(DROPFILES) + units * sizeof(char16_t);
        HGLOBAL block = GlobalAlloc(GHND, size);
        auto* header = static_cast<DROPFILES*>(GlobalLock(block));
        if (!header) {
            GlobalFree(block);
            return E_OUTOFMEMORY;
        }
        header->pFiles = sizeof(DROPFILES);
        header->fWide = TRUE;
        auto* text =
            reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(header) + sizeof(DROPFILES));
        for (const auto& p : m_paths) {
            std::memcpy(text, p.data(), p.size() * sizeof(char16_t));
            text += p.size() + 1; // the block is zeroed: the NULs are there
        }
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        // With no owner set, the block belongs to the caller, and ReleaseStgMedium frees it
        // through GlobalFree.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override {
        if (!format) {
            return E_INVALIDARG;
        }
        if (format->cfFormat != CF_HDROP || format->dwAspect != DVASPECT_CONTENT || format->ptd) {
            return DV_E_FORMATETC;
        }
        // The medium field is a bit mask, so a caller may offer several kinds as long as global
        // memory is among them.
        return (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        // Leaves the caller a null device pointer even though the call fails, so it does not go on
        // to use or free an unset one.
        if (out) {
            out->ptd = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, void**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(void**) override { return E_NOTIMPL; }

private:
    std::vector<std::u16string> m_paths;
};

} // namespace

extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) {
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    try {
        const uintptr_t handle = b.next;
        b.next += 8;
        // Zeroed whatever the flags: no block ever shows stale memory.
        (void)flags;
        // A size of 0 still gets one byte, so GlobalLock has a non-null address to answer;
        // GlobalSize then reports 1.
        b.blocks[handle].assign(size ? size : 1, 0);
        return reinterpret_cast<HGLOBAL>(handle);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" LPVOID GlobalLock(HGLOBAL block) {
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto it = b.blocks.find(reinterpret_cast<uintptr_t>(block));
    if (it == b.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second.data();
}

extern "C" BOOL GlobalUnlock(HGLOBAL block) {
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    // The result is FALSE either way, so the last error is what tells a known handle (NO_ERROR)
    // from an unknown one.
    SetLastError(b.blocks.count(reinterpret_cast<uintptr_t>(block)) ? NO_ERROR
                                                                    : ERROR_INVALID_HANDLE);
    return FALSE; // no lock count left, as the original answers
}

extern "C" SIZE_T GlobalSize(HGLOBAL block) {
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto it = b.blocks.find(reinterpret_cast<uintptr_t>(block));
    return it == b.blocks.end() ? 0 : it->second.size();
}

extern "C" HGLOBAL GlobalFree(HGLOBAL block) {
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.blocks.erase(reinterpret_cast<uintptr_t>(block)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    return nullptr;
}

extern "C" void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) {
        return;
    }
    // An owner takes precedence: the block is then its to free, and freeing it here as well would
    // release it twice.
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
        GlobalFree(medium->hGlobal);
    }
    // Clearing the fields makes a second call on the same medium do nothing.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

extern "C" UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
    const SIZE_T total = GlobalSize(drop);
    const auto* base = static_cast<const uint8_t*>(GlobalLock(drop));
    if (!base || total < sizeof(DROPFILES)) {
        return 0;
    }
    DROPFILES header;
    std::memcpy(&header, base, sizeof header);
    // The upper bound keeps the subtraction below from wrapping round. An offset equal to the
    // total passes and gives an empty list.
    if (!header.fWide || header.pFiles < sizeof(DROPFILES) || header.pFiles > total) {
        return 0;
    }
    // Walk the list within the block: a path without its NUL ends the list.
    const size_t units = (total - header.pFiles) / sizeof(char16_t);
    // Copies the bytes out because the offset in the header may be odd, where a direct char16_t
    // read would be misaligned.
    auto unit = [&](size_t i) {
        char16_t c;
        std::memcpy(&c, base + header.pFiles + i * sizeof(char16_t), sizeof c);
        return c;
    };
    size_t at = 0;
    UINT count = 0;
    // An empty string marks the end of the list, so the walk stops at the second of two NULs in a
    // row.
    while (at < units && unit(at) != 0) {
        size_t end = at;
        while (end < units && unit(end) != 0) {
            ++end;
        }
        if (end == units) {
            break; // unterminated
        }
        if (count == index) {
            const size_t length = end - at;
            if (!buffer) {
                return static_cast<UINT>(length);
            }
            if (size == 0) {
                return 0;
            }
            // Keeps one unit for the NUL: a path of 6 units with size 4 copies 3, puts the NUL at
            // index 3 and answers 3.
            const size_t copied = length < size - 1 ? length : size - 1;
            for (size_t i = 0; i < copied; ++i) {
                buffer[i] = unit(at + i);
            }
            buffer[copied] = 0;
            return static_cast<UINT>(copied);
        }
        ++count;
        at = end + 1;
    }
    // For the counting index no path matches on the way, so the walk reaches the end and the count
    // is complete; any other index arriving here was not found.
    return index == 0xFFFFFFFFu ? count : 0;
}

extern "C" HRESULT PwgCreateFileListDataObject(const char16_t* const* paths, size_t count,
                                               IDataObject** object) {
    if (!object || (count && !paths)) {
        return E_POINTER;
    }
    *object = nullptr;
    // Copying the paths can run out of memory, and the exception must not leave a C function, so
    // it becomes an error code. The caller's array is not needed after the call.
    try {
        std::vector<std::u16string> list;
        for (size_t i = 0; i < count; ++i) {
            list.emplace_back(paths[i] ? paths[i] : u"");
        }
        return pwg::com::ComObject<FileListDataObject>::create(
            shellObjects(), nullptr, IID_IDataObject, reinterpret_cast<void**>(object),
            std::move(list));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
