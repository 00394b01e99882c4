/*
 * Implements a GDI-style drawing layer in memory: contexts, pens, brushes, fonts and bitmaps are
 * objects in one process-wide table, and callers hold only numeric handles to them. API calls turn
 * a handle into an object under the table's lock, then work on the Surface of the bitmap selected
 * into the context, shifted by the context's origin and, where a Target is used, cut to its clip.
 * Pixel bytes sit in PixelStore, which lets two equal surfaces share one buffer until either is
 * written. Selecting marks an object as in use, and DeleteObject refuses it until it is
 * deselected.
 */
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace pwg::gdi {

// Every object, by its handle.
struct HandleTable {
    // Recursive, so that a thread inside a TableHold can still call addObject, findObject or
    // removeObject, which lock it again.
    std::recursive_mutex mutex;
    // Looked up by nearly every call: hashed, the handle being the key.
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    // The objects of the handles a hold found last, one slot per low bits
    // of the handle; a handle's slot is emptied when it is removed.
    struct Recent {
        uintptr_t handle = 0;
        // A raw pointer that keeps nothing alive: it is good only while the map still has the
        // handle, which is why removal has to empty the slot.
        Object* object = nullptr;
    };
    static constexpr size_t kRecentSlots = 16;
    Recent recent[kRecentSlots];
    // Grows by 4 for each object and is not wound back, so the handle of a deleted object does not
    // come to mean a newer one.
    uintptr_t next = 0x10000;

    // Handles are multiples of 4, so dropping two bits spreads neighbours over the slots: 0x10000
    // goes to slot 0, 0x10004 to slot 1, and 0x10040 is back at slot 0.
    Recent& recentSlot(uintptr_t handle) { return recent[(handle >> 2) % kRecentSlots]; }
    void forget(uintptr_t handle) {
        Recent& slot = recentSlot(handle);
        if (slot.handle == handle) {
            slot = Recent{};
        }
    }
};

namespace {

HandleTable& table() {
    // Allocated and left alive for the whole process, so handles still resolve while static
    // objects are being destroyed.
    static HandleTable* instance = new HandleTable;
    return *instance;
}

// Larger rasters than this are refused as out of memory.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

} // namespace

PixelStore::PixelStore(const PixelStore& other) {
    *this = other;
}

// Copies the bytes into a buffer of its own even when the source is sharing, so a copied store
// starts unshared and unpinned whatever state the other is in.
PixelStore& PixelStore::operator=(const PixelStore& other) {
    // Going on would replace the buffer with a copy and free the old one under any pointer that
    // data() has handed out.
    if (this == &other) {
        return *this;
    }
    m_owner = other.m_owner ? std::make_shared<std::vector<uint8_t>>(*other.m_owner) : nullptr;
    m_spare.reset();
    m_data = m_owner ? m_owner->data() : nullptr;
    m_size = other.m_size;
    m_pinned = false;
    m_flags = other.m_flags & kFresh;
    return *this;
}

// Gives the store a new buffer and leaves one still shared to its other holders. The kFresh mark
// set here makes shareFrom refuse this store as a receiver until settle has cleared it.
void PixelStore::assign(size_t count, uint8_t value) {
    m_owner = std::make_shared<std::vector<uint8_t>>(count, value);
    m_spare.reset();
    m_data = m_owner->data();
    m_size = count;
    m_pinned = false;
    m_flags = kFresh;
}

// Hands out a raw pointer through which bytes can change without the store noticing. The pin
// therefore bars the store from sharing, in either direction, until assign or a copy assignment
// gives it another buffer.
uint8_t* PixelStore::data() {
    m_pinned = true;
    return writable();
}

// Makes this store read the other's buffer instead of copying it. A false result changes nothing,
// and the caller then has to copy the bytes itself.
bool PixelStore::shareFrom(const PixelStore& other) {
    if (m_pinned || other.m_pinned || (m_flags & kFresh) || m_size != other.m_size ||
        !other.m_owner) {
        return false;
    }
    if (m_owner != other.m_owner) {
        // Bytes of its own go aside; shared ones stay with their holders.
        if (!m_spare && m_owner.use_count() == 1) {
            // The old buffer is kept so that the next write can reuse it instead of allocating.
            // Its size fits, because sharing demands equal sizes and assign and copy assignment
            // both drop the spare.
            m_spare = std::move(m_owner);
        }
        m_owner = other.m_owner;
        m_data = other.m_data;
    }
    // Both sides are marked, since a write to either one must first part the two; the const source
    // is marked too.
    m_flags |= kShared;
    other.m_flags |= kShared;
    return true;
}

// Ends sharing before a write. With copy false the caller promises to overwrite every byte, so a
// spare buffer is taken with its stale contents. Example: A shares from B and keeps its old buffer
// as spare; if B writes first, it has no spare and allocates a copy; when A writes next it is the
// only holder, so it keeps the bytes and drops the spare.
void PixelStore::settle(bool copy) {
    const bool shared = m_flags & kShared;
    m_flags = 0;
    if (!shared) {
        return;
    }
    if (m_owner.use_count() <= 1) {
        // The other holders are gone: the bytes are the store's alone.
        m_spare.reset();
        return;
    }
    // The other holders only read the bytes while they share them.
    if (m_spare) {
        if (copy) {
            std::memcpy(m_spare->data(), m_data, m_size);
        }
        m_owner = std::move(m_spare);
    } else {
        // Without a spare the bytes are copied whatever the copy argument says.
        m_owner = std::make_shared<std::vector<uint8_t>>(*m_owner);
    }
    m_data = m_owner->data();
}

// Sets up a zeroed raster of 1 or 32 bits per pixel. All checks come before the first assignment,
// so a refused call leaves the output surface as it was.
bool Surface::make(Surface& out, int width, int height, int bitCount, bool bottomUp) {
    if (width <= 0 || height <= 0 || (bitCount != 1 && bitCount != 32) ||
        uint64_t(width) * uint64_t(height) > kMaxPixels) {
        return false;
    }
    out.width = width;
    out.height = height;
    out.bitCount = bitCount;
    out.bottomUp = bottomUp;
    // Rows are padded to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 = 2 words, so
    // 8 bytes; at 32 bits the stride is just width * 4.
    out.stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    out.storage.assign(out.stride * static_cast<size_t>(height), 0);
    return true;
}

// Reads a pixel as 0xAARRGGBB; a 1-bit pixel comes back as white or black with a zero alpha byte.
// Coordinates are not checked, so callers must clip first.
uint32_t Surface::get(int x, int y) const {
    const uint8_t* r = row(y);
    if (bitCount == 1) {
        // The leftmost pixel is the highest bit of its byte: x = 10 is byte 1, mask 0x80 >> 2 =
        // 0x20.
        return (r[x / 8] & (0x80 >> (x % 8))) ? 0x00FFFFFFu : 0u;
    }
    uint32_t v;
    std::memcpy(&v, r + static_cast<size_t>(x) * 4, 4);
    return v;
}

namespace {

// The first write after a share, apart so that the pixel writes before and
// after it need no frame of their own.
__attribute__((noinline)) void settleAndSet(Surface& surface, int x, int y, uint32_t value) {
    // Must come before set: with the storage still unsettled, set would call straight back into
    // this function.
    surface.storage.writable();
    surface.set(x, y, value);
}

} // namespace

// Writes one pixel, parting shared bytes first. Like get, it leaves the bounds to the caller.
void Surface::set(int x, int y, uint32_t value) {
    if (!storage.settled()) {
        settleAndSet(*this, x, y, value);
        return;
    }
    uint8_t* r = row(y);
    if (bitCount == 1) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        // On a 1-bit surface any colour other than pure black sets the bit, and the alpha byte is
        // ignored: 0x00000001 becomes white, 0xFF000000 black.
        if (value & 0x00FFFFFFu) {
            r[x / 8] |= bit;
        } else {
            r[x / 8] &= static_cast<uint8_t>(~bit);
        }
        return;
    }
    std::memcpy(r + static_cast<size_t>(x) * 4, &value, 4);
}

