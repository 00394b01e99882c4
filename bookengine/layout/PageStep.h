#pragma once
// The steps a page turns by, from the page shown: the same page, one line,
// one screen (every column filled) or three lines, forward or back. The
// layout's page records keep the step that leads to each; the session's
// page step and the list pages take the same codes.

#include <cstdint>

struct PageStep {
    static constexpr int32_t kSame = 0;
    static constexpr int32_t kLineForward = 1;
    static constexpr int32_t kLineBack = -1;
    static constexpr int32_t kScreenForward = 2;
    static constexpr int32_t kScreenBack = -2;
    static constexpr int32_t kThreeLinesForward = 3;
    static constexpr int32_t kThreeLinesBack = -3;
    // The link direction a turn gives when it leaves the record's own.
    static constexpr int32_t kKeepLink = 255;
};
