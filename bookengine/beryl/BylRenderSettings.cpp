/*
 * Draws the built-in icons from small shape functions and scales sizes to the render width. Each
 * shape is rasterized once per process; the constructor copies the results into numbered images
 * keyed by name. A call to icon wraps one of these images in a new picture item, sized by scale
 * with the width set at that moment, so a later setSize does not resize items already handed out.
 */
#include "bookengine/beryl/BylRenderSettings.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/CDrawImage.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>

namespace BylReader {

namespace {

// The number the next icon gets, shared by all settings objects; atomic so that objects made on
// different threads never get the same one.
std::atomic<int32_t> g_iconCounter{0};

// An icon's pixels: true for black.
using Shape = bool (*)(int x, int y);

// Triangle pointing down inside 16 x 16, outline only.
bool arrowDown(int x, int y) {
    if (y < 4 || y > 12)
        return false;
    // Half the triangle's width in this row: 6 at y = 4, 3 at y = 8 (black at x = 5 and 11), 0 at
    // the tip, y = 12.
    int half = (12 - y) * 6 / 8;
    bool edge = y == 4 || std::abs(x - 8) == half;
    return edge && std::abs(x - 8) <= half;
}
bool arrowRight(int x, int y) {
    // Swapping the coordinates mirrors the triangle on the diagonal, so it points right.
    return arrowDown(y, x);
}
bool loop(int x, int y, int cx, int cy) {
    int dx = x - cx, dy = y - cy;
    // Weights 4 and 9 flatten the ring into an ellipse: along the row through the centre dx = 8
    // and 9 are black, along the column dy = 5 and 6.
    int d = dx * dx * 4 + dy * dy * 9;
    return d >= 200 && d <= 330;
}
bool linkShape(int x, int y) {
    bool arrow = (y == 2 && x >= 19 && x <= 23) || (x == 23 && y >= 2 && y <= 6);
    return loop(x, y, 8, 11) || loop(x, y, 15, 11) || arrow;
}
bool insertShape(int x, int y) {
    bool border =
        (y == 2 || y == 21) ? (x >= 3 && x <= 24) : (x == 3 || x == 24) && y > 2 && y < 21;
    // The diagonal runs from (24, 6) to (17, 13); the right border is left out beside it, in rows
    // 7 to 13.
    bool fold = x + y == 30 && x >= 17 && x <= 24;
    return (border && !(x + y > 30 && y < 14)) || fold;
}
bool menuShape(int x, int y) {
    // Rows of 1, 2, 3, 4, 3, 2, 1 pixels form a solid triangle pointing right.
    return x <= (y < 4 ? y : 6 - y);
}

struct IconShape {
    const char* name;
    int width, height;
    Shape shape;
};

// In the order the icons are made.
constexpr IconShape kIconShapes[] = {{"arrow_expanded", 16, 16, arrowDown},
                                     {"arrow_collapsed", 16, 16, arrowRight},
                                     {"link", 25, 20, linkShape},
                                     {"insert", 28, 24, insertShape},
                                     {"menu", 4, 7, menuShape}};
constexpr size_t kIconCount = sizeof(kIconShapes) / sizeof(kIconShapes[0]);

// The icons drawn into 8-bit grey rasters (0 black, 255 white), once for the
// process; every settings object gets copies of its own.
struct IconPictures {
    IconPictures() {
        for (size_t i = 0; i < kIconCount; ++i) {
            const IconShape& icon = kIconShapes[i];
            CDraw::RasterImage& raster = rasters[i];
            raster.allocate(icon.width, icon.height, 1);
            raster.fill(CDraw::Color{255, 255, 255});
            for (int y = 0; y < icon.height; ++y)
                for (int x = 0; x < icon.width; ++x)
                    if (icon.shape(x, y))
                        raster.pixels()[y * raster.stride() + x] = 0;
        }
    }
    std::array<CDraw::RasterImage, kIconCount> rasters;
};

const IconPictures& iconPictures() {
    // Built on the first call; the language guarantees a single initialization even when threads
    // race here.
    static const IconPictures pictures;
    return pictures;
}

} // namespace

RenderSettings::RenderSettings() {
    const IconPictures& pictures = iconPictures();
    for (size_t i = 0; i < kIconCount; ++i) {
        auto raster = std::make_unique<CDraw::RasterImage>();
        raster->copyFrom(pictures.rasters[i]);
        const IconShape& icon = kIconShapes[i];
        icons[icon.name] =
            std::make_shared<Img>("icon", g_iconCounter.fetch_add(1), std::move(raster),
                                  Rect(0, 0, icon.width, icon.height));
    }
}

int32_t RenderSettings::iconCounter() {
    return g_iconCounter.load();
}

bool& RenderSettings::highlight(int32_t id) {
    return highlights[id];
}

int32_t RenderSettings::scale(int32_t value, int32_t factor) const {
    if (width <= 0)
        return 0;
    // The product is taken in 64 bits, then cut toward zero: 16 * 100 / 300 gives 5. Results
    // beyond 32 bits are clamped below.
    int64_t v = int64_t(value) * factor / width;
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::shared_ptr<Image> RenderSettings::icon(const std::string& name, int32_t factor,
                                            int32_t id) const {
    auto it = icons.find(name);
    if (it == icons.end() || !it->second) {
        log(LogKind::Warning, "Requested nonexistent icon ", name);
        return nullptr;
    }
    const Img& img = *it->second;
    // Image advances the counter it is given, so it gets a local copy; items made with the same id
    // share that identifier.
    int32_t counter = id;
    return std::make_shared<Image>(Rect(0, 0, scale(img.width, factor), scale(img.height, factor)),
                                   counter, it->second);
}

int32_t RenderSettings::modeForViewMode(int32_t viewMode) {
    switch (viewMode) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 0;
    default:
        return 3;
    }
}

} // namespace BylReader
