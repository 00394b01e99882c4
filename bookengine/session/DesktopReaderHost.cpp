#include "bookengine/session/DesktopReaderHost.h"

DesktopReaderHost::DesktopReaderHost() {
    m_registration = -1;
}

DesktopReaderHost::~DesktopReaderHost() {
    m_deferredWork.removeIfSet(m_registration);
}

void DesktopReaderHost::relayout(ContentSource* source, int32_t pageKind) {
    WeakRef self(&weakRefs());
    showProgressBar(source, pageKind);
    if (self.alive())
        applyViewRect();
}
