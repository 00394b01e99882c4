#pragma once
// A layout context set up as the page tests, fuzz targets and benchmarks
// use it: a window, a tokenizer already open on the book source, a view of
// the given size at the origin and the test font size. The caller sets
// anything else and opens the context.

#include "tests/bookengine/layout/FixedMetricsWindow.h"

#include "bookengine/layout/LayoutContext.h"

inline void setUpTestContext(LayoutContext& context, Window& window, MarkupTokenizer& tokenizer,
                             BookSource& source, int32_t width, int32_t height) {
    context.setWindow(&window);
    context.attachTokenizer(&tokenizer);
    context.setContentSource(nullptr, &source);
    context.setViewRect(Rect(0, 0, width, height));
    ElementState settings;
    settings.style.sizeStep = kTestFontSize;
    context.applySettings(settings);
}
