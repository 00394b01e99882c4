/*
 * Keeps an ordered list of frames, divides the container's extent among them and tells which one
 * holds the focus. Layout first measures content-sized frames, then subtracts the fixed sizes and
 * splits the rest among the shares. Layout, removal and focus lookup all recurse into nested
 * containers. Positions are summed in 64 bits and clamped when they are handed on.
 */
#include "bookengine/layout/FrameContainer.h"

#include "bookengine/base/DispatchScope.h"

#include <algorithm>
#include <limits>

namespace {

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                          std::min<int64_t>(std::numeric_limits<int32_t>::max(), v)));
}

} // namespace

FrameContainer::FrameContainer() : m_deleter(this), m_frames(4) {}

FrameContainer::~FrameContainer() {
    // Frames go first, while m_deleter and the list still stand; a deleter set from outside must
    // therefore outlive the container.
    removeAllFrames();
    m_frames.freeBlocks();
    m_focusLink.clear();
    detachFromParent();
}

void FrameContainer::deleteFrame(Control* control, bool) {
    delete control;
}

bool FrameContainer::addFrame(Control* control, FrameView* view, const WideString& name) {
    if (!control)
        return false;
    // setParent drops the focus and leaves the old parent first.
    if (control->parent() != this && !control->setParent(this))
        return false;
    Frame entry;
    if (!entry.name.assign(name))
        return false;
    entry.control = control;
    entry.view = view;
    return m_frames.append(entry) >= 0;
}

void FrameContainer::removeAllFrames() {
    DispatchScope scope;
    for (uint32_t i = 0; i < m_frames.count(); ++i) {
        Frame& f = m_frames.at(i);
        Control* control = f.control;
        const bool nested = (f.flags & kNested) != 0;
        const bool owned = (f.flags & kNotOwned) == 0;
        // The entry forgets its control before any teardown call, so a focus lookup made during
        // those calls skips it.
        f.control = nullptr;
        if (!control)
            continue;
        if (nested) {
            if (auto* c = dynamic_cast<FrameContainer*>(control))
                c->removeAllFrames();
        } else if (control->parent()) {
            control->dropFocus();
            control->detachFromParent();
        }
        if (owned)
            m_deleter->deleteFrame(control, nested);
    }
    m_frames.clear();
}

FrameView* FrameContainer::focusedFrame() {
    Control* focused = m_focusLink.get();
    if (!focused)
        return nullptr;
    for (uint32_t i = 0; i < m_frames.count(); ++i) {
        Frame& f = m_frames.at(i);
        if (!f.control || (f.control != focused && !focused->isDescendantOf(f.control)))
            continue;
        // The nested container answers from its own focus link, and its answer is final: a null is
        // returned without trying later frames.
        if (f.flags & kNested) {
            auto* c = dynamic_cast<FrameContainer*>(f.control);
            return c ? c->focusedFrame() : nullptr;
        }
        return f.view;
    }
    return nullptr;
}

void FrameContainer::descendantFocusChanged(Control* control, Control* via, bool gained) {
    if (gained)
        m_focusLink.set(control);
    else
        m_focusLink.clear();
    ContainerControl::descendantFocusChanged(control, via, gained);
}

Rect FrameContainer::layOut(const Rect& available) {
    m_area = available;
    const int64_t extent = m_vertical ? available.height : available.width;
    DispatchScope scope;
    // Content-sized views of a vertical container take their page height.
    if (m_vertical) {
        // Content-sized frames draw on the full extent in list order, with no fixed sizes taken
        // off. With 600 available and a first page of 250, the second is offered 350.
        int64_t left = extent;
        for (uint32_t i = 0; i < m_frames.count(); ++i) {
            Frame& f = m_frames.at(i);
            if (!(f.flags & kContentSized) || (f.flags & kNested))
                continue;
            // Stored as pixels, the height counts as fixed in the passes below. The flag stays
            // set, so the next layout measures again.
            f.sizeType = kPixels;
            f.size = f.view ? f.view->setViewSize(available.width, clamp32(left)) : 0;
            left -= f.size;
        }
    }
    auto fixed = [&](const Frame& f) -> int64_t {
        switch (f.sizeType) {
        case kPercent:
            return int64_t{f.size} * extent / 100;
        case kPixels:
            return f.size;
        case kUnits:
            return int64_t{f.size} * m_unit;
        default:
            return 0;
        }
    };
    int64_t room = extent;
    int64_t shares = 0;
    int32_t lastShare = -1;
    for (uint32_t i = 0; i < m_frames.count(); ++i) {
        const Frame& f = m_frames.at(i);
        if (f.sizeType == kShares) {
            shares += f.size;
            lastShare = static_cast<int32_t>(i);
        } else {
            room -= fixed(f);
        }
    }
    // With an extent of 600, frames of 20 percent and 50 pixels leave 430. Shares of 1 and 2 get
    // 143 and 286, and the last share frame also takes the remainder of 1, which fills the extent
    // exactly.
    const int64_t share = shares > 0 ? room / shares : 0;
    const int64_t remainder = shares > 0 ? room % shares : 0;
    int64_t at = m_vertical ? available.y : available.x;
    for (uint32_t i = 0; i < m_frames.count(); ++i) {
        const Frame& f = m_frames.at(i);
        int64_t own = f.sizeType == kShares ? f.size * share : fixed(f);
        if (static_cast<int32_t>(i) == lastShare)
            own += remainder;
        const int32_t start = clamp32(at);
        const int32_t length = clamp32(own);
        const Rect area = m_vertical ? Rect{available.x, start, available.width, length}
                                     : Rect{start, available.y, length, available.height};
        // Advancing before the null check lets a frame without a control keep its space.
        at += own;
        Control* control = f.control;
        if (!control)
            continue;
        // The unit must arrive before the nested layOut, which sizes its kUnits frames by it.
        if (f.flags & kNested)
            if (auto* c = dynamic_cast<FrameContainer*>(control))
                c->setUnit(m_unit);
        control->layOut(area);
    }
    return available;
}