// Shares only between surfaces of identical layout, since the raw bytes are taken as they are;
// with a different row order the same bytes would show the picture upside down.
bool Surface::sharePixels(const Surface& other) {
    if (&other == this || other.width != width || other.height != height ||
        other.bitCount != bitCount || other.bottomUp != bottomUp || other.stride != stride) {
        return false;
    }
    return storage.shareFrom(other.storage);
}

// Puts the object in the table, which holds one owning reference to it, and returns its new
// handle.
void* addObject(std::shared_ptr<Object> object) {
    auto& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    const uintptr_t handle = t.next;
    t.next += 4;
    t.forget(handle);
    t.objects[handle] = std::move(object);
    return reinterpret_cast<void*>(handle);
}

// Returns an owning reference, so the object outlives its handle if another thread removes that
// handle meanwhile. Unknown handles, null among them, give a null pointer.
std::shared_ptr<Object> findObject(const void* handle) {
    auto& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

// Takes the handle out without asking whether the object is stock or selected; DeleteObject makes
// those checks before calling. The object itself lives on while someone else holds a reference.
bool removeObject(const void* handle) {
    auto& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.forget(reinterpret_cast<uintptr_t>(handle));
    return t.objects.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
}

// Keeps the table locked for as long as the hold lasts, so several lookups see one state of it and
// their raw pointers stay valid in between.
TableHold::TableHold() : m_table(table()) {
    m_table.mutex.lock();
}

TableHold::~TableHold() {
    release();
}

void TableHold::release() {
    // The flag lets release be called early and again from the destructor while the mutex is
    // unlocked once.
    if (m_held) {
        m_held = false;
        m_table.mutex.unlock();
    }
}

// Looks in the recent slot, then in the map. The result is a raw pointer for use under this hold;
// anything needed after release must come from share.
Object* TableHold::find(const void* handle) const {
    HandleTable& t = m_table;
    const uintptr_t key = reinterpret_cast<uintptr_t>(handle);
    HandleTable::Recent& slot = t.recentSlot(key);
    if (slot.object && slot.handle == key) {
        return slot.object;
    }
    auto it = t.objects.find(key);
    // A miss is not remembered, so it cannot hide an object added later.
    if (it == t.objects.end()) {
        return nullptr;
    }
    slot = {key, it->second.get()};
    return slot.object;
}

// Returns null both for unknown handles and for objects of another type. The type is tested before
// the cast, which does no checking of its own; bitmap and font work the same way.
DcObject* TableHold::context(const void* handle) const {
    Object* object = find(handle);
    if (!object) {
        return nullptr;
    }
    const DWORD type = object->type();
    return type == OBJ_DC || type == OBJ_MEMDC ? static_cast<DcObject*>(object) : nullptr;
}

BitmapObject* TableHold::bitmap(const void* handle) const {
    Object* object = find(handle);
    return object && object->type() == OBJ_BITMAP ? static_cast<BitmapObject*>(object) : nullptr;
}

FontObject* TableHold::font(const void* handle) const {
    Object* object = find(handle);
    return object && object->type() == OBJ_FONT ? static_cast<FontObject*>(object) : nullptr;
}

// Goes to the map rather than the recent slots, which have no owning pointer to give. It relies on
// the hold's lock and takes none itself.
std::shared_ptr<Object> TableHold::share(const void* handle) const {
    auto& objects = m_table.objects;
    auto it = objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == objects.end() ? nullptr : it->second;
}

// Finds the surface a context draws on, with its origin but without its clip. On failure the
// origin outputs are left untouched.
Surface* targetOf(HDC dc, int* originX, int* originY) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        return nullptr;
    }
    auto bitmap = objectAs<BitmapObject>(context->bitmap);
    if (!bitmap) {
        return nullptr;
    }
    if (originX) {
        *originX = context->originX;
    }
    if (originY) {
        *originY = context->originY;
    }
    // The bitmap stays alive while selected: DeleteObject refuses it.
    return &bitmap->surface;
}

