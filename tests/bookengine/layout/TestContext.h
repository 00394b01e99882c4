#pragma once
// A layout context set up as the page tests, fuzz targets and benchmarks
// use it: a window, a tokenizer already open on the book source, a view of
// the given size at the origin and the test font size. The caller sets
// anything else and opens the context.

#include "tests/bookengine/layout/FixedMetricsWindow.h"

#include "bookengine/layout/LayoutContext.h"

#include <cstdint>
#include <vector>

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

// The start of each page from the first, laid out one after another until a
// page fails, does not move on, or `limit` pages have been laid out.
inline std::vector<uint32_t> layOutPageStarts(LayoutContext& context, uint32_t limit) {
    std::vector<uint32_t> starts;
    uint32_t position = context.firstPageStart();
    for (uint32_t page = 0; page < limit; ++page) {
        starts.push_back(position);
        context.setCurrentPosition(position);
        if (!context.layoutNextPage(position, false))
            break;
        const PageRecord* next = context.findPageRecord(position, 2);
        if (!next || next->start <= position)
            break;
        position = next->start;
    }
    return starts;
}
