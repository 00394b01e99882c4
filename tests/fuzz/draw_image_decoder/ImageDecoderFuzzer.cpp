// The GIF and BMP decoder over the input: open, an output of a size taken
// from the input's first bytes, a scale, decode. Writes outside the output
// (stride x height) would land in the guard bytes around it.
#include "bookengine/graphics/ImageDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint16_t width = static_cast<uint16_t>(1 + data[0] % 64);
    const uint16_t height = static_cast<uint16_t>(1 + data[1] % 64);
    const uint16_t stride = static_cast<uint16_t>(width + data[2] % 4);
    ImageDecoder decoder;
    if (!decoder.open(data + 3, static_cast<uint32_t>(size - 3), false))
        return 0;
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> block(kGuard * 2 + size_t(stride) * height, 0xA5);
    std::vector<uint8_t> mask(size_t(stride) * height, 0);
    if (decoder.setOutputBuffer(width, height, stride, block.data() + kGuard))
        return 0;
    decoder.setOutputMask(mask.data());
    decoder.setScale(decoder.m_width, decoder.m_height, width, height);
    decoder.decode();
    for (size_t i = 0; i < kGuard; ++i)
        if (block[i] != 0xA5 || block[block.size() - 1 - i] != 0xA5)
            std::abort();
    for (size_t y = 0; y < height; ++y)
        for (size_t x = width; x < stride; ++x)
            if (mask[y * stride + x])
                std::abort(); // written past the row's width
    return 0;
}
