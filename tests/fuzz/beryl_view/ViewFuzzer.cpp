// A Beryl view opened on a book file made of the input: a few screens
// forward and back, its first link followed, its first zoomable region
// opened as an item view, and the shown page rendered.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/IView.h"
#include "bookengine/reader/Page.h"
#include "bookengine/reader/PagePixels.h"
#include "bookengine/reader/ViewSettings.h"
#include "bookengine/session/BerylBookType.h"
#include "tests/fixtures/beryl/FuzzInputFile.h"

#include <memory>
#include <string>

namespace {

// Accepts null, so callers can hand over whatever currentPage, nextPage or previousPage gave them
// without testing it first. The answers are thrown away, since making the calls is the whole
// point.
void touchPage(IPage* page) {
    if (!page)
        return;
    (void)page->startPosition();
    (void)page->endPosition();
    // The unique_ptr deletes the state on return, while the page itself is only borrowed and must
    // not be deleted here.
    std::unique_ptr<IPageState> state(page->pageState());
    (void)page->words().count();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BylReader::setLogLevel(0);
    const std::u16string path = BerylFixtures::writeFuzzInput("beryl-view", ".byl", data, size);
    if (path.empty())
        return 0;

    BerylBookType type;
    int32_t status = -1;
    // Declared before the view, so that the view is destroyed first and the document it came from
    // is still there at that moment.
    std::unique_ptr<IDocument> doc(type.openDocument(path.c_str(), &status));
    if (!doc)
        return 0;
    ViewSettings settings;
    settings.setWidth(160);
    settings.setHeight(120);
    settings.setHorizontalMargin(4);
    settings.setVerticalMargin(3);
    std::unique_ptr<IView> view(doc->openView(&settings, 0));
    if (!view)
        return 0;
    // The count is tested before the move, so at most four moves are made. A move that returns
    // false ends the loop without touching the page again.
    for (int i = 0; i < 4 && view->goForward(); ++i)
        touchPage(view->currentPage());
    touchPage(view->nextPage());
    for (int i = 0; i < 4 && view->goBack(); ++i)
        touchPage(view->currentPage());
    touchPage(view->previousPage());

    IPage* page = view->currentPage();
    if (page) {
        // The same 160 by 120 as the view settings above; change the two together.
        PageImage image(160, 120);
        (void)page->renderToImage(&image, 3);
        PageRegionList& regions = page->regions();
        bool linked = false, zoomed = false;
        for (int32_t i = 0; i < regions.count() && !(linked && zoomed); ++i) {
            IPageRegion* region = regions.at(i);
            const int32_t kind = region->kind();
            if (!linked && kind == kRegionPositionLink) {
                // dynamic_cast of a null pointer gives null, so a region that does not answer as a
                // position still yields a link, one to kNoBookPosition, and followLink is tried
                // with that as well.
                auto* target = dynamic_cast<IRegionPosition*>(region->queryKind(kind));
                PageState link(target ? target->target() : kNoBookPosition, 0, nullptr);
                linked = true;
                if (view->followLink(&link))
                    touchPage(view->currentPage());
                page = nullptr; // the list belonged to the page before the move
                // Leaving here keeps the loop condition from calling count() on the old page's
                // list.
                break;
            }
            if (!linked && kind == kRegionPopupLink) {
                auto* value = dynamic_cast<IRegionValue*>(region->queryKind(kind));
                linked = true;
                // A null value skips showFootnote, yet the loop still ends below, so a run tries
                // no more than one link of either kind.
                if (value && view->showFootnote(value->value())) {
                    touchPage(view->currentPage());
                    (void)view->goForward();
                    (void)view->goBack();
                }
                break;
            }
        }
    }
    // The item view of the first zoomable region of the page now shown.
    page = view->currentPage();
    // Fetched afresh, because following a link or showing a footnote may have changed the page.
    if (page) {
        PageRegionList& regions = page->regions();
        for (int32_t i = 0; i < regions.count(); ++i) {
            if (regions.at(i)->kind() != kRegionZoomablePicture)
                continue;
            auto* picture =
                dynamic_cast<IRegionPicture*>(regions.at(i)->queryKind(kRegionZoomablePicture));
            if (!picture)
                break;
            // Scoped to the loop body, so the item view is destroyed before the view that opened
            // it.
            std::unique_ptr<IView> item(view->openViewAt(picture->pictureId()));
            if (item) {
                touchPage(item->currentPage());
                PageImage image(160, 120);
                (void)item->currentPage()->renderToImage(&image, 0);
            }
            // Reached whether or not the item view opened: later zoomable regions are not tried.
            break;
        }
    }
    return 0;
}
