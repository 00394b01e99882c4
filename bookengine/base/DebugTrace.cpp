#include "bookengine/base/DebugTrace.h"

namespace {
DebugTrace* g_current = nullptr;
}

DebugTrace::DebugTrace() : m_previous(g_current) { g_current = this; }

DebugTrace::~DebugTrace() {
    if (g_current == this)
        g_current = m_previous;
}

DebugTrace* DebugTrace::current() { return g_current; }

void DebugTrace::setCurrent(DebugTrace* sink) { g_current = sink; }

int32_t DebugTrace::registerText(const EncodedString&) { return -1; }

void traceReport(int32_t code) {
    if (DebugTrace* sink = g_current)
        sink->report(code, DebugTrace::kNoNumber, DebugTrace::kNoNumber, DebugTrace::kNoNumber,
                     nullptr, nullptr);
}

void traceReport2(int32_t code, uint32_t a) {
    if (DebugTrace* sink = g_current)
        sink->report2(code, a, DebugTrace::kNoNumber, DebugTrace::kNoNumber, nullptr, nullptr);
}
