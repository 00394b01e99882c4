/*
 * Serialises a position number byte by byte, independent of the machine's byte order.
 */
#include "bookengine/reader/BookPosition.h"
#include "bookengine/reader/ReaderTypes.h"

#include <new>

IByteData* BookPosition::valueToByteData(int64_t value) {
    uint8_t bytes[8];
    const uint64_t bits = static_cast<uint64_t>(value);
    // 258 gives 2, 1, then six zeros; -1 gives eight 255s.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    ByteData* data = new (std::nothrow) ByteData(8, bytes);
    if (data && data->size() != 8) {
        delete data;
        return nullptr;
    }
    return data;
}
