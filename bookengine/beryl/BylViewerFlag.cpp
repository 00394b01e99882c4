#include "bookengine/beryl/BylViewerFlag.h"

namespace BylReader {

namespace {
bool g_viewerCreated = false;
}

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
