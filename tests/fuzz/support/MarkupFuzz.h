#pragma once
// The input of the markup fuzz targets: its bytes as 16-bit units (two
// bytes a unit, low byte first) after a first byte that chooses where the
// source cuts its chunks, over a counting source of either content kind.
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

inline std::u16string unitsOf(const uint8_t* data, size_t size) {
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    return units;
}

// Chunks of 1 to 64 units, by the first byte.
inline uint32_t chunkStep(const uint8_t* data, size_t size) {
    return size ? 1u + data[0] % 64u : 1u;
}

} // namespace fuzzsupport
