/*
 * Shows or hides the progress bar before applying the view rectangle, and unregisters the host
 * from deferred work on destruction.
 */
#include "bookengine/session/DesktopReaderHost.h"

#include "bookengine/base/DispatchScope.h"

DesktopReaderHost::DesktopReaderHost() {
    m_registration = -1;
}

DesktopReaderHost::~DesktopReaderHost() {
    m_deferredWork.removeIfSet(m_registration);
}

void DesktopReaderHost::relayout(ContentSource* source, int32_t pageKind) {
    DispatchScope scope;
    showProgressBar(source, pageKind);
    applyViewRect();
}
