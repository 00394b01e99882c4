/*
 * Sorts an array of fixed-size elements by moving raw bytes, so the elements must be of a kind
 * that memcpy may copy. Each range is split around a middle element; one side is worked on at once
 * and the other waits in a vector, which replaces recursion. Equal elements may change their
 * order.
 */
#include "bookengine/base/QuickSort.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

void swapElements(uint8_t* a, uint8_t* b, uint8_t* buffer, size_t size) {
    // memcpy must not be given overlapping areas, so an element is not swapped with itself.
    if (a == b)
        return;
    std::memcpy(buffer, a, size);
    std::memcpy(a, b, size);
    std::memcpy(b, buffer, size);
}

} // namespace

bool quickSort(uint32_t count, uint32_t elementSize, void* elements, QuickSortCompare compare,
               void* context) {
    if (count < 2)
        return true;
    if (!elements || !compare || elementSize == 0)
        return false;
    // Two buffers: one for swaps, one holding the pivot.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(elementSize) * 2]);
    if (!buffer)
        return false;
    uint8_t* swapBuffer = buffer.get();
    uint8_t* pivot = buffer.get() + elementSize;
    uint8_t* base = static_cast<uint8_t*>(elements);
    auto at = [&](int64_t i) { return base + static_cast<size_t>(i) * elementSize; };

    std::vector<std::pair<int64_t, int64_t>> ranges;
    ranges.reserve(64);
    // Ends are inclusive and signed, because j can step down to -1 when low is 0.
    ranges.push_back({0, static_cast<int64_t>(count) - 1});
    while (!ranges.empty()) {
        auto [low, high] = ranges.back();
        ranges.pop_back();
        while (low < high) {
            // The pivot is copied because the swaps below can move the middle element elsewhere.
            std::memcpy(pivot, at(low + (high - low) / 2), elementSize);
            int64_t i = low;
            int64_t j = high;
            while (i <= j) {
                // The scans have no bounds test: the pivot's own value, then the elements already
                // swapped, stop them, so compare must be consistent.
                while (compare(at(i), pivot, context) < 0)
                    ++i;
                while (compare(at(j), pivot, context) > 0)
                    --j;
                if (i <= j) {
                    swapElements(at(i), at(j), swapBuffer, elementSize);
                    ++i;
                    --j;
                }
            }
            // The smaller side goes on, the larger waits: the stack stays
            // logarithmic.
            if (j - low < high - i) {
                if (i < high)
                    ranges.push_back({i, high});
                high = j;
            } else {
                if (low < j)
                    ranges.push_back({low, j});
                low = i;
            }
        }
    }
    return true;
}
