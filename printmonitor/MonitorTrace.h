#pragma once
// The monitor's trace provider "PWGMonitor": flag 1 for calls, flag 2 for
// errors.

#include "platform/trace/Trace.h"

constexpr DWORD PWG_TRACE_CALLS = 1;
constexpr DWORD PWG_TRACE_ERRORS = 2;

extern PWG_TRACE_PROVIDER g_monitorTrace;

#define TRACE_CALL(...) PWG_TRACE(g_monitorTrace, PWG_TRACE_CALLS, __VA_ARGS__)
#define TRACE_ERROR(...) PWG_TRACE(g_monitorTrace, PWG_TRACE_ERRORS, __VA_ARGS__)