// Fills a half-open rectangle given in logical coordinates: the origin is subtracted, then the
// result is cut to the target's bounds. With originX = -10, l = 0 and r = 5 cover surface columns
// 10 to 14.
void Target::fill(int l, int t, int r, int b, uint32_t pixel) const {
    // Widened to 64 bits so that extreme coordinates minus the origin cannot overflow.
    int64_t dl = int64_t(l) - originX, dt = int64_t(t) - originY;
    int64_t dr = int64_t(r) - originX, db = int64_t(b) - originY;
    dl = dl < left ? left : dl;
    dt = dt < top ? top : dt;
    dr = dr > right ? right : dr;
    db = db > bottom ? bottom : db;
    // Reached with an empty or inverted rectangle, or one wholly outside; it must return here, as
    // the byte count below would wrap on a negative width.
    if (dl >= dr || dt >= db) {
        return;
    }
    if (surface->bitCount == 1) {
        for (int64_t y = dt; y < db; ++y) {
            for (int64_t x = dl; x < dr; ++x) {
                surface->set(static_cast<int>(x), static_cast<int>(y), pixel);
            }
        }
        return;
    }
    // 32-bit pixels: the first row is written pixel by pixel, the others
    // are copies of it. A fill of the whole surface does not copy shared
    // pixels it is about to cover.
    if (dl == 0 && dt == 0 && dr == surface->width && db == surface->height) {
        surface->storage.overwritable();
    }
    const size_t bytes = static_cast<size_t>(dr - dl) * 4;
    uint8_t* first = surface->row(static_cast<int>(dt)) + static_cast<size_t>(dl) * 4;
    for (size_t at = 0; at < bytes; at += 4) {
        std::memcpy(first + at, &pixel, 4);
    }
    for (int64_t y = dt + 1; y < db; ++y) {
        std::memcpy(surface->row(static_cast<int>(y)) + static_cast<size_t>(dl) * 4, first, bytes);
    }
}

// Resolves a context's bitmap into a surface, origin and drawable bounds under the caller's hold.
// The output is valid only when the result is true.
bool targetIn(const TableHold& hold, const DcObject& context, Target& out) {
    BitmapObject* bitmap = hold.bitmap(context.bitmap);
    if (!bitmap) {
        return false;
    }
    // The bitmap stays alive while selected: DeleteObject refuses it.
    out.surface = &bitmap->surface;
    out.originX = context.originX;
    out.originY = context.originY;
    out.left = 0;
    out.top = 0;
    out.right = bitmap->surface.width;
    out.bottom = bitmap->surface.height;
    // The clip is in surface coordinates, not logical ones, and can only narrow the bounds. It may
    // leave them empty, with left at or beyond right, which fill treats as nothing to draw.
    if (context.clipped) {
        out.left = context.clip.left > out.left ? context.clip.left : out.left;
        out.top = context.clip.top > out.top ? context.clip.top : out.top;
        out.right = context.clip.right < out.right ? context.clip.right : out.right;
        out.bottom = context.clip.bottom < out.bottom ? context.clip.bottom : out.bottom;
    }
    return true;
}

