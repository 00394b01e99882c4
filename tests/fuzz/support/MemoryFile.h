#pragma once
// The input as an open file in memory, for the calls that read through a file descriptor.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "tests/fuzz/support/FuzzCheck.h"

namespace fuzzsupport {

// A descriptor of a new file in memory holding the bytes; the caller closes it.
inline int memoryFileOf(const std::vector<uint8_t>& bytes) {
    const int descriptor = memfd_create("fuzz-input", MFD_CLOEXEC);
    check(descriptor >= 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        check(n > 0);
        done += static_cast<size_t>(n);
    }
    return descriptor;
}

} // namespace fuzzsupport
