/*
 * Puts raw bytes behind IBuffer: Buffer allocates and frees its own array, while BufferAdapter
 * keeps just the pointer and length it was given.
 */
#include "devicesdk/common/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace TarvelDevice {
namespace Common {

Buffer::Buffer(const void* data, uint32_t length) : m_data(nullptr), m_length(length) {
#if SIZE_MAX <= UINT32_MAX
    // Where size_t is 32 bits, the room for the NUL must not wrap the size.
    if (length == UINT32_MAX) {
        throw std::bad_alloc();
    }
#endif
    // Widening before the addition keeps the sum from wrapping in 32 bits. A length of 5 allocates
    // 6 bytes, with the NUL at index 5; a length of 0 still allocates one.
    const size_t size = static_cast<size_t>(length) + 1;
    m_data = new uint8_t[size];
    if (data != nullptr && length > 0) {
        std::memcpy(m_data, data, length);
    } else {
        std::memset(m_data, 0, length);
    }
    m_data[length] = 0;
}

Buffer::~Buffer() {
    delete[] m_data;
}

const uint8_t* Buffer::getData() const {
    return m_data;
}

uint32_t Buffer::getLength() const {
    return m_length;
}

BufferAdapter::BufferAdapter(const void* data, uint32_t length)
    : m_data(static_cast<const uint8_t*>(data)), m_length(length) {}

BufferAdapter::~BufferAdapter() = default;

const uint8_t* BufferAdapter::getData() const {
    return m_data;
}

uint32_t BufferAdapter::getLength() const {
    return m_length;
}

} // namespace Common
} // namespace TarvelDevice
