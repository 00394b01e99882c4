#pragma once
// What the region collector asks while it walks a drawn screen: where the
// spans of its regions begin and end, and which items have a region of
// their own. A link scanner makes the screen's hotspots from its links and
// annotation marks; a range visitor makes one region of the text between two
// marks (a selection).

#include "bookengine/layout/DisplayList.h"

#include <cstdint>

class LayoutContext;
class RectRegion;
struct LineRecord;

// The collector's walk as a visitor sees it.
struct RegionWalk {
    LayoutContext* context = nullptr;
    DisplayListMark* mark = nullptr;  // at the item being visited
    const LineRecord* line = nullptr; // the current line, null before the first
    int32_t column = 0;               // the column the current line lies in
};

class RegionVisitor {
public:
    virtual ~RegionVisitor() = default; // 0
    // 1: the item at the walk's mark. True when the item is a boundary: the
    // span being collected ends there. opens tells that a new span begins at
    // the item; stop, that the walk ends here.
    virtual bool step(RegionWalk& walk, bool& opens, bool& stop) = 0;
    // 2: a region of the item's own (an annotation mark's frame): its
    // rectangle, its kind (the mark's record id) and flags (the mark's
    // style byte). The base gives none.
    virtual bool itemRegion(bool insideBox, RegionWalk& walk, RectRegion& out);
    // 3: a span is already open where the collection starts.
    virtual bool spanOpenAtStart() = 0;
    // 4: hands the visitor's current link to the region made of a span.
    virtual void fillRecord(RectRegion& region) = 0;
};

// The text between two marks as one span.
class RangeVisitor : public RegionVisitor {
public:
    explicit RangeVisitor(const DisplayListMark& end) : m_end(end) {}

    bool step(RegionWalk& walk, bool& opens, bool& stop) override;
    bool spanOpenAtStart() override { return true; }
    void fillRecord(RectRegion&) override {}

private:
    DisplayListMark m_end;
};
