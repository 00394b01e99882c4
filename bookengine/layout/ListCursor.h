#pragma once
// The cursor step of the lists' up and down keys.

#include <cstdint>

struct ListCursorStep {
    int32_t index = -1;
    bool hadCurrent = false; // the current index was not -1
    bool moved = true;       // always
    bool passedEnd = false;  // the new index is not below the count (unsigned)
};

// Forward: current + 1 (0 from none). Backward: count - 1 from none (-1),
// else current - 1.
inline ListCursorStep stepListCursor(uint32_t count, bool forward, int32_t current) {
    ListCursorStep step;
    step.hadCurrent = current != -1;
    const uint32_t at = static_cast<uint32_t>(current);
    if (forward)
        step.index = static_cast<int32_t>(at + 1);
    else
        step.index = static_cast<int32_t>(current == -1 ? count - 1 : at - 1);
    step.passedEnd = static_cast<uint32_t>(step.index) >= count;
    return step;
}
