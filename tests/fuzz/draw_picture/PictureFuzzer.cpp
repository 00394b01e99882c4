// A picture of the input drawn through the drawing window into a small
// offscreen bitmap, at a target and clip taken from the input's first bytes.
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static GdiWindow* window = [] {
        auto* w = new GdiWindow(nullptr);
        static OffscreenBitmap bitmap;
        w->makeBitmapSurface(&bitmap, Size{48, 48});
        w->attachTargetContext(&bitmap);
        return w;
    }();
    const Rect target{static_cast<int8_t>(data[0]) / 8, static_cast<int8_t>(data[1]) / 8,
                      1 + data[2] % 96, 1 + data[3] % 96};
    const Rect clip{4, 2, 40, 30 + data[0] % 16};
    window->beginPaint(0);
    window->setFillColor((data[1] & 1) ? kTransparentColour : 0x123456);
    window->setBackdropColor((data[1] & 2) ? kTransparentColour : 0x654321);
    window->drawPicture(data + 4, clip, target, static_cast<uint32_t>(size - 4));
    window->endPaint();
    return 0;
}
