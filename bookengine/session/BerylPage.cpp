/*
 * Turns a laid-out screen, or a ready-made image, into a reader page: word and region lists on one
 * side, pixels on the other. setScreen() reflows the screen, notes its position and has
 * rebuildItems() walk the lines, calling addRegions() for each word, so both lists come from the
 * same layout. Drawing goes through the virtual renderedImage(), which lays the screen again if it
 * has moved since; compose() then adds the margins in memory and paintFramed() does so on a device
 * context. BerylImagePage overrides renderedImage() to serve its own copy of an image, and so
 * reuses the same drawing path without a screen.
 */
#include "bookengine/session/BerylPage.h"

#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylScreen.h"
#include "bookengine/reader/PagePixels.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

using BylReader::ScreenLine;
using BylReader::ScreenWord;

namespace {
// A function-local static is built on the first call, so the string can be used whatever the order
// in which other files' globals are initialised. setBerylStoreAddresses() writes through the
// returned reference.
std::string& buyAddress() {
    static std::string address;
    return address;
}
std::string& detailAddress() {
    static std::string address;
    return address;
}

// The empty prefix is refused first because comparing zero characters would succeed for each text,
// and both store addresses start out empty: every href would then become a store region. A text
// shorter than the prefix compares unequal, so no length test is needed.
bool hasPrefix(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// A parameter read as a 64-bit decimal number; fallback when absent or not
// wholly a number.
int64_t numberParam(const BylReader::ActionInfo& info, const char* key, int64_t fallback) {
    auto it = info.params.find(key);
    if (it == info.params.end() || it->second.empty())
        return fallback;
    // strtoll reports an out-of-range number only through errno and does not clear it on success,
    // so an old error would otherwise reject a good number. "12x" stops at the x and gives the
    // fallback, as does a number too large for 64 bits.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(it->second.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0')
        return fallback;
    return v;
}

// The pointer leads into info.params, so it is valid only while that ActionInfo lives. Null means
// the key is absent; an empty value gives a pointer to an empty string, and callers that care test
// for both.
const std::string* textParam(const BylReader::ActionInfo& info, const char* key) {
    auto it = info.params.find(key);
    return it == info.params.end() ? nullptr : &it->second;
}

// Moves the word by (dx, dy) and keeps its size. The sum is made in 64 bits and clamped, so x =
// INT32_MAX with a margin of 10 stays at INT32_MAX instead of overflowing.
Box wordBox(const ScreenWord& w, int32_t dx, int32_t dy) {
    auto add = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
    };
    return Box(add(w.x, dx), add(w.y, dy), w.w, w.h);
}

// Decides whether addRegions() may join two neighbouring regions into one. Regions of different
// kinds never match; within a kind, only the fields that addRegions() fills in for it are
// compared.
bool sameTarget(PageRegion& a, PageRegion& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case kRegionPositionLink:
        return a.target() == b.target();
    case kRegionTextLink:
    case kRegionOtherTextLink:
    case kRegionOwnTextLink:
        // The PageRegion:: qualifier makes these calls non-virtual, so an override in a derived
        // class is not consulted.
        return wideTextEquals(-1, a.PageRegion::text(), b.PageRegion::text());
    case kRegionZoomablePicture:
        return a.value() == b.value() && a.pictureWidth() == b.pictureWidth() &&
               a.pictureHeight() == b.pictureHeight();
    // Covers popups and two-valued links, so a purchase link (value 0) and a detail link (value 1)
    // on adjacent words stay apart.
    default:
        return a.value() == b.value();
    }
}

// A count of zero or less writes nothing, which lets compose() pass widths it has worked out
// without testing them.
void putBackground(uint8_t* p, int32_t count, uint8_t r, uint8_t g, uint8_t b) {
    for (int32_t i = 0; i < count; ++i, p += 4) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 0;
    }
}

