#include "bookengine/beryl/BylViewer.h"

#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylViewerFlag.h"

#include <algorithm>
#include <climits>

namespace BylReader {

namespace {

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

Viewer::Viewer(Book* b) : book(b) {
    setViewerInstanceCreated();
    cache = std::make_shared<ViewerInternals::ScreenCache>(this);
    styleRules = std::make_shared<MatchRule>();
    if (book) {
        // A new viewer: font size 100, the first page (within the book) and
        // no margins; the style rules are the book's own.
        fontSize = 100;
        int32_t page = 1;
        if (page > book->pageCount()) page = book->pageCount();
        current = Position{page, 0};
        marginLeft = marginRight = 0;
        styleRules = std::make_shared<MatchRule>(book->stylesheet());
    }
}

bool Viewer::instanceCreated() { return viewerInstanceCreated(); }

std::shared_ptr<ViewerInternals::ScreenState> Viewer::newScreen() {
    const int64_t W = std::max(width, 0), H = std::max(height, 0);
    const int64_t S = renderSettings.width;
    const int64_t F = std::max(fontSize, 1);
    const int64_t U = book ? book->unitsPerInch() : 1440;
    const int32_t n = std::clamp(columnCount, 1, 4);
    const int64_t G = std::max(gap, 0);
    // Margins wider than the window leave columns of width 0.
    const int64_t L = S > 0 ? W * marginLeft / S : 0;
    const int64_t R = S > 0 ? W * marginRight / S : 0;
    const int64_t C = std::max<int64_t>(0, (W * U / F - (n - 1) * G - R - L) / n);
    const int32_t V = clamp32(H * U / F);

    auto screen = std::make_shared<ViewerInternals::ScreenState>(book, fontSize, spacing,
                                                                clamp32(W), clamp32(H));
    screen->columnCount = n;
    screen->gap = static_cast<int32_t>(G);
    int64_t X = L;
    for (int32_t i = 0; i < n; ++i) {
        const bool last = i == n - 1;
        const int64_t columnWidth = last ? C + std::max<int64_t>(R, 0) : C + G / 2;
        const int64_t band = last ? std::max<int64_t>(R, 0) : G / 2;
        screen->templates.emplace_back(&renderSettings, clamp32(columnWidth), V, styleRules,
                                       clamp32(X), clamp32(band), spacing);
        X += C + G;
    }
    screen->columns = screen->templates;
    screen->canvasImage.setBackgroundColor(background);
    screen->canvasImage.setTextColor(secondColour);
    screen->canvasImage.setLinkColor(thirdColour);
    screen->render();
    return screen;
}

} // namespace BylReader
