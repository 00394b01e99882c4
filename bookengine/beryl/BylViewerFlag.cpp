#include "bookengine/beryl/BylViewerFlag.h"

#include <atomic>

namespace BylReader {

namespace {
// Set from the viewer constructors of any thread.
std::atomic<bool> g_viewerCreated{false};
} // namespace

bool viewerInstanceCreated() {
    return g_viewerCreated;
}

void setViewerInstanceCreated() {
    g_viewerCreated = true;
}

void resetViewerInstanceCreated() {
    g_viewerCreated = false;
}

} // namespace BylReader