// Does both lookups under one hold, so the context cannot vanish between them. The hold ends on
// return, so a caller that goes on using the context should ask for contextOut, an owning
// reference.
bool targetFor(HDC dc, Target& out, std::shared_ptr<DcObject>* contextOut) {
    TableHold hold;
    DcObject* context = hold.context(dc);
    if (!context || !targetIn(hold, *context, out)) {
        return false;
    }
    if (contextOut) {
        *contextOut = std::static_pointer_cast<DcObject>(hold.share(dc));
    }
    return true;
}

// Stops at the first pixel with a nonzero alpha byte. A 1-bit surface has no alpha.
bool hasAlpha(const Surface& surface) {
    if (surface.bitCount != 32) {
        return false;
    }
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            if (surface.get(x, y) & 0xFF000000u) {
                return true;
            }
        }
    }
    return false;
}

// Nearest-neighbour scaling that keeps the bit depth. When the new size is refused, the result is
// the default Surface that make left untouched.
Surface scaled(const Surface& source, int width, int height) {
    if (source.width == width && source.height == height) {
        return source;
    }
    Surface out;
    if (!Surface::make(out, width, height, source.bitCount, false)) {
        return out;
    }
    for (int y = 0; y < height; ++y) {
        // Rounds down, so the index stays below the source height: going from 2 rows to 4 reads
        // rows 0, 0, 1, 1, and from 4 to 2 reads rows 0 and 2.
        const int sy = static_cast<int>(int64_t(y) * source.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(int64_t(x) * source.width / width);
            out.set(x, y, source.get(sx, sy));
        }
    }
    return out;
}

HBITMAP newBitmap(Surface surface) {
    auto object = std::make_shared<BitmapObject>();
    object->surface = std::move(surface);
    return static_cast<HBITMAP>(addObject(object));
}

} // namespace pwg::gdi

using namespace pwg::gdi;

namespace {

// The stock mark makes DeleteObject report success without removing anything, and keeps the object
// out of PwgLiveObjectCount.
HGDIOBJ makeStock(std::shared_ptr<Object> object) {
    object->stock = true;
    return addObject(std::move(object));
}

std::shared_ptr<PenObject> pen(int style, COLORREF colour) {
    auto p = std::make_shared<PenObject>();
    p->style = style;
    p->colour = colour;
    return p;
}

std::shared_ptr<BrushObject> brush(UINT style, COLORREF colour) {
    auto b = std::make_shared<BrushObject>();
    b->style = style;
    b->colour = colour;
    return b;
}

HGDIOBJ stockObject(int which) {
    // Indexed directly by the stock constants, from WHITE_BRUSH at 0 to NULL_PEN at 8, so the
    // order of the entries must not change. Built once, on the first call.
    static HGDIOBJ objects[18] = {
        makeStock(brush(BS_SOLID, RGB(255, 255, 255))),
        makeStock(brush(BS_SOLID, RGB(192, 192, 192))),
        makeStock(brush(BS_SOLID, RGB(128, 128, 128))),
        makeStock(brush(BS_SOLID, RGB(64, 64, 64))),
        makeStock(brush(BS_SOLID, RGB(0, 0, 0))),
        makeStock(brush(BS_NULL, 0)),
        makeStock(pen(PS_SOLID, RGB(255, 255, 255))),
        makeStock(pen(PS_SOLID, RGB(0, 0, 0))),
        makeStock(pen(PS_NULL, 0)),
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr, // the fonts are made apart (they need the store)
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    // Tested before the range check, because both font constants lie above NULL_PEN and would be
    // turned away there.
    if (which == SYSTEM_FONT || which == DEFAULT_GUI_FONT) {
        return stockSystemFont();
    }
    if (which < 0 || which > NULL_PEN) {
        return nullptr;
    }
    return objects[which];
}

// Handles that no longer resolve, or are null, are skipped silently, so a context can let go of
// its objects without checking each one.
void adjustSelections(HGDIOBJ handle, int delta) {
    if (auto object = findObject(handle)) {
        object->selections += delta;
    }
}

// Builds a context with the default objects and a 1x1 monochrome bitmap of its own. The stock pen
// and brush go in without raising their selections; DeleteObject looks at the stock mark before
// the count, so the count decides nothing for them.
HDC newMemoryDc(bool screen) {
    auto context = std::make_shared<DcObject>();
    context->screen = screen;
    context->pen = static_cast<HPEN>(stockObject(BLACK_PEN));
    context->brush = static_cast<HBRUSH>(stockObject(WHITE_BRUSH));
    context->font = static_cast<HFONT>(stockObject(SYSTEM_FONT));
    auto first = std::make_shared<BitmapObject>();
    Surface::make(first->surface, 1, 1, 1, false);
    first->stock = true;
    HBITMAP firstHandle = static_cast<HBITMAP>(addObject(first));
    HDC dc = static_cast<HDC>(addObject(context));
    // Set only now because the context has no handle until it has been added.
    first->selectedInto = dc;
    context->bitmap = firstHandle;
    // Remembered apart from the current selection: DeleteDC removes this bitmap even when another
    // is selected, and CreateCompatibleBitmap compares against it.
    context->first = firstHandle;
    return dc;
}

struct Screen {
    std::mutex mutex;
    HBITMAP bitmap = nullptr;
};

Screen& screen() {
    static Screen* instance = new Screen;
    return *instance;
}

HBITMAP makeScreenBitmap(int width, int height) {
    auto object = std::make_shared<BitmapObject>();
    if (!Surface::make(object->surface, width, height, 32, false)) {
        return nullptr;
    }
    // As a stock object the screen survives DeleteObject, whoever has obtained its handle.
    object->stock = true;
    return static_cast<HBITMAP>(addObject(object));
}

// Creates the screen on first use and then returns the same handle until PwgSetScreenSize replaces
// it. The table's mutex is taken while the screen's is held, so a thread inside a TableHold must
// not call this: it would lock the two in the opposite order.
HBITMAP screenBitmap() {
    Screen& s = screen();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.bitmap) {
        int width = 1024, height = 768;
        if (const char* size = std::getenv("PWG_SCREEN_SIZE")) {
            int w = 0, h = 0;
            // Takes a form such as 1280x720. Anything else, or a side outside 1 to 16384, leaves
            // 1024x768; the largest size allowed is exactly kMaxPixels.
            if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 &&
                h <= 16384) {
                width = w;
                height = h;
            }
        }
        s.bitmap = makeScreenBitmap(width, height);
    }
    return s.bitmap;
}

