#pragma once
// The objects behind the drawing handles, for the platform libraries only.

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <memory>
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
};

struct BitmapObject : Object {
    Surface surface;
    bool dibSection = false;
    LONG dibHeight = 0; // as the section was created (sign kept)
    bool stock = false;
    HDC selectedInto = nullptr;
};

struct DcObject : Object {
    HBITMAP bitmap = nullptr;
    HBITMAP first = nullptr; // the 1x1 bitmap a memory context starts with
    bool screen = false;
    int originX = 0;
    int originY = 0;
};

struct IconObject : Object {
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

// The surface drawing into a context reaches (its selected bitmap), or null.
Surface* targetOf(HDC dc, int* originX, int* originY);

// True when any alpha byte of a 32-bit surface is not 0.
bool hasAlpha(const Surface& surface);

// Nearest-neighbour copy of source scaled to width by height.
Surface scaled(const Surface& source, int width, int height);

HBITMAP newBitmap(Surface surface);

} // namespace pwg::gdi
