#pragma once

#include <cstdint>

namespace TarvelDevice {
namespace Common {

// A read-only run of bytes.
class IBuffer {
public:
    IBuffer() = default;
    IBuffer(const IBuffer&) = default;
    IBuffer& operator=(const IBuffer&) = default;
    virtual const uint8_t* getData() const = 0;
    virtual uint32_t getLength() const = 0;
    virtual ~IBuffer() = default;
};

} // namespace Common
} // namespace TarvelDevice