// Leaves out the bitmap, whose use is recorded in selectedInto and not in the selections count.
void releaseContextObjects(DcObject& context) {
    adjustSelections(context.pen, -1);
    adjustSelections(context.brush, -1);
    adjustSelections(context.font, -1);
}

} // namespace

extern "C" HDC CreateCompatibleDC(HDC) {
    return newMemoryDc(false);
}

// Accepts memory contexts only; those from GetDC go back through ReleaseDC.
extern "C" BOOL DeleteDC(HDC dc) {
    auto context = objectAs<DcObject>(dc);
    if (!context || context->screen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto bitmap = objectAs<BitmapObject>(context->bitmap)) {
        // Without this the bitmap would still count as selected into a context that is gone, and
        // could be neither deleted nor selected elsewhere.
        bitmap->selectedInto = nullptr;
    }
    releaseContextObjects(*context);
    // Removed directly, since DeleteObject would leave it in place as a stock object.
    removeObject(context->first);
    removeObject(dc);
    return TRUE;
}

// Makes a context as for memory, then swaps its 1x1 bitmap for the screen. With first set to null,
// CreateCompatibleBitmap on such a context gives 32-bit bitmaps.
extern "C" HDC GetDC(HWND) {
    HDC dc = newMemoryDc(true);
    auto context = objectAs<DcObject>(dc);
    removeObject(context->first);
    context->first = nullptr;
    context->bitmap = screenBitmap(); // shared: not marked as selected
    return dc;
}

// Returns 0 for unknown handles and memory contexts. The screen bitmap needs no unmarking, as
// GetDC did not mark it.
extern "C" int ReleaseDC(HWND, HDC dc) {
    auto context = objectAs<DcObject>(dc);
    if (!context || !context->screen) {
        return 0;
    }
    releaseContextObjects(*context);
    removeObject(dc);
    return 1;
}

extern "C" HBITMAP PwgScreenBitmap() {
    return screenBitmap();
}

extern "C" BOOL PwgSetScreenSize(int width, int height) {
    // Made before anything is replaced, so a refused size leaves the current screen in use.
    HBITMAP fresh = makeScreenBitmap(width, height);
    if (!fresh) {
        return FALSE;
    }
    // Called before the lock is taken, because it locks the same mutex, which is not recursive.
    screenBitmap();
    Screen& s = screen();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Contexts already on the screen keep drawing into the old surface.
    s.bitmap = fresh;
    return TRUE;
}

// Creates a 32-bit bitmap whose pixels the caller can reach directly. A positive height means
// bottom-up rows, a negative one top-down: -600 gives 600 rows with the top one first.
extern "C" HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE,
                                    DWORD) {
    if (bits) {
        *bits = nullptr;
    }
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<BitmapObject>();
    const int height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
    if (!Surface::make(object->surface, h.biWidth, height, 32, h.biHeight > 0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->dibSection = true;
    // The signed height is kept for GetObjectW, which reports it back with its direction.
    object->dibHeight = h.biHeight;
    if (bits) {
        *bits = object->surface.storage.data();
    }
    return static_cast<HBITMAP>(addObject(object));
}

extern "C" HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount,
                                const void* bits) {
    Surface surface;
    if (planes != 1 || !Surface::make(surface, width, height, static_cast<int>(bitCount), false)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bits) {
        // Rows of the input are padded to 16 bits, those of the surface to 32. For 33 pixels of 1
        // bit, the input stride is 6 bytes, 5 of them are used, and the surface stride is 8, so
        // each row is copied separately.
        const size_t inStride = ((static_cast<size_t>(width) * bitCount + 15) / 16) * 2;
        const size_t used = (static_cast<size_t>(width) * bitCount + 7) / 8;
        const auto* in = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < height; ++y) {
            std::memcpy(surface.row(y), in + inStride * static_cast<size_t>(y), used);
        }
    }
    return newBitmap(std::move(surface));
}

