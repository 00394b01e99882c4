#pragma once
// Lists of listeners that window code tells about changes. A listener may
// remove itself or others while it is being told: during a dispatch removed
// entries are only emptied, and the list is compacted afterwards. A listener
// may also ask for the list's owner to go away (destroyWhenIdle): a dispatch
// is a DispatchScope, so the owner goes once the dispatch is over.

#include "bookengine/base/SegmentedArray.h"

#include <cstdint>

// A listener: its one operation receives the dispatched argument (for the
// window frame's list, the changed Rect).
class Handler {
public:
    virtual int handle(const void* argument) = 0;

protected:
    ~Handler() = default;
};

class ListenerList {
public:
    virtual ~ListenerList() = default;
    virtual bool add(Handler* handler) = 0;
    virtual bool remove(Handler* handler) = 0;
    virtual bool contains(Handler* handler) const = 0;
};

class HandlerList : public ListenerList {
public:
    HandlerList();
    ~HandlerList() override;

    // Appends without looking for an equal entry; false when memory runs out.
    bool add(Handler* handler) override;
    // The first equal entry; false when absent.
    bool remove(Handler* handler) override;
    bool contains(Handler* handler) const override;

    // Tells every listener in order; the answer is the last listener's
    // (0 when none was told).
    int dispatch(const void* argument);

    uint32_t count() const { return m_entries.count(); }
    bool isBusy() const { return m_busy; }

private:
    TypedSegmentedArray<Handler*> m_entries;
    bool m_busy = false;
};
