/*
 * Supplies the default of no region for an item, and ends a text range once the walk reaches its
 * end mark.
 */
#include "bookengine/layout/RegionVisitor.h"

#include "bookengine/layout/RectRegion.h"

bool RegionVisitor::itemRegion(bool insideBox, RegionWalk& walk, RectRegion& out) {
    (void)insideBox;
    (void)walk;
    (void)out;
    return false;
}

bool RangeVisitor::step(RegionWalk& walk, bool& opens, bool& stop) {
    opens = false;
    stop = walk.mark->index() >= m_end.index();
    return false;
}