// count pixels of an image row as red, green, blue, 0.
void putImageRow(uint8_t* out, const uint8_t* in, int32_t bpp, int32_t count) {
    // Four-byte pixels are copied as one block, fourth byte included.
    if (bpp == 4) {
        std::memcpy(out, in, size_t(count) * 4);
        return;
    }
    for (int32_t i = 0; i < count; ++i, out += 4, in += bpp) {
        if (bpp >= 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        } else {
            // Below three bytes a pixel, the first byte is used as a grey level for all three
            // colours; the step by bpp skips a second byte if there is one.
            out[0] = out[1] = out[2] = in[0];
        }
        out[3] = 0;
    }
}

// A 4-byte copy of an image of another depth, for device drawing.
const uint8_t* rgbaRows(const CDraw::RasterImage& image, std::vector<uint8_t>& scratch,
                        int32_t* stride) {
    // Rows that are already four bytes a pixel with no padding are used in place. The result
    // therefore points either into the image or into scratch, and both must outlive its use. A
    // four-byte image with padded rows is copied too, since its stride differs from width * 4.
    if (image.bpp() == 4 && image.stride() == image.width() * 4) {
        *stride = image.stride();
        return image.pixels();
    }
    *stride = image.width() * 4;
    scratch.resize(size_t(*stride) * size_t(image.height()));
    for (int32_t row = 0; row < image.height(); ++row)
        putImageRow(scratch.data() + size_t(row) * size_t(*stride),
                    image.pixels() + size_t(row) * size_t(image.stride()), image.bpp(),
                    image.width());
    return scratch.data();
}
} // namespace

const std::string& berylBuyPageAddress() {
    return buyAddress();
}
const std::string& berylDetailPageAddress() {
    return detailAddress();
}
// The addresses are compared only while regions are being built, so pages that already have their
// items keep the regions they got under the old addresses.
void setBerylStoreAddresses(const std::string& buyPage, const std::string& detailPage) {
    buyAddress() = buyPage;
    detailAddress() = detailPage;
}

BerylPage::BerylPage(IViewSettings* settings, BylReader::Book* book, IByteData* state, int32_t flag)
    : m_settings(settings), m_book(book), m_flag(flag) {
    // A null or empty state is skipped and m_state stays empty; pageState() later hands out these
    // bytes together with the start position.
    if (state && state->data() && state->size() > 0)
        m_state.assign(state->size(), state->data());
}

BerylPage::~BerylPage() = default;

// The reflow comes first, so the position noted is the one the laid-out screen has. If it throws,
// the page still holds its former screen and items, because m_screen is assigned afterwards. A
// null screen empties both lists.
void BerylPage::setScreen(std::shared_ptr<BylReader::ViewerInternals::ScreenState> screen) {
    if (screen) {
        screen->reflow();
        m_posPage = screen->pos.page;
        m_posId = screen->pos.id;
    }
    m_screen = std::move(screen);
    if (m_screen)
        rebuildItems(m_screen->screenLines());
    else
        rebuildItems({});
}

