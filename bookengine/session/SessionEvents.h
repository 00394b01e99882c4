#pragma once
// The view events of a reading session, what its parts tell it, and the
// batches of its refresh requests.

#include "bookengine/base/DispatchScope.h"

#include <cstdint>

// The view events a session raises and its listener part receives.
enum class SessionEvent : int32_t {
    LayoutStarted = 0,
    DocumentClosing = 1,
    PageChanged = 2,
    PageReady = 3,
    PageImageMade = 4,
    PageRedone = 5,
    DocumentLoaded = 6,
};

// What a part of a session tells the session it works for: the view
// events it raises and the redraws it asks for, and whether the session was
// asked to go away while a call was out (its window closed): a part that
// finds it so opens, saves and tells nothing more.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    virtual void raiseEvent(SessionEvent event, bool flag) = 0;
    // Inside a batch only remembered: the outermost batch's end redraws
    // once (fully when one request asked for it).
    virtual void requestRefresh(bool full) = 0;
    virtual void beginBatch() = 0;
    virtual void endBatch() = 0;
    virtual bool goingAway() const = 0;
};

// One batch of refresh requests for the length of a scope: the redraw they
// ask for runs when the outermost batch ends. The batch is a dispatch
// scope: a session asked to go away inside it goes once the batch is over.
class RefreshBatch {
public:
    explicit RefreshBatch(SessionEvents* events) : m_events(events) {
        if (m_events)
            m_events->beginBatch();
    }
    ~RefreshBatch() {
        if (m_events)
            m_events->endBatch();
    }
    RefreshBatch(const RefreshBatch&) = delete;
    RefreshBatch& operator=(const RefreshBatch&) = delete;

private:
    DispatchScope m_scope;   // closed last, after the batch's refresh
    SessionEvents* m_events; // not owned; outlives the batch by m_scope
};