extern "C" HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Only a context still holding its own 1x1 bitmap yields a monochrome one; after any other
    // bitmap is selected the result has 32 bits, even if that bitmap has 1.
    const bool mono = context->bitmap && context->bitmap == context->first;
    Surface surface;
    if (!Surface::make(surface, width, height, mono ? 1 : 32, false)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return newBitmap(std::move(surface));
}

// Puts an object into the slot for its type and returns the one it replaces, so the caller can
// restore it later. A null result means that nothing was changed.
extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto context = objectAs<DcObject>(dc);
    auto found = findObject(object);
    if (!context || !found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    switch (found->type()) {
    case OBJ_PEN:
        slot = reinterpret_cast<HGDIOBJ*>(&context->pen);
        break;
    case OBJ_BRUSH:
        slot = reinterpret_cast<HGDIOBJ*>(&context->brush);
        break;
    case OBJ_FONT:
        slot = reinterpret_cast<HGDIOBJ*>(&context->font);
        break;
    case OBJ_BITMAP: {
        auto bitmap = std::static_pointer_cast<BitmapObject>(found);
        // A bitmap can be in one context at a time, and a screen context keeps the screen bitmap.
        if (context->screen || (bitmap->selectedInto && bitmap->selectedInto != dc)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        HBITMAP previous = context->bitmap;
        if (auto old = objectAs<BitmapObject>(previous)) {
            // Has to happen before the new mark is set: when the same bitmap is selected again,
            // old and new are one object, and the reverse order would leave it unmarked.
            old->selectedInto = nullptr;
        }
        context->bitmap = static_cast<HBITMAP>(object);
        bitmap->selectedInto = dc;
        return previous;
    }
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ previous = *slot;
    // Selecting the current object again must not count twice, as the context gives back only one
    // selection when it ends.
    if (previous != object) {
        adjustSelections(previous, -1);
        found->selections += 1;
        *slot = object;
    }
    return previous;
}

// Contexts and icons are refused here. A selected object is refused too, without an error code,
// and stays in the table.
extern "C" BOOL DeleteObject(HGDIOBJ object) {
    auto found = findObject(object);
    if (!found || found->type() == OBJ_DC || found->type() == OBJ_MEMDC ||
        found->type() == OBJ_ICON) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (found->stock) {
        return TRUE;
    }
    // Bitmaps are judged by selectedInto, everything else by the selections count, matching how
    // SelectObject records them.
    if (auto bitmap = std::dynamic_pointer_cast<BitmapObject>(found)) {
        if (bitmap->selectedInto) {
            return FALSE;
        }
    } else if (found->selections > 0) {
        return FALSE;
    }
    removeObject(object);
    return TRUE;
}

extern "C" DWORD GetObjectType(HGDIOBJ object) {
    auto found = findObject(object);
    return found ? found->type() : 0;
}

extern "C" HGDIOBJ GetStockObject(int which) {
    return stockObject(which);
}

extern "C" HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        return nullptr;
    }
    switch (type) {
    case OBJ_PEN:
        return context->pen;
    case OBJ_BRUSH:
        return context->brush;
    case OBJ_FONT:
        return context->font;
    case OBJ_BITMAP:
        return context->bitmap;
    default:
        return nullptr;
    }
}

// Counts the objects of one type, leaving out stock ones, and with them the screen and the 1x1
// bitmaps of contexts. The lock is held for the whole walk, since an insertion or removal could
// invalidate the iteration.
extern "C" int PwgLiveObjectCount(DWORD type) {
    auto& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    int count = 0;
    for (const auto& entry : t.objects) {
        if (!entry.second->stock && entry.second->type() == type) {
            ++count;
        }
    }
    return count;
}

