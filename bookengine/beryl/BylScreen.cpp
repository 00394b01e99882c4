#include "bookengine/beryl/BylScreen.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylViewer.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace BylReader {
namespace ViewerInternals {

namespace {

int32_t scaled(int32_t v, int64_t f, int64_t u) {
    if (u == 0)
        return 0;
    int64_t r = int64_t(v) * f / u;
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
}

// The nearest page number from p on (backward: at or before p) that has
// content; -1 when there is none. Numbers without a "pages" row are pages
// without content, stepped over through the book's page map.
int64_t pageWithRow(Book* book, int64_t p, bool backward) {
    auto* byl = dynamic_cast<BYLBook*>(book);
    if (!byl)
        return p;
    if (backward) {
        if (p < 1)
            return -1;
        return byl->previousPageNumber(static_cast<int32_t>(std::min<int64_t>(p + 1, INT32_MAX)));
    }
    return byl->nextPageNumber(static_cast<int32_t>(std::clamp<int64_t>(p - 1, 0, INT32_MAX)));
}

} // namespace

ScreenState::ScreenState(Book* b, int32_t size, int32_t space, int32_t width, int32_t height)
    : book(b), fontSize(size), spacing(space), canvasImage(width, height, 4) {
    canvasImage.setScale(fontSize, book ? book->unitsPerInch() : 1440);
}

bool ScreenState::isAt(int32_t page, int32_t id) const {
    Position test{page, id};
    log(LogKind::Debug, "IsPos: start=", start.text(), " pos=", pos.text(), " test=", test.text());
    return test.sameAs(start) || test.sameAs(pos);
}

void ScreenState::setPosition(bool reverseSearch, int32_t page, int32_t id) {
    abort = true;
    state = 0;
    columns = templates;
    start = pos = contentStart = Position{page, id};
    reverse = reverseSearch;
    abort = false;
}

std::shared_ptr<AbstractPage> ScreenState::layPage(ColumnLayout& column, int32_t page) {
    std::shared_ptr<AbstractPage> p = book->page(page, false);
    if (p && p->root())
        p->root()->Draw(column);
    return p;
}

bool ScreenState::reflow() {
    if (state >= 1) {
        log(LogKind::Debug, "Reflow of ", pos.text(), " already cached");
        return true;
    }
    log(LogKind::Info, "Reflowing ", pos.text());
    lines.clear();
    const int64_t pageCount = book ? book->pageCount() : 0;
    for (size_t a = 0; a < columns.size(); ++a) {
        columns[a] = templates[a];
        ColumnLayout& column = columns[a];
        const bool backward = a == 0 && reverse;
        int64_t p = a == 0 ? pos.page : next.page;
        column.startId = a == 0 ? pos.id : next.id;
        const int32_t columnStart = column.startId;
        // The pages laid so far: a retry lays them again into a fresh column,
        // which restores the column as it was before the failed page.
        std::vector<int32_t> taken;
        // The book's caches are trimmed once the column is done, and every
        // kPagesPerTrim pages of a long one, rather than after each page: a
        // page and the pages it continues on are laid together. The next
        // column and the next screen start on the page where this column's
        // content began and lay the pages after it again, so every trim
        // keeps the first kPagesPerTrim of those.
        size_t untrimmed = 0;
        std::vector<std::shared_ptr<AbstractPage>> kept;
        auto keep = [&](std::shared_ptr<AbstractPage> laid) {
            if (laid && column.hasContent() && kept.size() < kPagesPerTrim)
                kept.push_back(std::move(laid));
        };
        auto trim = [&] {
            for (const std::shared_ptr<AbstractPage>& k : kept)
                k->book().markTouched(k.get());
            book->releaseChunks(false);
            untrimmed = 0;
        };
        while (true) {
            // Once a backward search has found content the column fills
            // forward: a backward look-up past the last page would give that
            // page again, laid for ever into a column floats never fill.
            p = pageWithRow(book, p, backward && !column.hasContent());
            if (p < 0 || p > pageCount || !column.hasRoom())
                break;
            if (abort) {
                log(LogKind::Info, "Reflow was aborted");
                return false;
            }
            const int32_t page = static_cast<int32_t>(p);
            try {
                keep(layPage(column, page));
            } catch (const std::exception& e) {
                log(LogKind::Warning, "Got ", e.what(), "; retrying");
                book->releaseChunks(true);
                column = templates[a];
                column.startId = columnStart;
                kept.clear();
                for (int32_t q : taken)
                    keep(layPage(column, q));
                keep(layPage(column, page));
            }
            taken.push_back(page);
            bool stop = false;
            if (column.hasContent() || !backward) {
                ++p;
            } else if (p < 2) {
                stop = true;
            } else {
                --p;
            }
            if (!column.hasContent()) {
                // The page about to be tried is the next one that has a
                // "pages" row, so positions never name a page without one.
                const int64_t upcoming = stop ? p : pageWithRow(book, p, backward);
                const int64_t tried = upcoming > 0 ? upcoming : p;
                if (a == 0 && pos.page < pageCount) {
                    log(LogKind::Debug, "No content as of ", pos.page);
                    pos.page = static_cast<int32_t>(std::min<int64_t>(tried, INT32_MAX));
                }
                contentStart = Position{static_cast<int32_t>(std::min<int64_t>(tried, INT32_MAX)),
                                        column.startId};
            }
            if (++untrimmed == kPagesPerTrim)
                trim();
            if (stop)
                break;
        }
        if (untrimmed != 0)
            trim();
        pos.id = columns[0].startId;
        const int32_t c = column.nextStartId();
        next = Position{contentStart.page, c};
        if ((c != 0 && pos.id != 0 && c == pos.id) ||
            ((c == 0 || pos.id == 0) && next.page == pos.page && c == pos.id)) {
            log(LogKind::Warning, "The next page (", next.page, ":", c,
                ") claims to be the current page (", pos.page, ":", pos.id,
                ")!  Forcing a page-forward.");
            next = Position{next.page == INT32_MAX ? INT32_MAX : next.page + 1, 0};
        }
    }
    state = 1;
    reverse = false;
    log(LogKind::Info, "start:", start.text(), " pos:", pos.text(), " next:", next.text());
    if (!columns.empty() && !columns[0].lines.empty())
        log(LogKind::Debug, "first id: ", columns[0].lines.front().firstId);
    return true;
}

void ScreenState::drawColumns() {
    for (ColumnLayout& column : columns)
        column.drawColumn(canvasImage);
}

bool ScreenState::render() {
    if (state >= 2) {
        log(LogKind::Debug, "Render of ", pos.text(), " already cached");
        return true;
    }
    log(LogKind::Info, "Rendering ", pos.text());
    if (!reflow() || abort)
        return false;
    canvasImage.clear();
    try {
        drawColumns();
    } catch (const std::exception& e) {
        log(LogKind::Error, "Caught ", e.what(), "; flushing and retrying");
        canvasImage.clear();
        book->releaseChunks(true);
        drawColumns();
    }
    state = 2;
    return true;
}

Position ScreenState::nextPosition() {
    abort = false;
    reflow();
    return next;
}

RasterCanvas& ScreenState::canvas() {
    abort = false;
    render();
    return canvasImage;
}

const std::vector<ScreenLine>& ScreenState::screenLines() {
    abort = false;
    reflow();
    if (lines.empty()) {
        for (const ColumnLayout& column : columns)
            lines.insert(lines.end(), column.lines.begin(), column.lines.end());
        const int64_t f = fontSize;
        const int64_t u = book ? book->unitsPerInch() : 0;
        for (ScreenLine& l : lines) {
            l.x = scaled(l.x, f, u);
            l.y = scaled(l.y, f, u);
            l.w = scaled(l.w, f, u);
            l.h = scaled(l.h, f, u);
            l.baseline = scaled(l.baseline, f, u);
            for (ScreenWord& w : l.words) {
                w.x = scaled(w.x, f, u);
                w.y = scaled(w.y, f, u);
                w.w = scaled(w.w, f, u);
                w.h = scaled(w.h, f, u);
            }
        }
    }
    return lines;
}

std::shared_ptr<ScreenState> ScreenCache::get(bool reverse, int32_t page, int32_t id) {
    for (auto it = screens.begin(); it != screens.end(); ++it) {
        if ((*it)->isAt(page, id)) {
            log(LogKind::Debug, "found screen");
            std::shared_ptr<ScreenState> hit = *it;
            screens.erase(it);
            screens.push_front(hit);
            return hit;
        }
    }
    std::shared_ptr<ScreenState> screen;
    if (screens.size() >= kScreens) {
        screen = screens.back();
        screens.pop_back();
    } else if (viewer) {
        screen = viewer->newScreen();
    }
    if (!screen)
        return nullptr;
    screen->setPosition(reverse, page, id);
    screens.push_front(screen);
    return screen;
}

void ScreenCache::demote() {
    for (auto& s : screens)
        if (s->state == 2)
            s->state = 1;
}

void ScreenCache::setBackgroundColour(int32_t r, int32_t g, int32_t b) {
    for (auto& s : screens)
        s->canvasImage.setBackgroundColor(CDraw::Color{r, g, b});
    demote();
}

void ScreenCache::setSecondColour(int32_t r, int32_t g, int32_t b) {
    for (auto& s : screens)
        s->canvasImage.setTextColor(CDraw::Color{r, g, b});
    demote();
}

void ScreenCache::setThirdColour(int32_t r, int32_t g, int32_t b) {
    for (auto& s : screens)
        s->canvasImage.setLinkColor(CDraw::Color{r, g, b});
    demote();
}

} // namespace ViewerInternals
} // namespace BylReader
