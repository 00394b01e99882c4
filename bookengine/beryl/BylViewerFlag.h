#pragma once
// Whether a page-image viewer has been made in this process: from then on
// page pictures come from the colour records.

namespace BylReader {

bool viewerInstanceCreated();
// Set by every viewer constructor; never cleared.
void setViewerInstanceCreated();
// For tests that compare both picture sources.
void resetViewerInstanceCreated();

} // namespace BylReader
