"""Writes icon files: a directory of BI_RGB images (1, 4, 8 or 32 bits a
pixel), each with its AND mask, as the icon loader of the platform reads them.

An image is given as rows (top first) of (r, g, b, a) tuples, a straight
alpha from 0 to 255. 32-bit images keep the alpha; palette images are mapped
to the nearest palette colour. The mask is set where alpha is below 128.
"""

import struct


def palette_16():
    """Sixteen colours: the corners of the colour cube at two levels and greys."""
    colours = []
    for level in (128, 255):
        for r in (0, 1):
            for g in (0, 1):
                for b in (0, 1):
                    colours.append((r * level, g * level, b * level))
    colours[8] = (192, 192, 192)
    return colours


def palette_256():
    """A 6x6x6 colour cube followed by 40 greys."""
    colours = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    colours += [(round(i * 255 / 39),) * 3 for i in range(40)]
    return colours


def nearest(palette, colour, cache):
    key = colour[:3]
    if key not in cache:
        r, g, b = key
        cache[key] = min(range(len(palette)),
                         key=lambda i: (palette[i][0] - r) ** 2 + (palette[i][1] - g) ** 2
                         + (palette[i][2] - b) ** 2)
    return cache[key]


def image_bytes(pixels, bits):
    height = len(pixels)
    width = len(pixels[0])
    palette = {4: palette_16, 8: palette_256, 1: lambda: [(0, 0, 0), (255, 255, 255)]}.get(bits)
    colours = palette() if palette else []
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, bits, 0, 0, 0, 0,
                         len(colours), 0)
    out = bytearray(header)
    for r, g, b in colours:
        out += bytes((b, g, r, 0))
    xor_stride = ((width * bits + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    cache = {}
    for row in reversed(pixels):  # bottom-up
        line = bytearray(xor_stride)
        if bits == 32:
            for x, (r, g, b, a) in enumerate(row):
                line[x * 4:x * 4 + 4] = bytes((b, g, r, a))
        else:
            per_byte = 8 // bits
            for x, pixel in enumerate(row):
                index = 0 if pixel[3] < 128 else nearest(colours, pixel, cache)
                shift = (per_byte - 1 - x % per_byte) * bits
                line[x // per_byte] |= index << shift
        out += line
    for row in reversed(pixels):
        line = bytearray(and_stride)
        for x, pixel in enumerate(row):
            if pixel[3] < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def icon_file(images):
    """images: list of (pixels, bits). Returns the bytes of the icon file."""
    data = [image_bytes(p, bits) for p, bits in images]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (pixels, bits), blob in zip(images, data):
        width, height = len(pixels[0]), len(pixels)
        colours = (1 << bits) if bits < 8 else 0
        out += struct.pack('<BBBBHHII', width % 256, height % 256, colours % 256, 0, 1, bits,
                           len(blob), offset)
        offset += len(blob)
    for blob in data:
        out += blob
    return bytes(out)
