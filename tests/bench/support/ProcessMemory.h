#pragma once
// The process's resident memory as the kernel counts it, for the benchmarks'
// memory counters.

namespace benchsupport {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when absent.
long statusKb(const char* field);
// The kernel's peak resident size (VmHWM) goes back to the current size, so
// that a later peak shows the growth from now; false when it can't.
bool resetPeakResident();

} // namespace benchsupport