// Describes a font or bitmap and returns the bytes written, or 0 for other objects and for buffers
// that are too small. A null buffer asks for the size needed.
extern "C" int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    if (auto font = objectAs<FontObject>(object)) {
        if (!buffer) {
            return sizeof(LOGFONTW);
        }
        if (size < static_cast<int>(sizeof(LOGFONTW))) {
            return 0;
        }
        std::memcpy(buffer, &font->logFont, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    auto bitmap = objectAs<BitmapObject>(object);
    if (!bitmap) {
        return 0;
    }
    const Surface& s = bitmap->surface;
    BITMAP b{};
    b.bmWidth = s.width;
    b.bmHeight = s.height;
    b.bmWidthBytes = static_cast<LONG>(s.stride);
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(s.bitCount);
    // Answered before the pixel pointer is fetched, so asking for the size does not pin the store.
    if (!buffer) {
        return bitmap->dibSection ? sizeof(DIBSECTION) : sizeof(BITMAP);
    }
    // Fetching the pointer pins the pixels, so from here on this bitmap is copied in full by
    // BitBlt instead of shared.
    b.bmBits = bitmap->dibSection ? bitmap->surface.storage.data() : nullptr;
    // A DIB section given room for only a BITMAP falls through to the shorter form below.
    if (bitmap->dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION d{};
        d.dsBm = b;
        d.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        d.dsBmih.biWidth = s.width;
        d.dsBmih.biHeight = bitmap->dibHeight;
        d.dsBmih.biPlanes = 1;
        d.dsBmih.biBitCount = 32;
        d.dsBmih.biCompression = BI_RGB;
        d.dsBmih.biSizeImage = static_cast<DWORD>(s.storage.size());
        std::memcpy(buffer, &d, sizeof d);
        return sizeof(DIBSECTION);
    }
    if (size < static_cast<int>(sizeof(BITMAP))) {
        return 0;
    }
    std::memcpy(buffer, &b, sizeof b);
    return sizeof(BITMAP);
}

// Copies scan lines out as 32-bit pixels, or, with null bits, just fills in the header. Returns
// the number of rows written, or the bitmap's height for a header query.
extern "C" int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
                         UINT usage) {
    auto bitmap = objectAs<BitmapObject>(handle);
    if (!bitmap || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Surface& s = bitmap->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits) {
        h.biWidth = s.width;
        h.biHeight = s.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(s.bitCount);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(s.stride * static_cast<size_t>(s.height));
        return s.height;
    }
    // The original platform refuses to read a bitmap that is selected.
    if (bitmap->selectedInto && !bitmap->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biPlanes != 1 ||
        h.biWidth != s.width || h.biHeight == 0 || h.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool bottomUp = h.biHeight > 0;
    const int rows = bottomUp ? h.biHeight : -h.biHeight;
    auto* out = static_cast<uint8_t*>(bits);
    int copied = 0;
    // Summed in 64 bits, so a large start plus lines cannot wrap round and end the loop early.
    for (uint64_t scan = start; scan < uint64_t(start) + lines && scan < uint64_t(rows); ++scan) {
        const int y = bottomUp ? rows - 1 - static_cast<int>(scan) : static_cast<int>(scan);
        uint8_t* target = out + static_cast<size_t>(copied) * static_cast<size_t>(s.width) * 4;
        for (int x = 0; x < s.width; ++x) {
            // The requested height may exceed the bitmap's; rows past its end come out as zero.
            const uint32_t v = y < s.height ? s.get(x, y) : 0;
            std::memcpy(target + static_cast<size_t>(x) * 4, &v, 4);
        }
        ++copied;
    }
    return copied;
}

namespace {

// The result of a raster operation on one pixel; the alpha byte goes along
// with the colour bytes, as the original platform treats all 32 bits.
uint32_t applyRop(DWORD rop, uint32_t source, uint32_t destination, uint32_t pattern) {
    switch (rop) {
    case SRCCOPY:
        return source;
    case SRCINVERT:
        return source ^ destination;
    case NOTSRCCOPY:
        return ~source;
    case DSTINVERT:
        return ~destination;
    case PATCOPY:
        return pattern;
    case PATINVERT:
        return pattern ^ destination;
    case BLACKNESS:
        return 0;
    case WHITENESS:
        return 0x00FFFFFFu;
    default:
        return destination;
    }
}

bool ropReadsSource(DWORD rop) {
    return rop == SRCCOPY || rop == SRCINVERT || rop == NOTSRCCOPY;
}
bool ropKnown(DWORD rop) {
    return ropReadsSource(rop) || rop == DSTINVERT || rop == PATCOPY || rop == PATINVERT ||
           rop == BLACKNESS || rop == WHITENESS;
}

} // namespace

// Combines source, brush and destination over a rectangle. It tries sharing first, then copying
// whole rows, and otherwise goes pixel by pixel. Parts outside the target, or without a source
// pixel behind them, are left unchanged and the call still succeeds.
extern "C" BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, DWORD rop) {
    Target to;
    std::shared_ptr<DcObject> context;
    if (!ropKnown(rop) || !targetFor(target, to, &context)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int sx = 0, sy = 0;
    const Surface* from = nullptr;
    // The source handle is looked at only when the operation needs it, which is what lets PatBlt
    // pass null.
    if (ropReadsSource(rop)) {
        from = targetOf(source, &sx, &sy);
        if (!from) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    uint32_t pattern = 0;
    if (rop == PATCOPY || rop == PATINVERT) {
        auto b = objectAs<BrushObject>(context->brush);
        // With a null brush there is nothing to paint, which counts as success.
        if (!b || b->style == BS_NULL) {
            return TRUE;
        }
        pattern = pixelOf(b->colour);
    }
    // A plain copy between two 32-bit surfaces moves whole rows: the part
    // of the rectangle that is both writable and inside the source.
    if (rop == SRCCOPY && from != to.surface && from->bitCount == 32 &&
        to.surface->bitCount == 32) {
        const int64_t dx0 = int64_t(x) - to.originX, dy0 = int64_t(y) - to.originY;
        // The offset from a destination column to its source column. Example with zero origins: x
        // = 10, sourceX = 0, width 100, a source 50 wide and a target 200 wide give fx0 = -10, l =
        // 10 and r = min(110, 200, 60) = 60, so columns 10 to 59 read source columns 0 to 49.
        const int64_t fx0 = int64_t(sourceX) - sx - dx0, fy0 = int64_t(sourceY) - sy - dy0;
        int64_t l = std::max<int64_t>({dx0, to.left, -fx0});
        int64_t t = std::max<int64_t>({dy0, to.top, -fy0});
        int64_t r = std::min<int64_t>({dx0 + width, to.right, from->width - fx0});
        int64_t b = std::min<int64_t>({dy0 + height, to.bottom, from->height - fy0});
        // The whole of one surface onto the whole of another of its shape
        // (a cached page shown again) shares the pixels until either is
        // drawn on.
        if (l == 0 && t == 0 && r == to.surface->width && b == to.surface->height && fx0 == 0 &&
            fy0 == 0 && to.surface->sharePixels(*from)) {
            return TRUE;
        }
        // The test of l against r skips empty widths, for which the unsigned byte count would wrap
        // to a huge value.
        for (int64_t row = t; row < b && l < r; ++row) {
            std::memcpy(to.surface->row(int(row)) + size_t(l) * 4,
                        from->row(int(row + fy0)) + size_t(l + fx0) * 4, size_t(r - l) * 4);
        }
        return TRUE;
    }
    // A copy within one surface reads the source before writing.
    Surface snapshot;
    if (from && from == to.surface) {
        // Otherwise a copy that moves pixels to the right by one would read pixels it has just
        // written and smear the first across the row.
        snapshot = *from;
        from = &snapshot;
    }
    // Handles 1-bit surfaces, copies within one surface and the operations other than SRCCOPY.
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const int dx = x + i - to.originX, dy = y + j - to.originY;
            if (!to.inside(dx, dy)) {
                continue;
            }
            uint32_t s = 0;
            if (from) {
                const int fx = sourceX + i - sx, fy = sourceY + j - sy;
                if (!from->contains(fx, fy)) {
                    continue;
                }
                s = from->get(fx, fy);
            }
            to.surface->set(dx, dy, applyRop(rop, s, to.surface->get(dx, dy), pattern));
        }
    }
    return TRUE;
}

