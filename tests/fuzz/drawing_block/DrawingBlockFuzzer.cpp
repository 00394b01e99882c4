// A drawing block read from the input after its first four bytes, which
// choose the canvas: the drawing is fitted to it and painted on an offscreen
// raster window, and a block that reads is written again and must read back
// the same.
#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/session/Drawing.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static GdiWindow* window = [] {
        auto* w = new GdiWindow(nullptr);
        static OffscreenBitmap bitmap;
        w->makeBitmapSurface(&bitmap, Size{64, 64});
        w->attachTargetContext(&bitmap);
        return w;
    }();
    // The canvas: a corner anywhere near the bitmap, sides from 0 up to a
    // few hundred, or huge when the top bit asks for it.
    const int32_t width = (data[2] & 0x80) ? 0x7FFFFF00 : data[2] * 3;
    const int32_t height = (data[3] & 0x80) ? 0x7FFFFF00 : data[3] * 3;
    const Rect canvas{static_cast<int8_t>(data[0]), static_cast<int8_t>(data[1]), width, height};
    ByteStream stream;
    if (!stream.writeBytes(static_cast<uint32_t>(size - 4), data + 4))
        return 0;
    Drawing drawing;
    const uint32_t pair[2] = {1, 2};
    if (!readDrawingBlock(drawing, stream, pair, 0x1122330F))
        return 0;
    drawing.fitTo(canvas);
    // Every mapping stays within 32 bits; touch both directions.
    for (uint32_t i = 0; i < drawing.points().count() && i < 64; ++i)
        drawing.toDrawing(drawing.toDisplay(drawing.points().at(i)));
    window->beginPaint(0);
    drawing.paint(*window, Rect{0, 0, 64, 64});
    window->endPaint();

    ByteStream again;
    uint32_t style = 0;
    if (!writeDrawingBlock(drawing, again, &style))
        return 0;
    Drawing copy;
    if (!readDrawingBlock(copy, again, pair, style) ||
        copy.strokes().count() != drawing.strokes().count() ||
        copy.points().count() != drawing.points().count())
        std::abort();
    return 0;
}
