#pragma once
// The view events of a reading session and the batches of its refresh
// requests.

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

// One batch of refresh requests for the length of a scope: the redraw they
// ask for runs when the outermost batch ends. The batch is a dispatch
// scope: a session asked to go away inside it goes once the batch is over.
class ReadingSession;
class RefreshBatch {
public:
    explicit RefreshBatch(ReadingSession* session);
    ~RefreshBatch();
    RefreshBatch(const RefreshBatch&) = delete;
    RefreshBatch& operator=(const RefreshBatch&) = delete;

private:
    DispatchScope m_scope;     // closed last, after the batch's refresh
    ReadingSession* m_session; // not owned; outlives the batch by m_scope
};
