#pragma once

#include <cstdint>

// A comparison of two elements: negative, zero or positive.
using QuickSortCompare = int (*)(const void* a, const void* b, void* context);

// Sorts count elements of elementSize bytes in place (middle element as the
// pivot, an explicit stack of ranges). True at once for fewer than two
// elements; false when the swap buffer cannot be allocated.
bool quickSort(uint32_t count, uint32_t elementSize, void* elements, QuickSortCompare compare,
               void* context);
