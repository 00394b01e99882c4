#pragma once
// The monitor's string table.

#include "platform/base/Module.h"

constexpr UINT IDS_MONITOR_NAME = 101;
constexpr UINT IDS_PORT_DESCRIPTION = 102;
// Resource strings are loaded into buffers of this many units.
constexpr int PWG_RESOURCE_BUFFER = 260;

extern const PWG_STRING_RESOURCE g_monitorStrings[];
extern const size_t g_monitorStringCount;
