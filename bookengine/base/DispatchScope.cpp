#include "bookengine/base/DispatchScope.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace {

struct Pending {
    const void* key;
    void* object;
    dispatch_detail::Destroy destroy;
};

struct DispatchState {
    int depth = 0;
    bool flushing = false;
    // An entry leaves the queue before its object is deleted, so that a
    // new object at a freed address is not taken for one that waits.
    std::deque<Pending> queue;
    // The objects whose destructors are running: a destructor that asks
    // for its own object again is ignored.
    std::vector<const void*> destroying;
};

thread_local DispatchState t_state;

bool beingDestroyed(const void* key) {
    return std::find(t_state.destroying.begin(), t_state.destroying.end(), key) !=
           t_state.destroying.end();
}

void run(const Pending& entry) {
    t_state.destroying.push_back(entry.key);
    entry.destroy(entry.object);
    t_state.destroying.pop_back();
}

void flush() {
    t_state.flushing = true;
    while (!t_state.queue.empty()) {
        const Pending next = t_state.queue.front();
        t_state.queue.pop_front();
        run(next);
    }
    t_state.flushing = false;
}

} // namespace

DispatchScope::DispatchScope() {
    ++t_state.depth;
}

DispatchScope::~DispatchScope() {
    if (--t_state.depth == 0 && !t_state.flushing)
        flush();
}

bool DispatchScope::isOpen() {
    return t_state.depth > 0 || t_state.flushing;
}

int DispatchScope::depth() {
    return t_state.depth;
}

namespace dispatch_detail {

void destroyWhenIdle(const void* key, void* object, Destroy destroy) {
    if (beingDestroyed(key))
        return;
    if (!DispatchScope::isOpen()) {
        run(Pending{key, object, destroy});
        return;
    }
    if (pendingDestruction(key))
        return;
    t_state.queue.push_back(Pending{key, object, destroy});
}

bool pendingDestruction(const void* key) {
    return std::any_of(t_state.queue.begin(), t_state.queue.end(),
                       [key](const Pending& p) { return p.key == key; });
}

} // namespace dispatch_detail
