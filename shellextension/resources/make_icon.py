"""Draws the context-menu icon (icon group 202): a white paper wing on a
rounded teal tile, at 13, 14, 15, 16, 32, 48 and 256 pixels, each in 4, 8
and 32 bits a pixel. Writes the icon file and a C++ source that embeds it.

    make_icon.py OUT.ico OUT.cpp
"""

import math
import sys

import icon_file

SIZES = (13, 14, 15, 16, 32, 48, 256)
DEPTHS = (4, 8, 32)


def inside_tile(u, v):
    radius = 0.22
    cu = min(max(u, radius), 1 - radius)
    cv = min(max(v, radius), 1 - radius)
    return (u - cu) ** 2 + (v - cv) ** 2 <= radius ** 2 and 0 <= u <= 1 and 0 <= v <= 1


def inside_triangle(u, v, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (v - p[1]) - (q[1] - p[1]) * (u - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


# The wing: a large sheet and its folded underside, pointing up and right.
WING = ((0.16, 0.58), (0.86, 0.16), (0.48, 0.86))
FOLD = ((0.48, 0.86), (0.86, 0.16), (0.56, 0.62))


def sample(u, v):
    """Straight RGBA at a point of the unit square (v grows downwards)."""
    if not inside_tile(u, v):
        return (0.0, 0.0, 0.0, 0.0)
    if inside_triangle(u, v, *FOLD):
        return (196.0, 214.0, 226.0, 255.0)
    if inside_triangle(u, v, *WING):
        return (255.0, 255.0, 255.0, 255.0)
    shade = 0.75 + 0.25 * (1 - v)
    return (20 * shade, 130 * shade, 150 * shade, 255.0)


def draw(size):
    grid = 4 if size <= 48 else 2
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for j in range(grid):
                for i in range(grid):
                    r, g, b, a = sample((x + (i + 0.5) / grid) / size, (y + (j + 0.5) / grid) / size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            n = grid * grid
            alpha = total[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(math.floor(c / total[3] + 0.5)) for c in total[:3])
                           + (int(math.floor(alpha + 0.5)),))
        pixels.append(row)
    return pixels


def main():
    ico_path, cpp_path = sys.argv[1], sys.argv[2]
    images = []
    for size in SIZES:
        pixels = draw(size)
        for bits in DEPTHS:
            images.append((pixels, bits))
    data = icon_file.icon_file(images)
    with open(ico_path, 'wb') as f:
        f.write(data)
    with open(cpp_path, 'w') as f:
        f.write('// Written by make_icon.py: the bytes of icon group 202.\n')
        f.write('#include <cstddef>\n\n')
        f.write('extern const unsigned char kPwgMenuIconGroup[] = {\n')
        for i in range(0, len(data), 24):
            f.write(','.join(str(b) for b in data[i:i + 24]) + ',\n')
        f.write('};\n')
        f.write('extern const std::size_t kPwgMenuIconGroupSize = sizeof kPwgMenuIconGroup;\n')


if __name__ == '__main__':
    main()
