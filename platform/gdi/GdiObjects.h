#pragma once
// The objects behind the drawing handles, for the platform libraries only.

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pwg::gdi {

// The bytes of a surface's rows. A copy of a whole surface into another
// of the same shape shares the bytes (shareFrom) instead of moving them,
// until either surface is written (writable); the receiving store keeps
// its own bytes aside meanwhile and takes them back when it is written.
// Bytes handed out by pointer (data) are the store's own from then on,
// since whoever holds the pointer may write through it at any time.
class PixelStore {
public:
    PixelStore() = default;
    // Copies the bytes: only shareFrom shares them.
    PixelStore(const PixelStore& other);
    PixelStore& operator=(const PixelStore& other);
    PixelStore(PixelStore&& other) noexcept = default;
    PixelStore& operator=(PixelStore&& other) noexcept = default;

    // count bytes of the value, the store's own.
    void assign(size_t count, uint8_t value);
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The bytes to read; valid until the store is written or shares again.
    const uint8_t* bytes() const { return m_data; }
    // The bytes to write, the store's own: shared ones are copied first.
    uint8_t* writable() {
        if (__builtin_expect(m_flags != 0, 0)) {
            settle(true);
        }
        return m_data;
    }
    // True when a write needs no preparation: the bytes are the store's
    // own and it was written before.
    bool settled() const { return m_flags == 0; }
    // The same for a caller that writes every byte: shared ones are not
    // copied, and what the bytes hold is left undefined.
    uint8_t* overwritable() {
        if (m_flags != 0) {
            settle(false);
        }
        return m_data;
    }
    // The bytes for a holder outside the store, which may keep the pointer
    // and write through it: the store never shares them again.
    uint8_t* data();
    // Takes the other store's bytes, of the same size, in place of its own;
    // false, changing nothing, when either store has handed its bytes out
    // or this one was never written (a new surface is copied into, as it
    // would have its own bytes to set aside for nothing).
    bool shareFrom(const PixelStore& other);

private:
    // Before a write: makes the bytes the store's own, copying what they
    // hold when asked, and notes that the store was written.
    void settle(bool copy);

    // m_flags: the bytes may be shared (set on both stores by shareFrom,
    // cleared when they are the store's own again); the store was never
    // written. A write tests the two at once.
    static constexpr uint8_t kShared = 1;
    static constexpr uint8_t kFresh = 2;

    std::shared_ptr<std::vector<uint8_t>> m_owner;
    std::shared_ptr<std::vector<uint8_t>> m_spare; // the own bytes, while sharing
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_pinned = false;
    mutable uint8_t m_flags = kFresh;
};

// A raster: 32 bits a pixel (B, G, R, A in memory) or 1 bit a pixel. Rows
// are padded to 32 bits and stored bottom-up or top-down.
struct Surface {
    int width = 0;
    int height = 0;
    int bitCount = 32;
    bool bottomUp = false;
    size_t stride = 0;
    PixelStore storage;

    static bool make(Surface& out, int width, int height, int bitCount, bool bottomUp);
    // A row to write (its bytes the surface's own) and a row to read.
    uint8_t* row(int y) {
        return storage.writable() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    const uint8_t* row(int y) const {
        return storage.bytes() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    // A pixel as 0xAARRGGBB; a 1-bit pixel reads 0x00FFFFFF (set) or 0.
    uint32_t get(int x, int y) const;
    // A 1-bit pixel is set by any non-zero colour.
    void set(int x, int y, uint32_t value);
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Takes the other surface's pixels when it has the same shape (see
    // PixelStore::shareFrom); false, changing nothing, otherwise.
    bool sharePixels(const Surface& other);
};

struct Object {
    virtual ~Object() = default;
    // The OBJ_ type code that GetObjectType answers.
    virtual DWORD type() const { return 0; }
    // Stock objects are shared, never freed and not counted as live.
    bool stock = false;
    // Contexts that hold this pen, brush or font.
    int selections = 0;
};

struct BitmapObject : Object {
    DWORD type() const override { return OBJ_BITMAP; }
    Surface surface;
    bool dibSection = false;
    LONG dibHeight = 0; // as the section was created (sign kept)
    HDC selectedInto = nullptr;
};

struct PenObject : Object {
    DWORD type() const override { return OBJ_PEN; }
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct BrushObject : Object {
    DWORD type() const override { return OBJ_BRUSH; }
    UINT style = BS_SOLID;
    COLORREF colour = 0;
};

struct ResolvedFont; // FontStore.h

struct FontObject : Object {
    DWORD type() const override { return OBJ_FONT; }
    LOGFONTW logFont{};
    std::shared_ptr<ResolvedFont> resolved; // made on first use
    uint64_t generation = 0;                // of the store it was resolved in
};

struct DcObject : Object {
    DWORD type() const override { return screen ? OBJ_DC : OBJ_MEMDC; }
    HBITMAP bitmap = nullptr;
    HBITMAP first = nullptr; // the 1x1 bitmap a memory context starts with
    bool screen = false;
    int originX = 0;
    int originY = 0;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    COLORREF textColour = 0x000000;
    COLORREF backColour = 0xFFFFFF;
    int backMode = OPAQUE;
    // Clip rectangle in device pixels; none means the whole surface.
    bool clipped = false;
    RECT clip{};
};

struct IconObject : Object {
    DWORD type() const override { return OBJ_ICON; }
    Surface colour; // 32-bit, top-down
    Surface mask;   // 1-bit, top-down
    bool alpha = false;
};

// Handles are numbers in a process-wide table, never pointers.
void* addObject(std::shared_ptr<Object> object);
std::shared_ptr<Object> findObject(const void* handle);
bool removeObject(const void* handle);
template <class T> std::shared_ptr<T> objectAs(const void* handle) {
    return std::dynamic_pointer_cast<T>(findObject(handle));
}

// Holds the handle table for several lookups in a row, without counting
// references: what it finds stays in the table while it is held (the table
// owns it). The kinds are told by their type codes, which each kind answers
// alone. The font mutex may be taken while the table is held, never the
// other way round.
struct HandleTable; // Gdi.cpp

class TableHold {
public:
    TableHold();
    ~TableHold();
    TableHold(const TableHold&) = delete;
    TableHold& operator=(const TableHold&) = delete;

    Object* find(const void* handle) const;
    DcObject* context(const void* handle) const;
    BitmapObject* bitmap(const void* handle) const;
    FontObject* font(const void* handle) const;
    // The table's reference to an object, for keeping it past the hold.
    std::shared_ptr<Object> share(const void* handle) const;
    // Lets the table go before the hold ends; nothing found stays valid.
    void release();

private:
    HandleTable& m_table;
    bool m_held = true;
};

// The surface drawing into a context reaches (its selected bitmap), or null.
Surface* targetOf(HDC dc, int* originX, int* originY);

// Where drawing into a context lands: the surface, the logical-to-device
// shift and the device rectangle that may be written (surface and clip).
struct Target {
    Surface* surface = nullptr;
    int originX = 0;
    int originY = 0;
    int left = 0, top = 0, right = 0, bottom = 0;

    bool inside(int dx, int dy) const {
        return dx >= left && dy >= top && dx < right && dy < bottom;
    }
    // Writes one pixel given in logical coordinates when it is inside.
    void plot(int x, int y, uint32_t pixel) const {
        const int dx = x - originX, dy = y - originY;
        if (inside(dx, dy)) {
            surface->set(dx, dy, pixel);
        }
    }
    // Fills the logical rectangle [l, r) x [t, b), cut to the writable area.
    void fill(int l, int t, int r, int b, uint32_t pixel) const;
};
bool targetFor(HDC dc, Target& out, std::shared_ptr<DcObject>* context = nullptr);
// The same for a context found under a hold.
bool targetIn(const TableHold& hold, const DcObject& context, Target& out);

// COLORREF (red in the low byte) to the surface's 0x00RRGGBB pixel.
inline uint32_t pixelOf(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// True when any alpha byte of a 32-bit surface is not 0.
bool hasAlpha(const Surface& surface);

// Nearest-neighbour copy of source scaled to width by height.
Surface scaled(const Surface& source, int width, int height);

HBITMAP newBitmap(Surface surface);

// The stock font of fresh contexts (made on first use).
HFONT stockSystemFont();

} // namespace pwg::gdi
