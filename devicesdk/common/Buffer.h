#pragma once

#include <cstdint>

#include "devicesdk/common/IBuffer.h"

namespace TarvelDevice {
namespace Common {

// Owns a copy of its bytes, followed by one NUL byte that getLength does not count, so the
// data can also be read as text. A null pointer gives that many zero bytes.
class Buffer : public IBuffer {
public:
    Buffer(const void* data, uint32_t length);
    ~Buffer() override;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    const uint8_t* getData() const override;
    uint32_t getLength() const override;

private:
    uint8_t* m_data;
    uint32_t m_length;
};

// A view of bytes that the caller keeps alive; frees nothing.
class BufferAdapter : public IBuffer {
public:
    BufferAdapter(const void* data, uint32_t length);
    ~BufferAdapter() override;

    const uint8_t* getData() const override;
    uint32_t getLength() const override;

private:
    const uint8_t* m_data;
    uint32_t m_length;
};

} // namespace Common
} // namespace TarvelDevice