// Finds the position a link to a whole page leads to. A BYLBook is asked directly; another kind of
// book has the page object fetched for its start. Without a book, without the page or on an
// exception the answer is 0, so one unreadable target does not stop the rebuilding of the items.
int64_t BerylPage::firstPositionOfPage(int32_t page) {
    if (!m_book)
        return 0;
    try {
        if (auto* byl = dynamic_cast<BylReader::BYLBook*>(m_book))
            return byl->pageStartPosition(page);
        std::shared_ptr<BylReader::AbstractPage> p = m_book->page(page, true);
        return p ? p->startPosition() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void BerylPage::rebuildItems(const std::vector<ScreenLine>& lines) {
    clearWords();
    clearRegions();
    const int32_t mx = m_settings ? m_settings->horizontalMargin() : 0;
    const int32_t my = m_settings ? m_settings->verticalMargin() : 0;
    int32_t zoomX = 0, zoomY = 0;
    // Looks for the line whose first callback is labelled "Go Back" and takes its corner as an
    // extra offset for pictures. The loop does not stop at a match, so the last such line counts;
    // with none the offset stays 0.
    for (const ScreenLine& line : lines)
        if (!line.callbacks.empty() && line.callbacks.front() &&
            line.callbacks.front()->label == "Go Back") {
            zoomX = line.x;
            zoomY = line.y;
        }
    // Carries the id of the word before the current one across line ends, so a link that wraps to
    // the next line can still be joined. kNoPosition marks that there is no earlier word.
    int64_t previousEnd = kNoPosition;
    for (const ScreenLine& line : lines) {
        bool firstOfLine = true;
        for (const ScreenWord& word : line.words) {
            // Line coordinates start inside the margins while page coordinates include them, so
            // both margins are added back here.
            const Box box = wordBox(word, mx, my);
            const BookPosition position(word.id);
            bool image = false;
            for (const auto& callback : word.callbacks) {
                if (!callback)
                    continue;
                const BylReader::ActionInfo info = callback->describe();
                if (info.name != "image")
                    continue;
                const int64_t imageId = numberParam(info, "imageId", -1);
                // -1 stands for a missing or malformed id. An id outside 32 bits is passed over as
                // well, since the cast below would turn it into another number; the next callback
                // is then tried.
                if (imageId == -1 || imageId < INT32_MIN || imageId > INT32_MAX)
                    continue;
                // With a word at x = 10, a margin of 20 and a "Go Back" line at x = 5, the picture
                // lands at 35. Text words get only the margin.
                const Box moved(box.x + zoomX, box.y + zoomY, box.width, box.height);
                addWord(PageWord::makeRecord(kPageWordEmbedded, static_cast<int32_t>(imageId),
                                             position, position, moved, firstOfLine));
                // The first usable picture callback decides: the word becomes one embedded record
                // and its text is not added.
                image = true;
                break;
            }
            if (!image) {
                PageWordList& list = words();
                IPageWord* last = list.count() > 0 ? list.at(list.count() - 1) : nullptr;
                // An empty text right after a text item is taken as a continuation of that item.
                // If nothing precedes it, or a picture does, there is no item to continue and an
                // empty text item is added instead.
                if (!word.text.empty() || !last || last->kind() != kPageWordText) {
                    char16_t* text = utf8ToWide(word.text.c_str());
                    addWord(PageWord::makeText(text ? text : u"", position, position, box,
                                               firstOfLine));
                    delete[] text;
                } else if (auto* item = dynamic_cast<PageWord*>(last)) {
                    // The later part of a word the layout divided.
                    if (firstOfLine)
                        item->addLineBox(box);
                    else
                        item->extendBox(box);
                }
            }
            // Runs for pictures and continuation parts too, so a link also covers words that added
            // no new item.
            addRegions(word, previousEnd);
            // Set for each word, with or without a link, so that one plain word between two equal
            // links keeps them apart.
            previousEnd = word.id;
            firstOfLine = false;
        }
    }
}

// Makes at most one region per callback and joins it to the last region in the list when that one
// ended on the preceding word and has the same target. With ids 10 to 13 and the same link on 10,
// 11 and 13, the result is one region from 10 to 11 and another at 13, because previousEnd is then
// 12.
void BerylPage::addRegions(const ScreenWord& word, int64_t previousEnd) {
    const BookPosition w(word.id);
    for (const auto& callback : word.callbacks) {
        if (!callback)
            continue;
        const BylReader::ActionInfo info = callback->describe();
        std::unique_ptr<PageRegion> region;
        if (info.name == "popup") {
            region.reset(new PageRegion(kRegionPopupLink, w, w));
            // A temporary callback object, filled with both ids so that regionValue() forms the
            // number; it is not kept.
            BylReader::ShowPopupCallback popup("");
            popup.pageId = static_cast<int32_t>(numberParam(info, "pageId", 0));
            popup.rowId = static_cast<int32_t>(numberParam(info, "rowId", 0));
            region->setValue(popup.regionValue());
        } else if (info.name == "direct" || info.name == "menu") {
            const std::string* page = textParam(info, "page");
            // A page parameter makes the link internal. Only when it is missing or empty is href
            // looked at.
            if (page && !page->empty()) {
                region.reset(new PageRegion(kRegionPositionLink, w, w));
                const std::string* id = textParam(info, "id");
                int64_t target;
                // The id is the more exact target and wins over the page. Page "7" with id "1500"
                // leads to position 1500; with id "0", an empty id or none it leads to the first
                // position of page 7. An id that is not a number gives 0.
                if (id && !id->empty() && *id != "0")
                    target = numberParam(info, "id", 0);
                else
                    target = firstPositionOfPage(static_cast<int32_t>(
                        std::clamp<int64_t>(numberParam(info, "page", 0), INT32_MIN, INT32_MAX)));
                region->setTarget(BookPosition(target));
            } else {
                const std::string* href = textParam(info, "href");
                const std::string address = href ? *href : std::string();
                // The purchase address is tested first, so an href that begins with both addresses
                // gets value 0. Without an href the address is empty, matches neither prefix and
                // ends as a text link with empty text.
                if (hasPrefix(address, berylBuyPageAddress())) {
                    region.reset(new PageRegion(kRegionTwoValuedLink, w, w));
                    region->setValue(0);
                } else if (hasPrefix(address, berylDetailPageAddress())) {
                    region.reset(new PageRegion(kRegionTwoValuedLink, w, w));
                    region->setValue(1);
                } else {
                    region.reset(new PageRegion(kRegionTextLink, w, w));
                    char16_t* text = utf8ToWide(address.c_str());
                    region->setText(text ? text : u"");
                    delete[] text;
                }
            }
        } else if (info.name == "zoom") {
            region.reset(new PageRegion(kRegionZoomablePicture, w, w));
            int64_t page = 0;
            try {
                if (m_book)
                    page = m_book->pageForPosition(word.id);
            } catch (const std::exception&) {
                // When the page lookup fails the region is still made, with page 0 in its value.
                page = 0;
            }
            // The page goes into the upper 32 bits and the row into the lower: page 3 and row 5
            // give 3 * 4294967296 + 5 = 12884901893. The cast to uint32_t must come before the
            // widening, or a negative row would spread its sign bits into the page half.
            const uint64_t row = static_cast<uint32_t>(numberParam(info, "rowId", 0));
            region->setValue(static_cast<int64_t>((static_cast<uint64_t>(page) << 32) + row));
            auto side = [&](const char* key) {
                return static_cast<int32_t>(
                    std::clamp<int64_t>(numberParam(info, key, 0), INT32_MIN, INT32_MAX));
            };
            region->setPictureSize(side("w"), side("h"));
        }
        if (!region)
            continue;
        PageRegionList& list = regions();
        if (list.count() > 0 && previousEnd != kNoPosition) {
            // Only the last region of the list is considered, so a word with several links does
            // not extend regions further back.
            auto* last = dynamic_cast<PageRegion*>(list.at(list.count() - 1));
            if (last && last->end().value() == previousEnd && sameTarget(*last, *region)) {
                // The existing region grows to this word, and the new one is deleted as the
                // unique_ptr leaves scope.
                last->setEnd(w);
                continue;
            }
        }
        // release() ends the local ownership, so the region is handed over exactly once.
        addRegion(region.release());
    }
}

BookPosition BerylPage::startPosition() {
    if (!m_screen)
        return kNoBookPosition;
    PageWordList& list = words();
    if (list.count() > 0)
        return list.at(0)->start();
    // A screen without words still has a place in the book, so its own position stands in.
    return BookPosition(m_screen->pos.id);
}

BookPosition BerylPage::endPosition() {
    if (!m_screen)
        return kNoBookPosition;
    PageWordList& list = words();
    // The page ends at the start of its last word, the same measure startPosition() uses for the
    // first.
    if (list.count() > 0)
        return list.at(list.count() - 1)->start();
    return BookPosition(m_screen->pos.id);
}

IPageState* BerylPage::pageState() {
    return new PageState(startPosition(), m_state.size(), m_state.data());
}

const CDraw::RasterImage* BerylPage::renderedImage() {
    if (!m_screen)
        return nullptr;
    // The screen is shared and may have been moved to another place. Only the layout is restored;
    // the word and region lists were built for this very position and still fit.
    if (m_screen->pos.page != m_posPage || m_screen->pos.id != m_posId) {
        m_screen->setPosition(false, m_posPage, m_posId);
        m_screen->reflow();
    }
    // Cleared before each rendering, so that a value left set earlier does not reach render().
    m_screen->abort = false;
    if (!m_screen->render())
        return nullptr;
    // The raster belongs to the screen's canvas, so callers use it at once and do not keep it.
    return m_screen->canvasImage.raster();
}

// For settings 100 wide, a margin of 10 and an image 90 wide, 80 columns are shown between two
// bands of 10. If the destination is only 60 wide, w is 60, the left band stays 10, 50 columns are
// shown and no right band remains. Pixels outside the w by h area are left untouched.
void BerylPage::compose(const CDraw::RasterImage* image, int32_t settingsWidth,
                        int32_t settingsHeight, int32_t marginX, int32_t marginY,
                        IColor& background, uint8_t* pixels, int32_t width, int32_t height,
                        int32_t stride) {
    // A row shorter than width * 4 bytes would make each row overwrite the start of the next.
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return;
    const uint8_t r = background.red(), g = background.green(), b = background.blue();
    const int32_t w = std::clamp(settingsWidth, 0, width);
    const int32_t h = std::clamp(settingsHeight, 0, height);
    const int64_t m = std::max(marginX, 0), v = std::max(marginY, 0);
    // A missing image counts as 0 by 0, so every row fails the inside test and the whole area is
    // background.
    const int32_t imageWidth = image && image->pixels() ? image->width() : 0;
    const int32_t imageHeight = image && image->pixels() ? image->height() : 0;
    // Columns of the image shown: W - 2m, cut to the image and the written area.
    const int64_t shown = std::max<int64_t>(
        0, std::min<int64_t>({int64_t{settingsWidth} - 2 * m, imageWidth, int64_t{w} - m}));
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* out = pixels + size_t(row) * size_t(stride);
        const int64_t source = int64_t{row} - v;
        // The lower margin is measured from the settings height, not from the cut h, so a short
        // destination cuts the picture off instead of moving the margin up. With height 50 and
        // margin 5, rows 5 to 44 take image rows 0 to 39.
        const bool inside = row >= v && int64_t{row} < int64_t{settingsHeight} - v &&
                            source < imageHeight && shown > 0;
        if (!inside) {
            putBackground(out, w, r, g, b);
            continue;
        }
        const int32_t left = static_cast<int32_t>(std::min<int64_t>(m, w));
        putBackground(out, left, r, g, b);
        putImageRow(out + size_t(left) * 4,
                    image->pixels() + size_t(source) * size_t(image->stride()), image->bpp(),
                    static_cast<int32_t>(shown));
        // Cannot be negative, because shown was limited to w - m. It also fills the gap when the
        // image is narrower than the inner width.
        const int32_t rest = w - left - static_cast<int32_t>(shown);
        putBackground(out + (size_t(left) + size_t(shown)) * 4, rest, r, g, b);
    }
}

bool BerylPage::composeInto(uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    if (!m_settings)
        return false;
    // Rendering may throw; the caller only learns that no picture was made.
    try {
        const CDraw::RasterImage* image = renderedImage();
        if (!image)
            return false;
        compose(image, m_settings->width(), m_settings->height(), m_settings->horizontalMargin(),
                m_settings->verticalMargin(), m_settings->secondColor(), pixels, width, height,
                stride);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool BerylPage::renderToImage(PageImage* image, int32_t pixelFormat) {
    if (!image || !m_settings)
        return false;
    // The same limits compose() uses for its written area, so the conversion below covers just the
    // pixels that were composed.
    const int32_t width = std::min(m_settings->width(), image->width());
    const int32_t height = std::min(m_settings->height(), image->height());
    if (!composeInto(image->pixels(), image->width(), image->height(), image->stride()))
        return false;
    // Format 0 is recorded before the conversion, since the pixels have just been written in the
    // red, green, blue, 0 order whatever format the image had before.
    image->setFormat(0);
    convertPixelFormat(image, pixelFormat, width, height);
    return true;
}

// Needs m_settings, which draw() has tested. The four bands do not overlap when the margins fit:
// for 200 by 100 with margins 20 and 10, the top and bottom are 200 by 10 and the sides 20 by 80,
// around an inner area of 160 by 80.
bool BerylPage::paintFramed(HDC context, int32_t x, int32_t y, int32_t width, int32_t height,
                            const CDraw::RasterImage& image) {
    IColor& bg = m_settings->secondColor();
    const int32_t m = std::max(m_settings->horizontalMargin(), 0);
    const int32_t v = std::max(m_settings->verticalMargin(), 0);
    // A band is never larger than the area itself, so with a height below the margin nothing is
    // painted outside the rectangle.
    const int32_t bandH = std::min(v, std::max(height, 0));
    const int32_t bandW = std::min(m, std::max(width, 0));
    const int32_t innerH = std::max(height - 2 * v, 0);
    const int32_t innerW = std::max(width - 2 * m, 0);
    const uint8_t r = bg.red(), g = bg.green(), b = bg.blue();
    fillRectangle(context, Rect(x, y, width, bandH), r, g, b);
    fillRectangle(context, Rect(x, y + height - bandH, width, bandH), r, g, b);
    fillRectangle(context, Rect(x, y + bandH, bandW, innerH), r, g, b);
    fillRectangle(context, Rect(x + width - bandW, y + bandH, bandW, innerH), r, g, b);
    // Has to live until drawPixels() returns, because rows may point into it.
    std::vector<uint8_t> scratch;
    int32_t stride = 0;
    const uint8_t* rows = rgbaRows(image, scratch, &stride);
    return drawPixels(context, rows, image.width(), image.height(), x + m, y + v,
                      Rect(x + m, y + v, innerW, innerH));
}

bool BerylPage::draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!context || !m_settings)
        return false;
    try {
        const CDraw::RasterImage* image = renderedImage();
        if (!image || !image->pixels())
            return false;
        return paintFramed(context, x, y, width, height, *image);
    } catch (const std::exception&) {
        return false;
    }
}

BerylImagePage::BerylImagePage(IViewSettings* settings, BylReader::Book* book, IByteData* state,
                               int32_t flag)
    : BerylPage(settings, book, state, flag) {}

BerylImagePage::~BerylImagePage() = default;

// Copies the pixels, since the source image is reused for the next overlay.
void BerylImagePage::setImage(const std::vector<ScreenLine>& lines,
                              const CDraw::RasterImage* image) {
    if (!image || !image->pixels()) {
        m_hasImage = false;
        return;
    }
    m_image.allocate(image->width(), image->height(), image->bpp());
    // Goes row by row because the two images may have different strides; only the width * bpp
    // bytes of real pixels are copied.
    for (int32_t row = 0; row < image->height(); ++row)
        std::memcpy(m_image.pixels() + size_t(row) * size_t(m_image.stride()),
                    image->pixels() + size_t(row) * size_t(image->stride()),
                    size_t(image->width()) * size_t(image->bpp()));
    m_hasImage = true;
    rebuildItems(lines);
}

// The one place where this class changes the drawing path: composeInto() and draw() of the base
// get the stored copy, and null makes both report failure.
const CDraw::RasterImage* BerylImagePage::renderedImage() {
    return m_hasImage ? &m_image : nullptr;
}

bool BerylImagePage::draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!m_hasImage)
        return false;
    return BerylPage::draw(context, x, y, width, height);
}

bool BerylImagePage::renderToImage(PageImage* image, int32_t pixelFormat) {
    if (!m_hasImage)
        return false;
    return BerylPage::renderToImage(image, pixelFormat);
}

// There is no screen position to fall back on here, so a page without words has no position.
BookPosition BerylImagePage::startPosition() {
    PageWordList& list = words();
    return list.count() > 0 ? list.at(0)->start() : kNoBookPosition;
}

BookPosition BerylImagePage::endPosition() {
    PageWordList& list = words();
    return list.count() > 0 ? list.at(list.count() - 1)->start() : kNoBookPosition;
}
