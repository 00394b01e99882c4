#pragma once
// A screen region: the area of a hotspot (a link, a control, an object, an
// annotation frame) or of a text selection, as one rectangle or a list of
// rectangles, with the link and the object it activates. The region is
// confined to its bounds: hit tests and drawing look only inside them, and
// an empty region's bounds cover the whole screen.

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/layout/ImageObject.h"

#include <cstdint>
#include <memory>

class Window;
class WideString;

// The rectangles of a list region, 16 to a block.
using RectList = TypedSegmentedArray<Rect>;

// A rectangle list made on its first rectangle, for building a list region.
class SegmentedArrayHolder {
public:
    // False when memory runs out (the list keeps what it had).
    bool append(const Rect& rect);
    uint32_t count() const { return m_list ? m_list->count() : 0; }
    // Hands the list over (null when nothing was appended).
    std::unique_ptr<RectList> take() { return std::move(m_list); }

private:
    std::unique_ptr<RectList> m_list;
};

// Orders by y, then height, then x, then width: negative, zero or positive.
int compareRects(const Rect& a, const Rect& b);

class RectRegion {
public:
    // Kinds. A pending annotation frame uses kNoFrame while there is none,
    // and a mark's frame carries the mark's record id as its kind.
    static constexpr int32_t kNoFrame = -1;
    static constexpr int32_t kEmpty = 0;
    static constexpr int32_t kSingle = 1;
    static constexpr int32_t kList = 2;

    static constexpr Rect kEmptyBounds{-10000, -10000, 20000, 20000};

    RectRegion() = default;
    // Copies with assign; a list that cannot be copied leaves this region
    // empty.
    RectRegion(const RectRegion& other);
    RectRegion& operator=(const RectRegion& other);
    ~RectRegion() = default;

    // Copies the other's kind, flags, bounds, link and object (references
    // added) and rectangles, with a list of its own. False when the list
    // cannot be copied; this region is then empty.
    bool assign(const RectRegion& other);
    // Empties the region: the screen-wide bounds, kind 0, no list. The link
    // and the object stay.
    void reset();
    // Kind 1 with this rectangle (a list is freed).
    void setRect(const Rect& rect);
    // Kind 2, owning this list (the old one freed).
    void setRectList(std::unique_ptr<RectList> list);
    // Hands kind, flags, bounds, both references, the rectangle and the list
    // to other (whose old references and list go); this region keeps no
    // references and no list.
    void moveInto(RectRegion& other);

    int32_t kind() const { return m_kind; }
    void setKind(int32_t kind) { m_kind = kind; }
    // A control's focus answer, or an annotation frame's style byte.
    int32_t flags() const { return m_flags; }
    void setFlags(int32_t flags) { m_flags = flags; }
    // The area the region is confined to.
    const Rect& boundsRect() const { return m_bounds; }
    void setBoundsRect(const Rect& bounds) { m_bounds = bounds; }
    // The one rectangle of kind 1.
    const Rect& rect() const { return m_rect; }
    const RectList* rectList() const { return m_list.get(); }

    LinkTarget* link() const { return m_link.get(); }
    // Holds the link with a new reference.
    void setLink(LinkTarget* link) { m_link.assign(link); }
    // Takes over a reference the caller holds.
    void adoptLink(LinkTarget* link) { m_link.adopt(link); }
    ImageObject* object() const { return m_object.get(); }
    void setObject(ImageObject* object) { m_object.assign(object); }

    // The one rectangle (kind 1), the union of the list (kind 2), else a
    // zero rectangle.
    Rect bounds() const;
    // 1 for kind 1, else the list's count (0 without a list).
    uint32_t rectCount() const;
    // Writes the addresses of the rectangles in order, at most capacity of
    // them; the number written.
    uint32_t rects(const Rect** out, uint32_t capacity) const;
    // Appends copies of the rectangles to out; false when memory runs out.
    bool rectangles(RectList& out) const;
    // The bottom-right pixel of the one rectangle or of the list's last;
    // (0, 0) when there is none.
    Point endPoint() const;
    // Whether the point lies inside the bounds and in a rectangle grown by
    // the margin on every side.
    bool hitTest(int32_t margin, const Point& point) const;
    // The text of the link; false without a link or with an empty text.
    bool linkText(WideString& out) const;

    // Fills the rectangles through the window's region drawing, cut to the
    // bounds. The window inverts, so drawing a region highlighted and again
    // unhighlighted restores what was under it.
    void draw(Window* window, bool highlighted) const;

    // result = the parts covered by one of first and second but not both,
    // row by row (rectangles of the same y and height); a copy of the other
    // when one is empty. result may be either. False when memory runs out
    // (result unchanged).
    static bool symmetricDifference(const RectRegion& first, const RectRegion& second,
                                    RectRegion& result);

private:
    Rect m_bounds = kEmptyBounds;
    int32_t m_kind = kEmpty;
    int32_t m_flags = 0;
    Rect m_rect;
    std::unique_ptr<RectList> m_list;
    RefPtr<LinkTarget> m_link;
    RefPtr<ImageObject> m_object;
};