extern "C" BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    if (ropReadsSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return BitBlt(dc, x, y, width, height, nullptr, 0, 0, rop);
}

extern "C" BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    auto context = objectAs<DcObject>(dc);
    if (!context) {
        return FALSE;
    }
    // Read before the origin is overwritten, and negated back into the form the caller passes in.
    if (previous) {
        previous->x = -context->originX;
        previous->y = -context->originY;
    }
    // A viewport origin (x, y) maps logical (0, 0) to device (x, y).
    context->originX = -x;
    context->originY = -y;
    return TRUE;
}

extern "C" HBITMAP PwgSelectedBitmap(HDC dc) {
    auto context = objectAs<DcObject>(dc);
    return context ? context->bitmap : nullptr;
}

namespace {

// Converts the surface to RGBA bytes and writes them with libpng. Pixels with alpha are taken as
// premultiplied and divided back out, since PNG stores colour independent of alpha.
BOOL savePng(HBITMAP handle, const char* path, bool forceOpaque) {
    auto bitmap = objectAs<BitmapObject>(handle);
    if (!bitmap || !path) {
        return FALSE;
    }
    const Surface& s = bitmap->surface;
    // A picture whose alpha bytes are all zero is written as opaque; taken literally it would be
    // entirely transparent.
    const bool opaque = forceOpaque || !hasAlpha(s);
    std::vector<uint8_t> rgba(static_cast<size_t>(s.width) * s.height * 4);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = s.get(x, y);
            const unsigned a = opaque ? 255 : v >> 24;
            auto channel = [&](int shift) {
                const unsigned c = (v >> shift) & 0xFF;
                if (opaque || a == 255) {
                    return static_cast<uint8_t>(c);
                }
                // Avoids dividing by zero; a fully transparent pixel has no colour to recover.
                if (a == 0) {
                    return uint8_t{0};
                }
                // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
                // 128. A channel greater than its alpha would exceed 255, as 200 over 100 gives
                // 510, hence the cap.
                const unsigned u = (c * 255 + a / 2) / a;
                return static_cast<uint8_t>(u > 255 ? 255 : u);
            };
            uint8_t* p = &rgba[(static_cast<size_t>(y) * s.width + x) * 4];
            // The pixel value has red in bits 16 to 23 and blue in the lowest byte, while
            // PNG_FORMAT_RGBA wants red first in memory.
            p[0] = channel(16);
            p[1] = channel(8);
            p[2] = channel(0);
            p[3] = static_cast<uint8_t>(a);
        }
    }
    png_image image{};
    // The simplified libpng interface expects a zeroed structure with the version filled in before
    // any call.
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(s.width);
    image.height = static_cast<png_uint_32>(s.height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows are packed without padding, as they are in
    // rgba.
    const int ok = png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr);
    png_image_free(&image);
    return ok ? TRUE : FALSE;
}

} // namespace

extern "C" BOOL PwgSaveBitmapAsPng(HBITMAP handle, const char* path) {
    return savePng(handle, path, false);
}

// Ignores the alpha bytes: colours are written as stored and each pixel is fully opaque, even
// where the plain variant would produce transparency.
extern "C" BOOL PwgSaveBitmapAsOpaquePng(HBITMAP handle, const char* path) {
    return savePng(handle, path, true);
}
