#pragma once
// A failed check stops the fuzzing run where it failed.

namespace fuzzsupport {

inline void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace fuzzsupport
