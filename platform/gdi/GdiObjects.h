#pragma once
// The objects behind the drawing handles, for the platform libraries only.

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pwg::gdi {

// A raster: 32 bits a pixel (B, G, R, A in memory) or 1 bit a pixel. Rows
// are padded to 32 bits and stored bottom-up or top-down.
struct Surface {
    int width = 0;
    int height = 0;
    int bitCount = 32;
    bool bottomUp = false;
    size_t stride = 0;
    std::vector<uint8_t> storage;

    static bool make(Surface& out, int width, int height, int bitCount, bool bottomUp);
    uint8_t* row(int y) {
        return storage.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    const uint8_t* row(int y) const {
        return storage.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    // A pixel as 0xAARRGGBB; a 1-bit pixel reads 0x00FFFFFF (set) or 0.
    uint32_t get(int x, int y) const;
    // A 1-bit pixel is set by any non-zero colour.
    void set(int x, int y, uint32_t value);
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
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
