#pragma once
// Everything that sits in a page's text flow like a picture: book pictures,
// rules, audio and video, invisible markers and form controls. An object is
// reference-counted (1 at creation, handed over with that reference); the
// holder that drops the last reference destroys it through its virtual
// destructor. The display list's embedded items each hold one reference.
//
// The virtual operations below are in table order; the defaults are what
// every class gets unless it answers otherwise.

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/Rect.h"

#include <cstdint>

class Window;
class Control;
class ReaderClientHost;
class WideString;
struct TextStyle;

class ImageObject {
public:
    // Object kinds.
    static constexpr int32_t kPicture = 0;
    static constexpr int32_t kVideo = 1;
    static constexpr int32_t kAudio = 2;
    static constexpr int32_t kControlOrMarker = 3;
    static constexpr int32_t kRule = 4;

    ImageObject() = default;
    ImageObject(const ImageObject&) = delete;
    ImageObject& operator=(const ImageObject&) = delete;

    void addRef() { ++m_references; }
    // Drops one reference; the last one destroys the object, once the
    // dispatch running (if any) is over: a form control may drop its last
    // reference from its own event.
    void release() {
        if (--m_references == 0)
            destroyWhenIdle(this);
    }
    int32_t references() const { return m_references; }

    // 0: destroys the object (only release calls it).
    virtual ~ImageObject() = default;
    // 1: one of the kinds above.
    virtual int32_t kind() = 0;
    // 2: draws into the rectangle; false ends page drawing's walk.
    virtual bool draw(Window* window, const Rect& rect, int32_t flags) = 0;
    // 3: the size wanted for the window's current font; the three extra
    // outputs are 0 unless a class says otherwise.
    virtual bool measure(Size& size, bool& scalable, Window* window, int32_t& flag, int32_t& value,
                         Size& pair) {
        (void)window;
        flag = 0;
        value = 0;
        pair = Size{};
        return naturalSize(size, scalable);
    }
    // 4: false while the object has no size yet.
    virtual bool naturalSize(Size& size, bool& scalable) = 0;
    // 5: shrinks a requested size to the object's proportions.
    virtual void fitTo(Size& size, int32_t flag) {
        (void)size;
        (void)flag;
    }
    // 6: the 3-byte font description of the surrounding text.
    virtual void setFont(const uint8_t* fontSpec) { (void)fontSpec; }
    // 7: the size on the line is final.
    virtual void placed(int32_t flag, const Size& finalSize, const TextStyle* lineStyle) {
        (void)flag;
        (void)finalSize;
        (void)lineStyle;
    }
    // 8: the rectangle on screen and the item's background, just before draw.
    virtual void setBounds(const Rect& rect, uint32_t colour) {
        (void)rect;
        (void)colour;
    }
    // 9, 10, 11: hotspot and focus answers (form controls).
    virtual bool isInteractive() { return false; }
    virtual Control* control() { return nullptr; }
    virtual bool focusId(int32_t& id, int32_t& secondId) {
        id = 0;
        (void)secondId;
        return true;
    }
    // 12: the object is to act (media objects play their record); session
    // is the reading session that asks, as its reader clients see it.
    virtual void activate(ReaderClientHost* session, int32_t unused) {
        (void)session;
        (void)unused;
    }
    // 13: the object's address; text may be null (only asks whether it has one).
    virtual bool targetUrl(WideString* text) {
        (void)text;
        return false;
    }
    // 14: the object's text for text extraction.
    virtual bool textContent(WideString& text) {
        (void)text;
        return false;
    }
    // 15: an event for a form field (4 = shown); args holds two words.
    virtual void fireEvent(int32_t code, const int32_t* args) {
        (void)code;
        (void)args;
    }
    // 16: true draws the object after all others.
    virtual bool defersDrawing() { return false; }
    // 17: the record of the object's audio or video data, -1 when none.
    virtual int32_t mediaRecord() { return -1; }

private:
    int32_t m_references = 1;
};
